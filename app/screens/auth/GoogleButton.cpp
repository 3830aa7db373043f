/*
 * Paints an outlined sign-in button on top of QAbstractButton, which supplies clicks, keyboard
 * handling and the pressed state. setLabel stores the text for both painting and accessibility and
 * asks for a repaint; paintEvent reads the enabled, focus and pressed states afresh and sets icon
 * and text as one centred group.
 */
#include "screens/auth/GoogleButton.h"

#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/FocusRing.h"

#include <QPainter>

namespace {
const QColor kGoogleBlue(AppColors::Shade::googleBlue);
} // namespace

GoogleButton::GoogleButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("googleButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFont(AppTheme::font(14, 600));
    setFixedHeight(50);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _icon = QPixmap(QStringLiteral(":/images/google_icon.png"));
    // A picture that cannot be loaded gives a null pixmap rather than an error; the property
    // records that paintEvent will draw the letter instead.
    setProperty("usesGlyph", _icon.isNull());
}

void GoogleButton::setLabel(const QString& label) {
    _label = label;
    setAccessibleName(label);
    update();
}

void GoogleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!isEnabled()) p.setOpacity(0.5);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(FocusRing::shown(this) ? AppColors::skyBlue() : AppColors::getCardBorder(this), 1));
    p.setBrush(isDown() ? AppColors::getCardSurfaceLight(this) : QColor(Qt::transparent));
    p.drawRoundedRect(box, 14, 14);

    const int iconSize = 20;
    const int gap = 10;
    const QFontMetrics fm(font());
    const int textWidth = fm.horizontalAdvance(_label);
    // With a width of 280 and a text of 120 px, x = (280 - 150) / 2 = 65. A text too long to
    // centre starts at 12 px and is elided.
    const qreal x = qMax<qreal>(12, (width() - (iconSize + gap + textWidth)) / 2.0);
    const QRectF iconBox(x, (height() - iconSize) / 2.0, iconSize, iconSize);
    if (!_icon.isNull()) {
        p.drawPixmap(iconBox, _icon, QRectF(_icon.rect()));
    } else {
        p.setPen(kGoogleBlue);
        p.setFont(AppTheme::font(18, 800));
        p.drawText(iconBox, Qt::AlignCenter, QStringLiteral("G"));
    }
    p.setFont(font());
    p.setPen(AppColors::getTextPrimary(this));
    p.drawText(QRectF(x + iconSize + gap, 0, width() - x - iconSize - gap, height()), Qt::AlignVCenter | Qt::AlignLeft,
               fm.elidedText(_label, Qt::ElideRight, int(width() - x - iconSize - gap - 8)));
}
