/*
 * Paints a rounded track across the whole widget, then a second rounded bar over its left part, as
 * wide as the stored share.
 */
#include "widgets/common/ThinBar.h"

#include "theme/AppColors.h"

#include <QPainter>
#include <algorithm>

ThinBar::ThinBar(int height, const QColor& fill, QWidget* parent, TrackColor track)
    : QWidget(parent), _fill(fill), _track(track ? track : &AppColors::getCardBorder) {
    setFixedHeight(height);
}

void ThinBar::setShare(double share) {
    _share = std::clamp(share, 0.0, 1.0);
    update();
}

void ThinBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal radius = height() / 2.0;
    // The constructor swaps a null track for the card border colour, so this pointer is callable
    // here.
    p.setBrush(_track(this));
    p.drawRoundedRect(QRectF(rect()), radius, radius);
    if (_share <= 0) return;
    p.setBrush(_fill);
    p.drawRoundedRect(QRectF(0, 0, width() * _share, height()), radius, radius);
}
