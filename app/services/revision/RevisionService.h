#pragma once
// The revision tracker's data: the trackers in "svo_store_revision", refreshed from "/revision-tracker".
// Every change is written to the store and queued in the outbox together, before its first try, so a quit, a
// sign-out or a lost answer loses nothing; the first try is that queued request's send. Network and server
// failures never reach the caller.
//
// A tracker made on this device ("local_rev_" id) reaches the server through its queued creation (createTracker's,
// or the add-topic that made it for a subject with no tracker), whose answer (or replay) swaps in the server's id. That creation's first try may have made the tracker on the server
// already (an answer lost at the time-out), so while it waits every later change to the tracker (its topics)
// and its deletion are queued as requests of their own behind it, and go once the server's id has replaced the
// temporary one.
#include "models/revision/RevisionTracker.h"
#include "services/infra/Refusal.h"
#include "services/sync/ChangeClock.h"
#include "services/sync/OutboxFallback.h"
#include "store/Preferences.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <optional>
#include <utility>

class ApiClient;
class LocalStorageService;
class SyncService;

class RevisionService : public QObject {
    Q_OBJECT
public:
    RevisionService(ApiClient& api, LocalStorageService& store, SyncService& sync);
    ~RevisionService() override;
    static RevisionService& instance();

    // The stored trackers; one that cannot be read is left out (and logged).
    [[nodiscard]] QList<RevisionTracker> getCached();
    // The stored trackers when they are at hand at once: held as the store has them now, or a short list read here.
    // None for a long list not held: loadCached reads it off the interface's thread.
    [[nodiscard]] std::optional<QList<RevisionTracker>> cachedAtOnce();
    QCoro::Task<QList<RevisionTracker>> loadCached();
    // The server's trackers, then the device-only ones it does not hold yet; stored. Any failure or an answer
    // that is not an array gives the stored list.
    QCoro::Task<QList<RevisionTracker>> fetch();
    // The server's tracker, or the one stored on the device. When the server refused it, the device lets it go
    // too, and `refusal` says why (the tracker is then the one that was asked for, kept nowhere).
    struct Created {
        RevisionTracker tracker;
        std::optional<Refusal> refusal;
    };
    QCoro::Task<Created> createTracker(QString exam, QString parentSubject, QString subject, QList<RevisionTopic> topics);
    // Why the server refused the topic (it leaves the device again), or nothing.
    QCoro::Task<std::optional<Refusal>> addTopic(QString confidence, QString exam, QString parentSubject, QString subject,
                                                 QString topicName, std::optional<QString> trackerId = std::nullopt);
    // Saves the tracker's whole topic list. shown: the topics as the caller showed them before its change (a screen's
    // copy): the list saved is then the stored tracker's, with the caller's changes to the topics it showed, so a
    // topic that reached the device since (another device's, joined by the server) is never removed by it.
    QCoro::Task<> updateTrackerTopics(QString id, QList<RevisionTopic> topics,
                                      std::optional<QList<RevisionTopic>> shown = std::nullopt);
    QCoro::Task<> deleteTracker(QString id);

    // Ticks or unticks one stage of the topic, or of its subtopic at subtopicIndex when that lies in range.
    // Ticking R2 needs R1 done and ticking R3 needs R2 done: a refusal gives its message and the topic as it
    // was. Unticking R1 also unticks R2 and R3; unticking R2 also R3. Reads the clock once.
    [[nodiscard]] static std::pair<std::optional<QString>, RevisionTopic>
    applyStageToggle(const QString& stageKey, std::optional<int> subtopicIndex, const RevisionTopic& topic);

    // The texts the server knows a tracker by (its exam, parent subject and subject), as the outbox orders by them.
    [[nodiscard]] static QString trackerTexts(const RevisionTracker& tracker);

    // The outbox ids of this service's queued requests.
    [[nodiscard]] static QString createActionId(const QString& exam, const QString& parentSubject,
                                                const QString& subject);
    [[nodiscard]] static QString updateActionId(const QString& id);
    [[nodiscard]] static QString deleteActionId(const QString& id);
    // "local_rev_" + the clock's epoch milliseconds (the next free millisecond when a stored tracker has it).
    [[nodiscard]] QString makeLocalId();

Q_SIGNALS:
    // The stored trackers were replaced by what the server answered (a topic's tracker, a creation, a topic taken
    // back): a page showing them reads them again.
    void trackersReplaced();

private:
    // Queues the request (committing the local writes held by LocalSave::runThenQueue with it), then sends it as
    // its first try; a failed try is logged with tag. A newer request queued in its place meanwhile goes after it.
    // texts: the tracker's texts (trackerTexts) for a request whose body does not carry them.
    QCoro::Task<FirstTry> _keepThenSend(outbox_fallback::Write write, std::optional<QString> localId, QString tag,
                                        std::optional<QString> texts = std::nullopt);
    // A topic the server refused for good (first try or replay) leaves its tracker again, and only it: a tracker it
    // was to make stays with its other topics, sent as the tracker's own create.
    void _takeBackRefusedTopic(const SyncAction& action);
    // A replayed topic that made its tracker was answered with the server's tracker of its texts: the device's copy
    // takes the server's id and the topics it holds from other devices.
    void _takeReplayedTopicAnswer(const SyncAction& action, const Json& answer);
    // Whether the creation of the device tracker localId (its own, or the topic that made it) waits in the outbox
    // (or is on its first try).
    [[nodiscard]] bool _createWaits(const QString& localId);
    // The server's tracker in place of the device copy its creation made, unless that copy was deleted meanwhile;
    // with the device's topics when the answer is not the newest word on it.
    void _takeCreated(const RevisionTracker& local, const RevisionTracker& created, bool newest);
    // Folds the tracker's current topics into its creation when that still waits in the outbox (for a device
    // tracker sharing that creation with one deleted); false when nothing of it is queued.
    QCoro::Task<bool> _foldIntoQueuedCreate(RevisionTracker tracker);
    // The fetched trackers with the topics whose add-topic request still waits in the outbox.
    void _keepQueuedTopics(QList<RevisionTracker>& trackers);
    // The add-topic requests waiting in the outbox, in order.
    [[nodiscard]] std::vector<SyncAction> _queuedTopics() const;
    // The fetched list merged with the stored one on a worker (the clock asked here between the worker's two
    // steps) and landed in one step while nothing changed meanwhile; none when it could not land (the caller
    // merges here).
    QCoro::Task<std::optional<QList<RevisionTracker>>> _mergeOffThread(ChangeClock::Ask asked, Json answer);
    [[nodiscard]] bool _isQueued(const QString& actionId);
    // The change clock's key of the tracker id (its item path, read through the id swaps).
    [[nodiscard]] QString _keyOf(const QString& id) const;
    [[nodiscard]] QStringList _keysOf(const QStringList& ids) const;
    [[nodiscard]] static Json _createBody(const RevisionTracker& tracker);

    ApiClient& _api;
    LocalStorageService& _store;
    SyncService& _sync;
    // The stored trackers as last read, kept while the store's value stays the same (each visit reads them).
    QList<RevisionTracker> _cachedTrackers;
    quint64 _cachedRevision = 0;
    bool _cachedRead = false;
    // Set when held as read off the interface's thread or written by a fetch: the store's mark of that list and the
    // store it is of (told without decoding the list).
    std::optional<quint64> _cachedMark;
    QPointer<Preferences> _cachedStore;
    [[nodiscard]] bool _heldByMark();
    void _holdByMark(QList<RevisionTracker> trackers);
    // Up to this many stored trackers are read at once when a page opens.
    static constexpr qsizetype kReadAtOnce = 60;
};
