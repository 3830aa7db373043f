// The dashboard's own controls: the priority chips' colours from the application style sheet in both themes,
// labels ending in an emoji, and the week bars sliding to a new look.
#include "screens/dashboard/DashboardParts.h"
#include "theme/styles/AppStyleSheet.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "TaskRunner.h"

namespace {

class StyleSheetScope {
public:
    explicit StyleSheetScope(bool dark) : _old(qApp->styleSheet()) { qApp->setStyleSheet(AppStyleSheet::render(dark)); }
    ~StyleSheetScope() { qApp->setStyleSheet(_old); }

private:
    QString _old;
};

TEST(DashboardPartsTest, PriorityChipsTakeTheirThemeColours) {
    struct Case {
        bool dark;
        const char* tone;
        QRgb text;
    };
    const Case cases[] = {
        {false, "high", 0xDC2626}, {false, "medium", 0xD97706}, {false, "low", 0x059669},
        {true, "high", 0xF87171},  {true, "medium", 0xFBBF24},  {true, "low", 0x34D399},
    };
    for (const auto& c : cases) {
        StyleSheetScope sheet(c.dark);
        QWidget host;
        auto* chip = new QLabel(QStringLiteral("HIGH"), &host);
        chip->setProperty("chipTone", QString::fromLatin1(c.tone));
        host.ensurePolished();
        chip->ensurePolished();
        EXPECT_EQ(chip->palette().color(QPalette::WindowText).rgb() & 0xFFFFFF, c.text) << c.tone << (c.dark ? " dark" : " light");
    }
}

TEST(DashboardPartsTest, EmojiLabelKeepsTheWholeTextAndWrapsTheWords) {
    QWidget host;
    auto* label = new EmojiLabel(QStringLiteral("Good Evening, Alexandria! \U0001F44B"), 2, &host);
    label->setFont(QFont(label->font().family(), 20));
    EXPECT_EQ(label->text(), QStringLiteral("Good Evening, Alexandria! \U0001F44B"));
    const int oneLine = label->heightForWidth(2000);
    EXPECT_GT(oneLine, 0);
    // Narrow: the words take a second line, never a third.
    EXPECT_EQ(label->heightForWidth(label->sizeHint().width() / 2), 2 * oneLine);
    EXPECT_EQ(label->heightForWidth(40), 2 * oneLine);
    // A text without an emoji at its end is all words.
    EmojiLabel plain(QStringLiteral("\u2014"), 1, nullptr);
    EXPECT_EQ(plain.text(), QStringLiteral("\u2014"));
    EXPECT_FALSE(plain.hasHeightForWidth());
}

TEST(DashboardPartsTest, DayColumnSlidesToItsNewLook) {
    DayColumn column(0, nullptr);
    column.resize(40, 120);
    WeeklyActivityDay day{QStringLiteral("M"), QDateTime(QDate(2025, 3, 3), QTime(0, 0)), 0.0, 0, 0};
    column.setDay(day, 8, false, true);
    EXPECT_FALSE(column.isAnimating()); // the first look is drawn as it is
    EXPECT_DOUBLE_EQ(column.shownBarHeight(), 8);

    day.hours = 3;
    column.setDay(day, 60, true, true);
    EXPECT_TRUE(column.isAnimating());
    EXPECT_EQ(column.barHeight(), 60);
    EXPECT_EQ(column.barColor(), QColor(0x38, 0xBD, 0xF8));
    ASSERT_TRUE(testing_support::waitUntil([&] { return !column.isAnimating(); }));
    EXPECT_DOUBLE_EQ(column.shownBarHeight(), 60);
}

} // namespace
