/*
 * Sends one question, with the latest chat turns, to the coach endpoint and turns the answer into
 * a reply with its action lines. send() checks the input, posts it and hands the JSON to
 * readAnswer(), while an ApiException goes through _messageForStatus(). Refused input, API errors
 * and empty answers all surface as AssistantException, whose text can be shown as it stands.
 * send() keeps no conversation, so the caller passes the history each time.
 */
#include "services/coach/AssistantService.h"

#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "services/coach/AssistantException.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ApiException.h"

Q_LOGGING_CATEGORY(lcCoach, "strivora.coach", QtInfoMsg)

namespace {
const QString kEmptyResponse = QStringLiteral("The assistant returned an empty response.");
} // namespace

AssistantService::AssistantService(ApiClient& api) : _api(api) {}

AssistantService& AssistantService::instance() { return ServiceRegistry::instance().get<AssistantService>(); }

QString AssistantService::_messageForStatus(const ApiException& error) {
    switch (error.statusCode()) {
    case 401:
        return QStringLiteral("Your session expired. Please sign in again.");
    case 429:
        return QStringLiteral("You're sending messages too quickly. Please wait a minute and try again.");
    case 503:
        return QStringLiteral("The AI Study Coach is temporarily unavailable. Please try again later.");
    default:
        return error.message().isEmpty() ? QStringLiteral("Could not reach the AI Study Coach. Please try again.")
                                         : error.message();
    }
}

// Nullopt means there is no usable reply: not an object, or "reply" absent, null or blank after
// trimming. A missing or non-array "actions" still gives a reply, just without actions.
std::optional<AssistantReply> AssistantService::readAnswer(const Json& answer) {
    if (!answer.is_object()) return std::nullopt;
    const auto replyIt = answer.find("reply");
    if (replyIt == answer.end() || replyIt->is_null()) return std::nullopt;
    AssistantReply out;
    out.reply = json::textForm(*replyIt).trimmed();
    if (out.reply.isEmpty()) return std::nullopt;
    const auto actionsIt = answer.find("actions");
    if (actionsIt != answer.end() && actionsIt->is_array()) {
        for (const Json& action : *actionsIt) {
            const QString line = json::textForm(action);
            if (!line.isEmpty()) out.actions.append(line);
        }
    }
    return out;
}

// Both parameters are taken by value so they live in the coroutine frame across the co_await.
QCoro::Task<AssistantReply> AssistantService::send(QList<AssistantTurn> history, QString message) {
    const QString question = message.trimmed();
    if (question.isEmpty()) throw AssistantException(QStringLiteral("Please type a question first."));
    // Measured after trimming, in UTF-16 units, so an emoji outside the basic plane counts as two.
    if (question.size() > kMaxQuestionLength)
        throw AssistantException(QStringLiteral("Please shorten your question to 250 characters or less."));
    // Drops the oldest turns: with a limit of 10, 13 turns become mid(3), the last 10.
    if (history.size() > kMaxHistoryTurns) history = history.mid(history.size() - kMaxHistoryTurns);

    Json turns = Json::array();
    for (const AssistantTurn& turn : history) turns.push_back(turn.toJson());
    Json body = Json::object();
    body["message"] = json::toStd(question);
    body["history"] = std::move(turns);

    const QString path = QStringLiteral("/assistant/chat");
    Json answer;
    try {
        answer = co_await _api.post(path, body);
    } catch (const ApiException& e) {
        logx::line(lcCoach(), QStringLiteral("[Assistant error ") + QString::number(e.statusCode()) +
                                  QStringLiteral("]: ") + e.message());
        throw AssistantException(_messageForStatus(e));
    }
    std::optional<AssistantReply> reply = readAnswer(answer);
    if (!reply) throw AssistantException(kEmptyResponse);
    AssistantReply out = *reply;
    co_return out;
}
