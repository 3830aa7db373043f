/*
 * Keeps two keyed lists of callbacks and runs them one after another at a session's start and end,
 * so a failing hook is logged under its key and does not stop the next.
 */
#include "services/infra/SessionHooks.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"

SessionHooks& SessionHooks::instance() { return ServiceRegistry::instance().get<SessionHooks>(); }

void SessionHooks::addStartHook(const QString& key, StartHook hook) {
    for (auto& [k, h] : _start)
        if (k == key) {
            // Replaced in place, so the new hook keeps the old one's turn.
            h = std::move(hook);
            return;
        }
    _start.emplace_back(key, std::move(hook));
}

void SessionHooks::addEndHook(const QString& key, EndHook hook) {
    for (auto& [k, h] : _end)
        if (k == key) {
            h = std::move(hook);
            return;
        }
    _end.emplace_back(key, std::move(hook));
}

void SessionHooks::runStart() {
    const auto hooks = _start; // a hook may register another
    for (const auto& [key, hook] : hooks) {
        try {
            hook();
        } catch (const std::exception& e) {
            logx::tagged(lcAuth(), QStringLiteral("[Session start hook] "), key, async::errorText(e));
        }
    }
}

QCoro::Task<> SessionHooks::runEnd() {
    // The copy lives as long as the coroutine, so a hook added or replaced while another is
    // awaited affects only later runs.
    const auto hooks = _end;
    for (const auto& [key, hook] : hooks) {
        try {
            co_await hook();
        } catch (const std::exception& e) {
            logx::tagged(lcAuth(), QStringLiteral("[Session end hook] "), key, async::errorText(e));
        }
    }
}
