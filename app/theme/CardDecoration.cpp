/*
 * Draws a card's box and its shadows with QPainter. Each visible shadow is the box moved and
 * resized; one without blur is drawn directly, while a blurred one becomes a pixmap: a mask of the
 * shape is blurred, tinted and kept in QPixmapCache for later paints. The margin around that
 * pixmap follows the same formula as shadowExtent(), so painting and layout agree on the reach.
 */
#include "theme/CardDecoration.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <cmath>

namespace {

// The usual conversion from a blur radius to a Gaussian's standard deviation.
qreal sigmaOf(qreal blur) {
    return blur > 0 ? blur * 0.57735 + 0.5 : 0;
}
// Three sigmas hold nearly all of a Gaussian: a blur of 20 has a sigma of about 12.05 and gets 37
// pixels a side.
int marginOf(qreal sigma) {
    return int(std::ceil(sigma * 3));
}

// One pass of a box blur of half-width r over a row or column of alpha values (outside counts as 0).
void boxPass(uchar* data, int count, int stride, int r, std::vector<int>& line) {
    if (r <= 0) return;
    line.assign(size_t(count), 0);
    // The values are copied first, since the results overwrite data while later sums still need
    // the old ones.
    for (int i = 0; i < count; ++i)
        line[size_t(i)] = data[i * stride];
    const int window = 2 * r + 1;
    int sum = 0;
    for (int i = 0; i < r && i < count; ++i)
        sum += line[size_t(i)];
    // The sum slides along: it gains the value r ahead and drops the one just out of the window,
    // so the cost per value does not grow with r. With r = 1, 0 0 255 0 becomes 0 85 85 85.
    for (int i = 0; i < count; ++i) {
        if (i + r < count) sum += line[size_t(i + r)];
        if (i - r - 1 >= 0) sum -= line[size_t(i - r - 1)];
        data[i * stride] = uchar((sum + window / 2) / window);
    }
}

// Three box blurs approximate a Gaussian of the given sigma (in pixels).
void blurAlpha(QImage& mask, qreal sigma) {
    const int passes = 3;
    const qreal ideal = std::sqrt(12.0 * sigma * sigma / passes + 1);
    int lower = int(std::floor(ideal));
    // Box widths must be odd to centre on a pixel. A sigma of 4 gives 8.06, so 7 and 9 are used; m
    // is 1.5, rounded to 2, and the radii are 3, 3 and 4.
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const qreal m =
        (12 * sigma * sigma - passes * lower * lower - 4 * passes * lower - 3 * passes) / (-4 * lower - 4);
    const int lowerCount = int(std::round(m));
    std::vector<int> line;
    const int w = mask.width(), h = mask.height();
    const int stride = int(mask.bytesPerLine());
    for (int pass = 0; pass < passes; ++pass) {
        const int r = ((pass < lowerCount ? lower : upper) - 1) / 2;
        for (int y = 0; y < h; ++y)
            boxPass(mask.scanLine(y), w, 1, r, line);
        for (int x = 0; x < w; ++x)
            boxPass(mask.bits() + x, h, stride, r, line);
    }
}

QPixmap shadowPixmap(const QSizeF& shapeSize, qreal radius, const QColor& color, qreal sigma, qreal dpr) {
    const QString key = QStringLiteral("strivora-shadow:%1x%2:%3:%4:%5:%6")
                            .arg(shapeSize.width())
                            .arg(shapeSize.height())
                            .arg(radius)
                            .arg(color.rgba(), 0, 16)
                            .arg(sigma)
                            .arg(dpr);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;

    const int margin = marginOf(sigma);
    const QSizeF logical = shapeSize + QSizeF(2 * margin, 2 * margin);
    const QSize physical(int(std::ceil(logical.width() * dpr)), int(std::ceil(logical.height() * dpr)));
    QImage mask(physical, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(QPointF(margin, margin), shapeSize), radius, radius);
    }
    // The margin is in logical pixels but the mask holds device pixels, hence the scaled sigma.
    blurAlpha(mask, sigma * dpr);

    QImage tinted(physical, QImage::Format_ARGB32_Premultiplied);
    tinted.fill(color);
    {
        QPainter p(&tinted);
        // Keeps the colour only as far as the mask covers it, so its own opacity and the mask's
        // multiply.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, mask);
    }
    QPixmap out = QPixmap::fromImage(std::move(tinted));
    // Set only after the composition, which has to work pixel on pixel; from here on the pixmap
    // draws at its logical size.
    out.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, out);
    return out;
}

} // namespace

qreal CardDecoration::shadowExtent() const {
    // The larger offset axis counts for every side, and a shadow that stays inside the box adds
    // nothing.
    qreal extent = 0;
    for (const BoxShadow& s : shadows) {
        const qreal reach =
            marginOf(sigmaOf(s.blur)) + s.spread + qMax(std::abs(s.offset.x()), std::abs(s.offset.y()));
        extent = qMax(extent, reach);
    }
    return extent;
}

void CardDecoration::paint(QPainter& painter, const QRectF& rect) const {
    if (rect.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;

    for (const BoxShadow& shadow : shadows) {
        if (shadow.color.alpha() == 0) continue;
        const QRectF shape = rect.translated(shadow.offset)
                                 .adjusted(-shadow.spread, -shadow.spread, shadow.spread, shadow.spread);
        if (shape.isEmpty()) continue;
        const qreal shapeRadius = radius > 0 ? qMax<qreal>(0, radius + shadow.spread) : 0;
        const qreal sigma = sigmaOf(shadow.blur);
        if (sigma <= 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(shadow.color);
            painter.drawRoundedRect(shape, shapeRadius, shapeRadius);
            continue;
        }
        const int margin = marginOf(sigma);
        painter.drawPixmap(shape.topLeft() - QPointF(margin, margin),
                           shadowPixmap(shape.size(), shapeRadius, shadow.color, sigma, dpr));
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);

    if (borderWidth > 0 && borderColor.alpha() > 0) {
        // A pen strokes evenly on both sides of its path, so moving the path in by half keeps the
        // border within rect. A radius of 20 with a width of 1 gives 19.5.
        const qreal half = borderWidth / 2;
        painter.setPen(QPen(borderColor, borderWidth));
        painter.setBrush(Qt::NoBrush);
        const qreal r = qMax<qreal>(0, radius - half);
        painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), r, r);
    }
    painter.restore();
}
