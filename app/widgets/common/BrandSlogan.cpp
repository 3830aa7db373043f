/*
 * Shows the slogan as a label that fits its own size and paints itself. Both the constructor and
 * setPixelSize go through restyle, which derives font, spacing and margins from the pixel size;
 * paintEvent then draws inside those margins.
 */
#include "widgets/common/BrandSlogan.h"

#include "theme/AppColors.h"
#include "theme/AppTheme.h"

#include "theme/ColorUtil.h"

#include <QFontMetrics>
#include <QPainter>

BrandSlogan::BrandSlogan(int pixelSize, bool pill, QWidget* parent)
    : QLabel(parent), _pixelSize(pixelSize), _pill(pill) {
    setObjectName(QStringLiteral("brandSlogan"));
    setTextFormat(Qt::PlainText);
    // text() is the class's own static slogan, which hides QLabel::text().
    setText(text());
    setAccessibleName(text());
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    restyle();
}

void BrandSlogan::setPixelSize(int pixelSize) {
    if (pixelSize == _pixelSize) return;
    _pixelSize = pixelSize;
    restyle();
}

void BrandSlogan::restyle() {
    QFont font = AppTheme::font(_pixelSize, 700);
    font.setLetterSpacing(QFont::AbsoluteSpacing, _pixelSize * 0.22);
    setFont(font);
    if (_pill) {
        // At size 11 this is 11 / 2 + 1 = 6, giving margins of 7 above and below and 15 at the
        // sides.
        const int vertical = _pixelSize / 2 + 1;
        setContentsMargins(_pixelSize + 4, vertical + 1, _pixelSize + 4, vertical + 1);
    } else {
        setContentsMargins(0, 0, 0, 0);
    }
    // The size policy is fixed, so the label takes its new size itself and then tells the layout
    // that its hint changed.
    adjustSize();
    updateGeometry();
}

void BrandSlogan::paintEvent(QPaintEvent*) {
    // Drawn by hand in the accent, the same in both themes: the pill's faint tint and border, then the text.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor sky = AppColors::skyBlue();
    if (_pill) {
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Half the height as radius makes the pill's ends semicircles.
        const qreal radius = box.height() / 2;
        p.setPen(QPen(ColorUtil::withAlpha(sky, 60 / 255.0), 1));
        p.setBrush(ColorUtil::withAlpha(sky, 22 / 255.0));
        p.drawRoundedRect(box, radius, radius);
    }
    p.setPen(sky);
    p.setFont(font());
    p.drawText(contentsRect(), Qt::AlignCenter, QLabel::text());
}
