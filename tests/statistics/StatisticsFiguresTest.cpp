// The figures of the statistics screen, computed from a snapshot for a given day.
#include "screens/statistics/AnalyticsTrendChartCard.h"
#include "QtPrinters.h"
#include "screens/statistics/StatisticsFigures.h"

#include <gtest/gtest.h>


namespace {

using F = StatisticsFigures;
// The figures take today as an argument, so a fixed day keeps the expected values the same
// whenever the tests run.
const QDate kWednesday(2026, 3, 11); // March 2026: the 1st is a Sunday, 31 days

// Builds the record through the JSON reader, so its date is parsed just as in a real answer.
WeeklyDay day(const char* iso, qint64 seconds) {
    return WeeklyDay::fromJson(Json{{"date", iso}, {"totalStudySeconds", seconds}});
}

TEST(StatisticsFigures, HoursText) {
    // Hours are rounded to whole minutes before they are split: 0.375 h is 22.5 minutes and gives
    // 23m, and 2.999 h is 179.94 minutes, which becomes 180 and reads 3h, not 2h 60m. Negative
    // hours read as 0m.
    const std::pair<double, const char*> cases[] = {{0, "0m"},       {0.004, "0m"}, {0.375, "23m"}, {0.5, "30m"},
                                                    {1.0, "1h"},     {1.5, "1h 30m"}, {2.999, "3h"}, {-2, "0m"},
                                                    {2.25, "2h 15m"}, {7.5, "7h 30m"}};
    for (const auto& [hours, text] : cases) EXPECT_EQ(F::formatHours(hours), text) << hours;
}

TEST(StatisticsFigures, ConsistencyScoreAndItsFourLabels) {
    struct Case {
        qint64 active, streak;
        int score;
        const char* label;
    };
    // The scores fit two halves of 50 points, active days out of 7 and streak out of 14, each held
    // to its range. For 4 and 8 that is 28.6 + 28.6, rounded to 57; for 4 and 7 it is 28.6 + 25,
    // rounded to 54, which falls under the lower label. A streak of -5 adds nothing, leaving 14.
    const Case cases[] = {{7, 20, 100, "Excellent consistency — keep it going"},
                          {0, 0, 0, "Log a session to start your streak"},
                          {3, 3, 32, "Building momentum"},
                          {4, 7, 54, "Building momentum"},
                          {4, 8, 57, "Solid rhythm, a few gaps to close"},
                          {10, 14, 100, "Excellent consistency — keep it going"},
                          {2, -5, 14, "Log a session to start your streak"}};
    for (const auto& c : cases) {
        EXPECT_EQ(F::consistencyScoreFor(c.active, c.streak), c.score) << c.active << "/" << c.streak;
        EXPECT_EQ(F::consistencyLabelFor(c.score), c.label);
    }
    AnalyticsData d;
    d.weeklyActiveDays = 4;
    d.currentStreak = 8;
    const F f(d, F::monthly, kWednesday); // the week's active days in both timeframes
    EXPECT_EQ(QString::number(f.consistencyScore()) + " / 100", "57 / 100");
}

TEST(StatisticsFigures, NamesAndDayKeys) {
    // Months count from 1, and a number outside the year is held to the nearest end: 0 gives
    // January and 13 December.
    EXPECT_EQ(F::monthShortName(0), "Jan");
    EXPECT_EQ(F::monthShortName(13), "Dec");
    EXPECT_EQ(F::monthShortName(3), "Mar");
    EXPECT_EQ(F::monthFullName(9), "September");
    EXPECT_EQ(F::dateKey(QDate(2026, 3, 7)), "2026-03-07");
    EXPECT_EQ(F::twoDigits(7), "07");
    // Shorter numbers are padded but longer ones are not cut.
    EXPECT_EQ(F::twoDigits(123), "123");
}

TEST(StatisticsFigures, MonthChunks) {
    // The chunks are runs of seven days from the 1st, not calendar weeks. The 24th has index (24 -
    // 1) / 7 = 3, and February's 28 days fill exactly four chunks.
    const F feb(AnalyticsData(), F::weekly, QDate(2026, 2, 24));
    const auto weeks = feb.monthlyWeeks();
    ASSERT_EQ(weeks.size(), 4u);
    EXPECT_EQ(weeks[3].label, "W4");
    EXPECT_EQ(weeks[3].fullLabel, "Week 4");
    EXPECT_EQ(weeks[3].range, "Feb 22–28");
    EXPECT_TRUE(weeks[3].isCurrent);
    EXPECT_EQ(feb.currentWeekIndex(), 3);

    const F march(AnalyticsData(), F::weekly, kWednesday);
    const auto marchWeeks = march.monthlyWeeks();
    // 31 days leave a short fifth chunk of three days, and the 11th has index (11 - 1) / 7 = 1.
    ASSERT_EQ(marchWeeks.size(), 5u);
    EXPECT_EQ(marchWeeks[4].range, "Mar 29–31");
    EXPECT_EQ(march.currentWeekIndex(), 1);
    EXPECT_EQ(march.daysInCurrentMonth(), 31);
}

TEST(StatisticsFigures, DayHoursAreTheLargerOfHeatMapAndWeekNotTheSum) {
    AnalyticsData d;
    d.heatmap.insert("2026-03-09", 1.5);
    d.heatmap.insert("2026-03-02", 2.0);
    d.heatmap.insert("2026-03-03", 3.0 / 3600);  // 3 seconds: not active
    // 9 March is in both sources with the same 1.5 hours (5400 / 3600), so adding them would
    // wrongly give 3.0. The 10th is known from the week's records alone.
    d.weekly = {day("2026-03-09T00:00:00Z", 5400), day("2026-03-10T00:00:00Z", 1800)};
    const F f(d, F::monthly, kWednesday);
    EXPECT_DOUBLE_EQ(f.dayHours(QDate(2026, 3, 9)), 1.5);
    EXPECT_DOUBLE_EQ(f.dayHours(QDate(2026, 3, 10)), 0.5);
    const auto weeks = f.monthlyWeeks();
    EXPECT_DOUBLE_EQ(weeks[0].hours, 2.0); // the 1st to 7th: the 2nd only
    EXPECT_EQ(weeks[0].activeDays, 1);
    // The 9th and 10th make 1.5 + 0.5 = 2.0 hours, the same as the first chunk, which sets up the
    // tie for the best week below.
    EXPECT_DOUBLE_EQ(weeks[1].hours, 2.0);
    EXPECT_EQ(weeks[1].activeDays, 2);
    EXPECT_DOUBLE_EQ(f.monthlyTotalHours(), 4.0);
    EXPECT_EQ(f.monthlyActiveDays(), 3);
    // The average is per active day: 4.0 hours over 3 days, not over the days of the month.
    EXPECT_DOUBLE_EQ(f.monthlyAvgHours(), 4.0 / 3);
    EXPECT_EQ(f.bestWeekIndex(), 0); // equal hours: the earlier week
    // Without an active day the average is 0 and there is no division by zero.
    EXPECT_EQ(F(AnalyticsData(), F::monthly, kWednesday).monthlyAvgHours(), 0);
}

TEST(StatisticsFigures, WeekRecordsFillMondayFirstSlotsByTheirDate) {
    AnalyticsData d;
    const F empty(d, F::weekly, kWednesday);
    EXPECT_EQ(empty.weeklyHours(), (std::array<double, 7>{0, 0, 0, 0, 0, 0, 0}));
    // Three days, out of order: each lands under its own weekday, nothing is read past the list.
    d.weekly = {day("2026-03-11T00:00:00Z", 3600), day("2026-03-09T00:00:00Z", 7200), day("2026-03-15T00:00:00Z", 1800)};
    const F f(d, F::weekly, kWednesday);
    EXPECT_EQ(f.weeklyHours(), (std::array<double, 7>{2, 0, 1, 0, 0, 0, 0.5}));
    EXPECT_EQ(f.todayIndex(), 2);
}

TEST(StatisticsFigures, SubjectListOfTheTimeframeAndItsPalette) {
    AnalyticsData d;
    // Seven subjects are enough to reach the point where the palette starts again: the seventh has
    // the first one's colour.
    for (int i = 0; i < 7; ++i) {
        SubjectSlice s;
        s.name = QString("S%1").arg(i);
        s.hours = 1;
        s.percentage = 62.5;
        d.subjects.push_back(s);
    }
    // The month has a list of its own with one entry, so it must not fall back to the default
    // breakdown as the week does.
    d.monthlySubjects = {d.subjects[0]};
    const F weekly(d, F::weekly, kWednesday); // the week's list is empty: the default breakdown
    const auto shares = weekly.subjectAllocation();
    ASSERT_EQ(shares.size(), 7u);
    EXPECT_EQ(shares[6].color, shares[0].color);
    EXPECT_EQ(shares[1].color, QColor(0x8B, 0x5C, 0xF6));
    // The percentage of 62.5 becomes the fraction 0.625, and as text the half is rounded up to
    // 63%.
    EXPECT_DOUBLE_EQ(shares[0].pct, 0.625);
    EXPECT_EQ(F::percentText(shares[0].pct), "63%");
    // The total adds up the hours, 7 * 1, and does not look at the percentages.
    EXPECT_DOUBLE_EQ(weekly.subjectTotalHours(), 7);
    EXPECT_EQ(F(d, F::monthly, kWednesday).subjectAllocation().size(), 1u);
}

TEST(StatisticsFigures, BarScaleAndFill) {
    // Each case gives the largest value, the top of the scale, and the labels at the top and at
    // half height. A largest value of 0 still gives a 1 hour scale, so an empty chart has an axis
    // and the fill height has no zero to divide by.
    const std::tuple<double, double, const char*, const char*> scales[] = {
        {0, 1, "1h", "30m"}, {0.6, 1, "1h", "30m"}, {1.2, 2, "2h", "1h"}, {3.5, 4, "4h", "2h"}, {6, 7.5, "7h 30m", "3h 45m"}};
    for (const auto& [max, top, upper, middle] : scales) {
        EXPECT_DOUBLE_EQ(F::barScaleTop(max), top) << max;
        EXPECT_EQ(F::formatHours(top), upper);
        EXPECT_EQ(F::formatHours(top / 2), middle);
    }
    // The full height is 110. 0.05 of 4 hours would be only 1.4 high and is raised to 16, 2 of 4
    // gives 55, and 9 of 4 is held at 110.
    EXPECT_DOUBLE_EQ(F::barFillHeight(0.05, 4), 16);
    EXPECT_DOUBLE_EQ(F::barFillHeight(2, 4), 55);
    EXPECT_DOUBLE_EQ(F::barFillHeight(9, 4), 110);
    EXPECT_FALSE(F::barHasValue(0.01));
    // 0.01 hours does not count as a value, so the bar gets the low stub of 4 and not the minimum
    // of 16.
    EXPECT_DOUBLE_EQ(F::barFillHeight(0.01, 1), 4);
}

TEST(StatisticsFigures, HeatMapColumnsDatesBandsAndMonthLabels) {
    // A width of 600 gives about 14 per column. At that rate 200 would yield 14 columns and 5000
    // over 350, so 22 and 52 are the limits.
    EXPECT_EQ(F::heatmapColumns(600), 43);
    EXPECT_EQ(F::heatmapColumns(200), 22);
    EXPECT_EQ(F::heatmapColumns(5000), 52);
    // The last column, 42 of 43, is the week that holds today and row 0 is its Monday. Row 6 is
    // therefore a date still to come, and column 41 lies one week back.
    EXPECT_EQ(F::heatmapCellDate(kWednesday, 43, 42, 0), QDate(2026, 3, 9));
    EXPECT_EQ(F::heatmapCellDate(kWednesday, 43, 42, 6), QDate(2026, 3, 15));
    EXPECT_EQ(F::heatmapCellDate(kWednesday, 43, 41, 2), QDate(2026, 3, 4));
    // The values sit on both sides of the limits: 0.01 is still empty while 0.02 has a colour, and
    // 3.49 stays in band 2 while 3.5 opens band 3.
    const std::pair<double, int> bands[] = {{0, 0}, {0.01, 0}, {0.02, 1}, {1.5, 2}, {3.49, 2}, {3.5, 3}, {3.6, 3}};
    for (const auto& [hours, band] : bands) EXPECT_EQ(F::heatmapBand(hours), band) << hours;

    // 22 columns ending with the week of 9 March: Mondays from 12 October 2025.
    const auto labels = F::heatmapMonthLabels(kWednesday, 22);
    QStringList texts;
    for (const auto& [column, text] : labels) texts << QString("%1:%2").arg(column).arg(text);
    // A month is labelled at the first column whose Monday lies in it: column 3 starts on 3
    // November, column 7 on 1 December and column 12 on 5 January.
    EXPECT_EQ(texts, (QStringList{"0:Oct", "3:Nov", "7:Dec", "12:Jan", "16:Feb", "20:Mar"}));
    // A new month fewer than three columns after the last label is not labelled.
    const auto tight = F::heatmapMonthLabels(QDate(2026, 3, 25), 22); // column 0 is Monday 27 October 2025
    ASSERT_GE(tight.size(), 2u);
    EXPECT_EQ(tight[0], (std::pair<int, QString>(0, "Oct")));
    EXPECT_EQ(tight[1], (std::pair<int, QString>(5, "Dec"))); // November starts one column after October's label
}

TEST(StatisticsFigures, CalendarCellsAndBands) {
    // Six empty cells before the 1st plus 31 days make 37, filled up to whole weeks: 42.
    EXPECT_EQ(F::calendarCellCount(kWednesday), 42); // 1st on a Sunday, 31 days
    EXPECT_EQ(F::calendarOffset(kWednesday), 6);
    // A 0 marks a cell outside the month. Inside it the day is cell - offset + 1, so cell 36 gives
    // 36 - 6 + 1 = 31.
    EXPECT_EQ(F::calendarCellDay(kWednesday, 5), 0);
    EXPECT_EQ(F::calendarCellDay(kWednesday, 6), 1);
    EXPECT_EQ(F::calendarCellDay(kWednesday, 36), 31);
    EXPECT_EQ(F::calendarCellDay(kWednesday, 37), 0);
    EXPECT_EQ(F::calendarCellCount(QDate(2027, 2, 10)), 28); // 1st on a Monday, 28 days
    // The star and the colour band have separate limits: 3.6 hours already meets the goal but is
    // still in band 2, and band 3 is reached by 4.
    const std::tuple<double, int, bool> cases[] = {{0, 0, false}, {1.5, 1, false}, {2, 2, false},
                                                   {3.6, 2, true}, {4, 3, true}, {-1, 0, false}};
    for (const auto& [hours, band, star] : cases) {
        EXPECT_EQ(F::calendarBand(hours), band) << hours;
        EXPECT_EQ(F::goalMet(hours), star) << hours;
    }
}

TEST(StatisticsFigures, PluralTexts) {
    EXPECT_EQ(F::sessionsText(12, 3), "12 logged focus sessions");
    EXPECT_EQ(F::sessionsText(1, 0.5), "1 logged focus session");
    // Logged time without a counted session still reads as one session, unless the time is
    // negligible, as with the 0.004 hours below.
    EXPECT_EQ(F::sessionsText(0, 0.75), "1 logged focus session");
    EXPECT_EQ(F::sessionsText(0, 0.004), "0 sessions");
    EXPECT_EQ(F::streakText(1), "🔥 1 Day");
    EXPECT_EQ(F::streakText(0), "🔥 0 Days");
    EXPECT_EQ(F::activeDaysThisWeekText(1), "1 active day this week");
    EXPECT_EQ(F::activeDaysThisWeekText(3), "3 active days this week");
}

TEST(TrendChartFigures, AxisBarsAndLabels) {
    // The step is a quarter of the largest value, rounded up: 10 / 4 gives 3 and so an axis top of
    // 12. It is at least 1, so an empty chart keeps an axis, and at most 999999.
    EXPECT_EQ(AnalyticsTrendChartCard::axisStep(10), 3);
    EXPECT_EQ(AnalyticsTrendChartCard::axisStep(4), 1);
    EXPECT_EQ(AnalyticsTrendChartCard::axisStep(0), 1);
    EXPECT_EQ(AnalyticsTrendChartCard::axisStep(1e9), 999999);
    // The full height is 120, so 10 of 12 gives 100. 0.1 of 12 would be 1 and is raised to 4 to
    // stay visible, while 0 gets no bar at all.
    EXPECT_DOUBLE_EQ(AnalyticsTrendChartCard::barHeight(10, 12), 100);
    EXPECT_DOUBLE_EQ(AnalyticsTrendChartCard::barHeight(0.1, 12), 4);
    EXPECT_DOUBLE_EQ(AnalyticsTrendChartCard::barHeight(4, 4), 120);
    EXPECT_DOUBLE_EQ(AnalyticsTrendChartCard::barHeight(0, 4), 0);
    EXPECT_DOUBLE_EQ(AnalyticsTrendChartCard::barHeight(5e9, 4 * 999999.0), 120);
    // With twelve buckets the first label and those at odd indexes are shown, which includes the
    // last one, 11.
    QList<int> shown;
    for (int i = 0; i < 12; ++i)
        if (AnalyticsTrendChartCard::labelShown(i, 12, std::nullopt)) shown << i;
    EXPECT_EQ(shown, (QList<int>{0, 1, 3, 5, 7, 9, 11}));
    // Index 4 is hidden in the list above; naming it as the third argument brings its label out.
    EXPECT_TRUE(AnalyticsTrendChartCard::labelShown(4, 12, 4));
    EXPECT_TRUE(AnalyticsTrendChartCard::labelShown(0, 1, std::nullopt));
}

} // namespace
