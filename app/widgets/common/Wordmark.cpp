/*
 * Paints one word in two colours, as two texts side by side on a common baseline. The size hint
 * and the painting both measure firstPart() + secondPart() in wordFont(), so the room asked for
 * matches what is drawn. Colours are looked up at each paint, so a change of theme needs only a
 * repaint, while a new pixel size also needs a new layout.
 */
#include "widgets/common/Wordmark.h"

#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/ThemeApplier.h"

#include <QFontMetricsF>
#include <QPainter>

Wordmark::Wordmark(int pixelSize, QWidget* parent) : QWidget(parent), _pixelSize(pixelSize) {
    setObjectName(QStringLiteral("wordmark"));
    setAccessibleName(firstPart() + secondPart());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // update() is overloaded, so qOverload picks the version without arguments.
    connect(&ThemeApplier::instance(), &ThemeApplier::darkChanged, this, qOverload<>(&QWidget::update));
}

void Wordmark::setPixelSize(int pixelSize) {
    if (pixelSize == _pixelSize) return;
    _pixelSize = pixelSize;
    updateGeometry();
    update();
}

void Wordmark::setFirstPartColor(const QColor& color) {
    _firstColor = color;
    update();
}

QColor Wordmark::firstPartColor() const {
    return _firstColor.isValid() ? _firstColor : AppColors::getTextPrimary(this);
}

QColor Wordmark::secondPartColor() {
    return AppColors::skyBlue();
}

QFont Wordmark::wordFont() const {
    return AppTheme::font(_pixelSize, 800, -0.5);
}

QSize Wordmark::sizeHint() const {
    const QFontMetricsF metrics(wordFont());
    // The two extra pixels make up for toSize(), which may round the width down.
    return QSizeF(metrics.horizontalAdvance(firstPart() + secondPart()) + 2, metrics.height()).toSize();
}

void Wordmark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = wordFont();
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const qreal total = metrics.horizontalAdvance(firstPart() + secondPart());
    const qreal x = (width() - total) / 2;
    // drawText() at a point takes the baseline, not the top, hence the added ascent.
    const qreal baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    painter.setPen(firstPartColor());
    painter.drawText(QPointF(x, baseline), firstPart());
    painter.setPen(secondPartColor());
    painter.drawText(QPointF(x + metrics.horizontalAdvance(firstPart()), baseline), secondPart());
}
