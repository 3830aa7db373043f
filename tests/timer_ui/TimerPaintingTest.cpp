// The timer screen's painted pieces: the parts copied from kept pictures show the same pixels as when painted
// directly, measures follow the texts they are for, and the screen builds its subject chips once.
#include "PixelCompare.h"
#include "TimerScreenFixture.h"

#include "theme/AppTheme.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

namespace timer_ui_test {
namespace {

QImage blank(const QSize& size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xF1, 0xF5, 0xF9));
    return image;
}

// The widget as the screen shows it (its kept pictures copied), and painted directly: a painter that scales by
// a hair makes the pieces draw their shapes instead of copying pictures, at the same places.
std::pair<QImage, QImage> copiedAndPainted(QWidget& widget) {
    QImage copied = blank(widget.size());
    widget.render(&copied);
    QImage painted = blank(widget.size());
    {
        QPainter p(&painted);
        p.scale(1.0 + 1e-9, 1.0 + 1e-9);
        widget.render(&p);
    }
    return {copied, painted};
}

// Compositing a kept picture rounds differently from painting in place, by a level or two of a channel.
constexpr int kRounding = 3;

class TimerPaintingTest : public TimerScreenFixture {};

TEST_F(TimerPaintingTest, CardBoxesCopiedFromTheirPictureMatchTheCardPaintedDirectly) {
    // From a box too small for the picture (painted directly either way) to a large card, odd sizes included.
    for (const QSize size : {QSize(60, 60), QSize(120, 94), QSize(250, 94), QSize(333, 171), QSize(540, 260), QSize(1017, 613)}) {
        timer_ui::CardBox box(QStringLiteral("timerTestCard"));
        box.resize(size);
        QImage copied = blank(size);
        box.render(&copied, QPoint(), QRegion(), QWidget::RenderFlags()); // the card alone, without a window's background
        QImage painted = blank(size);
        {
            QPainter p(&painted);
            p.setRenderHint(QPainter::Antialiasing);
            AppTheme::cardDecoration(&box).paint(p, QRectF(0, 0, size.width(), size.height()).adjusted(1, 1, -1, -1));
        }
        EXPECT_LE(testing_support::largestChannelDifference(copied, painted), kRounding) << size.width() << "x" << size.height();
        // The card is there: its middle is the card's fill, not the page behind it.
        EXPECT_NE(copied.pixelColor(size.width() / 2, size.height() / 2), QColor(0xF1, 0xF5, 0xF9)) << size.width();
    }
}

TEST_F(TimerPaintingTest, DialTrackAndDiscCopiedFromPicturesMatchTheDialPaintedDirectly) {
    struct Case {
        bool wide;
        double progress;
    };
    for (const Case c : {Case{false, 0.0}, Case{false, 0.4}, Case{true, 0.85}}) {
        timer_ui::RadialDial dial;
        dial.setWide(c.wide);
        // No texts: the comparison is of the shapes (text drawn through a scaling painter is placed differently).
        dial.setContent(c.progress, QString(), QString(), QString(), QColor(0xEF, 0x44, 0x44), false);
        const auto [copied, painted] = copiedAndPainted(dial);
        // The disc's top edge lies on a pixel boundary, where the hair of scale tips the reference's coverage by a
        // few levels; a picture copied a pixel off is off by fifty and more.
        EXPECT_LE(testing_support::largestChannelDifference(copied, painted), 4 * kRounding) << c.wide << " " << c.progress;
    }
}

TEST_F(TimerPaintingTest, StartCircleCopiedFromItsPictureMatchesTheCirclePaintedDirectly) {
    for (const bool running : {false, true}) {
        timer_ui::StartCircle circle;
        circle.setRunning(running, QColor(0x38, 0xBD, 0xF8));
        const auto [copied, painted] = copiedAndPainted(circle);
        // The icon in the middle is drawn the same way in both; the ring around it is what is copied.
        QImage copiedRing = copied.copy(), paintedRing = painted.copy();
        for (QImage* image : {&copiedRing, &paintedRing}) {
            QPainter p(image);
            p.fillRect(QRect(circle.width() / 2 - 20, circle.height() / 2 - 20, 40, 40), Qt::black);
        }
        EXPECT_LE(testing_support::largestChannelDifference(copiedRing, paintedRing), kRounding) << running;
    }
}

TEST_F(TimerPaintingTest, MeasuresFollowTheTextsTheyAreFor) {
    timer_ui::SelectTile tile(QStringLiteral("\U0001F345 Pomodoro"), QStringLiteral("25m / 5m"), QColor(0xEF, 0x44, 0x44), {});
    const int first = tile.sizeHint().width();
    tile.setText(QStringLiteral("\U0001F345 Pomodoro with a much longer title"));
    EXPECT_GT(tile.sizeHint().width(), first);
    EXPECT_EQ(tile.minimumSizeHint().height(), tile.sizeHint().height());
    tile.setText(QStringLiteral("\U0001F345 Pomodoro"));
    EXPECT_EQ(tile.sizeHint().width(), first);

    timer_ui::ElideLabel label(QStringLiteral("Physics"), 13, 700, QStringLiteral("primary"));
    const int labelWidth = label.sizeHint().width();
    label.setText(QStringLiteral("Physics and Chemistry"));
    EXPECT_GT(label.sizeHint().width(), labelWidth);

    timer_ui::TintPill pill(QStringLiteral("1m 30s"), QColor(0x06, 0xB6, 0xD4), 11);
    const int pillWidth = pill.sizeHint().width();
    pill.setContent(QStringLiteral("1h 25m 30s"), QColor(0x06, 0xB6, 0xD4));
    EXPECT_GT(pill.sizeHint().width(), pillWidth);
}

TEST_F(TimerPaintingTest, ScreenBuildsOnlyTheChipsOfTheStoredSubjects) {
    LocalStorageService::instance().saveEntityList(StoreKeys::cachedUserSubjects,
                                                   JsonList{Json{{"name", "Physics"}}, Json{{"name", "Chemistry"}}});
    TimerScreen screen;
    // Counted before the loop turns: a chip built and dropped would still be here, waiting for its deletion.
    QStringList built;
    for (auto* chip : screen.findChildren<timer_ui::SelectTile*>(QStringLiteral("subjectChip"))) built << chip->text();
    EXPECT_EQ(built, (QStringList{QStringLiteral("Physics"), QStringLiteral("Chemistry")}));
    EXPECT_TRUE(waitUntil([&] { return screen.loadsCompleted() >= 1; }));
}

} // namespace
} // namespace timer_ui_test
