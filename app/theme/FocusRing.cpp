#include "theme/FocusRing.h"

#include "theme/AppColors.h"

#include <QPainter>
#include <QPen>
#include <QWidget>

namespace FocusRing {

QColor color(bool dark) {
    return QColor::fromRgba(dark ? AppColors::Shade::sky400 : AppColors::Shade::sky600);
}

QColor color(const QWidget* widget) { return color(AppColors::isDark(widget)); }

namespace {

// Strokes the ring inside `box` when `widget` has the focus; `draw` gets the box taken in by half the pen.
template <typename Draw> void strokeRing(QPainter& p, const QWidget* widget, const QRectF& box, Draw draw) {
    if (!widget || !widget->hasFocus()) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color(widget), kWidth));
    p.setBrush(Qt::NoBrush);
    const qreal inset = kWidth / 2;
    draw(box.adjusted(inset, inset, -inset, -inset), inset);
    p.restore();
}

} // namespace

void paint(QPainter& p, const QWidget* widget, const QRectF& box, qreal radius) {
    strokeRing(p, widget, box, [&](const QRectF& inner, qreal inset) {
        const qreal r = qMax<qreal>(0, radius - inset);
        p.drawRoundedRect(inner, r, r);
    });
}

void paint(QPainter& p, const QWidget* widget, qreal radius) {
    if (widget) paint(p, widget, QRectF(widget->rect()), radius);
}

void paintRound(QPainter& p, const QWidget* widget, const QRectF& box) {
    strokeRing(p, widget, box, [&](const QRectF& inner, qreal) { p.drawEllipse(inner); });
}

} // namespace FocusRing
