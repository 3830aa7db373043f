/*
 * Writes two text reports line by line through a PdfPage: each function opens the page, gives up
 * early if it is not ok, adds its lines in reading order and returns the result of finish().
 */
#include "screens/dashboard/DashboardPdfExport.h"

#include "screens/dashboard/DashboardFigures.h"
#include "widgets/common/PdfPage.h"

namespace DashboardPdfExport {

// The week's total and average are printed as stored in data, not computed from the days listed,
// so the caller must keep them in step.
bool writeTodaySummary(const QString& path, const DashboardData& data, const QString& dayText) {
    PdfPage page(path);
    if (!page.ok()) return false;
    const auto today = DashboardFigures::todayCard(data.todayMinutes, data.targetMinutes, data.todaySessions);
    page.line(QStringLiteral("Today's Summary"), 20, true);
    page.line(dayText, 11);
    page.gap();
    page.line(QStringLiteral("Studied: ") + today.studied + u' ' + today.goal, 13);
    page.line(QStringLiteral("Progress: ") + today.percent, 13);
    page.line(today.sessionsLine, 13);
    page.line(QString::number(data.currentStreak) + QStringLiteral(" day streak"), 13);
    page.gap();
    page.line(QStringLiteral("This Week Activity"), 15, true);
    // Days keep their stored order; with none, the total directly follows the heading.
    for (const auto& day : data.weekActivity)
        page.line(day.date.toString(QStringLiteral("ddd d MMM")) + QStringLiteral(": ") + DashboardFigures::formatHours(day.hours), 12);
    page.line(QStringLiteral("Total: ") + DashboardFigures::formatHours(data.weekTotalHours) + QStringLiteral(" \u2022 Avg: ") +
                  DashboardFigures::formatHours(data.weekAvgHours) + QStringLiteral("/day"), 12);
    return page.finish();
}

bool writeTodos(const QString& path, const TodoList& todos, const QString& dayText) {
    PdfPage page(path);
    if (!page.ok()) return false;
    int done = 0;
    // Counted first because the line under the title needs it: one completed of three gives "1/3",
    // an empty list "0/0".
    for (const auto& t : todos) done += t.completed ? 1 : 0;
    page.line(QStringLiteral("Daily To-Do"), 20, true);
    page.line(dayText + QStringLiteral(" \u2022 ") + QString::number(done) + u'/' + QString::number(todos.size()), 11);
    page.gap();
    if (todos.isEmpty()) page.line(QStringLiteral("No tasks for this day"), 12);
    // A completed "Read" whose priority string is "high" prints as "[x] Read  (HIGH)".
    for (const auto& t : todos)
        page.line((t.completed ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + t.title + QStringLiteral("  (") +
                      t.priorityString().toUpper() + u')', 12);
    return page.finish();
}

} // namespace DashboardPdfExport
