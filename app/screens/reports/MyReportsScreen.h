#pragma once
// The user's own bug reports and suggestions with their status, target date, assignee and conversation state.
// The stored list shows at once and is then refreshed from the server; without a connection the stored list
// stays. A report that never reached the server shows as "Not sent" with a button that sends it again.
#include "models/reports/ReportItem.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>
#include <optional>

class PullToRefreshArea;
class QVBoxLayout;

class MyReportsScreen : public QWidget {
    Q_OBJECT
public:
    explicit MyReportsScreen(QWidget* parent = nullptr);
    ~MyReportsScreen() override;

    // What the body shows: "loading", "error", "empty" or "list".
    [[nodiscard]] QString bodyState() const;
    [[nodiscard]] bool isLoading() const { return _isLoading; }
    [[nodiscard]] const std::optional<QList<ReportItem>>& reports() const { return _reports; }
    // A long list opens on the cards that fill a window; the next ones are built as the reader nears the end of those
    // built.
    static constexpr int cardBatch = 8;
    [[nodiscard]] int builtCards() const { return _built; }

    // Loads the list; isSilent leaves the page as it is while the load runs.
    void loadReports(bool isSilent = false);
    // The form for a new bug report; the list reloads after a successful send.
    void openNewReportModal();
    // The page of one report; the list reloads when it closes.
    void openReport(const ReportItem& report);
    // Sends an unsent copy again.
    void retrySend(const ReportItem& report);

Q_SIGNALS:
    void backRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> runLoad(bool isSilent);
    QCoro::Task<> runRetry(ReportItem report);
    void render();
    void scheduleGrow();
    void growList();
    QWidget* buildReportCard(const ReportItem& report);
    QWidget* buildEmptyView();
    QWidget* buildErrorView();
    QWidget* buildLoadingSkeleton();

    std::optional<QList<ReportItem>> _reports;
    bool _isLoading = true;
    std::optional<QString> _error;
    QStringList _retrying;
    int _built = 0;
    bool _growQueued = false;

    PullToRefreshArea* _scroll = nullptr;
    QWidget* _bodyWidget = nullptr;
    QVBoxLayout* _body = nullptr;
};
