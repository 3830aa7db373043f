#pragma once
// The AI study coach client: one question with the recent conversation goes to the app's own server, which
// answers with a reply and the actions it took. Keeps no state; nothing is queued or retried. Questions,
// history and replies never reach a log line.
#include "models/coach/AssistantReply.h"
#include "models/coach/AssistantTurn.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QLoggingCategory>
#include <QObject>

Q_DECLARE_LOGGING_CATEGORY(lcCoach)

class ApiClient;
class ApiException;

class AssistantService : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxQuestionLength = 250; // UTF-16 code units, after trimming
    static constexpr qsizetype kMaxHistoryTurns = 20;

    explicit AssistantService(ApiClient& api);
    static AssistantService& instance();

    // The reply, or AssistantException with a text for the user; a transport failure (NetworkError,
    // TimeoutError) passes through unchanged.
    QCoro::Task<AssistantReply> send(QList<AssistantTurn> history, QString message);

    [[nodiscard]] static QString _messageForStatus(const ApiException& error);
    // The answer read into a reply; nullopt when it holds no usable reply.
    [[nodiscard]] static std::optional<AssistantReply> readAnswer(const Json& answer);

private:
    ApiClient& _api;
};
