// The timer screen's texts, colours and figures that need no widget.
#include "screens/timer/TimerFigures.h"

#include <gtest/gtest.h>

namespace F = TimerFigures;

TEST(TimerFiguresTest, RequestedModes) {
    // No request, a null string and an unknown word fall back to Pomodoro. Case does not matter,
    // and "stop the time" must give Stopwatch although it also holds the word "time".
    const std::pair<std::optional<QString>, QString> cases[] = {
        {std::nullopt, "Pomodoro"}, {QString(), "Pomodoro"},        {QStringLiteral("Stopwatch"), "Stopwatch"},
        {QStringLiteral("stopwatch"), "Stopwatch"}, {QStringLiteral("Timed"), "Timed"}, {QStringLiteral("focus"), "Pomodoro"},
        {QStringLiteral("stop the time"), "Stopwatch"},
    };
    for (const auto& [request, mode] : cases) EXPECT_EQ(F::modeFromRequest(request), mode) << request.value_or("<none>").toStdString();
}

TEST(TimerFiguresTest, TimeTexts) {
    // The dial never carries minutes into hours, so 3725 seconds read 62:05 there but 01:02:05 in
    // the dialog. The elapsed text leaves out zero parts (600 is "10m") and drops the seconds from
    // an hour on: 3909 is "1h 5m".
    const std::tuple<int, QString, QString, QString> cases[] = {
        // seconds, dial time, elapsed text, dialog duration
        {0, "00:00", "0s", "00:00"},         {45, "00:45", "45s", "00:45"},     {59, "00:59", "59s", "00:59"},
        {65, "01:05", "1m 5s", "01:05"},     {600, "10:00", "10m", "10:00"},    {605, "10:05", "10m 5s", "10:05"},
        {1500, "25:00", "25m", "25:00"},     {3600, "60:00", "1h", "01:00:00"}, {3725, "62:05", "1h 2m", "01:02:05"},
        {3909, "65:09", "1h 5m", "01:05:09"},
    };
    for (const auto& [s, time, elapsed, dialog] : cases) {
        EXPECT_EQ(F::formatTime(s), time) << s;
        EXPECT_EQ(F::elapsedDurationString(s), elapsed) << s;
        EXPECT_EQ(F::formatDialogDuration(s), dialog) << s;
    }
    // A negative count is shown as zero, not with a minus sign.
    EXPECT_EQ(F::elapsedDurationString(-3), u"0s");
}

TEST(TimerFiguresTest, TilesAgainstTheDailyGoal) {
    // Each case gives minutes, sessions and the expected tiles for a goal of 120 minutes. Without
    // sessions the pace is 25m, as there is nothing to divide by. 59 minutes are 49.2% of the
    // goal, shown as 49% with 61m left.
    const std::tuple<int, int, F::StatTiles> cases[] = {
        {0, 0, {"0h 0m", "0", "25m", "0%", "120m left"}},
        {150, 4, {"2h 30m", "4", "38m", "100%", "0m left"}},
        {59, 1, {"0h 59m", "1", "59m", "49%", "61m left"}},
        {5, 2, {"0h 5m", "2", "3m", "4%", "115m left"}}, // 2.5 rounds away from zero
    };
    for (const auto& [minutes, sessions, want] : cases) {
        const F::StatTiles got = F::statTiles(minutes, sessions);
        EXPECT_EQ(got.focus, want.focus);
        EXPECT_EQ(got.sessions, want.sessions);
        EXPECT_EQ(got.pace, want.pace) << minutes << "/" << sessions;
        EXPECT_EQ(got.goalPercent, want.goalPercent) << minutes;
        EXPECT_EQ(got.goalHint, want.goalHint) << minutes;
    }
}

TEST(TimerFiguresTest, DialProgressLabelsAndColours) {
    // The stopwatch ring starts again every hour: 3725 seconds are 125 past the full hour.
    EXPECT_DOUBLE_EQ(F::dialProgress(F::stopwatch, false, 25, 0, 3725), 125.0 / 3600);
    // 1200 of 1500 seconds remain, so 300 / 1500 = 0.2 is done.
    EXPECT_DOUBLE_EQ(F::dialProgress(F::pomodoro, false, 25, 1200, 0), 0.2);
    // On a break the focus length of 25 minutes is not used: 150 seconds left being half means a
    // break of 300 seconds.
    EXPECT_DOUBLE_EQ(F::dialProgress(F::pomodoro, true, 25, 150, 0), 0.5);
    // More time left than the session is long would give a negative share, which is held at 0.
    EXPECT_DOUBLE_EQ(F::dialProgress(F::timed, false, 25, 2000, 0), 0.0);
    // A length of zero minutes gives 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(F::dialProgress(F::timed, false, 0, 10, 0), 0.0);
    EXPECT_EQ(F::dialLabel(F::timed, true, true), QStringLiteral("\u2615 REST BREAK"));
    EXPECT_EQ(F::dialLabel(F::pomodoro, true, false), QStringLiteral("\U0001F525 DEEP FOCUS"));
    EXPECT_EQ(F::dialLabel(F::stopwatch, false, false), QStringLiteral("\u23F1\uFE0F READY TO TRACK"));
    // The break flag alone does not bring up the rest label; while the timer is not running, the
    // ready text is shown.
    EXPECT_EQ(F::dialLabel(F::pomodoro, false, true), QStringLiteral("\u26A1 READY TO FOCUS"));
    // During a break the mode makes no difference to the colour.
    for (const QString& mode : {F::pomodoro, F::stopwatch, F::timed}) EXPECT_EQ(F::themeColor(mode, true), QColor(0x10, 0xB9, 0x81));
    EXPECT_EQ(F::themeColor(F::pomodoro, false), QColor(0xEF, 0x44, 0x44));
    EXPECT_EQ(F::themeColor(F::stopwatch, false), QColor(0x38, 0xBD, 0xF8));
    EXPECT_EQ(F::themeColor(F::timed, false), QColor(0x8B, 0x5C, 0xF6));
    // Case is ignored, but the name must otherwise match: "Maths" and " Mathematics" with its
    // leading space both get the fallback colour.
    const std::pair<const char*, QRgb> subjects[] = {{"Mathematics", 0xFF38BDF8}, {"REASONING", 0xFF8B5CF6}, {"english", 0xFF10B981},
                                                     {"General Awareness", 0xFFF59E0B}, {"Current Affairs", 0xFFF59E0B},
                                                     {"Mock Test", 0xFFEF4444}, {"Maths", 0xFF06B6D4}, {" Mathematics", 0xFF06B6D4}};
    for (const auto& [name, rgb] : subjects) EXPECT_EQ(F::subjectColor(QString::fromUtf8(name)).rgba(), rgb) << name;
}

TEST(TimerFiguresTest, MoodTexts) {
    // A mood is recognised inside a longer text, so "NOT GOOD" is shown as Good. Text with no
    // known mood comes back unchanged.
    const std::pair<const char*, QString> cases[] = {
        {"GOOD", QStringLiteral("\U0001F60A Good")},  {"Great", QStringLiteral("\U0001F604 Great")},
        {"okay", QStringLiteral("\U0001F610 Okay")},  {"BAD", QStringLiteral("\U0001F614 Bad")},
        {"TERRIBLE", QStringLiteral("\U0001F62B Terrible")}, {"NOT GOOD", QStringLiteral("\U0001F60A Good")},
        {"FOCUSED", QStringLiteral("FOCUSED")},
    };
    for (const auto& [mood, shown] : cases) EXPECT_EQ(F::moodWithEmoji(QString::fromUtf8(mood)), shown) << mood;
}

TEST(TimerFiguresTest, SavedRecords) {
    const QDateTime now(QDate(2025, 3, 4), QTime(10, 0));
    struct Case {
        int seconds;
        QString mode, subject, notes;
        int minutes, xp;
        QString type, storedSubject, topic;
    };
    // Minutes are rounded but at least 1, and each gives 2 XP: 29 seconds count as 1, 89 as 1, 90
    // as 2. An empty subject takes the fallback passed to SaveInput; an empty note makes the
    // subject the topic.
    const Case cases[] = {
        {29, "Pomodoro", "Physics", "", 1, 2, "POMODORO", "Physics", "Physics"},
        {90, "Timed", "", "Vectors", 2, 4, "TIMED", "Mathematics", "Vectors"},
        {89, "Stopwatch", "English", "", 1, 2, "STOPWATCH", "English", "English"},
        {1500, "Pomodoro", "Mathematics", "", 25, 50, "POMODORO", "Mathematics", "Mathematics"},
    };
    for (const Case& c : cases) {
        const StudySessionModel r =
            F::buildRecord(F::SaveInput{c.seconds, c.mode, c.subject, QStringLiteral("Mathematics"), QStringLiteral("Good"), c.notes, now});
        // The id comes from the save time in milliseconds, which is why the test passes a fixed
        // time.
        EXPECT_EQ(r.id, QStringLiteral("s_") + QString::number(now.toMSecsSinceEpoch()));
        EXPECT_EQ(r.durationSeconds, c.seconds);
        EXPECT_EQ(r.durationMinutes, c.minutes) << c.seconds;
        EXPECT_EQ(r.xpEarned, c.xp);
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.subject, c.storedSubject);
        EXPECT_EQ(r.topic, c.topic);
        EXPECT_EQ(r.mood, u"Good");
        EXPECT_EQ(r.completedAt, now);
        EXPECT_EQ(r.createdAt, now);
    }
    const StudySessionModel pomodoro = F::buildRecord(F::SaveInput{1500, "Pomodoro", "Mathematics", "", "Great", "", now});
    // Unlike the elapsed text, this message keeps the zero seconds: "25m 0s".
    EXPECT_EQ(F::savedMessage(pomodoro, "Pomodoro"), u"Saved 25m 0s Pomodoro session for Mathematics (+50 XP)!");
    EXPECT_EQ(F::rowTime(QDateTime(QDate(2025, 3, 4), QTime(21, 5))), u"09:05 PM");
    EXPECT_EQ(F::rowTime(QDateTime(QDate(2025, 3, 4), QTime(9, 5))), u"09:05 AM");
}
