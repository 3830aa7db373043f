#include "services/sync/SyncPull.h"

#include "constants/ApiConstants.h"
#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Log.h"
#include "models/auth/UserProfile.h"
#include "services/auth/AuthService.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ApiException.h"
#include "services/infra/ConnectivityService.h"
#include "services/shell/BrandingService.h"
#include "services/shell/FeatureFlagService.h"
#include "services/sync/ChangeClock.h"
#include "services/sync/RecordStores.h"
#include "services/sync/SyncService.h"
#include "services/sync/WaitingChanges.h"
#include "store/LocalStorageService.h"

#include <QPointer>
#include <string_view>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <stdexcept>

namespace {

QString idOf(const Json& record) {
    if (!record.is_object()) return {};
    const auto it = record.find("id");
    return it == record.end() ? QString() : json::idText(*it);
}

bool hasId(const Json& record) { return json::has(record, "id"); }

// A pull member that must be an array of objects, copied; one element of another type fails the pull.
JsonList objectsOf(const Json& array, const char* member) {
    JsonList out;
    out.reserve(array.size());
    for (const auto& element : array) {
        if (!element.is_object())
            throw std::runtime_error(std::string("\"") + member + "\" holds an element that is not an object: " +
                                     json::dump(element));
        out.push_back(element);
    }
    return out;
}

// A member of the "user" record that must be text or null; nullopt when absent or null.
std::optional<QString> pictureMember(const Json& user, const char* key) {
    const auto it = user.find(key);
    if (it == user.end() || it->is_null()) return std::nullopt;
    if (!it->is_string())
        throw std::runtime_error(std::string("\"") + key + "\" is not a text: " + json::dump(*it));
    return json::fromStd(it->get<std::string>());
}

bool endpointIsItem(const QString& endpoint, const QString& collection, const QString& id) {
    return endpoint == collection + id || endpoint == collection + ApiConstants::segment(id);
}

// Gives the first stored record with the local id the server's id; false when none matched. When the list holds the
// server's record already (a fetch brought it while the create was on its way), the local copy is folded into it
// (the server's members win, the local copy adds only what it lacks), takes the local copy's place and the fetched
// copy goes, in one write: the file never holds the record twice, nor loses it, whenever the app ends. Only the
// records it changes are read whole and written, so a list of photographed notes is not copied for one id.
bool replaceFirstId(LocalStorageService& store, const QString& key, const QString& localId, const QString& serverId) {
    std::optional<Json> local = store.findEntity(key, localId);
    if (!local) return false;
    std::optional<Json> held = store.findEntity(key, serverId);
    if (!held) {
        (*local)["id"] = json::toStd(serverId);
        store.upsertEntity(key, localId, *local);
        return true;
    }
    for (auto it = local->begin(); it != local->end(); ++it)
        if (!held->contains(it.key())) (*held)[it.key()] = it.value();
    store.upsertEntity(key, localId, *held);
    return true;
}

} // namespace

SyncPull::SyncPull(SyncService& sync, ApiClient& api, LocalStorageService& store, ConnectivityService& connectivity,
                   AuthService& auth, FeatureFlagService& flags, BrandingService& branding)
    : _sync(sync), _api(api), _store(store), _connectivity(connectivity), _auth(auth), _flags(flags),
      _branding(branding) {}

// The signed-in user's record from the pull, with the picture the app holds kept when the server sends none, and
// while a change of it waits (WaitingChanges.h).
void SyncPull::applyUser(const Json& serverUser) {
    Json copy = serverUser;
    std::optional<QString> serverPicture = pictureMember(copy, "avatar");
    if (!serverPicture) serverPicture = pictureMember(copy, "avatarUrl");

    auto& store = _store;
    QString appPicture;
    const auto& current = _auth.currentUser();
    if (current && !current->avatarUrl.isEmpty())
        appPicture = current->avatarUrl;
    else
        appPicture = store.getCustomAvatarData().value_or(QString());

    const bool waiting = WaitingChanges(_sync).pictureWaits(store);
    const QString shown = WaitingChanges::pictureShown(serverPicture.value_or(QString()), appPicture, waiting);
    if (shown != serverPicture.value_or(QString())) {
        copy.erase("avatarUrl");
        copy["avatar"] = json::toStd(shown);
    }

    const UserProfile profile = UserProfile::fromJson(copy);
    // A user of another account than the signed-in one is not stored (the session logs it); one a made-up session
    // cannot prove is its own, stored under its made-up id.
    const std::optional<UserProfile> kept = _auth.keptUser(profile, copy);
    if (!kept) return;
    store.setUserData(kept->toJson());
    _auth.updateUserFromSync(profile, copy);
}

bool SyncPull::namesSession(const Json& serverUser) const {
    try {
        return _auth.keptUser(UserProfile::fromJson(serverUser), serverUser).has_value();
    } catch (const std::exception&) {
        // A record that cannot be read as a profile (its own error is logged when it is applied): whose it is goes
        // by what names the account alone.
    }
    Json naming = Json::object();
    for (const char* key : {"id", "email", "username"})
        if (const auto it = serverUser.find(key); it != serverUser.end()) naming[key] = *it;
    try {
        return _auth.keptUser(UserProfile::fromJson(naming), naming).has_value();
    } catch (const std::exception&) {
    }
    return false;
}

// "mocks": first the mock tests this device changed whose change the server has not answered (a create or a
// finalization of the signed-in account waiting or on its way, or made after the pull was asked for), as the
// device has them; then the server's, each id once. A record made here by another account is not kept.
void SyncPull::applyMocks(const Json& serverArray, const ChangeClock::Merge& merge) {
    const JsonList serverMocks = objectsOf(serverArray, "mocks");
    auto& store = _store;
    const auto copyOf = [&](const QString& id) {
        return merge.copyOf(_sync.changes().key(QStringLiteral("/mocks/") + ApiConstants::segment(id)));
    };
    JsonList merged;
    QSet<QString> ids;
    for (const Json& mock : store.getMocks()) {
        const QString id = idOf(mock);
        if (id.isEmpty() || ids.contains(id) || copyOf(id) != ChangeClock::Copy::Device) continue;
        merged.push_back(mock);
        ids.insert(id);
    }
    for (const Json& mock : serverMocks) {
        if (!hasId(mock)) continue;
        const QString id = idOf(mock);
        if (ids.contains(id) || copyOf(id) == ChangeClock::Copy::Deleted) continue;
        ids.insert(id);
        merged.push_back(mock);
    }
    store.saveMocks(merged);
}

// "doubts": first the doubts this device asked that the snapshot cannot hold (their create waiting or on its way
// when the pull was asked for, or answered since, under the server's id by then), as the device has them, in their
// stored order; then the server's, a listed one changed here keeping the device's copy and one deleted here left
// out. A doubt whose create is gone (refused, answered without an id) before the pull was asked for is the server's
// to list.
JsonList SyncPull::keptDoubts(const ChangeClock::Merge& merge, JsonList server) const {
    const auto copyOf = [&](const QString& id) {
        return merge.copyOf(_sync.changes().itemKey(QStringLiteral("/doubts"), id));
    };
    const JsonList device = _store.getDoubts();
    QSet<QString> listed;
    for (const Json& doubt : server) listed.insert(idOf(doubt));
    QHash<QString, const Json*> mine;
    JsonList out;
    for (const Json& doubt : device) {
        const QString id = doubt.is_object() ? idOf(doubt) : QString();
        if (id.isEmpty() || mine.contains(id)) continue;
        mine.insert(id, &doubt);
        if (!listed.contains(id) && copyOf(id) == ChangeClock::Copy::Device) out.push_back(doubt);
    }
    for (Json& doubt : server) {
        const QString id = idOf(doubt);
        const ChangeClock::Copy copy = id.isEmpty() ? ChangeClock::Copy::Server : copyOf(id);
        if (copy == ChangeClock::Copy::Deleted) continue;
        const Json* kept = copy == ChangeClock::Copy::Device ? mine.value(id, nullptr) : nullptr;
        out.push_back(kept ? *kept : std::move(doubt));
    }
    return out;
}

// Rewrites the signed-in account's queued "<collection><localId>" requests to the server's id, one by one.
void SyncPull::rewriteItemEndpoints(const QString& collection, const QString& localId, const QString& serverId) {
    auto& sync = _sync;
    auto& store = _store;
    const QString target = collection + ApiConstants::segment(serverId);
    for (SyncAction action : store.readOutbox()) {
        if (!sync.belongsToCurrentUser(action) || !endpointIsItem(action.endpoint, collection, localId)) continue;
        action.endpoint = target;
        store.updateAction(action);
    }
}

QString SyncPull::errorText(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.toString();
    } catch (...) {
        return async::errorText(std::current_exception());
    }
    return {};
}

QCoro::Task<bool> SyncPull::pullServerData() {
    if (!_connectivity.online()) co_return false;
    // The services can go while the request is out (at exit): nothing is applied then.
    const QPointer<SyncService> owner(&_sync);
    try {
        const ChangeClock::Ask asked = _sync.changes().ask();
        const Json answer = co_await _api.get(QStringLiteral("/sync/pull"));
        if (!owner) co_return false;
        if (!answer.is_object()) co_return false;
        const ChangeClock::Merge merge = _sync.changes().merge(asked);
        // One account's snapshot must never land in the store of the account signed in meanwhile, nor in a
        // later session of its own.
        if (!merge.current())
            throw std::runtime_error("the signed-in account changed while the pull was under way");
        auto& store = _store;
        // A snapshot whose user is not the signed-in account is another account's whole: none of it is stored.
        if (const auto it = answer.find("user"); it != answer.end() && it->is_object() && !namesSession(*it))
            throw std::runtime_error("the pull named another account than the signed-in one; nothing of it is stored");

        // The profile this device changed stays as the device has it until that change is answered (every
        // change of it is queued under its path).
        const bool userChangedHere =
            merge.copyOf(_sync.changes().key(QStringLiteral("/user/profile"))) != ChangeClock::Copy::Server;
        if (const auto it = answer.find("user"); it != answer.end() && it->is_object() && !userChangedHere) {
            try {
                applyUser(*it);
            } catch (...) {
                logx::tagged(lcSync(), QStringLiteral("[SyncService user profile parse error]"), QString(),
                             errorText(std::current_exception()));
            }
        }

        if (const auto it = answer.find("mocks"); it != answer.end() && it->is_array())
            applyMocks(*it, merge);

        using Saver = void (LocalStorageService::*)(const JsonList&);
        const std::pair<const char*, Saver> contentStores[] = {
            {"mockPresets", &LocalStorageService::saveMockPresets},
            {"flashcardDecks", &LocalStorageService::saveFlashcards},
            {"formulaSheets", &LocalStorageService::saveFormulaSheets},
            {"currentAffairs", &LocalStorageService::saveCurrentAffairs},
            {"doubts", &LocalStorageService::saveDoubts},
        };
        for (const auto& [member, save] : contentStores) {
            const auto it = answer.find(member);
            if (it == answer.end() || !it->is_array()) continue;
            JsonList items = objectsOf(*it, member);
            // An empty list from the server is no reason to forget what the app holds.
            if (items.empty()) continue;
            if (std::string_view(member) == "doubts") items = keptDoubts(merge, std::move(items));
            (store.*save)(items);
        }

        if (const auto it = answer.find("featureFlags"); it != answer.end() && it->is_object())
            _flags.applyServerFlags(Json(*it));

        if (const auto it = answer.find("branding"); it != answer.end() && it->is_object())
            co_await _branding.updateFromSyncPull(Json(*it));

        co_return true;
    } catch (...) {
        logx::tagged(lcSync(), QStringLiteral("[SyncService pullServerData Error]"), QString(),
                     errorText(std::current_exception()));
    }
    co_return false;
}

std::optional<QString> SyncPull::_extractId(const Json& answer) {
    if (!answer.is_object()) return std::nullopt;
    const Json* record = &answer;
    for (const char* key : {"data", "todo", "mock", "note", "doubt"}) {
        const auto it = answer.find(key);
        if (it != answer.end() && it->is_object()) {
            record = &*it;
            break;
        }
    }
    const Json* id = json::find(*record, {"id", "_id"});
    if (!id) return std::nullopt;
    const QString text = json::idText(*id);
    if (text.isEmpty()) return std::nullopt;
    return text;
}

QCoro::Task<> SyncPull::_reconcileTodoId(const QString& localId, const std::optional<QString>& serverId) {
    if (!serverId || *serverId == localId) co_return;
    auto& store = _store;
    replaceFirstId(store, StoreKeys::todos, localId, *serverId);
    rewriteItemEndpoints(QStringLiteral("/todos/"), localId, *serverId);
}

QCoro::Task<> SyncPull::_reconcileHabitId(const QString& localId, const std::optional<QString>& serverId) {
    if (!serverId || *serverId == localId) co_return;
    auto& store = _store;
    const QStringList keys = store.prefs().keys();
    for (const QString& key : keys) {
        if (!key.startsWith(StoreKeys::cachedHabitsPrefix)) continue;
        replaceFirstId(store, key, localId, *serverId);
    }
    // The habit exists on the server now, whether or not a stored month still shows it (a fetch may have
    // replaced the month): its queued requests go out under the server's id.
    rewriteItemEndpoints(QStringLiteral("/habits/"), localId, *serverId);
    auto& sync = _sync;
    for (SyncAction action : store.readOutbox()) {
        if (!sync.belongsToCurrentUser(action) || action.endpoint != u"/habits/entries" || !action.payload.is_object())
            continue;
        const auto it = action.payload.find("habitId");
        if (it == action.payload.end() || !json::idEquals(*it, localId)) continue;
        *it = json::toStd(*serverId);
        store.updateAction(action);
    }
}

QCoro::Task<> SyncPull::_reconcileGoalId(const QString& localId, const std::optional<QString>& serverId) {
    if (!serverId || *serverId == localId) co_return;
    auto& store = _store;
    replaceFirstId(store, StoreKeys::goals, localId, *serverId);
    // A completion goes to ".../{id}/manual-complete": the id is rewritten wherever it is the item's segment.
    const QString from = QStringLiteral("/study-goals/") + ApiConstants::segment(localId);
    const QString to = QStringLiteral("/study-goals/") + ApiConstants::segment(*serverId);
    for (SyncAction action : store.readOutbox()) {
        if (!_sync.belongsToCurrentUser(action)) continue;
        if (action.endpoint != from && !action.endpoint.startsWith(from + u'/')) continue;
        action.endpoint = to + action.endpoint.mid(from.size());
        store.updateAction(action);
    }
}

QCoro::Task<> SyncPull::_reconcileNoteId(const QString& localId, const std::optional<QString>& serverId) {
    if (!serverId || *serverId == localId) co_return;
    auto& store = _store;
    replaceFirstId(store, StoreKeys::notes, localId, *serverId);
    rewriteItemEndpoints(QStringLiteral("/notes/"), localId, *serverId);
}

QCoro::Task<> SyncPull::_reconcileExamId(const QString& localId, const std::optional<QString>& serverId) {
    if (!serverId || *serverId == localId) co_return;
    auto& store = _store;
    replaceFirstId(store, StoreKeys::cachedExams, localId, *serverId);
}

QCoro::Task<> SyncPull::_reconcileTimetableSlotId(const QString& localId, const std::optional<QString>& serverId) {
    if (!serverId || *serverId == localId) co_return;
    auto& store = _store;
    replaceFirstId(store, StoreKeys::timetables, localId, *serverId);
}

QCoro::Task<> SyncPull::_reconcileRevisionId(const QString& localId, const std::optional<QString>& serverId) {
    if (!serverId || *serverId == localId) co_return;
    replaceFirstId(_store, StoreKeys::revision, localId, *serverId);
}

QCoro::Task<> SyncPull::_reconcileDoubtId(const QString& localId, const std::optional<QString>& serverId) {
    if (!serverId || *serverId == localId) co_return;
    replaceFirstId(_store, StoreKeys::doubts, localId, *serverId);
}

QCoro::Task<> SyncPull::reconcileCreate(QString endpoint, QString localId, std::optional<QString> serverId) {
    if (endpoint == u"/todos")
        co_await _reconcileTodoId(localId, serverId);
    else if (endpoint == u"/habits")
        co_await _reconcileHabitId(localId, serverId);
    else if (endpoint == u"/mocks")
        co_await _reconcileMockId(localId, serverId);
    else if (endpoint == u"/study-goals")
        co_await _reconcileGoalId(localId, serverId);
    else if (endpoint == u"/notes")
        co_await _reconcileNoteId(localId, serverId);
    else if (endpoint == u"/exams")
        co_await _reconcileExamId(localId, serverId);
    else if (endpoint.startsWith(u"/timetables/") && endpoint.endsWith(u"/slots"))
        co_await _reconcileTimetableSlotId(localId, serverId);
    else if (endpoint == u"/revision-tracker")
        co_await _reconcileRevisionId(localId, serverId);
    else if (endpoint == u"/doubts")
        co_await _reconcileDoubtId(localId, serverId);
    else if (endpoint == u"/study-sessions" && serverId)
        replaceFirstId(_store, StoreKeys::cachedStudySessions, localId, *serverId);
}

void SyncPull::dropRefusedCreate(const QString& endpoint, const QString& localId) {
    auto& store = _store;
    const auto dropFrom = [&](JsonList list) -> std::optional<JsonList> {
        const auto gone = std::erase_if(list, [&](const Json& r) { return r.is_object() && hasId(r) && idOf(r) == localId; });
        return gone > 0 ? std::optional(std::move(list)) : std::nullopt;
    };
    const auto dropKey = [&](const QString& key) {
        if (auto kept = dropFrom(store.getEntityList(key))) store.saveEntityList(key, *kept);
    };
    if (endpoint == u"/habits") {
        const QStringList keys = store.prefs().keys();
        for (const QString& key : keys)
            if (key.startsWith(StoreKeys::cachedHabitsPrefix)) dropKey(key);
    } else if (endpoint == u"/todos") {
        dropKey(StoreKeys::todos);
    } else if (endpoint == u"/study-goals") {
        dropKey(StoreKeys::goals);
    } else if (endpoint == u"/notes") {
        dropKey(StoreKeys::notes);
    } else if (endpoint == u"/exams") {
        dropKey(StoreKeys::cachedExams);
    } else if (endpoint.startsWith(u"/timetables/") && endpoint.endsWith(u"/slots")) {
        dropKey(StoreKeys::timetables);
    } else if (endpoint == u"/revision-tracker") {
        if (auto kept = dropFrom(store.getRevisions())) store.saveRevisions(*kept);
    } else if (endpoint == u"/doubts") {
        if (auto kept = dropFrom(store.getDoubts())) store.saveDoubts(*kept);
    } else if (endpoint == u"/mocks") {
        if (auto kept = dropFrom(store.getMocks())) store.saveMocks(*kept);
    }
}

QSet<QString> SyncPull::heldIds(const QString& endpoint) {
    QSet<QString> out;
    for (const QString& key : RecordStores::keysOf(_store.prefs(), endpoint))
        _store.forEachEntity(key, [&](const Json& record) {
            if (record.is_object() && hasId(record)) out.insert(idOf(record));
        });
    return out;
}

QCoro::Task<> SyncPull::_reconcileMockId(const QString& localId, const std::optional<QString>& serverId) {
    if (!serverId || *serverId == localId) co_return;
    auto& store = _store;
    replaceFirstId(store, StoreKeys::mocks, localId, *serverId);
    store.migrateMockAnalysis(localId, *serverId);

    auto& sync = _sync;
    const QString from = QStringLiteral("/mocks/") + localId;
    const QString to = QStringLiteral("/mocks/") + ApiConstants::segment(*serverId);
    for (SyncAction action : store.readOutbox()) {
        if (!sync.belongsToCurrentUser(action)) continue;
        bool changed = false;
        if (action.endpoint.contains(from)) {
            action.endpoint.replace(from, to);
            changed = true;
        }
        if (action.payload.is_object()) {
            for (const char* member : {"mockTestId", "mockId"}) {
                const auto it = action.payload.find(member);
                if (it == action.payload.end() || !json::idEquals(*it, localId)) continue;
                *it = json::toStd(*serverId);
                changed = true;
            }
        }
        if (!changed) continue;
        store.updateAction(action);
    }
}
