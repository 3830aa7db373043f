#pragma once
// A small pill in the badge colour with a white dot and the badge text, breathing (scale 0.94 to 1.06, glow 0.2
// to 0.7) on a 1400 ms cycle that runs forward and back for as long as the badge is shown.
#include <QColor>
#include <QWidget>

class QVariantAnimation;

class PulsingBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCycleMs = 1400;

    PulsingBadge(const QString& text, const QColor& color, QWidget* parent = nullptr);
    [[nodiscard]] QString text() const { return _text; }
    [[nodiscard]] QColor color() const { return _color; }
    [[nodiscard]] bool isAnimating() const;
    // The eased phase 0..1 of the cycle, and what it gives.
    [[nodiscard]] double scale() const { return 0.94 + 0.12 * _phase; }
    [[nodiscard]] double glow() const { return 0.2 + 0.5 * _phase; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString _text;
    QColor _color;
    double _phase = 0;
    QVariantAnimation* _animation = nullptr;
};
