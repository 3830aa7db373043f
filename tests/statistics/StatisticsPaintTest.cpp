// The statistics charts' whole-pixel drawing: a bar fills exactly its pixels below rounded top corners, and a grid
// line covers one pixel row, solid or dashed four on and two off.
#include "screens/statistics/StatisticsParts.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

QImage blank() {
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

bool isRed(const QImage& image, int x, int y) { return image.pixel(x, y) == qRgb(255, 0, 0); }
bool isWhite(const QImage& image, int x, int y) { return image.pixel(x, y) == qRgb(255, 255, 255); }

TEST(StatisticsPaint, BarFillsItsPixelsBelowRoundedTopCorners) {
    const struct {
        QRectF bar;
        QRect pixels;    // the whole pixels the bar stands on
        bool squareFoot; // taller than its corners: below them it is square
    } cases[] = {
        {QRectF(10, 20, 10, 30), QRect(10, 20, 10, 30), true},
        {QRectF(10.4, 19.6, 9.3, 30.4), QRect(10, 20, 10, 30), true}, // fractional edges round to whole pixels
        {QRectF(5, 40, 12, 3), QRect(5, 40, 12, 3), false},           // lower than its corners: all curve
    };
    for (const auto& c : cases) {
        QImage image = blank();
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            statistics_paint::roundedTopBar(p, c.bar, 4, QColor(Qt::red));
        }
        const QRect r = c.pixels;
        // The middle is solid, the foot square below the corners; nothing spills outside.
        EXPECT_EQ(isRed(image, r.left(), r.bottom()), c.squareFoot) << r.x() << "," << r.y();
        EXPECT_EQ(isRed(image, r.right(), r.bottom()), c.squareFoot);
        EXPECT_TRUE(isRed(image, r.center().x(), r.bottom()));
        EXPECT_TRUE(isRed(image, r.center().x(), r.top()));
        EXPECT_TRUE(isWhite(image, r.left() - 1, r.bottom()));
        EXPECT_TRUE(isWhite(image, r.right() + 1, r.bottom()));
        EXPECT_TRUE(isWhite(image, r.center().x(), r.top() - 1));
        EXPECT_TRUE(isWhite(image, r.center().x(), r.bottom() + 1));
        // The top corners are cut by their curve.
        EXPECT_FALSE(isRed(image, r.left(), r.top()));
        EXPECT_FALSE(isRed(image, r.right(), r.top()));
    }
}

TEST(StatisticsPaint, GridLineCoversOnePixelRowSolidOrDashed) {
    for (const bool dashed : {false, true}) {
        QImage image = blank();
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            statistics_paint::hairline(p, 4, 40, 20.5, QColor(Qt::red), dashed);
        }
        for (int x = 0; x < 60; ++x) {
            const bool inside = x >= 4 && x < 40 && (!dashed || (x - 4) % 6 < 4);
            EXPECT_EQ(isRed(image, x, 20), inside) << "x " << x << (dashed ? " dashed" : " solid");
            EXPECT_TRUE(isWhite(image, x, 19)) << x;
            EXPECT_TRUE(isWhite(image, x, 21)) << x;
        }
    }
}

} // namespace
