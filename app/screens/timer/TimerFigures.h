#pragma once
// The timer screen's rules that need no widget: the texts it shows, its colours, the dial's progress, the
// figures of the four tiles, the mood texts of the history rows and the record a save builds.
#include "models/sessions/StudySessionModel.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <optional>

namespace TimerFigures {

inline const QString pomodoro = QStringLiteral("Pomodoro");
inline const QString stopwatch = QStringLiteral("Stopwatch");
inline const QString timed = QStringLiteral("Timed");

constexpr int breakSeconds = 300;
constexpr int dailyGoalMinutes = 120;
constexpr int wideBreakpoint = 820;
constexpr int sessionRowLimit = 30;

// The mode a caller's text asks for: "stop" wins, then "time"; anything else, or nothing, is "Pomodoro".
QString modeFromRequest(const std::optional<QString>& requested);

// Whole minutes padded to two digits (never wrapped into hours), ":" and two-digit seconds: 3725 -> "62:05".
QString formatTime(int seconds);
// "0s", "45s", "10m", "10m 5s", "1h", "1h 2m" (seconds dropped from an hour on).
QString elapsedDurationString(int seconds);
// "00:00" below 1 s, "25:00", "01:05:09".
QString formatDialogDuration(int seconds);

// A subject's colour, by its whole lower-cased name.
QColor subjectColor(const QString& subject);
// Green in a break, otherwise the mode's colour (red, sky blue or violet).
QColor themeColor(const QString& mode, bool isBreak);
QColor modeColor(const QString& mode);

// The dial's fill from 0 to 1.
double dialProgress(const QString& mode, bool isBreak, int focusMinutes, int remainingSeconds, int stopwatchSeconds);
// "☕ REST BREAK", "🔥 DEEP FOCUS", "⏱️ READY TO TRACK" or "⚡ READY TO FOCUS".
QString dialLabel(const QString& mode, bool isRunning, bool isBreak);

// "😊 Good" and so on for the stored mood, or the mood as stored when it names none of the five.
QString moodWithEmoji(const QString& mood);

// Halves away from zero.
int roundHalfAway(double value);

struct StatTiles {
    QString focus;       // "2h 30m"
    QString sessions;    // "4"
    QString pace;        // "38m"
    QString goalPercent; // "100%"
    QString goalHint;    // "0m left"
};
StatTiles statTiles(int todayMinutes, int todaySessions);

// The record a save from the dialog makes. subject falls back to fallbackSubject when empty.
struct SaveInput {
    int seconds = 0;
    QString mode;
    QString subject;
    QString fallbackSubject;
    QString mood;
    QString notes;
    QDateTime now;
};
StudySessionModel buildRecord(const SaveInput& input);
// "Saved 25m 0s Pomodoro session for Mathematics (+50 XP)!"
QString savedMessage(const StudySessionModel& record, const QString& mode);

// "hh:mm AP" in US English.
QString rowTime(const QDateTime& completedAt);

} // namespace TimerFigures
