#pragma once
// The day's study totals. The stored summary list ("svo_cached_today_summary") holds toJson() maps, which the
// home dashboard reads as raw JSON too.
#include "core/Json.h"

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>

class TodaySessionSummaryModel {
public:
    using Distribution = QList<QPair<QString, int>>; // minutes per subject, in insertion order

    int todaySeconds = 0;
    int todayMinutes = 0;
    int sessionCount = 0;
    int currentStreak = 1;
    Distribution subjectDistribution;
    int xpEarned = 0;

    // 0 seconds, 0 minutes, 0 sessions, streak 1, no subjects, 0 XP.
    static TodaySessionSummaryModel empty() { return {}; }

    // Throws std::invalid_argument when a time, count, streak or XP value that decides is not a number.
    static TodaySessionSummaryModel fromJson(const Json& map);
    // "todaySeconds", "todayMinutes", "sessionCount", "currentStreak", "subjectDistribution", "xpEarned".
    [[nodiscard]] Json toJson() const;

    // The minutes of subject, or nullopt when it has no entry.
    [[nodiscard]] std::optional<int> minutesOf(const QString& subject) const;
    // Sets subject's minutes, keeping its place, or appends it.
    void setMinutes(const QString& subject, int minutes);

    bool operator==(const TodaySessionSummaryModel& other) const = default;
};

Q_DECLARE_METATYPE(TodaySessionSummaryModel)
