#include "services/sync/OutboxFallback.h"

#include "core/Async.h"
#include "core/Log.h"
#include "services/infra/ApiClient.h"
#include "services/sync/SyncService.h"

#include <QPointer>
#include <exception>

namespace outbox_fallback {

namespace {
QCoro::Task<Json> sendNow(ApiClient& api, const Write& write) {
    if (write.method == u"PATCH") return api.patch(write.path, write.body);
    if (write.method == u"PUT") return api.put(write.path, write.body);
    if (write.method == u"DELETE") return api.del(write.path, write.body);
    return api.post(write.path, write.body, write.requestId.value_or(QString()));
}
} // namespace

QCoro::Task<> sendOrQueue(ApiClient& api, SyncService& sync, FallbackLog log, Write write, QObject* owner) {
    const bool guarded = owner != nullptr;
    QPointer<QObject> guard(owner);
    std::exception_ptr failure;
    try {
        co_await sendNow(api, write);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (guarded && !guard) co_return;
    logx::line(log.category(), log.tag + async::errorText(failure));
    const std::optional<QString> noLocalId;
    co_await sync.recordMutation(write.path, write.method, write.body, noLocalId, write.customId, write.requestId);
}

} // namespace outbox_fallback
