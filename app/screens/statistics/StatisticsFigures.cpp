/*
 * Turns recorded study analytics, a chosen timeframe and a given "today" into the numbers, labels
 * and colours that the statistics cards show. Month figures all build on the week blocks from
 * monthlyWeeks(), which in turn reads one day at a time through dayHours(). Nothing is cached: the
 * totals, average and week indexes rebuild those blocks on every call. The score, chart scale,
 * heat map, calendar and text helpers depend only on their arguments, so they can be used without
 * any recorded data.
 */
#include "screens/statistics/StatisticsFigures.h"
#include "theme/AppColors.h"

#include <algorithm>
#include <cmath>

StatisticsFigures::StatisticsFigures(const AnalyticsData& data, QString timeframe, QDate today)
    : _data(data), _timeframe(std::move(timeframe)), _today(today) {}

int StatisticsFigures::roundHalfAway(double x) {
    const double r = std::round(x); // halves away from zero
    // Infinity and NaN become 0. The clamp below comes before the cast because converting a double
    // outside int's range is undefined behaviour.
    if (!std::isfinite(r)) return 0;
    return int(std::clamp(r, -2147483648.0, 2147483647.0));
}

// Rounds to whole minutes before splitting, so 1.999 hours becomes 120 minutes and reads "2h", not
// "1h 60m". Negative, non-finite and under-half-minute values all read "0m".
QString StatisticsFigures::formatHours(double hours) {
    if (!std::isfinite(hours)) return QStringLiteral("0m");
    const double minutes = std::round(hours * 60.0);
    if (minutes <= 0) return QStringLiteral("0m");
    // The cap keeps the conversion to qint64 in range for huge inputs.
    const qint64 total = minutes > 9.0e15 ? qint64(9.0e15) : qint64(minutes);
    const qint64 h = total / 60;
    const qint64 m = total % 60;
    if (h > 0 && m > 0) return QStringLiteral("%1h %2m").arg(h).arg(m);
    if (h > 0) return QStringLiteral("%1h").arg(h);
    return QStringLiteral("%1m").arg(m);
}

QString StatisticsFigures::twoDigits(int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); }

QString StatisticsFigures::monthShortName(int month) {
    static const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The clamp keeps the index inside the table; month 0, which an invalid QDate reports, reads
    // as "Jan".
    return QString::fromLatin1(names[std::clamp(month, 1, 12) - 1]);
}

QString StatisticsFigures::monthFullName(int month) {
    static const char* names[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
    return QString::fromLatin1(names[std::clamp(month, 1, 12) - 1]);
}

// Builds the key used to look days up in the heatmap, so its zero padding must match the stored
// keys: 5 March 2024 gives "2024-03-05".
QString StatisticsFigures::dateKey(const QDate& date) {
    return QString::number(date.year()) + QLatin1Char('-') + twoDigits(date.month()) + QLatin1Char('-') +
           twoDigits(date.day());
}

QColor StatisticsFigures::paletteColor(int index) {
    static const QRgb colours[] = {AppColors::Shade::sky400, AppColors::Shade::violet500, AppColors::Shade::emerald500, AppColors::Shade::amber500, AppColors::Shade::red500, AppColors::Shade::cyan500};
    // The second modulo keeps negative indexes in range: -1 gives 5, the last colour.
    return QColor::fromRgb(colours[((index % 6) + 6) % 6]);
}

// Takes the larger of the heatmap value and the weekly record instead of their sum, so a day
// present in both is not counted twice: 1.0 hours against 5400 seconds gives 1.5.
double StatisticsFigures::dayHours(const QDate& day) const {
    double hours = _data.heatmap.value(dateKey(day), 0.0);
    for (const WeeklyDay& record : _data.weekly)
        if (record.date.date() == day) hours = std::max(hours, double(record.totalStudySeconds) / 3600.0);
    return hours;
}

int StatisticsFigures::daysInCurrentMonth() const { return _today.daysInMonth(); }

// Weeks here are blocks of seven days counted from the 1st, not Monday-based weeks. A 31-day month
// gives five, the last being 29–31; a 28-day February gives four.
std::vector<MonthWeek> StatisticsFigures::monthlyWeeks() const {
    std::vector<MonthWeek> weeks;
    const int days = daysInCurrentMonth();
    int n = 1;
    for (int first = 1; first <= days; first += 7, ++n) {
        const int last = std::min(first + 6, days);
        MonthWeek week;
        for (int d = first; d <= last; ++d) {
            const double h = dayHours(QDate(_today.year(), _today.month(), d));
            // Days of 3.6 seconds or less add neither hours nor an active day.
            if (h > 0.001) {
                week.hours += h;
                ++week.activeDays;
            }
        }
        week.label = QStringLiteral("W%1").arg(n);
        week.fullLabel = QStringLiteral("Week %1").arg(n);
        week.range = monthShortName(_today.month()) + QLatin1Char(' ') + QString::number(first) + QChar(0x2013) +
                     QString::number(last);
        week.isCurrent = _today.day() >= first && _today.day() <= last;
        weeks.push_back(week);
    }
    return weeks;
}

double StatisticsFigures::monthlyTotalHours() const {
    double total = 0;
    for (const auto& w : monthlyWeeks()) total += w.hours;
    return total;
}

int StatisticsFigures::monthlyActiveDays() const {
    int total = 0;
    for (const auto& w : monthlyWeeks()) total += w.activeDays;
    return total;
}

// Averages over active days, not calendar days: 10 hours on 4 active days gives 2.5. A month
// without activity gives 0.
double StatisticsFigures::monthlyAvgHours() const {
    const int days = monthlyActiveDays();
    return days > 0 ? monthlyTotalHours() / days : 0;
}

// Slot 0 is Monday. Unlike dayHours(), several records for the same weekday add up.
std::array<double, 7> StatisticsFigures::weeklyHours() const {
    std::array<double, 7> hours{};
    for (const WeeklyDay& record : _data.weekly) {
        if (!record.date.isValid()) continue;
        const int slot = record.date.date().dayOfWeek() - 1;
        if (slot >= 0 && slot < 7) hours[size_t(slot)] += double(record.totalStudySeconds) / 3600.0;
    }
    return hours;
}

int StatisticsFigures::currentWeekIndex() const {
    const auto weeks = monthlyWeeks();
    for (size_t i = 0; i < weeks.size(); ++i)
        if (weeks[i].isCurrent) return int(i);
    return 0;
}

// A tie keeps the earlier week. An empty list also gives 0, so the index needs a check before use.
int StatisticsFigures::bestWeekIndex() const {
    const auto weeks = monthlyWeeks();
    int best = 0;
    for (size_t i = 1; i < weeks.size(); ++i)
        if (weeks[i].hours > weeks[size_t(best)].hours) best = int(i);
    return best;
}

// Falls back to the general subject list when the timeframe's own list is empty. The result refers
// into _data and must not outlive it.
const std::vector<SubjectSlice>& StatisticsFigures::subjectList() const {
    const auto& chosen = isMonthly() ? _data.monthlySubjects : _data.weeklySubjects;
    return chosen.empty() ? _data.subjects : chosen;
}

double StatisticsFigures::subjectTotalHours() const {
    double total = 0;
    for (const auto& s : subjectList()) total += s.hours;
    return total;
}

std::vector<SubjectShare> StatisticsFigures::subjectAllocation() const {
    std::vector<SubjectShare> out;
    int i = 0;
    for (const auto& s : subjectList()) {
        SubjectShare share;
        share.subject = s.name;
        share.hours = s.hours;
        // Stored as a fraction; percentText() multiplies by 100 again.
        share.pct = s.percentage / 100.0;
        share.color = paletteColor(i++);
        share.seconds = s.seconds;
        share.sessions = s.sessions;
        out.push_back(share);
    }
    return out;
}

// Active days and streak each give up to 50 points in a normal week, with the streak capped at 14
// days. Five active days and a streak of 7 give 35.7 + 25, rounded to 61.
int StatisticsFigures::consistencyScoreFor(qint64 weeklyActiveDays, qint64 currentStreak) {
    const double streak = double(std::min<qint64>(std::max<qint64>(currentStreak, 0), 14));
    const double score = double(weeklyActiveDays) / 7.0 * 50.0 + streak / 14.0 * 50.0;
    return std::clamp(roundHalfAway(score), 0, 100);
}

int StatisticsFigures::consistencyScore() const {
    return consistencyScoreFor(_data.weeklyActiveDays, _data.currentStreak);
}

QString StatisticsFigures::consistencyLabelFor(int score) {
    if (score >= 80) return QStringLiteral("Excellent consistency — keep it going");
    if (score >= 55) return QStringLiteral("Solid rhythm, a few gaps to close");
    if (score >= 30) return QStringLiteral("Building momentum");
    return QStringLiteral("Log a session to start your streak");
}

// Small maxima snap to a scale of 1, 2 or 4; larger ones get 25% headroom, so a maximum of 4 gives
// 5 and the tallest bar fills 80%.
double StatisticsFigures::barScaleTop(double maximum) {
    if (maximum <= 0.75) return 1;
    if (maximum <= 1.75) return 2;
    if (maximum <= 3.5) return 4;
    return maximum * 1.25;
}

// An empty bar is a stub of 4, while any real value gets at least 16, so small amounts stay
// distinguishable from none. std::clamp requires barTrackHeight to be at least 16.
double StatisticsFigures::barFillHeight(double value, double scaleTop) {
    if (!barHasValue(value)) return 4;
    const double fraction = scaleTop > 0 ? std::clamp(value / scaleTop, 0.0, 1.0) : 0.0;
    return std::clamp(fraction * barTrackHeight, 16.0, barTrackHeight);
}

// Fits n columns into 14n − 3.5 units, the last one needing no trailing gap: 22 columns take
// 304.5. Non-finite widths fall back to 22.
int StatisticsFigures::heatmapColumns(double innerWidth) {
    const double n = std::floor((innerWidth + 3.5) / 14.0);
    return int(std::clamp(std::isfinite(n) ? n : 22.0, 22.0, 52.0));
}

// The last column is the week containing today and row 0 is Monday, so later rows there can lie in
// the future. With 22 columns, column 20 and row 2 is last week's Wednesday.
QDate StatisticsFigures::heatmapCellDate(const QDate& today, int columns, int column, int row) {
    const QDate monday = today.addDays(-(today.dayOfWeek() - 1));
    return monday.addDays(-qint64(columns - 1 - column) * 7 + row);
}

int StatisticsFigures::heatmapBand(double hours) {
    if (hours <= 0.01) return 0;
    if (hours < 1.5) return 1;
    if (hours < 3.5) return 2;
    return 3;
}

std::vector<std::pair<int, QString>> StatisticsFigures::heatmapMonthLabels(const QDate& today, int columns) {
    std::vector<std::pair<int, QString>> labels;
    int lastLabelled = 0;
    for (int c = 0; c < columns; ++c) {
        const QDate monday = heatmapCellDate(today, columns, c, 0);
        if (c == 0) {
            labels.emplace_back(0, monthShortName(monday.month()));
            continue;
        }
        const QDate previous = heatmapCellDate(today, columns, c - 1, 0);
        // A change of month fewer than three columns after the last label is skipped to avoid
        // crowding, and is not retried, since each column is compared only with its neighbour.
        if (monday.month() != previous.month() && c - lastLabelled >= 3) {
            labels.emplace_back(c, monthShortName(monday.month()));
            lastLabelled = c;
        }
    }
    return labels;
}

int StatisticsFigures::calendarOffset(const QDate& day) { return QDate(day.year(), day.month(), 1).dayOfWeek() - 1; }

// Rounds up to full rows of seven: an offset of 2 plus 31 days is 33, giving 35 cells.
int StatisticsFigures::calendarCellCount(const QDate& day) {
    const int cells = calendarOffset(day) + day.daysInMonth();
    return 7 * ((cells + 6) / 7);
}

// Returns 0 for the blank cells before the 1st and after the month's last day.
int StatisticsFigures::calendarCellDay(const QDate& day, int cell) {
    const int d = cell + 1 - calendarOffset(day);
    return d >= 1 && d <= day.daysInMonth() ? d : 0;
}

// Limits differ from heatmapBand(): any positive time counts, so 0.005 hours is band 1 here but
// band 0 there.
int StatisticsFigures::calendarBand(double hours) {
    if (hours > 0 && hours < 2) return 1;
    if (hours >= 2 && hours < 4) return 2;
    if (hours >= 4) return 3;
    return 0;
}

// With no session counted but time that formatHours() shows as at least a minute, the text claims
// one session, so it doesn't contradict the displayed hours.
QString StatisticsFigures::sessionsText(qint64 sessions, double hours) {
    if (sessions >= 1)
        return QString::number(sessions) + QStringLiteral(" logged focus session") +
               (sessions == 1 ? QString() : QStringLiteral("s"));
    return formatHours(hours) == QLatin1String("0m") ? QStringLiteral("0 sessions")
                                                     : QStringLiteral("1 logged focus session");
}

// Expects a fraction: 0.125 gives "13%".
QString StatisticsFigures::percentText(double pct) { return QString::number(roundHalfAway(pct * 100.0)) + QLatin1Char('%'); }

QString StatisticsFigures::streakText(qint64 days) {
    return QStringLiteral("🔥 ") + QString::number(days) + QStringLiteral(" Day") + (days == 1 ? QString() : QStringLiteral("s"));
}

QString StatisticsFigures::activeDaysThisWeekText(qint64 days) {
    return QString::number(days) + QStringLiteral(" active day") + (days == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" this week");
}
