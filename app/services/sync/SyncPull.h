#pragma once
// The two jobs of the sync service that keep the local store in step with the server:
// - the pull of "/sync/pull" after each replay run (profile, mock tests, content lists, flags, branding);
// - the id reconciliation after a queued create of a to-do, habit or mock test succeeded: the server's id
//   replaces the temporary one ("td_", "hb_", "mock_" + epoch ms) in the feature's store and in the queued
//   follow-up requests, which the outbox held back until then.
// Only the signed-in account's queued actions (and those without an account) are rewritten.
#include "core/Json.h"
#include "services/sync/ChangeClock.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <exception>
#include <optional>

class ApiClient;
class AuthService;
class BrandingService;
class ConnectivityService;
class FeatureFlagService;
class LocalStorageService;
class SyncService;

class SyncPull {
public:
    // Owned by the sync service, which outlives it; the others are older than the sync service.
    SyncPull(SyncService& sync, ApiClient& api, LocalStorageService& store, ConnectivityService& connectivity,
             AuthService& auth, FeatureFlagService& flags, BrandingService& branding);

    // True when the answer was processed to the end. Never throws: failures are logged and give false.
    QCoro::Task<bool> pullServerData();

    // The id that a create answer carries: from "data", else "todo", else "mock", else "note", else "doubt" (when an
    // object), else the answer itself; "id", else "_id"; empty counts as none.
    [[nodiscard]] static std::optional<QString> _extractId(const Json& answer);

    // Errors (a failing store) reach the caller, which counts them against the create's action.
    QCoro::Task<> _reconcileTodoId(const QString& localId, const std::optional<QString>& serverId);
    QCoro::Task<> _reconcileHabitId(const QString& localId, const std::optional<QString>& serverId);
    QCoro::Task<> _reconcileMockId(const QString& localId, const std::optional<QString>& serverId);
    // "svo_store_goals" and the held-back "/study-goals/{id}..." requests, sub-paths included.
    QCoro::Task<> _reconcileGoalId(const QString& localId, const std::optional<QString>& serverId);
    QCoro::Task<> _reconcileNoteId(const QString& localId, const std::optional<QString>& serverId);
    // An exam made offline ("ex_"): its cached record takes the server's id (its edits and deletion never
    // queue requests of their own while the create waits).
    QCoro::Task<> _reconcileExamId(const QString& localId, const std::optional<QString>& serverId);
    // A timetable slot added offline ("ts_"): the stored slot takes the server's id.
    QCoro::Task<> _reconcileTimetableSlotId(const QString& localId, const std::optional<QString>& serverId);
    // A revision tracker made offline ("local_rev_") and a doubt asked offline ("doubt_"): the stored record takes
    // the server's id.
    QCoro::Task<> _reconcileRevisionId(const QString& localId, const std::optional<QString>& serverId);
    QCoro::Task<> _reconcileDoubtId(const QString& localId, const std::optional<QString>& serverId);
    // A create queued to endpoint under localId reached the server as serverId: the reconciliation of its list.
    QCoro::Task<> reconcileCreate(QString endpoint, QString localId, std::optional<QString> serverId);
    // A create queued to endpoint under localId was refused for good: the record it would have made goes from the
    // device too, as it does when its first try is refused.
    void dropRefusedCreate(const QString& endpoint, const QString& localId);
    // The ids of the records of endpoint's list this device holds (none for a list it keeps no records of).
    [[nodiscard]] QSet<QString> heldIds(const QString& endpoint);

    // The text of a replay or pull error as logged and stored: an ApiException's text form
    // ("ApiException (404): Not found"), else the error's own text.
    [[nodiscard]] static QString errorText(const std::exception_ptr& error);

private:
    // Whether the pull's user record may be kept as the session tells it (AuthService::keptUser): the signed-in
    // account's, or for a session under a made-up id, its person's or one nothing shows is another's.
    [[nodiscard]] bool namesSession(const Json& serverUser) const;
    void applyUser(const Json& serverUser);
    void applyMocks(const Json& serverArray, const ChangeClock::Merge& merge);
    [[nodiscard]] JsonList keptDoubts(const ChangeClock::Merge& merge, JsonList server) const;
    void rewriteItemEndpoints(const QString& collection, const QString& localId, const QString& serverId);

    SyncService& _sync;
    ApiClient& _api;
    LocalStorageService& _store;
    ConnectivityService& _connectivity;
    AuthService& _auth;
    FeatureFlagService& _flags;
    BrandingService& _branding;
};
