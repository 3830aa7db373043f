#include "widgets/common/BrandSlogan.h"

#include "theme/AppColors.h"
#include "theme/AppTheme.h"

#include <QFontMetrics>

BrandSlogan::BrandSlogan(int pixelSize, bool pill, QWidget* parent)
    : QLabel(parent), _pixelSize(pixelSize), _pill(pill) {
    setObjectName(QStringLiteral("brandSlogan"));
    setTextFormat(Qt::PlainText);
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
    const QColor sky = AppColors::skyBlue();
    QString style = QStringLiteral("QLabel { color: %1; background: transparent;").arg(sky.name());
    if (_pill) {
        const int vertical = _pixelSize / 2 + 1;
        // Qt draws square corners when the radius exceeds half the height.
        const int radius = (QFontMetrics(font).height() + 2 * vertical + 2) / 2 - 1;
        style += QStringLiteral(" background: rgba(56,189,248,22); border: 1px solid rgba(56,189,248,60);"
                                " border-radius: %1px; padding: %2px %3px;")
                     .arg(radius)
                     .arg(vertical)
                     .arg(_pixelSize + 3);
    }
    style += QStringLiteral(" }");
    setStyleSheet(style);
    adjustSize();
    updateGeometry();
}
