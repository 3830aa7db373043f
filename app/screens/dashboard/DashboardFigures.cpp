/*
 * Works out the texts and numbers the dashboard shows from plain values passed in. The current
 * hour, date and time arrive as arguments instead of being read from the clock, so results can be
 * checked with fixed values. Where a figure is a ratio, a zero divisor is caught first and gives a
 * dash, zero or a minimum.
 */
#include "screens/dashboard/DashboardFigures.h"

#include <algorithm>
#include <cmath>

namespace DashboardFigures {

// The hours from 21 to 4 fall through to night, as does a value outside 0 to 23.
QString greeting(int hour) {
    if (hour >= 5 && hour <= 11) return QStringLiteral("Good Morning");
    if (hour >= 12 && hour <= 16) return QStringLiteral("Good Afternoon");
    if (hour >= 17 && hour <= 20) return QStringLiteral("Good Evening");
    return QStringLiteral("Good Night");
}

QString greetingLine(int hour, const QString& firstName) {
    return greeting(hour) + QStringLiteral(", ") + firstName + QStringLiteral("! \U0001F44B");
}

TodayCard todayCard(int todayMinutes, int targetMinutes, int todaySessions) {
    TodayCard c;
    // A target of zero or less gives 0 instead of a division by zero. For 119 of 120 minutes
    // progress is about 0.9917 and is cut to "99%", so "100%" waits until the target is met.
    c.progress = targetMinutes > 0 ? std::min(1.0, double(todayMinutes) / targetMinutes) : 0;
    if (c.progress < 0) c.progress = 0;
    c.percent = QString::number(int(c.progress * 100)) + u'%';
    auto floorDiv = [](int a, int b) { return int(std::floor(double(a) / b)); };
    const int h = floorDiv(todayMinutes, 60);
    // Flooring the hours keeps m within 0 to 59: 119 minutes give h 1 and m 59.
    const int m = todayMinutes - h * 60;
    c.studied = QString::number(h) + QStringLiteral("h ") + QString::number(m) + u'm';
    c.goal = QStringLiteral("/ ") + QString::number(floorDiv(targetMinutes, 60)) + QStringLiteral("h goal");
    // Study beyond the target shows 0 left instead of a negative number, and the figure stops at
    // 999.
    const int left = std::clamp(targetMinutes - todayMinutes, 0, 999);
    c.sessionsLine = QString::number(todaySessions) + QStringLiteral(" sessions \u2022 ") + QString::number(left) +
                     QStringLiteral("m left");
    return c;
}

QString efficiency(const WeekActivity& week, const QDate& today) {
    int elapsed = 0, active = 0;
    for (const auto& day : week) {
        // Days still to come are left out so that they don't lower the share: two active days of
        // three so far give 66.67, rounded to 67.
        if (day.date.date() > today) continue;
        ++elapsed;
        if (day.minutes > 0 || day.hours > 0) ++active;
    }
    if (active == 0 || elapsed == 0) return QStringLiteral("\u2014");
    return QStringLiteral("\u26A1 ") + QString::number(std::lround(100.0 * active / elapsed)) + u'%';
}

QString paceRating(int todayMinutes, int targetMinutes, const QTime& now) {
    if (todayMinutes <= 0 || targetMinutes <= 0) return QStringLiteral("\u2014");
    const double dayStart = 6 * 60, dayEnd = 22 * 60;
    const double minute = now.hour() * 60 + now.minute();
    // At 14:00 minute is 840, so expected is (840 - 360) / 960 = 0.5 and 60 of 120 minutes is on
    // track. The clamp gives 0 before 6:00 and 1 after 22:00.
    const double expected = std::clamp((minute - dayStart) / (dayEnd - dayStart), 0.0, 1.0);
    const double progress = double(todayMinutes) / targetMinutes;
    return progress >= expected ? QStringLiteral("\U0001F525 On Track") : QStringLiteral("\u23F3 Behind");
}

QString medalLine(int streak, bool known) {
    if (!known) return QStringLiteral("\u2014");
    struct Medal {
        int days;
        const char* name;
    };
    // Must stay in ascending order, since the first medal above the streak is picked: a streak of
    // 4 is 3 days from Bronze, and one of 7 is 7 days from Silver.
    static const Medal medals[] = {{7, "Bronze"}, {14, "Silver"}, {30, "Gold"}};
    for (const auto& m : medals)
        if (streak < m.days) {
            const int left = m.days - std::max(streak, 0);
            return QString::number(left) + (left == 1 ? QStringLiteral(" day to ") : QStringLiteral(" days to ")) +
                   QString::fromUtf8(m.name) + QStringLiteral(" Medal \U0001F6E1\uFE0F");
        }
    return QStringLiteral("Gold Medal reached \U0001F6E1\uFE0F");
}

QString formatHours(double hours) {
    // Rounding to whole minutes comes first, so 1.999 hours becomes 120 minutes and "2h", not "1h
    // 60m".
    const long total = std::lround(hours * 60);
    if (total <= 0) return QStringLiteral("0m");
    const long h = total / 60, m = total % 60;
    if (h > 0 && m > 0) return QString::number(h) + QStringLiteral("h ") + QString::number(m) + u'm';
    if (h > 0) return QString::number(h) + u'h';
    return QString::number(m) + u'm';
}

QList<double> barHeights(const QList<double>& hours) {
    double max = 0;
    for (double h : hours) max = std::max(max, h);
    // The longest day gets a height of 60, but a week below one hour is not blown up to it: 2 and
    // 4 hours give 30 and 60, while a lone half hour gives 30. An idle day still gets the minimum
    // of 8.
    const double scale = max > 0 ? 60.0 / std::max(max, 1.0) : 20.0;
    QList<double> out;
    for (double h : hours) out.append(std::clamp(scale * h, 8.0, 70.0));
    return out;
}

// The width limits are the same as in toolAspect; change them together to keep the column count
// and tile shape in step.
int toolColumns(int width) { return width >= 900 ? 4 : width >= 550 ? 3 : 2; }
double toolAspect(int width) { return width >= 900 ? 1.75 : width >= 550 ? 1.55 : 1.35; }

QString todoDateLabel(const QDate& shown, const QDate& today) {
    // daysTo returns 0 when either date is invalid, so that case ends as "Today" and the month
    // lookup below gets a real month.
    const qint64 days = today.daysTo(shown);
    if (days == 0) return QStringLiteral("Today");
    if (days == 1) return QStringLiteral("Tomorrow");
    if (days == -1) return QStringLiteral("Yesterday");
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return QString::number(shown.day()) + u' ' + QString::fromLatin1(months[shown.month() - 1]);
}

QList<QDateTime> repeatDueDates(const QDate& shown, const QDate& end) {
    QList<QDateTime> out;
    // Both ends are included: 1 to 3 March gives three entries, and an end before shown gives
    // none.
    for (QDate d = shown; d <= end; d = d.addDays(1)) {
        QDateTime midnight(d, QTime(0, 0));
        // A clock change can skip local midnight; if that time is reported invalid, startOfDay
        // gives the day's first existing moment.
        out.append(midnight.isValid() ? midnight : d.startOfDay());
    }
    return out;
}

QString repeatMessage(int count, const QString& endLabel) {
    return QStringLiteral("Added task across ") + QString::number(count) + QStringLiteral(" days until ") + endLabel +
           u'!';
}

ChipTone chipTone(const QString& label) {
    const QString upper = label.toUpper();
    // HIGH is tested before MED, so a label with both is red. A label with neither, such as
    // "Urgent", is green.
    if (upper.contains(u"HIGH")) return ChipTone::Red;
    if (upper.contains(u"MED")) return ChipTone::Amber;
    return ChipTone::Green;
}

QString rankChip(const LeaderboardUser& user) {
    return user.isRanked() ? QStringLiteral("#") + QString::number(user.rank) : QStringLiteral("Unranked");
}

} // namespace DashboardFigures
