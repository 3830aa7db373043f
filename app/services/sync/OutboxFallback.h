#pragma once
// The write that the feature services keep in the outbox and send at once: a change to server data is queued
// (with its account and request id) before its first try, so a quit, a sign-out or a lost answer never loses it.
#include "core/Json.h"
#include "services/sync/SyncService.h"

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QString>
#include <optional>
#include <utility>

namespace outbox_fallback {

// Where a failed first try is logged: one line, `tag` followed by the error, in the category.
struct FallbackLog {
    const QLoggingCategory& (*category)();
    QString tag;
};

// One request as the outbox keeps it: POST, PUT, PATCH or DELETE, a body only when not null, the id of the
// queued action when it must replace an earlier one of the same id, and a create's client request id (sent with
// the first try and with every replay).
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
    // A refusal of the first try is told to the user (SyncService::replayRefused, as a replay's), for a caller that
    // has no answer of its own to give.
    bool tellRefusal = false;
};

// Queues `write` (committing the caller's local writes held by LocalSave::runThenQueue with it), then sends it
// as its first try (SyncService::submit). A failed try is logged; the request stays queued for the replays
// unless the server refused it for good (told when write.tellRefusal and it is the signed-in account's). Throws
// LocalSaveError when the device cannot queue it.
QCoro::Task<FirstTry> keepThenSend(SyncService& sync, FallbackLog log, Write write);

} // namespace outbox_fallback
