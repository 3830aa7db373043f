/*
 * Paints a share of a rounded track; set stores the clamped value and the colour, renews the
 * announced percentage and asks for a repaint.
 */
#include "widgets/common/ShareBar.h"

#include "theme/AppColors.h"
#include "widgets/navigation/FrameStyle.h"

#include <QPainter>
#include <algorithm>

ShareBar::ShareBar(int height, QWidget* parent) : QWidget(parent), _fill(AppColors::Shade::sky400) {
    setFixedHeight(height);
    frame::setAccessibleRole(this, QAccessible::ProgressBar);
}

void ShareBar::set(double value, QRgb fill) {
    _value = std::clamp(value, 0.0, 1.0);
    _fill = fill;
    // The fraction is cut off, not rounded: 0.876 is announced as 87%.
    setAccessibleDescription(QString::number(int(_value * 100)) + u'%');
    update();
}

void ShareBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal radius = height() / 2.0;
    p.setBrush(AppColors::getProgressTrack(this));
    p.drawRoundedRect(QRectF(rect()), radius, radius);
    if (_value <= 0) return;
    // fromRgba keeps the colour's alpha, which the plain QRgb constructor of QColor ignores.
    p.setBrush(QColor::fromRgba(_fill));
    p.drawRoundedRect(QRectF(0, 0, width() * _value, height()), radius, radius);
}
