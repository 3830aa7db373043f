#include "services/sync/ReplayClaims.h"

#include "core/Clock.h"
#include "core/Json.h"
#include "store/LocalStorageService.h"

#include <QSet>
#include <cerrno>
#include <signal.h>
#include <unistd.h>

namespace {

// Beside the outbox ("svo_sync_outbox"): {"<pid>:<run>": {"id": action id, "at": epoch ms}}.
const QString kReplayClaimsKey = QStringLiteral("svo_sync_replay_claims");

// The runs of this process that are under way, by token.
QSet<QString>& liveRunsHere() {
    static QSet<QString> runs;
    return runs;
}

quint64 nextRunNumber() {
    static quint64 last = 0;
    return ++last;
}

bool processAlive(qint64 pid) {
    if (pid <= 0) return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

bool claimHolds(const QString& token, const Json& entry, qint64 nowMs) {
    const qint64 pid = token.section(u':', 0, 0).toLongLong();
    if (pid == qint64(::getpid())) return liveRunsHere().contains(token);
    return processAlive(pid) && qAbs(nowMs - json::integer(entry, {"at"}, 0)) < ReplayClaims::kLifetimeMs;
}

} // namespace

ReplayClaims::ReplayClaims(LocalStorageService& store)
    : _store(store), _token(QString::number(::getpid()) + u':' + QString::number(nextRunNumber())) {
    liveRunsHere().insert(_token);
}

ReplayClaims::~ReplayClaims() { liveRunsHere().remove(_token); }

bool ReplayClaims::claim(const QString& actionId) {
    // Another handle's commits since this one last read: a removal there means the action went out.
    _store.prefs().reload();
    if (!_store.hasAction(actionId)) return false;

    const qint64 now = Clock::current().nowMs();
    const std::optional<Json> stored = _store.getGenericJson(kReplayClaimsKey);
    Json kept = Json::object();
    if (stored && stored->is_object()) {
        for (auto it = stored->begin(); it != stored->end(); ++it) {
            const QString token = QString::fromStdString(it.key());
            if (token == _token || !claimHolds(token, *it, now)) continue; // claims that no longer hold go
            if (json::str(*it, {"id"}) == actionId) return false;
            kept[it.key()] = *it;
        }
    }
    kept[json::toStd(_token)] = Json{{"id", json::toStd(actionId)}, {"at", now}};
    _store.saveGenericJson(kReplayClaimsKey, kept);
    _stored = true;
    return true;
}

void ReplayClaims::release() {
    if (!_stored) return;
    _store.prefs().reload();
    std::optional<Json> stored = _store.getGenericJson(kReplayClaimsKey);
    _stored = false;
    if (!stored || !stored->is_object() || !stored->contains(json::toStd(_token))) return;
    stored->erase(json::toStd(_token));
    if (stored->empty())
        _store.prefs().remove(kReplayClaimsKey);
    else
        _store.saveGenericJson(kReplayClaimsKey, *stored);
}
