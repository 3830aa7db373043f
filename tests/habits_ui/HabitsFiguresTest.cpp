// The tracker's rules without widgets: the days a range shows, the matrix columns, the tap rule and the figures.
#include "screens/habits/HabitsFigures.h"
#include "screens/habits/HabitsPdfExport.h"

#include <gtest/gtest.h>

namespace {

// Both ends are included, so figuresDays(14, 20) holds seven days; a start past the end gives an
// empty list.
QList<int> figuresDays(int from, int to) {
    QList<int> out;
    for (int d = from; d <= to; ++d) out.append(d);
    return out;
}

// The name doubles as the id, and ticked days alone get an entry in checks. An unticked day is
// missing from the map rather than stored as false, so the figures must cope with absent days.
HabitRow figuresRow(std::initializer_list<int> ticked, const QString& name = QStringLiteral("Read")) {
    HabitRow row;
    row.id = name;
    row.name = name;
    for (int d : ticked) row.checks.insert(d, true);
    return row;
}

// "Current" is a seven-day window ending today that is pushed forward so as not to start before
// day 1: today 20 gives 14 to 20, today 3 gives 1 to 7. A named week ignores today, and the full
// month follows the day count passed in.
TEST(HabitsFiguresTest, DisplayedDaysByRange) {
    struct Case {
        QString range;
        int today, days;
        QList<int> expected;
    };
    const Case cases[] = {
        {"Current", 3, 31, figuresDays(1, 7)},      {"Current", 20, 31, figuresDays(14, 20)},
        {"Current", 31, 31, figuresDays(25, 31)},   {"Wk 1 (1-7)", 20, 31, figuresDays(1, 7)},
        {"Wk 4 (22-28)", 5, 31, figuresDays(22, 28)}, {"Full Month", 5, 29, figuresDays(1, 29)},
        {"Full Month", 5, 28, figuresDays(1, 28)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HabitsFigures::displayedDays(c.range, c.today, c.days), c.expected)
            << c.range.toStdString() << " " << c.today;
}

TEST(HabitsFiguresTest, MatrixColumnWidths) {
    struct Case {
        double width;
        int days;
        double column, names;
        bool scrolls;
    };
    // At 500 the day column is 500 / 11.2, about 44.6. At 300 the same division would leave the
    // names about 108, so they are held at 140 and the days share the rest, (300 - 144) / 7. At
    // 1000 the column stops at 52. With 31 days the column is fixed at 32 and the matrix scrolls.
    const Case cases[] = {
        {500, 7, 500 / 11.2, 500 - 7 * (500 / 11.2) - 4, false},
        {300, 7, (300 - 144) / 7.0, 140, false},
        {1000, 7, 52, 1000 - 7 * 52 - 4, false},
        {700, 31, 32, 220, true},
        {599, 31, 32, 145, true},
    };
    for (const auto& c : cases) {
        const auto w = HabitsFigures::matrixWidths(c.width, c.days);
        EXPECT_NEAR(w.dayColumn, c.column, 1e-9) << c.width;
        EXPECT_NEAR(w.namesColumn, c.names, 1e-9) << c.width;
        EXPECT_EQ(w.scrolls, c.scrolls) << c.width;
    }
    EXPECT_EQ(HabitsFigures::scrollToTodayOffset(figuresDays(1, 31), 20), 520);
    // A list that does not hold today has nothing to scroll to and answers -1.
    EXPECT_EQ(HabitsFigures::scrollToTodayOffset(figuresDays(1, 7), 20), -1);
    // The two inputs are the column widths of the first two cases, rounded. The tick stops growing
    // at 32 in the first, and in the second it stays at 24 although the column is narrower.
    EXPECT_EQ(HabitsFigures::tickCellSide(44.6), 32);
    EXPECT_EQ(HabitsFigures::tickCellSide(22.3), 24);
}

TEST(HabitsFiguresTest, OnlyTodayAndYesterdayChange) {
    struct Case {
        int day;
        bool checked;
        bool toggles;
        QString message;
    };
    // Today is 20 in each case. A tap that toggles carries no message; a refused one tells past
    // days from future ones, and the past wording depends on whether the day was ticked.
    const Case cases[] = {
        {20, false, true, ""},
        {19, true, true, ""},
        {17, false, false, "\U0001F4C5 Day 17: Missed. Only today (20) or yesterday (19) can be modified."},
        {2, true, false, "\U0001F4C5 Day 2: Completed \u2713. Only today (20) or yesterday (19) can be modified."},
        {21, false, false, "\U0001F4C5 Future dates are locked until that day arrives."},
    };
    for (const auto& c : cases) {
        const auto out = HabitsFigures::dayTap(c.day, 20, c.checked);
        EXPECT_EQ(out.toggles, c.toggles) << c.day;
        EXPECT_EQ(out.message, c.message) << c.day;
    }
}

TEST(HabitsFiguresTest, ProgressCountsElapsedDaysOnly) {
    // Day 9 lies after day 4 and is left out: 3 ticks over 4 elapsed days.
    EXPECT_DOUBLE_EQ(HabitsFigures::habitProgress(figuresRow({1, 2, 3, 9}), 4), 0.75);
    // All seven ticks fall within 25 days, so 7 / 25 gives 28.
    EXPECT_EQ(HabitsFigures::percentOf(HabitsFigures::habitProgress(figuresRow({1, 2, 3, 5, 8, 13, 21}), 25)), 28);
    EXPECT_EQ(HabitsFigures::dailyTotal({figuresRow({3}), figuresRow({3, 4}, "B")}, 3), 2);
    // No habits means no possible ticks; the rate is 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(HabitsFigures::overallCompletionRate({}, 5), 0);
    EXPECT_EQ(HabitsFigures::monthLabel(2026, 3), "March 2026");
    EXPECT_EQ(HabitsFigures::weekdayInitial(2026, 3, 2), "M");
    // 30 February is no date, so the initial is empty.
    EXPECT_EQ(HabitsFigures::weekdayInitial(2026, 2, 30), "");
}

TEST(HabitsFiguresTest, AnalyticsFiguresAndTheirFallbacks) {
    const HabitsAnalytics zero = HabitsAnalytics::zero();
    QStringList labels, values;
    for (const auto& c : HabitsFigures::statCards(zero)) {
        labels << c.label;
        values << c.value;
    }
    EXPECT_EQ(labels, QStringList({"Monthly Progress", "Best Streak", "Completed This Month", "Total Scheduled"}));
    EXPECT_EQ(values, QStringList({"0%", "0", "0", "0"}));
    EXPECT_EQ(HabitsFigures::statCards(zero)[3].color, 0xFF8B5CF6u);
    EXPECT_EQ(HabitsFigures::weeklyBars(zero), QList<double>({0, 0, 0, 0}));
    EXPECT_EQ(HabitsFigures::weeklyPill(zero), "Target: 80%+");

    HabitsAnalytics full;
    // A percentage above 100 is shown as it came, both on the card and in the ring.
    full.percentage = 120;
    full.bestStreak = 4;
    full.bestStreakHabit = "Read";
    // A known strongest and weakest week take over the third and fourth cards, which otherwise
    // show the completed and scheduled counts.
    full.strongestWeek = 2;
    full.strongestWeekScore = 90;
    full.weakestWeek = 3;
    full.weakestWeekScore = 10;
    full.weeklyAverages = {57, 10, 0, 0, 0, 100};
    labels.clear();
    for (const auto& c : HabitsFigures::statCards(full)) labels << c.label + u'=' + c.value;
    EXPECT_EQ(labels, QStringList({"Monthly Progress=120%", "Best Streak \u2022 Read=4", "Strongest Wk 2=90%", "Weakest Wk 3=10%"}));
    // Each average becomes a bar, so a six-week month has six; the zero analytics still draw four.
    // Averages are percentages and bars are fractions, hence 57 to 0.57.
    EXPECT_EQ(HabitsFigures::weeklyBars(full).size(), 6);
    EXPECT_DOUBLE_EQ(HabitsFigures::weeklyBars(full)[0], 0.57);
    EXPECT_EQ(HabitsFigures::weeklyPill(full), "Best: Wk 2");
    EXPECT_EQ(HabitsFigures::monthlyProgress(full, {}, 5).percent, 120);

    // Percentage 0 with ticks on the page: the ring shows the page's own figures.
    const auto ring = HabitsFigures::monthlyProgress(zero, {figuresRow({1, 2, 3}), figuresRow({}, "B")}, 4);
    // 3 ticks of 2 habits times 4 days is 37.5 percent, and the half is dropped.
    EXPECT_EQ(ring.percent, 37);
    EXPECT_EQ(ring.done, 3);
    EXPECT_EQ(ring.target, 8);
}

TEST(HabitsFiguresTest, ChartDayLabels) {
    // Takes zero-based chart positions and gives back the day numbers that carry a label.
    const auto shown = [](int n) {
        QList<int> out;
        for (int i = 0; i < n; ++i)
            if (HabitsFigures::showsDayLabel(i, n)) out.append(i + 1);
        return out;
    };
    // The first and last day are labelled, with multiples of five between them. Ten days use
    // multiples of three, seven days label each one, and a single day gets no label.
    EXPECT_EQ(shown(31), QList<int>({1, 5, 10, 15, 20, 25, 30, 31}));
    EXPECT_EQ(shown(10), QList<int>({1, 3, 6, 9, 10}));
    EXPECT_EQ(shown(7), figuresDays(1, 7));
    EXPECT_EQ(shown(1), QList<int>());
}

TEST(HabitsFiguresTest, ReportLinesHoldTheWholeMonthAsText) {
    HabitsPdfExport::Report report;
    report.monthLabel = "March 2026";
    report.habits = {figuresRow({1, 2, 25}, "<b>Read</b>")};
    report.activeDay = 4;
    report.daysInMonth = 31;
    report.note = "line one\nline two";
    const QStringList lines = HabitsPdfExport::lines(report);
    EXPECT_EQ(lines.value(0), "MARCH 2026 HABIT TRACKER");
    // The percentage counts days 1 and 2 over 4 elapsed days, while the list still names day 25.
    // The tags in the name must come through as plain characters.
    EXPECT_EQ(lines.value(1), "<b>Read</b> \u2014 50% \u2014 days: 1, 2, 25");
    EXPECT_TRUE(lines.value(2).startsWith("Day totals: 1:1  2:1  3:0"));
    // The report was given no analytics, so the four card lines show their zero fallbacks.
    EXPECT_EQ(lines.mid(3, 4), QStringList({"Monthly Progress: 0%", "Best Streak: 0", "Completed This Month: 0", "Total Scheduled: 0"}));
    EXPECT_EQ(lines.mid(7), QStringList({"Notes:", "line one", "line two"}));
}

} // namespace
