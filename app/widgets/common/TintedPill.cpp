/*
 * Paints a rounded back, then lets QLabel draw the text over it, its colour kept on the theme by
 * ThemeFollow.
 */
#include "widgets/common/TintedPill.h"

#include "theme/AppTheme.h"
#include "theme/ThemeFollow.h"

#include <QPainter>

TintedPill::TintedPill(const QString& text, const ThemeColor& color, QWidget* parent, int tintAlpha)
    : CachedHintLabel(parent), _color(color), _tintAlpha(tintAlpha) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setContentsMargins(8, 2, 8, 2);
    setFont(AppTheme::font(11, 700));
    ThemeFollow::setColor(this, color);
}

void TintedPill::setFill(const ThemeColor& fill) {
    _fill = fill;
    update();
}

void TintedPill::paintEvent(QPaintEvent* event) {
    {
        // This painter must end with the block, before QLabel opens its own on the same widget.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor tint = _color.resolve();
        tint.setAlpha(_tintAlpha);
        // A set fill replaces the tint entirely, so the tint's alpha no longer counts.
        p.setBrush(_fill ? _fill->resolve() : tint);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    QLabel::paintEvent(event);
}
