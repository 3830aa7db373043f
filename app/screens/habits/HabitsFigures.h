#pragma once
// The habit tracker's rules and figures, kept apart from its widgets: which days a range shows, how wide the
// matrix columns are, what a tap on a day does, and the numbers the tracker and analytics cards show.
#include "models/habits/HabitRow.h"
#include "models/habits/HabitsAnalytics.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace HabitsFigures {

// "Current", "Wk 1 (1-7)", ..., "Full Month".
[[nodiscard]] const QStringList& rangeLabels();
[[nodiscard]] QList<int> displayedDays(const QString& range, int activeDay, int daysInMonth);

struct MatrixWidths {
    double dayColumn = 0;
    double namesColumn = 0;
    bool scrolls = false; // the day columns scroll sideways
};
// The columns of the matrix in a view width wide showing dayCount days.
[[nodiscard]] MatrixWidths matrixWidths(double width, int dayCount);
// The side of a tick cell in a column that wide.
[[nodiscard]] double tickCellSide(double columnWidth);
// Where the day columns scroll to show today (before clamping to the scroll range); -1 when today isn't shown.
[[nodiscard]] int scrollToTodayOffset(const QList<int>& days, int activeDay);

struct TapOutcome {
    bool toggles = false;
    QString message; // the refusal's snack-bar text when it does not toggle
};
// Only today and yesterday of the shown month can change.
[[nodiscard]] TapOutcome dayTap(int day, int activeDay, bool checked);

[[nodiscard]] QString monthLabel(int year, int month);
[[nodiscard]] QString weekdayInitial(int year, int month, int day);
// Ticks on days 1..activeDay over activeDay, within 0..1.
[[nodiscard]] double habitProgress(const HabitRow& row, int activeDay);
// The colour the habit is painted with (and sent with when a starter is created).
[[nodiscard]] QRgb habitColor(const HabitRow& row);
[[nodiscard]] int dailyTotal(const QList<HabitRow>& rows, int day);
[[nodiscard]] double overallCompletionRate(const QList<HabitRow>& rows, int activeDay);
// A rate as the whole percent shown ("28").
[[nodiscard]] int percentOf(double rate);

struct StatCard {
    QString value, label, icon;
    QRgb color;
};
[[nodiscard]] QList<StatCard> statCards(const HabitsAnalytics& a);

struct RingFigures {
    int percent = 0;
    int done = 0;
    int target = 0;
};
// The analytics' figures, or the screen's own where the analytics give 0.
[[nodiscard]] RingFigures monthlyProgress(const HabitsAnalytics& a, const QList<HabitRow>& rows, int activeDay);
// One value per bar (average / 100), at least four bars.
[[nodiscard]] QList<double> weeklyBars(const HabitsAnalytics& a);
[[nodiscard]] QString weeklyPill(const HabitsAnalytics& a);
// The day labels of the consistency chart, by point index.
[[nodiscard]] bool showsDayLabel(int index, int count);

} // namespace HabitsFigures
