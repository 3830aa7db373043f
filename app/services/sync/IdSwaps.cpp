/*
 * Keeps which server id replaced each temporary id, per account, as one JSON list in the store.
 * Nothing is cached here: readers load the list at each call, and writers build a new list and
 * save it whole. Entries are matched by temporary id and account together, so one account's swaps
 * never resolve another's ids.
 */
#include "services/sync/IdSwaps.h"

#include "core/Clock.h"
#include "core/Json.h"
#include "store/LocalStorageService.h"

namespace {

const QString kIdSwapsKey = QStringLiteral("svo_sync_id_swaps");

// A missing record, or one without a "swaps" array, reads as an empty list, so callers loop
// without checking.
Json storedSwaps(LocalStorageService& store) {
    const std::optional<Json> stored = store.getGenericJson(kIdSwapsKey);
    if (!stored) return Json::array();
    const auto it = stored->find("swaps");
    return it != stored->end() && it->is_array() ? *it : Json::array();
}

void saveSwaps(LocalStorageService& store, const Json& swaps) {
    Json map = Json::object();
    map["swaps"] = swaps;
    store.saveGenericJson(kIdSwapsKey, map);
}

} // namespace

void IdSwaps::remember(const QString& localId, const QString& serverId, const QString& account) {
    Json kept = Json::array();
    // Dropping the pair's earlier entry first matters because resolve takes the first match: a
    // stale one would hide the new id.
    for (const Json& swap : storedSwaps(_store))
        if (!(json::str(swap, {"localId"}) == localId && json::str(swap, {"userId"}) == account)) kept.push_back(swap);
    Json swap = Json::object();
    swap["localId"] = json::toStd(localId);
    swap["serverId"] = json::toStd(serverId);
    swap["userId"] = json::toStd(account);
    swap["at"] = Clock::current().nowMs();
    kept.push_back(swap);
    saveSwaps(_store, kept);
}

quint64 IdSwaps::mark() const { return _store.entityMark(kIdSwapsKey); }

// An id with no swap comes back unchanged. Swaps are not chained: with a→b and b→c stored, a gives
// b.
QString IdSwaps::resolve(const QString& id, const QString& account) const {
    for (const Json& swap : storedSwaps(_store))
        if (json::str(swap, {"localId"}) == id && json::str(swap, {"userId"}) == account) {
            const QString server = json::str(swap, {"serverId"});
            if (!server.isEmpty()) return server;
        }
    return id;
}

QHash<QString, QString> IdSwaps::of(const QString& account) const {
    QHash<QString, QString> out;
    for (const Json& swap : storedSwaps(_store)) {
        if (json::str(swap, {"userId"}) != account) continue;
        const QString local = json::str(swap, {"localId"});
        const QString server = json::str(swap, {"serverId"});
        // The first one stored wins, as resolve reads them.
        if (!server.isEmpty() && !out.contains(local)) out.insert(local, server);
    }
    return out;
}

void IdSwaps::prune(qint64 oldestMs, const QSet<QString>& named) {
    const Json swaps = storedSwaps(_store);
    if (swaps.empty()) return;
    Json kept = Json::array();
    // With oldestMs 1000, an entry at 1000 stays and one at 999 goes unless named. An entry
    // without a time counts as 0.
    for (const Json& swap : swaps)
        if (json::integer(swap, {"at"}, 0) >= oldestMs || named.contains(json::str(swap, {"localId"})))
            kept.push_back(swap);
    if (kept.size() != swaps.size()) saveSwaps(_store, kept);
}

void IdSwaps::giveTo(const QString& from, const QString& to) {
    const Json swaps = storedSwaps(_store);
    // Temporary ids the receiving account already has swaps for: its own entry wins, and the moved
    // duplicate is dropped.
    QSet<QString> held;
    for (const Json& swap : swaps)
        if (json::str(swap, {"userId"}) == to) held.insert(json::str(swap, {"localId"}));
    Json kept = Json::array();
    bool changed = false;
    for (Json swap : swaps) {
        if (json::str(swap, {"userId"}) == from) {
            changed = true;
            if (held.contains(json::str(swap, {"localId"}))) continue;
            swap["userId"] = json::toStd(to);
        }
        kept.push_back(std::move(swap));
    }
    if (changed) saveSwaps(_store, kept);
}
