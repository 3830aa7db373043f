#include "store/DeviceDataOwner.h"

#include "constants/StoreKeys.h"
#include "core/Log.h"
#include "models/sync/SyncAction.h"
#include "store/Preferences.h"
#include "store/LocalStorageService.h"

namespace {

bool isUserDataKey(const QString& key) {
    static const QStringList prefixes = {QStringLiteral("svo_store_"), QStringLiteral("svo_cached_"),
                                         StoreKeys::examChecklistPrefix};
    // Flags describe the app, not the user; they begin like a store but stay.
    static const QStringList kept = {StoreKeys::featureFlags, StoreKeys::flagsUpdatedAt};
    static const QStringList exact = {StoreKeys::cachedNoteFolders,        StoreKeys::cachedMocksDashboardData,
                                      StoreKeys::activeTimetableId,        StoreKeys::tutorialCompletedLessons,
                                      StoreKeys::userData,                 StoreKeys::customAvatarBase64,
                                      StoreKeys::avatarCachedAt,           StoreKeys::avatarSourceUrl};
    if (kept.contains(key)) return false;
    if (exact.contains(key)) return true;
    for (const auto& p : prefixes)
        if (key.startsWith(p)) return true;
    return false;
}

} // namespace

QString DeviceDataOwner::ownerKey() { return QStringLiteral("svo_data_owner_id"); }

QStringList DeviceDataOwner::userDataKeys(const Preferences& prefs) {
    QStringList out;
    for (const auto& key : prefs.keys())
        if (isUserDataKey(key)) out << key;
    return out;
}

bool DeviceDataOwner::claim(LocalStorageService& store, const QString& userId) {
    Preferences& prefs = store.prefs();
    const QString owner = prefs.getString(ownerKey()).value_or(QString());
    // An outbox entry without an account (queued by an earlier version, or while nobody was signed in) is a change
    // to the data this device held: the owner's. It is given that account before any session begins, so it never
    // goes out with another account's. With no owner on record it keeps no account and is sent with nobody's.
    // Where the owner has a change of the same id queued too, the later of the two is the newer change and stays.
    if (!owner.isEmpty()) {
        const std::vector<SyncAction> outbox = store.getOutbox();
        for (size_t i = 0; i < outbox.size(); ++i) {
            SyncAction action = outbox[i];
            if (action.userId && !action.userId->isEmpty()) continue;
            bool ownerEarlier = false, ownerLater = false;
            for (size_t j = 0; j < outbox.size(); ++j)
                if (j != i && outbox[j].id == action.id && outbox[j].userId.value_or(QString()) == owner)
                    (j < i ? ownerEarlier : ownerLater) = true;
            if (ownerLater) {
                store.removeAction(action.id, QString());
                continue;
            }
            if (ownerEarlier) store.removeAction(action.id, owner);
            action.userId = owner;
            store.updateAction(action, QString());
        }
    }
    bool removed = false;
    if (!owner.isEmpty() && owner != userId) {
        const QStringList keys = userDataKeys(prefs);
        for (const auto& key : keys) prefs.remove(key);
        removed = true;
        logx::line(lcAuth(), QStringLiteral("[AuthService] Another account signed in: removed %1 stored entries of the previous one.")
                                 .arg(keys.size()));
    }
    if (userId.isEmpty())
        prefs.remove(ownerKey());
    else if (owner != userId)
        prefs.setString(ownerKey(), userId);
    return removed;
}

void DeviceDataOwner::adopt(LocalStorageService& store, const QString& userId) {
    if (userId.isEmpty()) return;
    Preferences& prefs = store.prefs();
    if (prefs.getString(ownerKey()).value_or(QString()) != userId) prefs.setString(ownerKey(), userId);
}
