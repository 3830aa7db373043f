#include "services/sync/OutboxFallback.h"

#include "core/Async.h"
#include "core/Log.h"

namespace outbox_fallback {

QCoro::Task<FirstTry> keepThenSend(SyncService& sync, FallbackLog log, Write write) {
    const std::optional<QString> noLocalId;
    FirstTry tried = co_await sync.submit(write.path, write.method, write.body, noLocalId, write.customId,
                                          write.requestId);
    if (tried.error) logx::line(log.category(), log.tag + async::errorText(tried.error));
    co_return tried;
}

} // namespace outbox_fallback
