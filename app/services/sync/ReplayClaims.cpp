#include "services/sync/ReplayClaims.h"

#include "core/Json.h"
#include "store/LocalStorageService.h"

#include <QSet>
#include <QUuid>

namespace {

// Beside the outbox ("svo_sync_outbox"): {"<start>:<run>": {"id": action id, "userId": its account}}.
const QString kReplayClaimsKey = QStringLiteral("svo_sync_replay_claims");

// This app's start: made once, at random, so no other start shares it.
QString& thisStart() {
    static QString start = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return start;
}

// The runs of this app that are under way, by token.
QSet<QString>& liveRunsHere() {
    static QSet<QString> runs;
    return runs;
}

quint64 nextRunNumber() {
    static quint64 last = 0;
    return ++last;
}

} // namespace

ReplayClaims::ReplayClaims(LocalStorageService& store)
    : _store(store), _token(thisStart() + u':' + QString::number(nextRunNumber())) {
    liveRunsHere().insert(_token);
}

ReplayClaims::~ReplayClaims() { liveRunsHere().remove(_token); }

void ReplayClaims::beginNewStart() {
    thisStart() = QUuid::createUuid().toString(QUuid::WithoutBraces);
    liveRunsHere().clear();
}

bool ReplayClaims::claim(const QString& actionId, const QString& account) {
    // Another handle's commits since this one last read: a removal there means the action went out.
    _store.prefs().reload();
    if (!_store.hasAction(actionId, account)) return false;

    const std::optional<Json> stored = _store.getGenericJson(kReplayClaimsKey);
    Json kept = Json::object();
    if (stored && stored->is_object()) {
        for (auto it = stored->begin(); it != stored->end(); ++it) {
            const QString token = QString::fromStdString(it.key());
            // Claims that no longer hold go: an ended run's, and every one made under another start.
            if (token == _token || !liveRunsHere().contains(token)) continue;
            if (json::str(*it, {"id"}) == actionId && json::str(*it, {"userId"}) == account) return false;
            kept[it.key()] = *it;
        }
    }
    Json mine = Json::object();
    mine["id"] = json::toStd(actionId);
    mine["userId"] = json::toStd(account);
    kept[json::toStd(_token)] = mine;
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
