#pragma once
// One finished study session. The stored session list ("svo_cached_study_sessions") holds toJson() maps, which
// other features read as raw JSON too, so that form must stay readable by fromJson().
#include "core/Json.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>

class StudySessionModel {
public:
    QString id;      // the server's id, or "s_" + epoch milliseconds for a session not yet on the server
    QString subject; // trimmed
    QString topic;   // trimmed; may be empty
    int durationMinutes = 0;
    int durationSeconds = 0; // 0 or less: only the minutes are known
    QString type;            // upper case: "POMODORO", "TIMED", "STOPWATCH" or another word of the server
    QString notes;
    QString mood;
    int distractions = 0;
    QDateTime completedAt; // local time
    QDateTime createdAt;   // local time
    int xpEarned = 0;

    // durationSeconds when at least 1, else durationMinutes x 60.
    [[nodiscard]] qint64 effectiveSeconds() const;

    // Tolerant reader of the server's many shapes and of toJson(). Throws std::invalid_argument when a value
    // that is read as a number is not one (a duration key it reaches, "distractions", "xpEarned"): such a
    // record is not trusted rather than read as 0. Missing keys, text keys of other types and dates that do
    // not parse take their defaults.
    static StudySessionModel fromJson(const Json& map);
    // "id", "subject", "topic", "duration" (effective seconds), "durationMinutes", "durationSeconds", "type",
    // "notes", "mood", "distractions", "completedAt", "createdAt" (local ISO-8601 without a zone), "xpEarned".
    [[nodiscard]] Json toJson() const;

    // "Pomodoro", "Stopwatch", "Timed", "Manual", or the type with a capital first letter ("Break").
    [[nodiscard]] QString formattedMode() const;
    // "Subject • Topic", else the subject, topic or notes, else "General Study" / "Study Session".
    [[nodiscard]] QString title() const;
    // "0s", "45s", "25m 0s", "1h 2m 5s".
    [[nodiscard]] QString formattedDuration() const;

    // Local ISO-8601 without a zone: "2025-03-04T18:20:05.123". The first ten characters are the day key.
    static QString localIsoText(const QDateTime& time);
    // ISO-8601 text ("2025-03-04", "2025-03-04T18:20:05", ".123456", "Z", "+05:30", a space for the "T")
    // converted to local time; invalid when the text is not such a date.
    static QDateTime parseIsoLocal(const QString& text);

    bool operator==(const StudySessionModel& other) const = default;
};

Q_DECLARE_METATYPE(StudySessionModel)
