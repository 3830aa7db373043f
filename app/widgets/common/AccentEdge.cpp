/*
 * Draws a rounded box in layers, fill, then left bar, then outline, and gives the painter back
 * with its state restored.
 */
#include "widgets/common/AccentEdge.h"

#include <QPainter>
#include <QPainterPath>

void paintAccentEdge(QPainter& painter, const QRectF& rect, const AccentEdge& edge) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // For a rect from 0 to 100 the box runs from 0.5 to 99.5, so the 1 wide outline covers whole
    // pixels.
    const QRectF box = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, edge.radius, edge.radius);
    painter.setClipPath(shape);
    if (edge.fill.isValid()) painter.fillPath(shape, edge.fill);
    painter.fillRect(QRectF(box.left(), box.top(), edge.barWidth, box.height()), edge.bar);
    // The clip has to end here, or it would cut off the outer half of the outline.
    painter.setClipping(false);
    if (edge.border.isValid()) {
        painter.setPen(QPen(edge.border, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }
    painter.restore();
}
