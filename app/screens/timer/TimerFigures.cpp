/*
 * Turns the timer's raw numbers and texts into what the screen shows, and a finished session into
 * the record to store. The functions keep no timer state: mode, counts and the moment of a save
 * come in as arguments. A save passes through buildRecord first, and savedMessage then reads the
 * duration, subject and XP back from that record, so the message and the stored figures agree.
 * Out-of-range counts are mostly clamped here instead of being left to the callers.
 */
#include "screens/timer/TimerFigures.h"
#include "theme/AppColors.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace TimerFigures {

QString modeFromRequest(const std::optional<QString>& requested) {
    if (!requested || requested->isEmpty()) return pomodoro;
    const QString lower = requested->toLower();
    // The order decides for a text holding both words: "Stopwatch timer" contains "stop" and
    // "time" and gives Stopwatch, while "Pomodoro timer" gives Timed.
    if (lower.contains(QLatin1String("stop"))) return stopwatch;
    if (lower.contains(QLatin1String("time"))) return timed;
    return pomodoro;
}

static QString two(qint64 n) { return QString::number(n).rightJustified(2, u'0'); }

QString formatTime(int seconds) {
    // A negative count shows as "00:00".
    const qint64 s = std::max(0, seconds);
    return two(s / 60) + u':' + two(s % 60);
}

QString elapsedDurationString(int s) {
    if (s < 1) return QStringLiteral("0s");
    if (s < 60) return QString::number(s) + u's';
    if (s < 3600) {
        const int m = s / 60, rest = s % 60;
        return rest == 0 ? QString::number(m) + u'm' : QString::number(m) + QStringLiteral("m ") + QString::number(rest) + u's';
    }
    // Seconds are dropped here, so 3725 gives "1h 2m" and 3605 gives "1h".
    const int h = s / 3600, m = (s % 3600) / 60;
    return m == 0 ? QString::number(h) + u'h' : QString::number(h) + QStringLiteral("h ") + QString::number(m) + u'm';
}

QString formatDialogDuration(int s) {
    if (s < 1) return QStringLiteral("00:00");
    // 3909 splits into 1 h, 309 / 60 = 5 min and 9 s, shown as "01:05:09".
    const int h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
    if (h == 0) return two(m) + u':' + two(sec);
    return two(h) + u':' + two(m) + u':' + two(sec);
}

QColor subjectColor(const QString& subject) {
    // The whole name must match, whatever its case: "ENGLISH" is green, but "English 2" gets the
    // default cyan.
    const QString key = subject.toLower();
    if (key == u"mathematics") return QColor(AppColors::Shade::sky400);
    if (key == u"reasoning") return QColor(AppColors::Shade::violet500);
    if (key == u"english") return QColor(AppColors::Shade::emerald500);
    if (key == u"general awareness" || key == u"current affairs") return QColor(AppColors::Shade::amber500);
    if (key == u"mock test") return QColor(AppColors::Shade::red500);
    return QColor(AppColors::Shade::cyan500);
}

QColor modeColor(const QString& mode) {
    if (mode == stopwatch) return QColor(AppColors::Shade::sky400);
    if (mode == timed) return QColor(AppColors::Shade::violet500);
    return QColor(AppColors::Shade::red500);
}

QColor themeColor(const QString& mode, bool isBreak) {
    if (isBreak) return QColor(AppColors::Shade::emerald500);
    return modeColor(mode);
}

double dialProgress(const QString& mode, bool isBreak, int focusMinutes, int remainingSeconds, int stopwatchSeconds) {
    // The dial starts again each hour: 4500 s leaves 900, a fill of 0.25. A remainder can be
    // negative in C++, so 3600 is added and the remainder taken again: -600 becomes 3000.
    if (mode == stopwatch) return double(((stopwatchSeconds % 3600) + 3600) % 3600) / 3600.0;
    const int total = isBreak ? breakSeconds : focusMinutes * 60;
    if (total <= 0) return 0;
    // A break with 75 s left gives (300 - 75) / 300 = 0.75. The clamp holds the fill at 0 when
    // more time remains than the total.
    return std::clamp(double(total - remainingSeconds) / total, 0.0, 1.0);
}

QString dialLabel(const QString& mode, bool isRunning, bool isBreak) {
    if (isRunning) return isBreak ? QStringLiteral("\u2615 REST BREAK") : QStringLiteral("\U0001F525 DEEP FOCUS");
    return mode == stopwatch ? QStringLiteral("\u23F1\uFE0F READY TO TRACK") : QStringLiteral("\u26A1 READY TO FOCUS");
}

QString moodWithEmoji(const QString& mood) {
    // Matching by a contained word accepts any case and surrounding text, so "good" and "😊 Good"
    // give the same result.
    const QString upper = mood.toUpper();
    if (upper.contains(QLatin1String("GREAT"))) return QStringLiteral("\U0001F604 Great");
    if (upper.contains(QLatin1String("GOOD"))) return QStringLiteral("\U0001F60A Good");
    if (upper.contains(QLatin1String("OKAY"))) return QStringLiteral("\U0001F610 Okay");
    if (upper.contains(QLatin1String("BAD"))) return QStringLiteral("\U0001F614 Bad");
    if (upper.contains(QLatin1String("TERRIBLE"))) return QStringLiteral("\U0001F62B Terrible");
    return mood;
}

int roundHalfAway(double value) { return int(std::round(value)); }

StatTiles statTiles(int minutes, int sessions) {
    // 45 minutes in 2 sessions give "0h 45m", a pace of 22.5 rounded to "23m", 37.5 % cut to "37%"
    // and "75m left". Past the goal, the last two stay at "100%" and "0m left".
    StatTiles t;
    t.focus = QString::number(minutes / 60) + QStringLiteral("h ") + QString::number(minutes % 60) + u'm';
    t.sessions = QString::number(sessions);
    t.pace = sessions < 1 ? QStringLiteral("25m") : QString::number(roundHalfAway(double(minutes) / sessions)) + u'm';
    const double percent = std::clamp(double(minutes) / dailyGoalMinutes * 100.0, 0.0, 100.0);
    t.goalPercent = QString::number(int(std::trunc(percent))) + u'%';
    t.goalHint = QString::number(std::clamp(dailyGoalMinutes - minutes, 0, 999)) + QStringLiteral("m left");
    return t;
}

StudySessionModel buildRecord(const SaveInput& in) {
    StudySessionModel r;
    r.id = QStringLiteral("s_") + QString::number(in.now.toMSecsSinceEpoch());
    r.subject = in.subject.isEmpty() ? in.fallbackSubject : in.subject;
    r.topic = in.notes.isEmpty() ? r.subject : in.notes;
    // At least one minute is recorded: 20 s rounds to 0 and is raised to 1, while 90 s rounds to
    // 2. XP follows these minutes, so the two earn 2 and 4; durationSeconds keeps the exact
    // length.
    r.durationMinutes = std::max(1, roundHalfAway(in.seconds / 60.0));
    r.durationSeconds = in.seconds;
    r.type = in.mode.toUpper();
    r.notes = in.notes;
    r.mood = in.mood;
    r.distractions = 0;
    r.completedAt = in.now;
    r.createdAt = in.now;
    r.xpEarned = r.durationMinutes * 2;
    return r;
}

QString savedMessage(const StudySessionModel& record, const QString& mode) {
    return QStringLiteral("Saved ") + record.formattedDuration() + u' ' + mode + QStringLiteral(" session for ") +
           record.subject + QStringLiteral(" (+") + QString::number(record.xpEarned) + QStringLiteral(" XP)!");
}

QString rowTime(const QDateTime& completedAt) {
    // The fixed locale keeps AM and PM in English whatever the system's language.
    static const QLocale us(QLocale::English, QLocale::UnitedStates);
    static const QString pattern = QStringLiteral("hh:mm AP");
    return us.toString(completedAt, pattern);
}

} // namespace TimerFigures
