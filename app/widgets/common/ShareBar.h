#pragma once
// A thin rounded bar: the theme's track and, over it, the filled share in a colour of the item's own.
// Announced to assistive technology as a progress bar.
#include <QRgb>
#include <QWidget>

class ShareBar : public QWidget {
    Q_OBJECT
public:
    ShareBar(int height, QWidget* parent = nullptr);
    // value within 0..1 (clamped).
    void set(double value, QRgb fill);
    [[nodiscard]] double value() const { return _value; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _value = 0;
    QRgb _fill = 0;
};
