// The pad's painter, probed pixel by pixel on an image.
#include "widgets/notes/DrawingPainter.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Paints into a transparent image through painterCanvas and then reads alpha values back, so a
// pixel counts as painted once its alpha passes a threshold. painterMarkedRows does this down a
// single column, while the tests scan rows and single pixels themselves. Times and sizes are
// passed in as plain numbers, so no widget or clock takes part.
QImage painterCanvas(int w, int h, const std::function<void(QPainter&)>& draw) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    draw(p);
    // Painting ends before the image is handed out, so no painter is still active on it when the
    // caller reads it.
    p.end();
    return image;
}

QList<int> painterMarkedRows(const QImage& image, int x) {
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (qAlpha(image.pixel(x, y)) > 100) rows << y;
    return rows;
}

TEST(DrawingPainterTest, RuledAndGridPaper) {
    const QImage ruled = painterCanvas(50, 320, [](QPainter& p) {
        DrawingPainter::paintPaper(p, QSizeF(50, 320), PaperStyle::ruled, false);
    });
    QList<int> expected;
    // Row 0 gets no line: the first is at 28 and the last at 308, which makes eleven.
    for (int y = 28; y < 320; y += 28) expected << y;
    EXPECT_EQ(expected.size(), 11);
    EXPECT_EQ(painterMarkedRows(ruled, 10), expected);

    const QImage grid = painterCanvas(100, 50, [](QPainter& p) {
        DrawingPainter::paintPaper(p, QSizeF(100, 50), PaperStyle::grid, true);
    });
    QList<int> columns;
    // Row 10 lies between the horizontal lines at 0 and 24, so what passes the threshold here are
    // vertical lines.
    for (int x = 0; x < 100; ++x)
        if (qAlpha(grid.pixel(x, 10)) > 60) columns << x;
    EXPECT_EQ(columns, QList<int>({24, 48, 72, 96}));
    QList<int> rows;
    for (int y = 0; y < 50; ++y)
        if (qAlpha(grid.pixel(10, y)) > 60) rows << y;
    EXPECT_EQ(rows, QList<int>({24, 48}));
    EXPECT_EQ(qAlpha(painterCanvas(60, 60, [](QPainter& p) {
                         DrawingPainter::paintPaper(p, QSizeF(60, 60), PaperStyle::blank, false);
                     }).pixel(24, 24)),
              0);
}

TEST(DrawingPainterTest, OnePointDiscAndEmptyStroke) {
    DrawingStroke dot;
    dot.points = {{10, 10}};
    dot.strokeWidth = 8;
    dot.color = 0xFFFF0000;
    const QImage image = painterCanvas(20, 20, [&](QPainter& p) {
        DrawingPainter::paintStroke(p, dot);
        DrawingPainter::paintStroke(p, DrawingStroke());
    });
    EXPECT_EQ(image.pixel(10, 10), 0xFFFF0000u);
    EXPECT_EQ(qAlpha(image.pixel(10, 16)), 0); // radius 4
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
}

TEST(DrawingPainterTest, RippleHalfWay) {
    // t = 0.5 at 175 ms: the ring's width is 1.5 and its alpha 0.3.
    DrawingPadState::Ripple ripple{{50, 50}, 40, 1000, EraserType::standard};
    const QImage image = painterCanvas(100, 100, [&](QPainter& p) { DrawingPainter::paintRipple(p, ripple, 1175); });
    int strongest = 0;
    // Scanning from the centre to the right edge finds the ring wherever its radius stands at this
    // moment.
    for (int x = 50; x < 100; ++x) strongest = std::max(strongest, qAlpha(image.pixel(x, 50)));
    // 0.3 * 255 is 76.5, cut to 76; the margin of 3 leaves room for antialiasing and rounding.
    EXPECT_NEAR(strongest, int(0.3 * 255), 3);
    const QImage done = painterCanvas(100, 100, [&](QPainter& p) { DrawingPainter::paintRipple(p, ripple, 1350); });
    for (int x = 50; x < 100; ++x) EXPECT_EQ(qAlpha(done.pixel(x, 50)), 0);
}

} // namespace
