#include "services/sync/OutboxFallback.h"

#include "core/Async.h"
#include "core/Log.h"
#include "services/infra/Refusal.h"
#include "services/sync/ReplayRefusals.h"

namespace outbox_fallback {

QCoro::Task<FirstTry> keepThenSend(SyncService& sync, FallbackLog log, Write write) {
    const std::optional<QString> noLocalId;
    FirstTry tried = co_await sync.submit(write.path, write.method, write.body, noLocalId, write.customId,
                                          write.requestId);
    if (tried.error) logx::line(log.category(), log.tag + async::errorText(tried.error));
    // Refused for good: the change has left the outbox and will never reach its record, so the user hears of it
    // once, in the words a replay's refusal uses.
    if (write.tellRefusal && tried.refused() && sync.isCurrentAccount(tried.account)) {
        SyncAction refused;
        refused.id = write.customId.value_or(tried.actionId);
        refused.method = write.method;
        refused.endpoint = write.path;
        refused.payload = write.body;
        ReplayRefusals told;
        told.add(refused, Refusal::of(tried.status, tried.error));
        Q_EMIT sync.replayRefused(told.message());
    }
    co_return tried;
}

} // namespace outbox_fallback
