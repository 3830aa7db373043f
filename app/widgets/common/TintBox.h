#pragma once
// A widget filled with a colour at an opacity, with an optional border at another; its layout holds the content
// (badges, chips, code and example boxes, step numbers). A named colour is taken from the theme when painted. The corners never round past half its height.
#include "theme/ThemeColor.h"

#include <QColor>
#include <QWidget>

class TintBox : public QWidget {
    Q_OBJECT
public:
    TintBox(const ThemeColor& color, double fill, double border, qreal radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeColor _color;
    double _fill;
    double _border;
    qreal _radius;
};
