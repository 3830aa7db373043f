#pragma once
// The home dashboard's rules, apart from its widgets: texts and figures the cards show.
#include "models/dashboard/DashboardData.h"
#include "models/leaderboard/LeaderboardUser.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

namespace DashboardFigures {

QString greeting(int hour);
// "Good Morning, Ada! 👋"
QString greetingLine(int hour, const QString& firstName);

struct TodayCard {
    double progress = 0; // 0..1
    QString percent;     // "99%"
    QString studied;     // "1h 59m"
    QString goal;        // "/ 2h goal"
    QString sessionsLine; // "3 sessions • 1m left"
};
TodayCard todayCard(int todayMinutes, int targetMinutes, int todaySessions);

// "⚡ 67%": the share of this week's days so far with study; "—" without any study this week.
QString efficiency(const WeekActivity& week, const QDate& today);
// "🔥 On Track" when today's progress keeps up with the part of the waking day (6:00 to 22:00) gone by,
// "⏳ Behind" otherwise; "—" before any study today.
QString paceRating(int todayMinutes, int targetMinutes, const QTime& now);
// "3 days to Bronze Medal 🛡️" from the real streak (medals at 7, 14 and 30 days); "—" while it is not known.
QString medalLine(int streak, bool known);

QString formatHours(double hours);
QList<double> barHeights(const QList<double>& hours);
int toolColumns(int width);
double toolAspect(int width);

QString todoDateLabel(const QDate& shown, const QDate& today);
// The due dates of a repeating add: the shown day's local midnight and each following calendar day up to end.
QList<QDateTime> repeatDueDates(const QDate& shown, const QDate& end);
QString repeatMessage(int count, const QString& endLabel);
enum class ChipTone { Red, Amber, Green };
ChipTone chipTone(const QString& label);
// "#5" or "Unranked".
QString rankChip(const LeaderboardUser& user);

} // namespace DashboardFigures
