#pragma once
// The write that the feature services send now and, when it cannot go out, hand to the outbox to replay later.
#include "core/Json.h"

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QString>
#include <optional>
#include <utility>

class ApiClient;
class QObject;
class SyncService;

namespace outbox_fallback {

// Where a failed send is logged: one line, `tag` followed by the error, in the category.
struct FallbackLog {
    const QLoggingCategory& (*category)();
    QString tag;
};

// One request as the outbox keeps it: POST, PUT, PATCH or DELETE, a body only when not null, the id of the
// queued action when it must replace an earlier one of the same id, and a create's client request id (sent now
// and with every replay).
struct Write {
    Write(QString method, QString path, Json body = Json(), std::optional<QString> customId = std::nullopt,
          std::optional<QString> requestId = std::nullopt)
        : method(std::move(method)), path(std::move(path)), body(std::move(body)), customId(std::move(customId)),
          requestId(std::move(requestId)) {}
    QString method;
    QString path;
    Json body;
    std::optional<QString> customId;
    std::optional<QString> requestId;
};

// Sends `write` now. When the send fails (offline, a server error), logs why and queues the same request. When
// `owner` is given and is gone by the time the send failed, nothing is logged or queued: its caller went with it.
QCoro::Task<> sendOrQueue(ApiClient& api, SyncService& sync, FallbackLog log, Write write, QObject* owner = nullptr);

} // namespace outbox_fallback
