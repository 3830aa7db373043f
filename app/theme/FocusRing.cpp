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

void paint(QPainter& p, const QWidget* widget, const QRectF& box, qreal radius) {
    if (!widget || !widget->hasFocus()) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color(widget), kWidth));
    p.setBrush(Qt::NoBrush);
    const qreal inset = kWidth / 2;
    p.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), qMax<qreal>(0, radius - inset),
                      qMax<qreal>(0, radius - inset));
    p.restore();
}

void paint(QPainter& p, const QWidget* widget, qreal radius) {
    if (widget) paint(p, widget, QRectF(widget->rect()), radius);
}

void paintRound(QPainter& p, const QWidget* widget, const QRectF& box) {
    if (!widget || !widget->hasFocus()) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color(widget), kWidth));
    p.setBrush(Qt::NoBrush);
    const qreal inset = kWidth / 2;
    p.drawEllipse(box.adjusted(inset, inset, -inset, -inset));
    p.restore();
}

} // namespace FocusRing
