#pragma once
// The page of one problem report: its badges, texts, screenshot, assignee and target date, then the
// conversation with the support team. While the team keeps the conversation open the user can reply from the
// bar at the bottom, and the page asks for new messages every 8 s. A reply that fails goes back into the
// field.
#include "models/reports/ReportItem.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

class ClockTimer;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QAbstractButton;
class QVBoxLayout;

class ReportDetailScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPollMs = 8000;

    explicit ReportDetailScreen(const QString& reportId,
                                std::optional<ReportItem> initialReport = std::nullopt,
                                QWidget* parent = nullptr);
    ~ReportDetailScreen() override;

    [[nodiscard]] bool isLoading() const { return _isLoading; }
    [[nodiscard]] bool isSending() const { return _isSending; }
    [[nodiscard]] std::optional<QString> error() const { return _error; }
    [[nodiscard]] const std::optional<ReportItem>& report() const { return _report; }
    [[nodiscard]] const QList<ReportMessage>& messages() const { return _messages; }
    [[nodiscard]] QString title() const;

    // The refresh action and "Retry".
    void load();
    // The send button and Enter in the reply field.
    void sendMessage();
    // One tick of the poll timer.
    void pollTick();
    // The full-screen preview of the screenshot.
    void openImagePreview(const QString& reference);

Q_SIGNALS:
    void backRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> runLoad();
    QCoro::Task<> runPoll();
    QCoro::Task<> runSend(QString text);
    void render();
    QWidget* buildReportCard(const ReportItem& report);
    QWidget* buildMessageBubble(const ReportMessage& message, const ReportItem& report);
    void scrollToBottom();

    QString _reportId;
    std::optional<ReportItem> _report;
    QList<ReportMessage> _messages;
    bool _isLoading = true;
    std::optional<QString> _error;
    bool _isSending = false;
    // The reply whose answer did not come, and the request id it went with: sent again as it was, it goes under
    // that id, so the server that took it the first time does not post it twice.
    QString _unansweredReply;
    QString _unansweredRequestId;
    bool _polling = false;

    ClockTimer* _pollTimer = nullptr;
    QLabel* _title = nullptr;
    QStackedWidget* _body = nullptr;
    QLabel* _errorText = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _contentWidget = nullptr;
    QVBoxLayout* _content = nullptr;
    QWidget* _replyBar = nullptr;
    QPlainTextEdit* _reply = nullptr;
    QAbstractButton* _send = nullptr;
};
