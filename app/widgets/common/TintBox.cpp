#include "widgets/common/TintBox.h"

#include "widgets/navigation/FrameStyle.h"

#include <QPainter>
#include <algorithm>

TintBox::TintBox(const QColor& color, double fill, double border, qreal radius, QWidget* parent)
    : QWidget(parent), _color(color), _fill(fill), _border(border), _radius(radius) {}

void TintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(_border > 0 ? QPen(frame::withAlpha(_color, _border), 1) : QPen(Qt::NoPen));
    p.setBrush(frame::withAlpha(_color, _fill));
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(r, std::min(_radius, r.height() / 2), std::min(_radius, r.height() / 2));
}
