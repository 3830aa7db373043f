// The revision page's rounded boxes copied from kept pictures look as the same boxes painted directly.
#include "PixelCompare.h"
#include "screens/revision/RevisionPaint.h"

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Both ways of painting share this one canvas, so a difference between two images can come only
// from the way the box was drawn.
QImage revisionBoxImage(const QSize& size, qreal dpr, const QRect& area, const revision_paint::RoundedBox& box, bool copied) {
    // The image is sized in device pixels while the painter works in logical ones: a 190 by 100
    // canvas at ratio 2 holds 380 by 200 pixels.
    QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // An opaque ground lets the translucent boxes blend with something, as they would on a page.
    image.fill(QColor(240, 243, 250));
    QPainter p(&image);
    if (copied)
        revision_paint::paintRoundedBox(p, area, box);
    else
        revision_paint::paintRoundedBoxDirectly(p, area, box);
    // Painting has to end before the image is handed back.
    p.end();
    return image;
}

} // namespace

TEST(RevisionPaintTest, ACopiedBoxLooksAsTheBoxPaintedDirectly) {
    const QColor violet(139, 92, 246);
    struct Case {
        const char* what;
        QRect area;
        qreal dpr;
        revision_paint::RoundedBox box;
    };
    const Case cases[] = {
        {"a tracker card", QRect(3, 5, 600, 420), 1.0, {0.5, 20, QColor(226, 232, 240), 1, QColor(255, 255, 255)}},
        {"a tile on a high density screen", QRect(2, 2, 180, 90), 2.0, {0.5, 14, QColor(226, 232, 240), 1, QColor(255, 255, 255)}},
        {"a badge shorter than two corners", QRect(0, 0, 70, 20), 1.0, {0.5, 8, QColor(139, 92, 246, 128), 1, QColor(139, 92, 246, 36)}},
        {"a focused button", QRect(4, 4, 96, 24), 1.0, {1, 8, violet, 2, QColor(139, 92, 246, 56)}},
        {"a narrow tall box", QRect(1, 1, 30, 200), 1.0, {0.5, 14, QColor(30, 41, 59), 1, QColor(15, 23, 42)}},
        {"a box without a border", QRect(0, 0, 300, 120), 1.0, {0.5, 12, QColor(), 1, QColor(16, 185, 129)}},
    };
    for (const Case& c : cases) {
        // The ten extra pixels leave room for the area's offset and some ground past its edges:
        // the card at (3, 5) ends at 603 of 610 across.
        const QSize size = c.area.size() + QSize(10, 10);
        const QImage direct = revisionBoxImage(size, c.dpr, c.area, c.box, false);
        const QImage copied = revisionBoxImage(size, c.dpr, c.area, c.box, true);
        // Smoothed edges may differ slightly, so up to 3 levels in a colour channel pass.
        EXPECT_LE(testing_support::largestChannelDifference(direct, copied), 3) << c.what;
    }
}
