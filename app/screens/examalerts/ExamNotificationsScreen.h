#pragma once
// "Official Exam Alerts": notices of exam bodies (notifications, admit cards, results, answer keys), filtered by
// kind, each opening its link in the browser. The stored list shows first; with nothing anywhere the built-in
// samples show, marked as such.
#include "models/exams/ExamAlertItem.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

class PullToRefreshArea;
class QVBoxLayout;
class QHBoxLayout;

class ExamNotificationsScreen : public QWidget {
    Q_OBJECT
public:
    explicit ExamNotificationsScreen(QWidget* parent = nullptr);
    ~ExamNotificationsScreen() override;

    [[nodiscard]] const QList<ExamAlertItem>& alerts() const { return _alerts; }
    [[nodiscard]] bool isLoading() const { return _isLoading; }
    [[nodiscard]] QString selectedFilter() const { return _selectedFilter; }
    [[nodiscard]] QList<ExamAlertItem> visibleAlerts() const;

    void selectFilter(const QString& filter);
    void _loadAlerts(bool silent = false);
    void _populateDefaultAlerts();
    QCoro::Task<> _openAlertUrl(std::optional<QString> url);

    // "MMM dd, yyyy" of the notice's local calendar day.
    [[nodiscard]] static QString dateText(const QDateTime& date);
    // "11,558 Vacancies".
    [[nodiscard]] static QString vacanciesText(int vacancies);

Q_SIGNALS:
    void backRequested();
    void loadFinished();

private:
    QCoro::Task<> _runLoad();
    void _render();
    QWidget* _buildCard(const ExamAlertItem& alert);

    bool _isLoading = true;
    QString _selectedFilter = QStringLiteral("ALL");
    QList<ExamAlertItem> _alerts;
    PullToRefreshArea* _scroll = nullptr;
    QVBoxLayout* _list = nullptr;
};
