#include "screens/dashboard/DashboardPdfExport.h"

#include "screens/dashboard/DashboardFigures.h"

#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace DashboardPdfExport {

namespace {

class Page {
public:
    explicit Page(const QString& path) : _writer(path) {
        _writer.setPageSize(QPageSize(QPageSize::A4));
        _writer.setResolution(72);
        _writer.setTitle(QStringLiteral("Strivora"));
        _ok = _painter.begin(&_writer);
    }
    [[nodiscard]] bool ok() const { return _ok; }
    void line(const QString& text, int size = 12, bool bold = false) {
        QFont font(QStringLiteral("Sans Serif"), size);
        font.setBold(bold);
        _painter.setFont(font);
        const int height = size * 2;
        if (_y + height > _writer.height() - 40) {
            _writer.newPage();
            _y = 40;
        }
        _painter.drawText(QRect(40, _y, _writer.width() - 80, height), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        _y += height;
    }
    void gap(int h = 10) { _y += h; }
    bool finish() { return _ok && _painter.end(); }

private:
    QPdfWriter _writer;
    QPainter _painter;
    bool _ok = false;
    int _y = 40;
};

} // namespace

bool writeTodaySummary(const QString& path, const DashboardData& data, const QString& dayText) {
    Page page(path);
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
    for (const auto& day : data.weekActivity)
        page.line(day.date.toString(QStringLiteral("ddd d MMM")) + QStringLiteral(": ") + DashboardFigures::formatHours(day.hours), 12);
    page.line(QStringLiteral("Total: ") + DashboardFigures::formatHours(data.weekTotalHours) + QStringLiteral(" \u2022 Avg: ") +
                  DashboardFigures::formatHours(data.weekAvgHours) + QStringLiteral("/day"), 12);
    return page.finish();
}

bool writeTodos(const QString& path, const TodoList& todos, const QString& dayText) {
    Page page(path);
    if (!page.ok()) return false;
    int done = 0;
    for (const auto& t : todos) done += t.completed ? 1 : 0;
    page.line(QStringLiteral("Daily To-Do"), 20, true);
    page.line(dayText + QStringLiteral(" \u2022 ") + QString::number(done) + u'/' + QString::number(todos.size()), 11);
    page.gap();
    if (todos.isEmpty()) page.line(QStringLiteral("No tasks for this day"), 12);
    for (const auto& t : todos)
        page.line((t.completed ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + t.title + QStringLiteral("  (") +
                      t.priorityString().toUpper() + u')', 12);
    return page.finish();
}

} // namespace DashboardPdfExport
