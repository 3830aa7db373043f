#pragma once
// The server's figures for one month of habits. Every number is the server's, cut toward zero.
#include "core/Json.h"

#include <QList>
#include <QString>

struct HabitsAnalytics {
    int completed = 0;
    int total = 0;
    int percentage = 0;
    int bestStreak = 0;
    QString bestStreakHabit;
    QList<double> weeklyAverages;
    // One ratio per day of the month, each within 0..1.
    QList<double> dailyCompletions;
    int strongestWeek = 1;
    int strongestWeekScore = 0;
    int weakestWeek = 1;
    int weakestWeekScore = 0;

    // A group that is missing or not an object gives its defaults; a number field holding anything but a
    // number (or null) throws json::ReadError.
    static HabitsAnalytics fromJson(const Json& answer);
    // What is shown before the first answer and whenever the analytics cannot be read.
    static const HabitsAnalytics& zero();

    bool operator==(const HabitsAnalytics&) const = default;
};
