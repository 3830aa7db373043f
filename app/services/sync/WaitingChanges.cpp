/*
 * Answers what to show while a change waits, from the sync service's queue and the upload mark in
 * the preferences. It holds only a reference to that service and caches nothing, so each answer
 * reflects the queue at the time of the call.
 */
#include "services/sync/WaitingChanges.h"

#include "constants/StoreKeys.h"
#include "services/sync/SyncService.h"
#include "store/LocalStorageService.h"
#include "store/Preferences.h"

namespace {
const QString kProfileRecordPath = QStringLiteral("/user/profile");

// A change of the profile that names its picture: a new picture's address, or null for a removal.
bool changesPicture(const SyncAction& action) {
    return action.method == u"PATCH" && action.endpoint == kProfileRecordPath && action.payload.is_object() &&
           action.payload.contains("avatar");
}
} // namespace

std::optional<Json> WaitingChanges::bodyOf(const QString& customId) const {
    const std::optional<SyncAction> queued = _sync.queuedAction(customId);
    if (!queued) return std::nullopt;
    return queued->payload;
}

WaitingChanges::CreateShown WaitingChanges::createShown(
    const QString& endpoint, const QString& localId,
    const std::function<std::optional<qsizetype>(const Json& createBody)>& madeAt) const {
    // An untried create ends here, so madeAt is not asked and gives no index away for it.
    if (_sync.createUntried(endpoint, localId)) return {true, std::nullopt};
    const std::optional<SyncAction> create = _sync.queuedCreate(localId);
    if (!create || create->endpoint != endpoint || create->method != u"POST") return {};
    return {true, madeAt ? madeAt(create->payload) : std::nullopt};
}

bool WaitingChanges::pictureWaits(LocalStorageService& store) const {
    const QString account = _sync.currentUserId();
    // Without this exit a missing upload mark, read as an empty text, would equal the empty
    // account and report a waiting picture.
    if (account.isEmpty()) return false;
    if (store.prefs().getString(StoreKeys::cachedAvatarUploadPending).value_or(QString()) == account) return true;
    for (const SyncAction& action : _sync.queuedActions())
        if (changesPicture(action)) return true;
    return false;
}

QString WaitingChanges::pictureShown(const QString& server, const QString& device, bool waiting) {
    if (waiting || server.isEmpty()) return device;
    return server;
}
