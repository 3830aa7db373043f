/*
 * Paints one theme colour twice in a single rounded rectangle, at the fill's opacity inside and
 * the border's on the edge.
 */
#include "widgets/common/TintBox.h"

#include "widgets/navigation/FrameStyle.h"

#include <QPainter>
#include <algorithm>

TintBox::TintBox(const ThemeColor& color, double fill, double border, qreal radius, QWidget* parent)
    : QWidget(parent), _color(color), _fill(fill), _border(border), _radius(radius) {}

void TintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = _color.resolve();
    p.setPen(_border > 0 ? QPen(frame::withAlpha(color, _border), 1) : QPen(Qt::NoPen));
    p.setBrush(frame::withAlpha(color, _fill));
    // The half-pixel inset keeps the 1 px border inside the widget: a height of 20 leaves 19,
    // capping the radius at 9.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(r, std::min(_radius, r.height() / 2), std::min(_radius, r.height() / 2));
}
