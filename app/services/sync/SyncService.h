#pragma once
// The persistent outbox of server mutations: queued in order, replayed one at a time through ApiClient,
// then a pull of the server's copy. Observable: isSyncing, pendingCount, lastSyncTime.
//
// Whose change it is: every action records the account that queued it ("userId"). A run replays, and the
// pending count counts, only the signed-in account's actions and the actions without an account (those belong
// to whoever signs in next and are given that account's id when first counted or replayed). Another account's
// actions stay queued as they are, so they can never go out with the wrong token.
#include "core/Json.h"
#include "models/sync/SyncAction.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <optional>

class ApiClient;
class AuthService;
class BrandingService;
class ConnectivityService;
class FeatureFlagService;
class LocalStorageService;
class SyncPull;

struct SyncResult {
    bool success = false;
    QString message;
};

class SyncService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY isSyncingChanged)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingCountChanged)
    Q_PROPERTY(QDateTime lastSyncTime READ lastSyncTime NOTIFY lastSyncTimeChanged)
public:
    // Every 180 s a run starts when something is pending, nothing runs and the app is online.
    static constexpr int kPeriodicSyncMs = 180'000;

    // The account, flags and branding services receive what the pull brings for them; the outbox follows the
    // account through setCurrentUserId (connected by the composition root) and starts from the one signed in.
    SyncService(ApiClient& api, LocalStorageService& store, ConnectivityService& connectivity, AuthService& auth,
                FeatureFlagService& flags, BrandingService& branding);
    ~SyncService() override;
    static SyncService& instance();

    void init();
    // requestId: the client request id the create went out with first (newRequestId), replayed with it. A queued
    // POST with a localId and no requestId is given its body's "clientRequestId", else a new one; one queued in
    // place of an action of the same id keeps that action's request id.
    QCoro::Task<> recordMutation(const QString& endpoint, const QString& method, const Json& payload = Json(),
                                 const std::optional<QString>& localId = std::nullopt,
                                 const std::optional<QString>& customId = std::nullopt,
                                 const std::optional<QString>& requestId = std::nullopt);
    QCoro::Task<SyncResult> syncNow();
    void refreshStatus();
    void purgeInvalidActions();

    [[nodiscard]] bool isSyncing() const;
    [[nodiscard]] int pendingCount() const;
    [[nodiscard]] QDateTime lastSyncTime() const; // invalid when none

    // The signed-in account whose actions are replayed and counted (empty: nobody signed in). Recounts the
    // pending actions when the store is open.
    void setCurrentUserId(const QString& userId);
    [[nodiscard]] QString currentUserId() const;
    // True for the signed-in account's actions and for actions that belong to nobody yet.
    [[nodiscard]] bool belongsToCurrentUser(const SyncAction& action) const;
    // Gives an action without an account to the signed-in account (no-op when nobody is signed in or the
    // action already has one). Returns whether the action changed; the caller stores it.
    bool claimForCurrentUser(SyncAction& action) const;

    // The id of an action queued without a custom id: epoch milliseconds, "_", a stable hash of the endpoint,
    // "_" and a per-process sequence number (two mutations of one endpoint in one millisecond stay distinct).
    [[nodiscard]] static QString generateActionId(const QString& endpoint, qint64 epochMs);
    // A new client request id for a create: made before its first send, unique across devices and restarts.
    [[nodiscard]] static QString newRequestId();
    // The client request id a queued action is replayed with: its requestId, else its body's "clientRequestId";
    // empty for anything but a POST, and for a POST without either.
    [[nodiscard]] static QString requestIdOf(const SyncAction& action);

    // Temporary ids and the server's ids that replaced them. A queued create that reached the server records
    // its swap here (per account, kept across restarts): anything that still names the temporary id afterwards
    // (a screen's list, a request that failed after the swap, a change queued later) goes to the server's id.
    // Records the swap for the signed-in account and emits recordIdReconciled.
    void rememberSwap(const QString& localId, const QString& serverId);
    // The server's id when a swap of id is known for the signed-in account, else id.
    [[nodiscard]] QString resolveId(const QString& id) const;
    // Whether id is one of the temporary ids the app gives a record before its create reaches the server.
    [[nodiscard]] static bool isTemporaryId(const QString& id);
    // Forgets swaps older than kSwapKeepDays that no queued action names any more.
    void pruneSwaps();
    static constexpr int kSwapKeepDays = 30;

    // Test seam: a pull started at the end of a run has not finished yet.
    [[nodiscard]] bool pullInFlight() const;
    // The pull and id reconciliation the runs use.
    [[nodiscard]] SyncPull& pull();

Q_SIGNALS:
    void isSyncingChanged(bool syncing);
    void pendingCountChanged(int count);
    void lastSyncTimeChanged(const QDateTime& time);
    // A queued create reached the server: the record's temporary id is now serverId (in the store and queue).
    void recordIdReconciled(const QString& localId, const QString& serverId);

private:
    QCoro::Task<SyncResult> _replayRun(bool& rerunDue);
    QCoro::Task<> _replayAction(SyncAction& action);
    QCoro::Task<> _replayStudySession(SyncAction& action);
    void _discardFollowUps(const SyncAction& create, int status, QSet<QString>& discarded);
    // Rewrites the temporary ids an action names (path segments, id members of its body) whose swap is known.
    bool _followSwaps(SyncAction& action) const;
    // The temporary ids an action refers to (not the one a create makes).
    [[nodiscard]] QStringList _temporaryIdsNamed(const SyncAction& action) const;
    void _startPull();
    void _onPeriodicTick();
    void _onReconnect();
    void _setSyncing(bool syncing);
    void _setPendingCount(int count);
    void _setLastSyncTime(const QDateTime& time);

    struct Impl;
    std::unique_ptr<Impl> d;
};
