/*
 * Turns the shown month, its habit rows and the analytics figures into the plain values that views
 * and exports show. The functions keep no state between calls apart from a constant list of range
 * labels, so they can be called in any order. Ticks flow upwards: one habit's progress feeds the
 * overall rate, which stands in for ring figures the analytics leave at zero. Range labels double
 * as keys, since the day list is chosen by matching them.
 */
#include "screens/habits/HabitsFigures.h"

#include "theme/AppColors.h"

#include <QDate>
#include <algorithm>
#include <cmath>

namespace HabitsFigures {

const QStringList& rangeLabels() {
    // The order matters: displayedDays() takes a label's index as its week number, so the four
    // weeks must stay at 1 to 4.
    static const QStringList kLabels{QStringLiteral("Current"),      QStringLiteral("Wk 1 (1-7)"),
                                     QStringLiteral("Wk 2 (8-14)"),  QStringLiteral("Wk 3 (15-21)"),
                                     QStringLiteral("Wk 4 (22-28)"), QStringLiteral("Full Month")};
    return kLabels;
}

QList<int> displayedDays(const QString& range, int activeDay, int daysInMonth) {
    int first = 1, last = daysInMonth;
    if (range == u"Current") {
        // The window ends on the active day once a week has passed: day 20 gives 14 to 20. Earlier
        // it stays at 1 to 7, so day 3 also shows days still to come. The inner max keeps the
        // clamp's bounds in order for a month length of 0.
        first = std::clamp(activeDay - 6, 1, std::max(1, daysInMonth));
        last = std::min(first + 6, daysInMonth);
    } else {
        // "Full Month" (index 5) and an unknown label (-1) both fall through and keep the whole
        // month.
        const int week = rangeLabels().indexOf(range);
        if (week >= 1 && week <= 4) {
            first = (week - 1) * 7 + 1;
            last = std::min(first + 6, daysInMonth);
        }
    }
    QList<int> days;
    for (int d = first; d <= last; ++d) days.append(d);
    return days;
}

MatrixWidths matrixWidths(double width, int dayCount) {
    MatrixWidths w;
    if (dayCount > 7) {
        w.dayColumn = 32;
        w.namesColumn = width >= 600 ? 220 : 145;
        w.scrolls = true;
        return w;
    }
    const int n = std::max(1, dayCount);
    w.dayColumn = std::clamp(width / (4.2 + n), 28.0, 52.0);
    w.namesColumn = width - w.dayColumn * n - 4;
    // Names keep at least 140 and the days share the rest, even below the 28 minimum above. A
    // width of 360 with 7 days first gives columns of about 32.1 and names of 131, then 140 and
    // about 30.9.
    if (w.namesColumn < 140) {
        w.namesColumn = 140;
        w.dayColumn = (width - 140 - 4) / n;
    }
    return w;
}

double tickCellSide(double columnWidth) { return std::clamp(columnWidth - 4, 24.0, 32.0); }

int scrollToTodayOffset(const QList<int>& days, int activeDay) {
    const int i = int(days.indexOf(activeDay));
    // Flooring at 0 keeps -1 free to mean that today isn't among the days.
    return i < 0 ? -1 : std::max(0, i * 30 - 50);
}

// The tick's state only changes the wording for a past day; it never decides whether the tap
// toggles.
TapOutcome dayTap(int day, int activeDay, bool checked) {
    TapOutcome out;
    if (day == activeDay || day == activeDay - 1) {
        out.toggles = true;
    } else if (day < activeDay - 1) {
        out.message = QStringLiteral("\U0001F4C5 Day %1: %2. Only today (%3) or yesterday (%4) can be modified.")
                          .arg(day)
                          .arg(checked ? QStringLiteral("Completed \u2713") : QStringLiteral("Missed"))
                          .arg(activeDay)
                          .arg(activeDay - 1);
    } else {
        out.message = QStringLiteral("\U0001F4C5 Future dates are locked until that day arrives.");
    }
    return out;
}

QString monthLabel(int year, int month) {
    static const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};
    if (month < 1 || month > 12) return QString::number(year);
    return QString::fromLatin1(kMonths[month - 1]) + u' ' + QString::number(year);
}

QString weekdayInitial(int year, int month, int day) {
    const QDate date(year, month, day);
    // An invalid date has weekday 0, which would index before the array; valid ones run from 1 for
    // Monday to 7.
    if (!date.isValid()) return {};
    static const char kInitials[] = {'M', 'T', 'W', 'T', 'F', 'S', 'S'};
    return QString(QLatin1Char(kInitials[date.dayOfWeek() - 1]));
}

QRgb habitColor(const HabitRow& row) { return row.color.value_or(AppColors::Unset::habit); }

double habitProgress(const HabitRow& row, int activeDay) {
    // Guards the division below; ticks after the active day don't count.
    if (activeDay <= 0) return 0;
    int done = 0;
    for (int d = 1; d <= activeDay; ++d) done += row.isChecked(d) ? 1 : 0;
    return std::clamp(double(done) / activeDay, 0.0, 1.0);
}

int dailyTotal(const QList<HabitRow>& rows, int day) {
    return int(std::count_if(rows.begin(), rows.end(), [day](const HabitRow& r) { return r.isChecked(day); }));
}

double overallCompletionRate(const QList<HabitRow>& rows, int activeDay) {
    if (rows.isEmpty()) return 0;
    double sum = 0;
    for (const HabitRow& r : rows) sum += habitProgress(r, activeDay);
    return sum / rows.size();
}

// Truncates rather than rounds, so 2 of 3 shows 66. The small nudge rescues products that land
// just under a whole number, such as 0.29 * 100, which would otherwise show 28.
int percentOf(double rate) { return int(rate * 100 + 1e-9); }

QList<StatCard> statCards(const HabitsAnalytics& a) {
    QList<StatCard> cards;
    cards.append({QString::number(a.percentage) + u'%', QStringLiteral("Monthly Progress"), QStringLiteral("track_changes"), AppColors::Shade::sky400});
    cards.append({QString::number(a.bestStreak),
                  a.bestStreakHabit.isEmpty() ? QStringLiteral("Best Streak") : QStringLiteral("Best Streak \u2022 ") + a.bestStreakHabit,
                  QStringLiteral("local_fire_department"), AppColors::Shade::amber500});
    // A week score of 0 counts as no score, and a plain count takes the slot, so there are four
    // cards either way.
    if (a.strongestWeekScore > 0)
        cards.append({QString::number(a.strongestWeekScore) + u'%', QStringLiteral("Strongest Wk ") + QString::number(a.strongestWeek),
                      QStringLiteral("trending_up"), AppColors::Shade::emerald500});
    else
        cards.append({QString::number(a.completed), QStringLiteral("Completed This Month"), QStringLiteral("trending_up"), AppColors::Shade::emerald500});
    if (a.weakestWeekScore > 0)
        cards.append({QString::number(a.weakestWeekScore) + u'%', QStringLiteral("Weakest Wk ") + QString::number(a.weakestWeek),
                      QStringLiteral("trending_down"), AppColors::Shade::red500});
    else
        cards.append({QString::number(a.total), QStringLiteral("Total Scheduled"), QStringLiteral("calendar_month"), AppColors::Shade::violet500});
    return cards;
}

RingFigures monthlyProgress(const HabitsAnalytics& a, const QList<HabitRow>& rows, int activeDay) {
    const double rate = overallCompletionRate(rows, activeDay);
    RingFigures f;
    f.percent = a.percentage > 0 ? a.percentage : percentOf(rate);
    // Every habit is measured over the same days, so multiplying the mean back recovers the tick
    // count: 5 and 8 ticks in 10 days average 0.65, and 0.65 * 10 * 2 is 13. Rounding absorbs
    // floating-point error.
    f.done = a.completed > 0 ? a.completed : int(std::lround(rate * activeDay * rows.size()));
    f.target = a.total > 0 ? a.total : activeDay * int(rows.size());
    return f;
}

QList<double> weeklyBars(const HabitsAnalytics& a) {
    QList<double> bars;
    for (double avg : a.weeklyAverages) bars.append(avg / 100.0);
    while (bars.size() < 4) bars.append(0);
    return bars;
}

QString weeklyPill(const HabitsAnalytics& a) {
    return a.strongestWeekScore <= 0 ? QStringLiteral("Target: 80%+") : QStringLiteral("Best: Wk ") + QString::number(a.strongestWeek);
}

bool showsDayLabel(int index, int count) {
    if (count <= 1) return false;
    // Ten points use step 3 and label indexes 0, 2, 5, 8 and 9: the first, every third and the
    // last.
    const int step = count < 8 ? 1 : count < 16 ? 3 : 5;
    return index == 0 || index == count - 1 || (index + 1) % step == 0;
}

} // namespace HabitsFigures
