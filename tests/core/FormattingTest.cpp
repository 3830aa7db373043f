/*
 * Pins down how dates, numbers and day keys turn into text, and how day keys are read back. Dates
 * follow letter patterns with English names, and invalid dates give an empty string rather than an
 * error. Day keys are read strictly, so only the exact form that dayKey writes for a real date is
 * accepted.
 */
#include "core/Formatting.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

TEST(Formatting, DatePatternsInEnUs) {
    // 4 March 2025, 18:20:05 at UTC+05:30: formatted as the wall-clock time the value carries.
    const QDateTime at(QDate(2025, 3, 4), QTime(18, 20, 5), QTimeZone(5 * 3600 + 1800));
    const struct {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"EEE, MMM d, yyyy 'at' hh:mm a", "Tue, Mar 4, 2025 at 06:20 PM"},
        {"hh:mm a", "06:20 PM"},
        {"hh:mm a, MMM d", "06:20 PM, Mar 4"},
        {"MMM d", "Mar 4"},
        {"MMM dd, yyyy", "Mar 04, 2025"},
        {"d MMM", "4 Mar"},
        {"EEEE", "Tuesday"},
        {"E", "Tue"},
        {"EEEE, MMMM d, y", "Tuesday, March 4, 2025"},
        {"MMM d, yyyy", "Mar 4, 2025"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatting::formatDate(at, QString::fromLatin1(c.pattern)), c.expected) << c.pattern;
}

TEST(Formatting, MorningAndMidnightUseTwelveHourClock) {
    const QDateTime morning(QDate(2026, 1, 9), QTime(7, 5), Qt::UTC);
    EXPECT_EQ(formatting::formatDate(morning, "hh:mm a"), "07:05 AM");
    // Hour 0 is written as 12 on a twelve-hour clock, not as 00.
    const QDateTime midnight(QDate(2026, 1, 9), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(formatting::formatDate(midnight, "hh:mm a"), "12:00 AM");
}

TEST(Formatting, LocalTimeShowsWhatQtShows) {
    // The local zone differs between machines, so the expectation is Qt's own rendering instead of
    // a literal.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(1'765'000'000'000);
    EXPECT_EQ(formatting::formatDate(local, "yyyy-MM-dd HH:mm"), local.toString("yyyy-MM-dd HH:mm"));
}

TEST(Formatting, CalendarDatesAndInvalidInput) {
    EXPECT_EQ(formatting::formatDate(QDate(2024, 2, 29), "EEE, MMM d"), "Thu, Feb 29");
    EXPECT_EQ(formatting::formatDate(QDate(), "MMM d"), "");
    EXPECT_EQ(formatting::formatDate(QDateTime(), "MMM d"), "");
}

TEST(Formatting, NumbersRoundHalvesAwayFromZero) {
    EXPECT_EQ(formatting::formatNumber(1234567.891, "#,##0"), "1,234,568");
    EXPECT_EQ(formatting::formatNumber(2.5, "0"), "3");
    EXPECT_EQ(formatting::formatNumber(-2.5, "0"), "-3");
    // 2.25 is exact in binary, so this is a true tie; rounding halves to even would give 2.2.
    EXPECT_EQ(formatting::formatNumber(2.25, "0.0"), "2.3");
    EXPECT_EQ(formatting::formatNumber(0.5, "0.00"), "0.50");
    // A # after the point is an optional digit, so no ".0" is left behind.
    EXPECT_EQ(formatting::formatNumber(1500, "#,##0.#"), "1,500");
}

TEST(Formatting, DayKeys) {
    EXPECT_EQ(formatting::dayKey(QDate(2026, 3, 7)), "2026-03-07");
    EXPECT_EQ(formatting::dayKey(QDate(987, 12, 31)), "0987-12-31");
    EXPECT_EQ(formatting::dayKey(QDate()), "");
    EXPECT_EQ(formatting::parseDayKey("2026-03-07"), QDate(2026, 3, 7));
    EXPECT_EQ(formatting::parseDayKey("2024-02-29"), QDate(2024, 2, 29));
    // 2025 is no leap year, and the other texts fail on padding, separators, extra characters or
    // range.
    for (const char* bad : {"2025-02-29", "2026-3-07", "2026/03/07", "2026-03-07T10:00:00", "", "abcd-ef-gh",
                            "2026-13-01", "2026-00-10", " 2026-03-07"})
        EXPECT_EQ(formatting::parseDayKey(QString::fromLatin1(bad)), std::nullopt) << bad;
}

} // namespace
