/*
 * Paints rounded boxes by copying pieces of a small cached picture. paintRoundedBox first asks
 * whether the painter can take an exact copy; if not, it draws the shape directly, which is also
 * how the cached picture itself is made. The picture holds the corners and one short run of the
 * edges, and the box is put together from these spans with a flat fill in the middle. QPixmapCache
 * is the shared state, so the key has to name whatever changes the picture.
 */
#include "screens/revision/RevisionPaint.h"

#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QTransform>
#include <cmath>
#include <vector>

namespace revision_paint {

namespace {

bool revisionCopiesBoxes(const QPainter& p) {
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    if (dpr != std::floor(dpr)) return false;
    // The device transform, not the painter's own: a widget drawn into another painter (a zoomed grab) carries
    // that painter's scale there.
    const QTransform t = p.deviceTransform();
    // At a pixel ratio of 2 an unscaled widget has m11 and m22 of 2 and passes; a grab zoomed by
    // 1.5 gives 3 and is drawn directly, as is a rotated one.
    return t.type() <= QTransform::TxTranslate ||
           (t.type() == QTransform::TxScale && qFuzzyCompare(t.m11(), dpr) && qFuzzyCompare(t.m22(), dpr));
}

// A new field of RoundedBox that changes the look must go in here too, or two different boxes
// would share one picture. An invalid border counts as colour 0 and pen 0, as its pen width has no
// effect on the drawing.
QString revisionBoxKey(const RoundedBox& box, const QSize& size, qreal dpr) {
    return QStringLiteral("revisionBox:%1:%2:%3:%4:%5:%6x%7@%8")
        .arg(box.inset)
        .arg(box.radius)
        .arg(box.border.isValid() ? box.border.rgba() : 0u, 0, 16)
        .arg(box.border.isValid() ? box.penWidth : 0.0)
        .arg(box.fill.rgba(), 0, 16)
        .arg(size.width())
        .arg(size.height())
        .arg(dpr);
}

// One piece along one axis: where it lands in the box, how long it is, and where it starts in the
// picture. middle marks the repeated run between the corners.
struct BoxSpan {
    int at, length, from;
    bool middle;
};

} // namespace

void paintRoundedBoxDirectly(QPainter& p, const QRect& area, const RoundedBox& box) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(box.border.isValid() ? QPen(box.border, box.penWidth) : QPen(Qt::NoPen));
    p.setBrush(box.fill);
    p.drawRoundedRect(QRectF(area).adjusted(box.inset, box.inset, -box.inset, -box.inset), box.radius, box.radius);
    p.restore();
}

void paintRoundedBox(QPainter& p, const QRect& area, const RoundedBox& box) {
    if (area.isEmpty()) return;
    if (!revisionCopiesBoxes(p)) {
        paintRoundedBoxDirectly(p, area, box);
        return;
    }
    // Has to cover the curve and the pen. Radius 8, inset 0.5 and pen 1 give 10, plus 2 makes 12;
    // a long side's picture is then 12 + 32 + 12 = 56.
    const int corner = int(std::ceil(box.radius + box.inset + box.penWidth)) + 2;
    static constexpr int run = 32;
    const int w = area.width(), h = area.height();
    const bool acrossX = w > 2 * corner, acrossY = h > 2 * corner;
    const QSize side(acrossX ? 2 * corner + run : w, acrossY ? 2 * corner + run : h);
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QString key = revisionBoxKey(box, side, dpr);
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        picture = QPixmap(side * dpr);
        picture.setDevicePixelRatio(dpr);
        // A new pixmap's content is undefined, so the area outside the curve must be cleared
        // first.
        picture.fill(Qt::transparent);
        QPainter q(&picture);
        paintRoundedBoxDirectly(q, QRect(QPoint(0, 0), side), box);
        // The painter must be finished before the picture is shared with the cache.
        q.end();
        // The local picture is what gets drawn below, so the box appears even when the cache does
        // not keep it.
        QPixmapCache::insert(key, picture);
    }
    const auto spans = [corner](bool across, int length, int pictureLength) {
        std::vector<BoxSpan> out;
        if (!across) {
            out.push_back({0, length, 0, false});
            return out;
        }
        out.push_back({0, corner, 0, false});
        // Length 100 with corner 12 gives runs at 12 and 44 of 32 each and a last one at 76 cut to
        // 12, ending where the far corner begins at 88.
        for (int at = corner; at < length - corner; at += run)
            out.push_back({at, std::min(run, length - corner - at), corner, true});
        out.push_back({length - corner, corner, pictureLength - corner, false});
        return out;
    };
    const int d = int(dpr);
    const QPoint origin = area.topLeft();
    for (const BoxSpan& y : spans(acrossY, h, side.height()))
        for (const BoxSpan& x : spans(acrossX, w, side.width())) {
            const QRect target(origin.x() + x.at, origin.y() + y.at, x.length, y.length);
            if (x.middle && y.middle) continue;
            // The target is in the painter's units but the source rectangle is in the picture's
            // own pixels, hence the factor d.
            p.drawPixmap(target, picture, QRect(x.from * d, y.from * d, x.length * d, y.length * d));
        }
    // Inside the corners' reach the shape is its fill alone.
    if (acrossX && acrossY && box.fill.alpha() > 0)
        p.fillRect(QRect(origin.x() + corner, origin.y() + corner, w - 2 * corner, h - 2 * corner), box.fill);
}

} // namespace revision_paint
