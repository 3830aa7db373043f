#pragma once
// The app's busy indicator: a round-capped 270° arc turning once every 900 ms, only while it is shown.
#include <QColor>
#include <QWidget>

class QVariantAnimation;

class ArcSpinner : public QWidget {
public:
    // diameter: the widget's size; inset: the gap between the widget's edge and the arc.
    ArcSpinner(int diameter, const QColor& color, qreal penWidth, qreal inset, QWidget* parent);
    [[nodiscard]] bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int _diameter;
    QColor _color;
    qreal _penWidth;
    qreal _inset;
    qreal _angle = 0;
    QVariantAnimation* _spin;
};
