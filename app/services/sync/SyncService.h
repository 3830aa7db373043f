#pragma once
// The persistent outbox of server mutations: queued in order, replayed one at a time through ApiClient,
// then a pull of the server's copy. Observable: isSyncing, pendingCount, lastSyncTime.
//
// Whose change it is: every action records the account that queued it ("userId"). A run replays, and the
// pending count counts, only the signed-in account's actions. Another account's actions, and actions without an
// account that no data owner claimed, stay queued as they are, so they can never go out with the wrong token
// (signed out, only the actions made signed out count).
//
// What the pending count counts: a change submitted for its first try counts once that try has failed, or when a
// run takes it; while the try is on its way (or the change waits behind one) it shows nothing. Nothing else waits
// uncounted: when a try ends, what waited behind it counts for its account, signed in or not.
//
// A custom id holds within one account: a newer change of the same account replaces its queued one, another
// account's change of that id is queued beside it. A later change of a record never goes while a try of that
// record is on its way, even when the try's entry has left the outbox.
#include "core/Json.h"
#include "models/sync/SyncAction.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class ApiClient;
class AuthService;
class BrandingService;
class ConnectivityService;
class FeatureFlagService;
class LocalStorageService;
class SyncPull;
class ChangeClock;

struct SyncResult {
    bool success = false;
    QString message;
};

// How the first try of a submitted change went.
struct FirstTry {
    enum class Outcome {
        Sent,    // the server has it: the action left the outbox, a create's id was swapped in
        Waiting, // kept in the outbox for a later replay (offline, a server error, held behind its create)
        Refused, // the server refused it for good (400, 404, 422): the action left the outbox
        Dropped, // nothing was queued: it names a record that never reached the server
    };
    Outcome outcome = Outcome::Waiting;
    Json answer;              // the server's answer when Sent
    std::exception_ptr error; // the failure, when Waiting after a try or Refused
    int status = 0;           // the status of the server's error answer (0: none, no connection, the time-out)
    QString actionId;         // the queued action's id (empty when Dropped)
    QString account;          // the account that made the change (empty: nobody was signed in)
    // The action left the outbox while its try was on its way (withdrawn, or replaced by a newer change of its
    // id): its answer is older than what the device holds now and must not be written over it.
    bool withdrawn = false;
    // The change clock's mark of the change and the session it was made in (ChangeClock::stands).
    quint64 mark = 0;
    quint64 session = 0;
    // Keeps the clock remembering the writes after mark while this outcome may still be weighed (answerStands).
    std::shared_ptr<const quint64> hold;
    [[nodiscard]] bool sent() const { return outcome == Outcome::Sent; }
    [[nodiscard]] bool refused() const { return outcome == Outcome::Refused; }
    [[nodiscard]] bool waiting() const { return outcome == Outcome::Waiting; }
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
    // texts: as for submit.
    QCoro::Task<> recordMutation(const QString& endpoint, const QString& method, const Json& payload = Json(),
                                 const std::optional<QString>& localId = std::nullopt,
                                 const std::optional<QString>& customId = std::nullopt,
                                 const std::optional<QString>& requestId = std::nullopt,
                                 const std::optional<QString>& texts = std::nullopt);
    // The one write path of a change to server data. Before its first wait it stores the action in the outbox,
    // with the signed-in account and (for a POST) a client request id, committing the caller's local writes
    // held by LocalSave::runThenQueue with it; then it sends that action as its first try. The answer settles it
    // as a replay would (the action leaves the outbox, a create's temporary id is swapped for the server's); a
    // failure leaves it queued for the replays. A quit or a sign-out while the first try waits loses nothing.
    // An action that must wait (held behind its record's create, behind an earlier queued change of its record, or
    // behind a try of its record still on its way) is not sent now: a run takes it, started at once or when that
    // try ends. FirstTry::withdrawn says the action left the outbox while its try was on its way. Throws LocalSaveError when the device cannot queue it.
    // texts: the texts the server also knows the record by, for a change whose body does not carry them
    // (SyncAction::texts).
    QCoro::Task<FirstTry> submit(const QString& endpoint, const QString& method, const Json& payload = Json(),
                                 const std::optional<QString>& localId = std::nullopt,
                                 const std::optional<QString>& customId = std::nullopt,
                                 const std::optional<QString>& requestId = std::nullopt,
                                 const std::optional<QString>& texts = std::nullopt);
    // Queues a change that account made while it was signed in, now that another account (or nobody) is: kept for
    // account alone and sent with its next session, in place of its own waiting change of customId. Nothing is sent
    // now. Throws LocalSaveError when the device cannot queue it.
    void queueFor(const QString& account, const QString& endpoint, const QString& method, const Json& payload,
                  const QString& customId);
    QCoro::Task<SyncResult> syncNow();
    // For a fetch about to show the server's list of endpoint beside the records whose create is queued: while
    // such a create (the signed-in account's POST to endpoint with a local id) waits and the app is online, a
    // replay goes first, so a record the create's first try made on the server is not shown twice.
    // It waits at most kSettleWaitMs in all, from the call, whatever runs it spans; a caller whose fetch waited on
    // something else first passes the deadline it started with (settleDeadline), so the whole wait stays one bound.
    QCoro::Task<> settleCreates(QString endpoint, std::optional<QDeadlineTimer> deadline = std::nullopt);
    static constexpr int kSettleWaitMs = 20'000;
    // The one bound of a fetch's waits before it asks the server, starting now.
    [[nodiscard]] QDeadlineTimer settleDeadline() const;
    void setSettleWaitMs(int ms); // tests
    // Whether account is the one signed in now: a late answer to a change of an account that has signed out
    // since settles its action but touches nothing that another account would see.
    [[nodiscard]] bool isCurrentAccount(const QString& account) const;
    // What this device changed and when: every fetch asks it before its request goes and merges by it, every
    // write's answer asks it whether it is still the newest word on its record (ChangeClock.h).
    [[nodiscard]] ChangeClock& changes();
    [[nodiscard]] const ChangeClock& changes() const;
    // Whether the answer of a first try may be written over the records of keys: its account and session are the
    // signed-in ones, its action was not withdrawn or replaced, and no later write of any of them began.
    [[nodiscard]] bool answerStands(const FirstTry& tried, const QStringList& keys) const;
    // What the services may ask of the outbox (no service reads it itself). The signed-in account's queued
    // actions, in their order; its queued action of this id; its queued create of the record localId; and every
    // temporary id a queued action of any account makes (a new temporary id must be none of them).
    [[nodiscard]] std::vector<SyncAction> queuedActions() const;
    [[nodiscard]] std::optional<SyncAction> queuedAction(const QString& id) const;
    [[nodiscard]] std::optional<SyncAction> queuedCreate(const QString& localId) const;
    [[nodiscard]] QSet<QString> temporaryIdsInUse() const;
    // Whether a create of the signed-in account to endpoint waits in the outbox.
    [[nodiscard]] bool createWaits(const QString& endpoint) const;
    // Whether the signed-in account's create of localId to endpoint waits and has never been sent (no try has
    // failed, none is on its way): the server cannot have that record, so a list it answers is shown with it.
    [[nodiscard]] bool createUntried(const QString& endpoint, const QString& localId) const;
    // Whether a queued action may have reached the server: a try of it failed, one is on its way, or it was found
    // queued when the app started (DeleteDecision reads this).
    [[nodiscard]] bool mayHaveLeft(const SyncAction& queued) const;
    void refreshStatus();
    void purgeInvalidActions();

    [[nodiscard]] bool isSyncing() const;
    [[nodiscard]] int pendingCount() const;
    [[nodiscard]] QDateTime lastSyncTime() const; // invalid when none

    // The signed-in account whose actions are replayed and counted (empty: nobody signed in). Recounts the
    // pending actions when the store is open.
    void setCurrentUserId(const QString& userId);
    [[nodiscard]] QString currentUserId() const;
    // True for the signed-in account's actions only (signed out: for the actions without an account). An action
    // without an account is given the account whose data the device held when it was found
    // (DeviceDataOwner::claim, before the next session begins); with no owner on record it keeps none, and never
    // goes with an account's session.
    [[nodiscard]] bool belongsToCurrentUser(const SyncAction& action) const;
    // Whether action is the signed-in account's queued action of this id. A custom id holds within one account:
    // every lookup of a queued action by its id goes through this, so it never finds another account's.
    [[nodiscard]] bool isQueuedAs(const SyncAction& action, const QString& id) const;
    // Takes the signed-in account's queued action of this id out of the outbox; another account's stays.
    void withdraw(const QString& id);
    // A made-up session's changes were handed to the account `to` (their queued copies relabelled already): its
    // tries still on their way hold that account's later changes of their records.
    void handedOver(const QString& from, const QString& to);
    // The account a change made by account is now: the one its made-up session was handed to, else account itself.
    // Every rule that carries a change, a record or a look through a hand-over asks this.
    [[nodiscard]] QString accountNow(const QString& account) const;
    // Whether the signed-in account's record localId of list waits for its create: queued, or answered without the
    // record's id and not found yet. Its edits, ticks and deletions queue behind that create, as changes of a record
    // the server may hold; none is kept on the device alone, none makes it a second time.
    [[nodiscard]] bool createOnItsWay(const QString& list, const QString& localId) const;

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
    // Records the swap for the given account (the signed-in one when empty) and emits recordIdReconciled.
    void rememberSwap(const QString& localId, const QString& serverId, const QString& userId = QString());
    // The server's id when a swap of id is known for the signed-in account, else id.
    [[nodiscard]] QString resolveId(const QString& id) const;
    // As resolveId, for an id a path below `within` names: a record whose temporary ids are named only by its own
    // list (a study session) is resolved there and nowhere else.
    [[nodiscard]] QString resolveIdIn(const QString& within, const QString& id) const;
    // Whether id is one of the temporary ids the app gives a record before its create reaches the server.
    [[nodiscard]] static bool isTemporaryId(const QString& id);
    // Forgets swaps older than kSwapKeepDays that no queued action names any more.
    void pruneSwaps();
    static constexpr int kSwapKeepDays = 30;

    // Test seam: every action queued from now on (recordMutation, submit) is handed to watch, none when it is
    // empty, so the tests can check that each change the app queues names a declared kind of record (RecordNames).
    using QueuedWatch = std::function<void(const SyncAction&)>;
    static void watchQueued(QueuedWatch watch);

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
    // A replay run had changes of the signed-in account refused for good (400, 404, 422): one message for the run,
    // naming what was refused in the user's words and the server's reason. The UI layer shows it.
    void replayRefused(const QString& message);
    // A queued create was refused for good in a replay: the record of the temporary id localId is gone from the
    // device (a page still showing it lets it go).
    void createRefused(const QString& localId);
    // A create made through an operation of its kind (an add-topic that makes its tracker) was refused for good,
    // on its first try or in a replay: only what the operation added is refused. The record stays on the device
    // with the changes queued behind it, for its kind's service to take back what was added and to send the rest
    // (as the record's own create where the server has none).
    void operationRefused(const SyncAction& action);
    // A replayed create of the signed-in account reached the server, which answered answer (its id already swapped
    // in): its kind's service may take what the answer holds.
    void createAnswered(const SyncAction& create, const Json& answer);
    // A record a create made without naming it was found in its list by a later run (record: as the list holds it,
    // its id already swapped in for localId): its kind's service may take what it holds.
    void madeRecordFound(const QString& list, const QString& localId, const Json& record);

private:
    QCoro::Task<SyncResult> _replayRun(bool& rerunDue);
    // Stores a new action as recordMutation describes, for account (the signed-in one when none); nullopt when it
    // is dropped instead.
    std::optional<SyncAction> _queue(const QString& endpoint, const QString& method, const Json& payload,
                                     const std::optional<QString>& localId, const std::optional<QString>& customId,
                                     const std::optional<QString>& requestId, bool firstTryFollows,
                                     const std::optional<QString>& account = std::nullopt,
                                     const std::optional<QString>& texts = std::nullopt);
    QCoro::Task<FirstTry> _firstTry(SyncAction action);
    // Whether an action of account other than exceptKey waits in the outbox apart from the first tries on their way.
    [[nodiscard]] bool _othersWait(const QString& account, const QString& exceptKey) const;
    // Starts a run now, or right after the one that is going.
    void _requestRun(const QString& why);
    // A POST without a client request id (queued by an earlier version) is given one, stored before it goes.
    void _ensureRequestId(SyncAction& action);
    // Whether the stored action of this key is still the one queued as generation (not replaced since).
    [[nodiscard]] bool _sameGeneration(const QString& key, quint64 generation) const;
    QCoro::Task<Json> _replayAction(SyncAction& action);
    QCoro::Task<Json> _replayStudySession(SyncAction& action);
    // Looks for the records account waits for in list (MadeLooks) and swaps in the ids found. asking: the record whose
    // create's answer looks (empty in a run), returned with its id and record when found, left to that answer.
    QCoro::Task<std::optional<std::pair<QString, Json>>> _lookForMade(QString list, QString account, QString asking);
    // A change through an operation that can make its record, refused for good: its kind's service takes back what
    // it added (operationRefused); a record it was to make that is not kept as a create of its own goes with what
    // waited behind it (createRefused). discarded: the run's keys of what was taken out, when a run refused it.
    void _settleRefusedOperation(const SyncAction& action, int status, QSet<QString>* discarded);
    void _discardFollowUps(const SyncAction& create, int status, QSet<QString>& discarded);
    // Rewrites the temporary ids an action names (path segments, id members of its body) whose swap is known.
    // swaps: the account's swaps read once (IdSwaps::of), for many actions; else each id is looked up.
    bool _followSwaps(SyncAction& action, const QHash<QString, QString>* swaps = nullptr) const;
    // The temporary ids an action refers to (not the one a create makes).
    [[nodiscard]] QStringList _temporaryIdsNamed(const SyncAction& action) const;
    void _startPull();
    void _replayAtSessionStart();
    void _onPeriodicTick();
    void _onReconnect();
    void _setSyncing(bool syncing);
    void _setPendingCount(int count);
    void _setLastSyncTime(const QDateTime& time);

    struct Impl;
    std::unique_ptr<Impl> d;
};
