#include "services/sync/OutboxFallback.h"

#include "core/Async.h"
#include "core/Log.h"
#include "services/infra/ApiClient.h"
#include "services/sync/SyncService.h"

#include <QPointer>
#include <exception>

namespace outbox_fallback {

namespace {
QCoro::Task<Json> sendNow(ApiClient& api, const QString& method, const QString& path, const Json& body) {
    if (method == u"PATCH") return api.patch(path, body);
    if (method == u"PUT") return api.put(path, body);
    if (method == u"DELETE") return api.del(path, body);
    return api.post(path, body);
}
} // namespace

QCoro::Task<> sendOrQueue(ApiClient& api, SyncService& sync, FallbackLog log, Write write, QObject* owner) {
    const bool guarded = owner != nullptr;
    QPointer<QObject> guard(owner);
    std::exception_ptr failure;
    try {
        co_await sendNow(api, write.method, write.path, write.body);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (guarded && !guard) co_return;
    logx::line(log.category(), log.tag + async::errorText(failure));
    const std::optional<QString> noLocalId;
    co_await sync.recordMutation(write.path, write.method, write.body, noLocalId, write.customId);
}

} // namespace outbox_fallback
