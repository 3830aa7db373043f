// The timetable screen's entries, scroll offset, week figures and texts, without widgets.
#include "screens/timetable/TimetableFigures.h"

#include <gtest/gtest.h>

namespace {

// 3 March 2025 is a Monday, and day 0 in a slot means Monday, so a slot built with day 0 falls on
// this very date.
const QDate kFiguresMonday(2025, 3, 3);

// Fills in only the fields the figures are tested on and leaves the rest of TimetableSlot at its
// defaults. The day counts from Monday as 0, and the times are 24-hour text.
TimetableSlot figuresSlot(const QString& id, int day, const QString& start, const QString& end, const QString& subject = QStringLiteral("Maths")) {
    TimetableSlot s;
    s.id = id;
    s.subject = subject;
    s.dayOfWeek = day;
    s.startTime = start;
    s.endTime = end;
    return s;
}

TEST(TimetableFigures, OvernightSlotGivesAnEntryAndAContinuation) {
    // An end that is earlier than the start, 02:00 against 22:00, is what makes the slot
    // overnight. No field of the slot says so.
    const QList<TimetableSlot> slotList{figuresSlot(QStringLiteral("s1"), 0, QStringLiteral("22:00"), QStringLiteral("02:00"))};
    // Tuesday 01:00: the Monday session is still running on both days.
    const QDateTime now(kFiguresMonday.addDays(1), QTime(1, 0));
    const auto entries = TimetableFigures::rebuildClassSlots(slotList, kFiguresMonday, now);
    const auto monday = TimetableFigures::entriesOn(entries, kFiguresMonday, true);
    const auto tuesday = TimetableFigures::entriesOn(entries, kFiguresMonday.addDays(1), true);
    // The sizes are asserted, not just expected, because the checks below index the first element.
    ASSERT_EQ(monday.size(), 1);
    ASSERT_EQ(tuesday.size(), 1);
    EXPECT_EQ(monday[0].startTime, QStringLiteral("10:00 PM"));
    EXPECT_EQ(monday[0].endTime, QStringLiteral("02:00 AM"));
    EXPECT_TRUE(monday[0].isOvernight);
    EXPECT_FALSE(monday[0].isContinuation);
    // The continuation has its own id, made with the suffix _next, while originalId still leads
    // back to the stored slot.
    EXPECT_EQ(tuesday[0].id, QStringLiteral("s1_next"));
    EXPECT_EQ(tuesday[0].originalId, QStringLiteral("s1"));
    EXPECT_EQ(tuesday[0].startTime, QStringLiteral("12:00 AM"));
    EXPECT_EQ(tuesday[0].originalStartTime, QStringLiteral("10:00 PM"));
    EXPECT_TRUE(tuesday[0].isContinuation);
    // 01:00 on Tuesday is past Monday's midnight but before the session's end at 02:00, so neither
    // half may be shown as completed or upcoming.
    EXPECT_EQ(monday[0].status, QStringLiteral("In Progress"));
    EXPECT_EQ(tuesday[0].status, QStringLiteral("In Progress"));
    // The continuation is placed by its shown start, midnight, so it belongs in hour row 0 and not
    // in row 22.
    EXPECT_EQ(TimetableFigures::entriesInRow(tuesday, 0).size(), 1);
    // figuresSlot sets nothing for topic or room, so both entries here carry the default texts.
    EXPECT_EQ(monday[0].topic, QStringLiteral("Class Session"));
    EXPECT_EQ(monday[0].room, QStringLiteral("Study Session"));
}

TEST(TimetableFigures, StatusAtTheEdgesAndTheWindow) {
    const QList<TimetableSlot> slotList{figuresSlot(QStringLiteral("s1"), 0, QStringLiteral("09:00"), QStringLiteral("10:00"))};
    // Both ends of the slot count as running: 09:00 and 10:00 are in progress, and the status
    // changes only at 08:59 and 10:01, one minute outside.
    const struct {
        QTime now;
        const char* status;
    } statusCases[] = {{QTime(8, 59), "Upcoming"}, {QTime(9, 0), "In Progress"}, {QTime(10, 0), "In Progress"}, {QTime(10, 1), "Completed"}};
    for (const auto& c : statusCases) {
        const auto entries = TimetableFigures::entriesOn(
            TimetableFigures::rebuildClassSlots(slotList, kFiguresMonday, QDateTime(kFiguresMonday, c.now)), kFiguresMonday, true);
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0].status, QString::fromLatin1(c.status)) << c.status;
    }
    // Six weeks of Mondays: one before the selected week and four after it.
    EXPECT_EQ(TimetableFigures::rebuildClassSlots(slotList, kFiguresMonday, QDateTime(kFiguresMonday, QTime(8, 0))).size(), 6);
    // Equal times run a whole day.
    const auto allDay = TimetableFigures::rebuildClassSlots({figuresSlot(QStringLiteral("d"), 0, QStringLiteral("09:00"), QStringLiteral("09:00"))},
                                                            kFiguresMonday, QDateTime(kFiguresMonday, QTime(8, 0)));
    ASSERT_FALSE(allDay.isEmpty());
    EXPECT_TRUE(allDay[0].isOvernight);
    // 86400 seconds is 24 hours: 09:00 to 09:00 is read as ending the next day, never as a slot of
    // no length.
    EXPECT_EQ(allDay[0].startDateTime.secsTo(allDay[0].endDateTime), 86400);
}

TEST(TimetableFigures, ScrollOffsetCountsTheRowsAboveTheTargetHour) {
    // Both slots start within hour 7, so they share one row, although the second runs on into hour
    // 8.
    const QList<TimetableSlot> slotList{figuresSlot(QStringLiteral("a"), 0, QStringLiteral("07:00"), QStringLiteral("07:30")),
                                     figuresSlot(QStringLiteral("b"), 0, QStringLiteral("07:45"), QStringLiteral("08:30"))};
    const QDateTime nine(kFiguresMonday, QTime(9, 10));
    const auto entries = TimetableFigures::rebuildClassSlots(slotList, kFiguresMonday, nine);
    // At 09:10 the target is hour 9, with rows 0 to 8 above it: eight empty rows of 40 make 320,
    // the row with two entries adds 120, and less 12 that gives 428.
    EXPECT_EQ(TimetableFigures::scrollOffset(entries, kFiguresMonday, nine, 5000), 428);
    // The last argument is the furthest the view can scroll, so 428 is cut to 300.
    EXPECT_EQ(TimetableFigures::scrollOffset(entries, kFiguresMonday, nine, 300), 300);
    // Another day opens at 8 o'clock: seven empty rows and the one with two entries, less 12.
    EXPECT_EQ(TimetableFigures::scrollOffset(entries, kFiguresMonday, nine.addDays(1), 5000), 388);
}

TEST(TimetableFigures, WeekFiguresCountTheSelectedWeekOnly) {
    // The planned time is 1.5h + 2h + 4h = 7.5h. Slot b crosses midnight, and its two hours must
    // be counted once, not again for its continuation. " Maths" and "maths" differ only in a space
    // and in case, so they are one subject and English is the second.
    const QList<TimetableSlot> slotList{figuresSlot(QStringLiteral("a"), 0, QStringLiteral("09:00"), QStringLiteral("10:30"), QStringLiteral(" Maths")),
                                     figuresSlot(QStringLiteral("b"), 2, QStringLiteral("23:00"), QStringLiteral("01:00"), QStringLiteral("maths")),
                                     figuresSlot(QStringLiteral("c"), 4, QStringLiteral("14:00"), QStringLiteral("18:00"), QStringLiteral("English"))};
    // Wednesday is passed as the selected date, so the week has to be worked out from a day in its
    // middle.
    const auto entries = TimetableFigures::rebuildClassSlots(slotList, kFiguresMonday.addDays(2), QDateTime(kFiguresMonday, QTime(8, 0)));
    const TimetableWeekFigures f = TimetableFigures::weekFigures(entries, kFiguresMonday.addDays(2));
    EXPECT_EQ(f.plannedHours, QStringLiteral("7.5h"));
    EXPECT_EQ(f.subjects, 2);
    // Unlike the hours, this total takes in every entry of the list, including those of the other
    // weeks.
    EXPECT_EQ(f.totalClasses, entries.size());
}

TEST(TimetableFigures, TextRoutines) {
    // Hours and minutes are added up without a range check, so 25:99 gives 25 * 60 + 99 = 1599. A
    // lone number is taken as an hour, 12 AM is 0, and text that cannot be read gives 0, the same
    // as midnight.
    const std::pair<const char*, int> parseCases[] = {{"09:30", 570}, {"9:30 PM", 1290}, {"12:00 AM", 0}, {"12:15 PM", 735},
                                                      {"25:99", 1599}, {"9", 540},        {"abc", 0},     {"", 0}};
    for (const auto& [text, minutes] : parseCases)
        EXPECT_EQ(TimetableFigures::parseTimeToMinutes(QString::fromLatin1(text)), minutes) << text;
    // Matrix hours are padded to two digits, while formatTimeOfDay further down leaves the hour
    // unpadded.
    EXPECT_EQ(TimetableFigures::formatMatrixHour(0), QStringLiteral("12:00 AM"));
    EXPECT_EQ(TimetableFigures::formatMatrixHour(13), QStringLiteral("01:00 PM"));
    EXPECT_EQ(TimetableFigures::formatDateShort(QDate(2025, 3, 5)), QStringLiteral("5 Mar 2025"));
    EXPECT_EQ(TimetableFigures::formatDateFull(QDate(2025, 3, 14)), QStringLiteral("FRI, 14 Mar 2025"));
    // A Wednesday yields the label of its whole week, Monday to Sunday.
    EXPECT_EQ(TimetableFigures::weekLabel(QDate(2025, 3, 5)), QStringLiteral("Mar 3 – Mar 9, 2025"));
    EXPECT_EQ(TimetableFigures::formatTimeOfDay(QTime(9, 5)), QStringLiteral("9:05 AM"));
    EXPECT_EQ(TimetableFigures::formatTimeOfDay(QTime(0, 30)), QStringLiteral("12:30 AM"));
    // An end at or before the start belongs to the next day, so 23:00 to 00:00 is one hour and
    // equal times are 24. Minutes are padded only in the overnight form: "1h 5m" but "1h 00m (Ends
    // Tomorrow)".
    const struct {
        QTime start, end;
        const char* text;
    } durationCases[] = {{QTime(9, 0), QTime(10, 30), "1h 30m"},
                         {QTime(9, 0), QTime(10, 5), "1h 5m"},
                         {QTime(9, 0), QTime(9, 45), "45m"},
                         {QTime(23, 0), QTime(0, 0), "1h 00m (Ends Tomorrow)"},
                         {QTime(9, 0), QTime(9, 0), "24h 00m (Ends Tomorrow)"}};
    for (const auto& c : durationCases) EXPECT_EQ(TimetableFigures::calculateDuration(c.start, c.end), QString::fromUtf8(c.text));
    // A doubled # is accepted and the colour comes out fully opaque. Text that is not a hex
    // colour, even a colour name, gives the default 0xFF3B82F6.
    EXPECT_EQ(TimetableFigures::colorOf(QStringLiteral("##10b981")), 0xFF10B981u);
    EXPECT_EQ(TimetableFigures::colorOf(QStringLiteral("red")), 0xFF3B82F6u);
}

TEST(TimetableFigures, DaysLeftTruncatesTowardZero) {
    const QDateTime now(QDate(2025, 3, 5), QTime(10, 0));
    // Only whole days count: 13 hours ahead is 0, and two days and almost 14 hours ahead is 2. A
    // past date gives a negative number.
    EXPECT_EQ(TimetableFigures::daysLeft(now, now.addDays(-3)), -3);
    EXPECT_EQ(TimetableFigures::daysLeft(now, QDateTime(now.date(), QTime(23, 0))), 0);
    EXPECT_EQ(TimetableFigures::daysLeft(now, QDateTime(now.date().addDays(2), QTime(23, 59, 59))), 2);
}

} // namespace
