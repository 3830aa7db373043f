#include "services/sync/DeleteDecision.h"

#include "services/sync/MadeWithoutId.h"
#include "services/sync/RecordNames.h"
#include "services/sync/SyncService.h"

#include <optional>

namespace {

// Whether every record the change names is the one of temporary id `id` (a bulk change that also names others
// is theirs too, and stays).
bool namesOnlyRecord(const SyncAction& action, const QString& id) {
    if (RecordNames::madeBy(action) == id) return true;
    const QList<RecordNames::Named> named = RecordNames::recordsOf(action);
    if (named.isEmpty()) return false;
    for (const RecordNames::Named& record : named)
        if (record.whole || record.id != id) return false;
    return true;
}

} // namespace

DeleteDecision::Deletion DeleteDecision::of(const QString& list, const QString& id) {
    const QString resolved = _sync.resolveIdIn(list, id);
    // Its create was answered: the server's record goes.
    if (resolved != id || !RecordNames::isTemporaryIdIn(list, id)) return {Step::Goes, resolved};
    const QString account = _sync.currentUserId();
    const bool madeUnnamed = MadeWithoutId(_store).find(id, account).has_value();
    const std::optional<SyncAction> create = _sync.queuedCreate(id);
    if (!create) return {madeUnnamed ? Step::Follows : Step::DeviceOnly, id};
    if (madeUnnamed || _sync.mayHaveLeft(*create)) return {Step::Follows, id};
    for (const SyncAction& action : _sync.queuedActions())
        if (namesOnlyRecord(action, id)) _sync.withdraw(action.id);
    _sync.refreshStatus();
    return {Step::Withdrawn, id};
}
