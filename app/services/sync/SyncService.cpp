#include "services/sync/SyncService.h"

#include "services/sync/ChangeClock.h"

#include "constants/ApiConstants.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "models/notes/NotePhotos.h"
#include "services/auth/AuthService.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ApiException.h"
#include "services/infra/ConnectivityService.h"
#include "store/LocalSave.h"
#include "store/LocalStorageService.h"
#include "services/infra/Refusal.h"
#include "services/sync/ChangeClock.h"
#include "services/sync/IdSwaps.h"
#include "services/sync/MadeLooks.h"
#include "services/sync/MadeWithoutId.h"
#include "services/sync/RecordNames.h"
#include "services/sync/ReplayClaims.h"
#include "services/sync/ReplayRefusals.h"
#include "services/sync/SyncPull.h"
#include "services/sync/TriesOnTheirWay.h"

#include "core/NextSignal.h"
#include <QHash>
#include <QDeadlineTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <QPointer>
#include <atomic>
#include <chrono>
#include <exception>
#include <stdexcept>

namespace {

const QString kAlreadySyncing = QStringLiteral("Sync already in progress");
const QString kOffline = QStringLiteral("Offline \u2014 changes will sync automatically once reconnected");
const QString kUpToDate = QStringLiteral("All data is up to date");
const QString kStudySessions = QStringLiteral("/study-sessions");

// Whether a create with this localId waits in the outbox (any account's: its follow-ups wait for it).
bool createQueued(const std::vector<SyncAction>& outbox, const QString& localId) {
    for (const SyncAction& action : outbox)
        if (action.method == u"POST" && RecordNames::madeBy(action) == localId) return true;
    return false;
}

bool isInvalidAction(const SyncAction& action) {
    const Json& payload = action.payload;
    if (action.endpoint == u"/user/profile" && payload.is_object()) {
        // A picture queued as inline data (or a cleared one) is refused by the server every time.
        const auto it = payload.find("avatar");
        if (it != payload.end() && it->is_string()) {
            const std::string& avatar = it->get_ref<const std::string&>();
            if (avatar.empty() || avatar.rfind("data:image", 0) == 0) return true;
        }
    }
    if (action.endpoint.contains(u"/todos/t_demo")) return true; // the dashboard's sample to-dos
    if (action.endpoint == u"/journal") {
        if (!payload.is_object()) return true;
        const auto it = payload.find("content");
        if (it == payload.end() || it->is_null()) return true;
        if (it->is_string() && it->get_ref<const std::string&>().empty()) return true;
    }
    return false;
}

int apiStatus(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.statusCode();
    } catch (...) {
    }
    return 0;
}

// Whether a failed send may have reached the server: not when no connection was made, nor when it never went (its
// body unbuilt, its session over). Only such a try counts in SyncAction::attempts.
bool mayHaveReached(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const NotSentError&) {
        return false;
    } catch (const ApiClient::UnsentRequest&) {
        return false;
    } catch (const ApiClient::SessionEnded&) {
        return false;
    } catch (...) {
    }
    return true;
}

// The id of the session that POST "/study-sessions" created: "data", else "session", else the answer.
QString createdSessionId(const Json& answer) {
    if (!answer.is_object()) return {};
    const Json* record = &answer;
    for (const char* key : {"data", "session"}) {
        const auto it = answer.find(key);
        if (it != answer.end() && it->is_object()) {
            record = &*it;
            break;
        }
    }
    const Json* id = json::find(*record, {"id", "_id"});
    return id ? json::idText(*id) : QString();
}

// The server's id a create's answer gives its record: the id of the answer's member that holds the record made, when
// the create's kind names one (an add-topic's "tracker"; nothing else of that answer is the record), else as any
// create's answer is read.
std::optional<QString> createdIdIn(const Json& answer, const QString& member) {
    if (member.isEmpty()) return SyncPull::_extractId(answer);
    if (!answer.is_object()) return std::nullopt;
    const auto it = answer.find(json::toStd(member));
    if (it == answer.end() || !it->is_object()) return std::nullopt;
    const Json* id = json::find(*it, {"id", "_id"});
    const QString text = id ? json::idText(*id) : QString();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

QString unfoundMessage(const MadeWithoutId::Made& made) {
    return QStringLiteral("Could not find ") + made.what +
           QStringLiteral(" on the server after it was saved there: the changes made to it since are kept on this "
                          "device and sent once it is found.");
}

bool isQueued(LocalStorageService& store, const SyncAction& action) {
    return store.hasAction(action.id, action.userId.value_or(QString()));
}

QString queuedAccountOf(const SyncAction& action) { return action.userId.value_or(QString()); }

// Whether a deletion of the record of any of ids waits in the outbox for account.
bool deletionQueued(const std::vector<SyncAction>& outbox, const QStringList& ids, const QString& account) {
    for (const SyncAction& queued : outbox)
        if (queuedAccountOf(queued) == account)
            for (const RecordNames::Named& named : RecordNames::recordsOf(queued))
                if (named.deleted && !named.id.isEmpty() && ids.contains(named.id)) return true;
    return false;
}

// What a create of list answered without naming localId leaves to find it by, as the account owner's. The device
// holds the lists of the account signed in (ownLists: owner is it); another account's record is weighed against what
// the device holds once that account is back.
MadeWithoutId::Made madeWithoutId(const SyncAction& create, const QString& localId, const QString& list,
                                  const QString& owner, SyncPull& pull, bool ownLists) {
    MadeWithoutId::Made made =
        MadeWithoutId::of(create, localId, list, owner, ownLists ? pull.heldIds(list) : QSet<QString>());
    made.heldUnknown = !ownLists;
    return made;
}

// A create whose send may have reached the server was replaced meanwhile by its own next version (a note saved
// again): that version is the same record, so it is known as tried, and a deletion follows it instead of
// withdrawing it.
void markReplacementTried(LocalStorageService& store, const SyncAction& sent) {
    if (!sent.localId || sent.method != u"POST") return;
    for (SyncAction queued : store.getOutbox())
        if (queued.id == sent.id && queuedAccountOf(queued) == queuedAccountOf(sent) && queued.localId == sent.localId &&
            queued.attempts == 0) {
            queued.attempts = 1;
            store.updateAction(queued);
            return;
        }
}

// Takes a settled action out of the outbox: its own account's entry of its id, never another account's.
void removeSettled(LocalStorageService& store, const SyncAction& action) { store.removeAction(action.id, queuedAccountOf(action)); }

// A change sent for a made-up session handed to the account `now` while on its way: its queued copy, relabelled to
// that account, is this very change, which the server now has; a newer one queued in its place stays. The two are
// compared as they name their records now (follow: through the account's id swaps), whatever a swap rewrote in either.
void removeHandedOverCopy(LocalStorageService& store, const SyncAction& action, const QString& now,
                          const std::function<void(SyncAction&)>& follow) {
    if (now == queuedAccountOf(action)) return;
    SyncAction sent = action;
    follow(sent);
    for (SyncAction queued : store.getOutbox()) {
        if (queued.id != action.id || queuedAccountOf(queued) != now || queued.method != action.method) continue;
        follow(queued);
        if (queued.endpoint == sent.endpoint && queued.payload == sent.payload) {
            removeSettled(store, queued);
            return;
        }
    }
}

// A note photo the queued change names whose bytes are gone from this device, when that is why its request could
// not be built (a note's requests carry their photos inline, put back as they are sent). None when the store
// cannot tell now: the change is simply tried again.
std::optional<QString> missingPhotoOf(LocalStorageService& store, const SyncAction& action,
                                      const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiClient::UnsentRequest&) {
        try {
            for (const QString& name : note_photos::namesIn(action.payload)) {
                const std::optional<std::pair<qint64, qint64>> sizes = store.prefs().photoSizes(name);
                if (!sizes || sizes->second <= 0) return name;
            }
        } catch (const StoreError&) {
        }
    } catch (...) {
    }
    return std::nullopt;
}

// A change through an operation of its kind that can make the record (an add-topic): refused, only what the
// operation added is refused; a record it was to make stays on the device with its other changes.
bool createsThroughOperation(const SyncAction& action) {
    QString listPath;
    const RecordKind* kind = RecordNames::kindOf(action.endpoint, &listPath);
    if (!kind || action.method != u"POST") return false;
    const QStringList segments = RecordNames::pathSegments(action.endpoint);
    const qsizetype depth = listPath.split(u'/').size();
    return segments.size() == depth + 1 && kind->creatingOperations.contains(segments[depth]);
}

bool isUnrecoverable(int status) { return status == 400 || status == 404 || status == 422; }

bool isDoneDeletion(const SyncAction& action, int status) { return status == 404 && action.method == u"DELETE"; }

void logDiscarded(int status, const QString& endpoint) {
    logx::line(lcSync(), QStringLiteral("[Sync Discarding Unrecoverable ") + QString::number(status) +
                             QStringLiteral(" Mutation]: ") + endpoint);
}

// A stable string hash (the same in every process), as a non-negative decimal.
quint32 endpointHash(const QString& text) {
    quint32 h = 0;
    for (const QChar c : text) h = 31 * h + c.unicode();
    return h;
}

std::atomic<quint64> g_actionSequence{0};

SyncService::QueuedWatch& queuedWatch() {
    static SyncService::QueuedWatch watch;
    return watch;
}

} // namespace

struct SyncService::Impl {
    Impl(SyncService& owner, ApiClient& api, LocalStorageService& store, ConnectivityService& connectivity,
         AuthService& auth, FeatureFlagService& flags, BrandingService& branding)
        : api(api), store(store), connectivity(connectivity),
          pull(owner, api, store, connectivity, auth, flags, branding), looks(api, store) {}

    ApiClient& api;
    LocalStorageService& store;
    ConnectivityService& connectivity;
    SyncPull pull;
    bool isSyncing = false;
    int pendingCount = 0;
    QDateTime lastSyncTime;
    QString currentUserId;
    QPointer<ClockTimer> timer;
    int pullsInFlight = 0;
    // Keys (TriesOnTheirWay::keyOf) queued anew while a run is active: the run's older copy of such an action
    // must neither remove nor overwrite the newer one that replaced it in the outbox.
    QSet<QString> requeuedDuringRun;
    // The sends on their way, the records they hold, the generations queued and what counts for nothing yet: a
    // change that simply goes through on its first try never shows a strip.
    TriesOnTheirWay tries;
    // A first try ended while a run went: what waited behind it goes in another run right after this one.
    bool runAgain = false;
    // The key of the action the run is sending now (empty between sends).
    QString runSending;
    // Keys of the actions found queued when this app started: any of them may have reached the server before the
    // app ended.
    QSet<QString> queuedAtStart;
    int settleWaitMs = SyncService::kSettleWaitMs;
    bool initialized = false;
    // Queued changes told in this run of the app as unsendable (their account, id and missing photo).
    QSet<QString> toldUnsendable;
    std::unique_ptr<ChangeClock> changes;
    // The looks for records made without their id: each list once a run, told ones less and less often.
    MadeLooks looks;
    // The next run is the periodic one.
    bool periodicRun = false;
};

SyncService::SyncService(ApiClient& api, LocalStorageService& store, ConnectivityService& connectivity,
                         AuthService& auth, FeatureFlagService& flags, BrandingService& branding)
    : d(std::make_unique<Impl>(*this, api, store, connectivity, auth, flags, branding)) {
    if (auth.isAuthenticated() && auth.currentUser()) d->currentUserId = auth.currentUser()->id;
    d->looks.setHeldIds([this](const QString& list) { return d->pull.heldIds(list); });
    ChangeClock::Sources sources;
    sources.account = [this] { return d->currentUserId; };
    sources.outbox = [this] { return d->store.isInitialized() ? d->store.readOutbox() : std::vector<SyncAction>(); };
    sources.onTheirWay = [this] { return d->tries.actionsOnTheirWay(); };
    sources.resolveId = [this](const QString& within, const QString& id) { return resolveIdIn(within, id); };
    sources.marks = [this]() -> std::optional<std::vector<quint64>> {
        if (!d->store.isInitialized()) return std::nullopt;
        return std::vector<quint64>{d->store.entityMark(StoreKeys::syncOutbox), d->tries.changes(),
                                    IdSwaps(d->store).mark()};
    };
    d->changes = std::make_unique<ChangeClock>(std::move(sources));
}
SyncService::~SyncService() = default;

SyncService& SyncService::instance() { return ServiceRegistry::instance().get<SyncService>(); }

void SyncService::init() {
    pruneSwaps();
    purgeInvalidActions();
    d->queuedAtStart.clear();
    for (const SyncAction& action : d->store.getOutbox()) d->queuedAtStart.insert(TriesOnTheirWay::keyOf(action));
    refreshStatus();
    d->initialized = true;

    QPointer<SyncService> self(this);
    d->connectivity.addReconnectListener(QStringLiteral("sync"), [self] {
        if (self) self->_onReconnect();
    });

    if (d->timer) {
        d->timer->stop();
        delete d->timer.data();
    }
    d->timer = Clock::current().createTimer(this);
    d->timer->setSingleShot(false);
    connect(d->timer.data(), &ClockTimer::timeout, this, &SyncService::_onPeriodicTick);
    d->timer->start(kPeriodicSyncMs);
    _replayAtSessionStart();
}

QString SyncService::generateActionId(const QString& endpoint, qint64 epochMs) {
    const quint64 sequence = ++g_actionSequence;
    return QString::number(epochMs) + u'_' + QString::number(endpointHash(endpoint)) + u'_' +
           QString::number(sequence);
}

void SyncService::watchQueued(QueuedWatch watch) { queuedWatch() = std::move(watch); }

QString SyncService::newRequestId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString SyncService::requestIdOf(const SyncAction& action) {
    if (action.method != u"POST") return {};
    if (action.requestId && !action.requestId->isEmpty()) return *action.requestId;
    return json::str(action.payload, {"clientRequestId"});
}

std::optional<SyncAction> SyncService::_queue(const QString& endpoint, const QString& method, const Json& payload,
                                              const std::optional<QString>& localId,
                                              const std::optional<QString>& customId,
                                              const std::optional<QString>& requestId, bool firstTryFollows,
                                              const std::optional<QString>& account,
                                              const std::optional<QString>& texts) {
    // The outbox format holds an object or null; anything else could not be read back and would vanish.
    if (!payload.is_null() && !payload.is_object())
        throw std::invalid_argument("recordMutation: the payload must be a JSON object or null");

    Clock& clock = Clock::current();
    SyncAction action;
    action.id = customId && !customId->isEmpty() ? *customId : generateActionId(endpoint, clock.nowMs());
    action.endpoint = endpoint;
    action.method = method.toUpper();
    action.payload = payload;
    action.createdAt = clock.now();
    action.localId = localId;
    action.attempts = 0;
    action.lastError = std::nullopt;
    // The account that acted: the change is replayed only with its session, whoever is signed in later.
    const QString actor = account.value_or(d->currentUserId);
    if (!actor.isEmpty()) action.userId = actor;
    if (requestId && !requestId->isEmpty()) action.requestId = requestId;
    if (texts && !texts->isEmpty()) action.texts = texts;
    // Queued after the create went out (a screen kept the temporary id, a direct request failed after the
    // swap): it goes to the server's record.
    _followSwaps(action);
    // Read to be acted on (a change of a record whose create is not queued is dropped): an outbox that cannot be
    // read refuses the change, and takes back the writes waiting for it, as one that cannot be written does.
    std::vector<SyncAction> outbox;
    std::exception_ptr unread;
    try {
        outbox = d->store.readOutbox();
    } catch (const StoreError&) {
        unread = std::current_exception();
    }
    if (unread) LocalSave::queue(d->store, [&] { std::rethrow_exception(unread); });
    // A create queued again in place of its own earlier create (a note saved again offline) is the same record:
    // it keeps the id its first try went with, and what is known of its tries (it may have reached the server).
    // Any other action replaced is a new request.
    // A caller that gives the request id the create went with (a note's next save) names that same create.
    bool triesKept = false;
    if (action.localId)
        for (const SyncAction& queued : outbox)
            if (queued.id == action.id && queuedAccountOf(queued) == queuedAccountOf(action) && queued.requestId &&
                queued.localId == action.localId && (!action.requestId || *action.requestId == *queued.requestId)) {
                action.requestId = queued.requestId;
                action.attempts = std::max(action.attempts, queued.attempts);
                triesKept = true;
            }
    if (!action.requestId && action.method == u"POST") {
        const QString named = json::str(payload, {"clientRequestId"});
        action.requestId = named.isEmpty() ? newRequestId() : named;
    }
    for (const QString& id : _temporaryIdsNamed(action)) {
        // Its create waits, or reached the server without naming the record: it goes once the id is known.
        if (createQueued(outbox, id) || MadeWithoutId(d->store).find(id, queuedAccountOf(action))) continue;
        logx::line(lcSync(), QStringLiteral("[Sync Dropping Mutation Of A Record That Never Reached The Server]: ") +
                                 action.method + u' ' + action.endpoint);
        return std::nullopt;
    }

    // Queued with the change it belongs to: if the queue cannot be written, the change is not kept either. It
    // replaces only its own account's change of the same id; another account's stays queued beside it.
    LocalSave::queue(d->store, [&] { d->store.enqueueAction(action); });
    if (queuedWatch()) queuedWatch()(action);
    d->changes->touched(action);
    const QString key = TriesOnTheirWay::keyOf(action);
    d->tries.queued(action, firstTryFollows);
    if (!triesKept) d->queuedAtStart.remove(key);
    if (d->isSyncing) d->requeuedDuringRun.insert(key);
    refreshStatus();
    return action;
}

void SyncService::queueFor(const QString& account, const QString& endpoint, const QString& method, const Json& payload,
                           const QString& customId) {
    if (account.isEmpty()) throw std::invalid_argument("queueFor: a change kept for later names its account");
    (void)_queue(endpoint, method, payload, std::nullopt, customId, std::nullopt, false, account);
}

QCoro::Task<> SyncService::recordMutation(const QString& endpoint, const QString& method, const Json& payload,
                                          const std::optional<QString>& localId,
                                          const std::optional<QString>& customId,
                                          const std::optional<QString>& requestId,
                                          const std::optional<QString>& texts) {
    if (!_queue(endpoint, method, payload, localId, customId, requestId, false, std::nullopt, texts)) co_return;
    async::startDetached(syncNow(), QStringLiteral("syncNow after recordMutation"));
    co_return;
}

QCoro::Task<FirstTry> SyncService::submit(const QString& endpoint, const QString& method, const Json& payload,
                                          const std::optional<QString>& localId,
                                          const std::optional<QString>& customId,
                                          const std::optional<QString>& requestId,
                                          const std::optional<QString>& texts) {
    const quint64 session = d->changes->session();
    std::optional<SyncAction> queued =
        _queue(endpoint, method, payload, localId, customId, requestId, true, std::nullopt, texts);
    if (!queued) {
        FirstTry dropped{FirstTry::Outcome::Dropped, Json(), nullptr, 0, QString(), d->currentUserId, false};
        dropped.mark = d->changes->now();
        dropped.session = session;
        dropped.hold = d->changes->hold(dropped.mark);
        co_return dropped;
    }
    const quint64 mark = d->changes->now();
    std::shared_ptr<const quint64> held = d->changes->hold(mark);
    SyncAction action = std::move(*queued);
    QCoro::Task<FirstTry> trying = _firstTry(std::move(action));
    FirstTry tried = co_await std::move(trying);
    tried.mark = mark;
    tried.session = session;
    tried.hold = std::move(held);
    co_return tried;
}

bool SyncService::_sameGeneration(const QString& key, quint64 generation) const {
    return d->tries.sameGeneration(key, generation);
}

QCoro::Task<FirstTry> SyncService::_firstTry(SyncAction action) {
    const QString account = queuedAccountOf(action);
    const QString key = TriesOnTheirWay::keyOf(action);
    FirstTry result{FirstTry::Outcome::Waiting, Json(), nullptr, 0, action.id, account, false};
    const quint64 generation = d->tries.generation(key);
    auto& store = d->store;

    // An earlier queued change of the same record, or the create of a record this one names, goes first: a run
    // sends them in their order. So does a try of its record still on its way, even one whose entry has left the
    // outbox (withdrawn, or replaced). Behind a first try on its way the change waits quietly: that try starts
    // the run when it ends. Behind a change that waits for a run, or a run's send, it counts at once and a run
    // starts (and holds it until that send is answered).
    // The queued changes are compared by the records they name now: an older change still queued under a
    // temporary id whose server id is known is a change of the same record as this one under the server's id.
    // Only the account's own changes can hold it, so only they are read through its swaps (read once).
    std::vector<SyncAction> outbox = store.getOutbox();
    const QHash<QString, QString> swaps = IdSwaps(store).of(account);
    if (!swaps.isEmpty())
        for (SyncAction& queued : outbox)
            if (queuedAccountOf(queued) == account) _followSwaps(queued, &swaps);
    const bool behindWaiting = d->tries.waitsBehind(outbox, action, _temporaryIdsNamed(action));
    const TriesOnTheirWay::Hold hold = d->tries.heldBy(action, generation);
    if (behindWaiting || hold != TriesOnTheirWay::Hold::Nothing) {
        d->tries.decided(key);
        refreshStatus();
        if (behindWaiting || hold == TriesOnTheirWay::Hold::RunSend)
            _requestRun(QStringLiteral("syncNow behind an earlier change"));
        co_return result;
    }

    QPointer<SyncService> self(this);
    auto claims = std::make_unique<ReplayClaims>(store);
    try {
        if (!claims->claim(action.id, account)) {
            // Another run is sending it: it counts as that run's.
            d->tries.decided(key);
            refreshStatus();
            co_return result;
        }
        _ensureRequestId(action);
    } catch (...) {
        // The change is queued; the device could not mark it as being sent, so a replay sends it instead: it
        // counts from now on, so the periodic run and the reconnect take it.
        logx::tagged(lcSync(), QStringLiteral("[Sync first try deferred]"), QString(),
                     async::errorText(std::current_exception()));
        d->tries.decided(key);
        try {
            refreshStatus();
        } catch (...) {
            // The count follows at the next refresh the store allows.
        }
        co_return result;
    }

    std::exception_ptr error;
    Json answer;
    d->tries.begin(action, generation, TriesOnTheirWay::Kind::FirstTry);
    d->tries.decided(key);
    try {
        answer = co_await _replayAction(action);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) co_return result;
    d->tries.end(key, TriesOnTheirWay::Kind::FirstTry);
    result.error = error;
    result.answer = std::move(answer); // a note's echo may be megabytes of photos: not copied
    const int status = error ? apiStatus(error) : 0;
    result.status = status;
    const bool refused = isUnrecoverable(status);
    result.outcome = !error ? FirstTry::Outcome::Sent : refused ? FirstTry::Outcome::Refused : FirstTry::Outcome::Waiting;
    // Settled as a replay would settle it; a store that fails here leaves the action queued, and its replay
    // repeats the same request (a create under the same request id).
    const bool current = _sameGeneration(key, generation);
    try {
        result.withdrawn = !current || !isQueued(store, action);
        claims->release();
        if (!error) {
            if (current) removeSettled(store, action);
            removeHandedOverCopy(store, action, d->tries.accountNow(account), [&](SyncAction& named) {
                const QHash<QString, QString> swaps = IdSwaps(store).of(d->tries.accountNow(account));
                _followSwaps(named, &swaps);
            });
        } else if (refused) {
            logDiscarded(status, action.endpoint);
            if (current) {
                removeSettled(store, action);
                if (createsThroughOperation(action)) {
                    if (isCurrentAccount(account)) _settleRefusedOperation(action, status, nullptr);
                } else {
                    QSet<QString> discarded;
                    _discardFollowUps(action, status, discarded);
                }
            }
        } else if (current && !result.withdrawn) {
            if (mayHaveReached(error)) action.attempts += 1;
            action.lastError = SyncPull::errorText(error);
            store.updateAction(action);
        } else if (mayHaveReached(error)) {
            markReplacementTried(store, action);
        }
    } catch (...) {
        logx::tagged(lcSync(), QStringLiteral("[Sync first try not settled]"), QString(),
                     async::errorText(std::current_exception()));
    }
    // What waited behind this try (later changes of its record, edits of the record it made) counts from now on,
    // whatever account it belongs to, and goes now when that account is signed in, whether this try went through
    // or not (a failed one goes again first, in that run); another account's goes with its next run.
    try {
        refreshStatus();
        // (A made-up session's change handed over while on its way: what waited behind it is its account's now.)
        const QString now = d->tries.accountNow(account);
        if (isCurrentAccount(now) && _othersWait(now, current ? key : QString()))
            _requestRun(QStringLiteral("sync after a first try"));
    } catch (...) {
        logx::tagged(lcSync(), QStringLiteral("[Sync first try not settled]"), QString(),
                     async::errorText(std::current_exception()));
    }
    co_return result;
}

void SyncService::_ensureRequestId(SyncAction& action) {
    if (action.method != u"POST" || (action.requestId && !action.requestId->isEmpty())) return;
    const QString named = json::str(action.payload, {"clientRequestId"});
    action.requestId = named.isEmpty() ? newRequestId() : named;
    // Stored before it goes: a replay after a lost answer repeats this id.
    d->store.updateAction(action);
}

bool SyncService::isCurrentAccount(const QString& account) const { return account == d->currentUserId; }

std::vector<SyncAction> SyncService::queuedActions() const {
    std::vector<SyncAction> out;
    if (!d->store.isInitialized()) return out;
    for (SyncAction& action : d->store.getOutbox())
        if (belongsToCurrentUser(action)) out.push_back(std::move(action));
    return out;
}

std::optional<SyncAction> SyncService::queuedAction(const QString& id) const {
    if (!d->store.isInitialized()) return std::nullopt;
    for (SyncAction& action : d->store.getOutbox())
        if (isQueuedAs(action, id)) return std::move(action);
    return std::nullopt;
}

std::optional<SyncAction> SyncService::queuedCreate(const QString& localId) const {
    if (!d->store.isInitialized() || localId.isEmpty()) return std::nullopt;
    for (SyncAction& action : d->store.getOutbox())
        if (RecordNames::madeBy(action) == localId && belongsToCurrentUser(action)) return std::move(action);
    return std::nullopt;
}

QSet<QString> SyncService::temporaryIdsInUse() const {
    QSet<QString> out;
    if (!d->store.isInitialized()) return out;
    for (const SyncAction& action : d->store.getOutbox())
        if (action.localId && !action.localId->isEmpty()) out.insert(*action.localId);
    return out;
}

ChangeClock& SyncService::changes() { return *d->changes; }
const ChangeClock& SyncService::changes() const { return *d->changes; }

bool SyncService::answerStands(const FirstTry& tried, const QStringList& keys) const {
    return !tried.withdrawn && d->changes->stands(keys, tried.mark, tried.account, tried.session);
}

bool SyncService::createWaits(const QString& endpoint) const {
    if (!d->store.isInitialized()) return false;
    for (const SyncAction& action : d->store.getOutbox())
        if (action.method == u"POST" && action.localId && !action.localId->isEmpty() && belongsToCurrentUser(action))
            if (const std::optional<RecordNames::Made> made = RecordNames::createdIn(action); made && made->list == endpoint)
                return true;
    return false;
}

bool SyncService::createUntried(const QString& endpoint, const QString& localId) const {
    if (!d->store.isInitialized() || localId.isEmpty()) return false;
    for (const SyncAction& action : d->store.getOutbox())
        if (action.method == u"POST" && action.endpoint == endpoint && action.localId == localId &&
            belongsToCurrentUser(action))
            return action.attempts == 0 && !d->tries.onFirstTry(TriesOnTheirWay::keyOf(action)) &&
                   d->runSending != TriesOnTheirWay::keyOf(action) &&
                   !d->queuedAtStart.contains(TriesOnTheirWay::keyOf(action));
    return false;
}

bool SyncService::mayHaveLeft(const SyncAction& queued) const {
    const QString key = TriesOnTheirWay::keyOf(queued);
    return queued.attempts > 0 || d->tries.onFirstTry(key) || d->runSending == key || d->queuedAtStart.contains(key);
}

QDeadlineTimer SyncService::settleDeadline() const { return QDeadlineTimer(d->settleWaitMs); }

QCoro::Task<> SyncService::settleCreates(QString endpoint, std::optional<QDeadlineTimer> until) {
    QPointer<SyncService> self(this);
    // Bounded as a whole: a server that holds every request must not keep a page on its skeleton for a run of
    // time-outs, whatever runs the wait spans. Past the limit the fetch shows what it has.
    const QDeadlineTimer deadline = until.value_or(settleDeadline());
    // A record of this list made without its id is looked for again with the page's fetch, told or not.
    if (d->store.isInitialized() && d->looks.pageFetches(endpoint, d->currentUserId))
        _requestRun(QStringLiteral("look for a record made without its id"));
    if (deadline.hasExpired() || !createWaits(endpoint) || !d->connectivity.online()) co_return;
    if (!d->isSyncing) async::startDetached(syncNow(), QStringLiteral("sync before a fetch"));
    for (int round = 0; round < 2 && self && d->isSyncing; ++round) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0) co_return;
        const auto ended =
            co_await async::nextSignal(this, &SyncService::isSyncingChanged, std::chrono::milliseconds(left));
        if (!ended || !self) co_return;
        // A run that ended with the create still queued (it was not in that run's snapshot) gets one more.
        if (!createWaits(endpoint) || !d->connectivity.online()) co_return;
        if (!d->isSyncing) async::startDetached(syncNow(), QStringLiteral("sync before a fetch"));
    }
}

void SyncService::setSettleWaitMs(int ms) { d->settleWaitMs = ms; }

QCoro::Task<SyncResult> SyncService::syncNow() {
    if (d->isSyncing) co_return SyncResult{false, kAlreadySyncing};
    if (!d->connectivity.online()) co_return SyncResult{false, kOffline};

    d->requeuedDuringRun.clear();
    d->runAgain = false;
    _setSyncing(true);
    QPointer<SyncService> self(this);
    bool rerunDue = false;
    SyncResult result;
    std::exception_ptr failure;
    try {
        result = co_await _replayRun(rerunDue);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        if (failure) std::rethrow_exception(failure);
        co_return result;
    }
    // A change queued while this run went was not in its snapshot, and the run it tried to start was refused:
    // it goes now rather than at the next reconnect or periodic tick.
    if (!d->requeuedDuringRun.isEmpty() || d->runAgain) rerunDue = true;
    d->requeuedDuringRun.clear();
    d->runAgain = false;
    _setSyncing(false);
    if (failure) std::rethrow_exception(failure); // a failing store: no result, no rerun
    if (rerunDue) async::startDetached(syncNow(), QStringLiteral("sync rerun"));
    co_return result;
}

QCoro::Task<SyncResult> SyncService::_replayRun(bool& rerunDue) {
    auto& store = d->store;
    QPointer<SyncService> self(this);
    const QString runUser = d->currentUserId;

    std::vector<SyncAction> snapshot;
    for (SyncAction& action : store.getOutbox())
        if (belongsToCurrentUser(action)) snapshot.push_back(std::move(action));

    int synced = 0, failed = 0, skipped = 0, waiting = 0;
    QSet<QString> discarded; // keys
    ReplayRefusals refusals;
    QStringList unsendable; // as toldUnsendable holds them
    QStringList unfound; // messages of records made without their id that could not be found
    d->looks.runBegins(d->periodicRun);
    d->periodicRun = false;
    // Records whose earlier change failed in this run, or is on its way elsewhere (a first try): their later
    // changes wait, so they never reach the server ahead of it. Other records go on.
    QSet<QString> heldRecords;
    // The snapshot is this handle's copy: another run over the same stored outbox may send its actions first.
    ReplayClaims claims(store);
    for (SyncAction& action : snapshot) {
        // Never send one account's changes with another account's token: a run ends when the account does.
        if (d->currentUserId != runUser) break;
        const QString key = TriesOnTheirWay::keyOf(action);
        if (discarded.contains(key)) continue;
        // A swap made earlier in this run, or before a restart, reaches the requests queued under the old id.
        _followSwaps(action);
        const QStringList temporary = _temporaryIdsNamed(action);
        if (!temporary.isEmpty()) {
            const std::vector<SyncAction> outbox = store.getOutbox();
            bool held = false, orphaned = false;
            QList<MadeWithoutId::Made> unnamed;
            for (const QString& id : temporary) {
                if (createQueued(outbox, id)) {
                    held = true;
                } else if (std::optional<MadeWithoutId::Made> made = MadeWithoutId(store).find(id, runUser)) {
                    unnamed << *made;
                } else {
                    orphaned = true;
                }
            }
            if (held) {
                ++skipped;
                continue;
            }
            if (orphaned) {
                logx::line(lcSync(), QStringLiteral("[Sync Dropping Mutation Of A Record That Never Reached The "
                                                    "Server]: ") + action.method + u' ' + action.endpoint);
                if (!d->requeuedDuringRun.contains(key)) removeSettled(store, action);
                continue;
            }
            // Its record reached the server without its id: its list is looked in once a run; until found, it stays
            // queued.
            bool found = true;
            for (const MadeWithoutId::Made& made : std::as_const(unnamed)) {
                // A look goes only under the session of the account whose record it is.
                if (d->currentUserId != runUser) break;
                (void)co_await _lookForMade(made.list, runUser, QString());
                if (!self) co_return SyncResult{};
                if (d->currentUserId != runUser) break;
                // The list answered without it, or with more than one record it could be: the account is told once,
                // and what waits for it stays.
                const std::optional<MadeLooks::Outcome> outcome = d->looks.outcomeOf(made.localId, runUser);
                if (outcome && (*outcome == MadeLooks::Outcome::Unfound || *outcome == MadeLooks::Outcome::Several))
                    if (const std::optional<MadeWithoutId::Made> now = MadeWithoutId(store).find(made.localId, runUser);
                        now && !now->told) {
                        MadeWithoutId(store).markTold(made.localId, runUser, Clock::current().nowMs());
                        unfound << unfoundMessage(made);
                    }
                found = found && resolveIdIn(made.list, made.localId) != made.localId;
            }
            if (d->currentUserId != runUser) break;
            if (!found) {
                ++waiting;
                continue;
            }
            _followSwaps(action);
        }

        // A create of a record known by its texts keeps its order too: the server may join it to an earlier one's.
        const bool recordChange = TriesOnTheirWay::keepsOrder(action);
        const QStringList records = TriesOnTheirWay::recordsOf(action);
        const auto holdRecords = [&] {
            for (const QString& record : records) heldRecords.insert(record);
        };
        if (recordChange &&
            std::any_of(records.begin(), records.end(), [&](const QString& r) { return heldRecords.contains(r); })) {
            ++waiting;
            continue;
        }
        // A try of its record is still on its way (also one whose entry has left the outbox): it goes after it.
        const quint64 generation = d->tries.generation(key);
        if (d->tries.heldBy(action, generation) != TriesOnTheirWay::Hold::Nothing) {
            if (recordChange) holdRecords();
            ++waiting;
            continue;
        }
        if (!claims.claim(action.id, queuedAccountOf(action))) { // sent, or being sent, by another run or a first try
            if (recordChange) holdRecords();
            // This app's first try is still on its way: it is pending, not up to date.
            if (d->tries.onFirstTry(key)) ++waiting;
            continue;
        }
        // Taken by this run: it counts from now on.
        if (d->tries.decided(key)) refreshStatus();
        if (!d->requeuedDuringRun.contains(key)) _ensureRequestId(action);

        std::exception_ptr error;
        d->runSending = key;
        d->tries.begin(action, generation, TriesOnTheirWay::Kind::RunSend);
        Json answer;
        try {
            answer = co_await _replayAction(action);
        } catch (...) {
            error = std::current_exception();
        }
        if (!self) co_return SyncResult{};
        d->tries.end(key, TriesOnTheirWay::Kind::RunSend);
        d->runSending.clear();
        const bool superseded = d->requeuedDuringRun.contains(key);

        if (!error) {
            if (!superseded) removeSettled(store, action);
            const QString now = d->tries.accountNow(queuedAccountOf(action));
            removeHandedOverCopy(store, action, now, [&](SyncAction& named) {
                const QHash<QString, QString> swaps = IdSwaps(store).of(now);
                _followSwaps(named, &swaps);
            });
            ++synced;
            // What the server answered a replayed create (the record it joined it to, with what other devices
            // gave it) reaches the kind's service, as a first try's answer does.
            if (TriesOnTheirWay::makesRecord(action) && isCurrentAccount(runUser)) Q_EMIT createAnswered(action, answer);
            continue;
        }

        const QString text = SyncPull::errorText(error);
        logx::tagged(lcSync(), QStringLiteral("[Sync Error on "), action.endpoint + u']', text);
        const int status = apiStatus(error);
        if (isUnrecoverable(status)) {
            logDiscarded(status, action.endpoint);
            if (!superseded) {
                removeSettled(store, action);
                const bool throughOperation = createsThroughOperation(action);
                if (!throughOperation) _discardFollowUps(action, status, discarded);
                // Nothing of it reaches the server: the account is told, once for the whole run, and a record it
                // would have made goes from the device, as for a refused first try.
                // A deletion that finds its record gone (deleted on another device, or never made because its
                // save did not reach the server) has what it asked for: there is nothing to tell.
                if (!isDoneDeletion(action, status)) refusals.add(action, Refusal::of(status, error));
                // A create is named as its kind declares it: its local id, or (a study session) its custom id's;
                // it lives in its kind's list (an add-topic makes a tracker of the revision list).
                if (throughOperation) {
                    _settleRefusedOperation(action, status, &discarded);
                } else if (const std::optional<RecordNames::Made> made = RecordNames::createdIn(action)) {
                    d->pull.dropRefusedCreate(made->list, made->id);
                    Q_EMIT createRefused(made->id);
                }
            }
            continue;
        }
        if (mayHaveReached(error)) action.attempts += 1;
        action.lastError = text;
        if (!superseded) store.updateAction(action);
        else if (mayHaveReached(error)) markReplacementTried(store, action);
        ++failed;
        if (recordChange) holdRecords();
        // A note photo it names is gone from this device: it can never be built. It stays queued (nothing of it is
        // lost, and a later change of its note takes its place), and the user learns why once in this run of the
        // app rather than from a pending count that never falls.
        if (const std::optional<QString> photo = missingPhotoOf(store, action, error); photo && !superseded) {
            const QString told = queuedAccountOf(action) + u'/' + action.id + u'/' + *photo;
            if (!d->toldUnsendable.contains(told) && !unsendable.contains(told)) {
                refusals.addUnsendable(action);
                unsendable << told;
            }
        }
        if (status == 401 || status == 403) break;
    }

    d->runSending.clear();
    claims.release();
    // A record made without its id that no queued change names (nothing waits behind it) is looked for too: found,
    // the device's copy takes the server's id, so its page never lists it twice. Not found, nothing of it waits to
    // be told of; it is looked for again as a record the account was told of is (MadeLooks), not at every run.
    if (isCurrentAccount(runUser) && d->connectivity.online())
        for (const QString& list : MadeWithoutId(store).listsOf(runUser)) {
            (void)co_await _lookForMade(list, runUser, QString());
            if (!self) co_return SyncResult{};
            if (!isCurrentAccount(runUser)) break;
            for (const MadeWithoutId::Made& made : MadeWithoutId(store).waitingIn(list, runUser))
                if (const std::optional<MadeLooks::Outcome> outcome = d->looks.outcomeOf(made.localId, runUser);
                    outcome && !made.told &&
                    (*outcome == MadeLooks::Outcome::Unfound || *outcome == MadeLooks::Outcome::Several))
                    MadeWithoutId(store).markTold(made.localId, runUser, Clock::current().nowMs());
        }
    // The run replayed only its account's changes: that account is told, unless it has signed out meanwhile.
    if (isCurrentAccount(runUser)) {
        if (!refusals.empty()) Q_EMIT replayRefused(refusals.message());
        for (const QString& message : std::as_const(unfound)) Q_EMIT replayRefused(message);
        if (!unsendable.isEmpty()) {
            for (const QString& told : std::as_const(unsendable)) d->toldUnsendable.insert(told);
            Q_EMIT replayRefused(refusals.unsendableMessage());
        }
    }
    const QDateTime now = Clock::current().now();
    store.setLastSyncTime(now);
    _setLastSyncTime(now);
    refreshStatus();

    // The run created records whose held-back follow-ups now carry server ids.
    rerunDue = skipped > 0 && synced > 0;

    if (d->connectivity.online()) _startPull();

    // What is left: the failures, and the changes that wait behind a failure or a try still on its way.
    if (const int left = failed + waiting; left > 0)
        co_return SyncResult{false, QString::number(synced) + QStringLiteral(" synced, ") + QString::number(left) +
                                        QStringLiteral(" pending (will retry automatically)")};
    if (synced == 0) co_return SyncResult{true, kUpToDate};
    co_return SyncResult{true, QStringLiteral("Successfully synced ") + QString::number(synced) +
                                   QStringLiteral(" changes")};
}

QCoro::Task<Json> SyncService::_replayAction(SyncAction& action) {
    auto& api = d->api;
    const QString& method = action.method;
    Json answer;
    if (method == u"POST") {
        if (action.endpoint == kStudySessions && !action.payload.is_null()) {
            answer = co_await _replayStudySession(action);
            co_return answer;
        }
        const QPointer<SyncService> self(this);
        const QString requestId = requestIdOf(action);
        answer = co_await ApiClient::sentByOutbox([&] { return api.post(action.endpoint, action.payload, requestId); });
        if (!self || !action.localId || action.localId->isEmpty()) co_return answer;
        const std::optional<RecordNames::Made> made = RecordNames::createdIn(action);
        const QString list = made ? made->list : action.endpoint;
        std::optional<QString> serverId = createdIdIn(answer, made ? made->answerMember : QString());
        if (!serverId) {
            // The server has the record but did not say which (a 201 with no record, a 204, a stripped body): it is
            // looked for in its list, and until it is found the changes queued under its temporary id stay queued.
            logx::line(lcSync(), QStringLiteral("[Sync Create Answered Without Its Id]: ") + action.endpoint);
            // The record is the account's the create is now (a made-up session may have been handed over meanwhile).
            // The look reads the list of the account signed in now: when the answer arrived after another account
            // signed in, it is left to the create's own account's next run, which looks in its own list.
            const QString owner = d->tries.accountNow(queuedAccountOf(action));
            MadeWithoutId(d->store).remember(madeWithoutId(action, *action.localId, list, owner, d->pull, isCurrentAccount(owner)));
            std::optional<std::pair<QString, Json>> looked;
            if (isCurrentAccount(owner)) {
                looked = co_await _lookForMade(list, owner, *action.localId);
                if (!self) co_return answer;
                if (looked) serverId = looked->first;
            }
            // An operation whose answer carries the record it made or joined (an add-topic's "tracker") is answered
            // with the record found, as the server holds it: what it holds from other devices reaches the device
            // before a whole-list save built from the device's copy could remove it there.
            if (looked && made && !made->answerMember.isEmpty())
                answer = Json{{json::toStd(made->answerMember), looked->second}};
        }
        co_await d->pull.reconcileCreate(list, *action.localId, serverId);
        if (self && serverId && *serverId != *action.localId)
            rememberSwap(*action.localId, *serverId, action.userId.value_or(QString()));
    } else if (method == u"PUT") {
        answer = co_await ApiClient::sentByOutbox([&] { return api.put(action.endpoint, action.payload); });
    } else if (method == u"PATCH") {
        answer = co_await ApiClient::sentByOutbox([&] { return api.patch(action.endpoint, action.payload); });
    } else if (method == u"DELETE") {
        answer = co_await ApiClient::sentByOutbox([&] { return api.del(action.endpoint, action.payload); });
    } else {
        answer = co_await api.get(action.endpoint);
    }
    co_return answer;
}

QCoro::Task<Json> SyncService::_replayStudySession(SyncAction& action) {
    const Json payload = action.payload;
    const QString type = json::str(payload, {"type"}, QStringLiteral("POMODORO")).toUpper();

    Json created = Json::object();
    created["subject"] = json::toStd(json::str(payload, {"subject"}, QStringLiteral("General Study")));
    created["type"] = json::toStd(type);
    created["startedAt"] = json::toStd(json::has(payload, "startedAt")
                                           ? json::str(payload, {"startedAt"})
                                           : Clock::current().nowUtc().toString(Qt::ISODateWithMs));
    if (json::has(payload, "clientRequestId"))
        created["clientRequestId"] = json::toStd(json::str(payload, {"clientRequestId"}));

    const QPointer<SyncService> self(this);
    const QString requestId = requestIdOf(action);
    const Json answer = co_await ApiClient::sentByOutbox([&] { return d->api.post(kStudySessions, created, requestId); });
    if (!self) co_return answer;
    QString sessionId = createdSessionId(answer);
    const QString account = queuedAccountOf(action);
    // The session made without its id and not found yet (its temporary id), whose changes wait for it.
    QString unnamed;
    // Made, but the answer does not say which: looked for in the list by its request id, as any create.
    if (const std::optional<QString> made = RecordNames::madeBy(action); made && sessionId.trimmed().isEmpty()) {
        logx::line(lcSync(), QStringLiteral("[Sync Create Answered Without Its Id]: ") + kStudySessions);
        // Looked for only in the list of the account it is now, and only while that account is signed in.
        const QString owner = d->tries.accountNow(account);
        MadeWithoutId(d->store).remember(madeWithoutId(action, *made, kStudySessions, owner, d->pull, isCurrentAccount(owner)));
        if (isCurrentAccount(owner)) {
            const std::optional<std::pair<QString, Json>> looked = co_await _lookForMade(kStudySessions, owner, *made);
            if (!self) co_return answer;
            if (looked) sessionId = looked->first;
        }
        if (sessionId.trimmed().isEmpty()) unnamed = *made;
    }
    // The session is known under the server's id the moment it is made, whichever try made it: the device's copy,
    // every change queued later and every screen still holding the temporary id reach the server's record.
    // An id that cannot name a record ("..", blank) is no swap: the device keeps its own copy under its own id.
    const bool named = !sessionId.trimmed().isEmpty() && sessionId != u"." && sessionId != u"..";
    if (const std::optional<QString> made = RecordNames::madeBy(action); made && named && *made != sessionId) {
        if (isCurrentAccount(d->tries.accountNow(account))) {
            co_await d->pull.reconcileCreate(kStudySessions, *made, sessionId);
            if (!self) co_return answer;
        }
        rememberSwap(*made, sessionId, account);
    }
    // Withdrawn while the creation was on its way (the session was deleted on the device): the record the
    // server has just made goes again, or it would come back with the next fetch. Its deletion is kept in the
    // outbox like any change, so a failure or a quit before it is answered does not lose it; it goes only
    // with the session of the account that deleted it, now or at its next sign-in.
    // Made without its id, the deletion waits for it under its temporary id.
    if (!isQueued(d->store, action)) {
        if (const QString target = sessionId.isEmpty() ? unnamed : sessionId; !target.isEmpty()) {
            const QString owner = d->tries.accountNow(account);
            _queue(kStudySessions + u'/' + ApiConstants::segment(target), QStringLiteral("DELETE"), Json(),
                   std::nullopt, std::nullopt, std::nullopt, false, owner);
            if (isCurrentAccount(owner)) _requestRun(QStringLiteral("sync a deletion of a session made meanwhile"));
        }
        co_return answer;
    }
    const qint64 duration = json::integer(payload, {"duration"}, 0);
    if ((sessionId.isEmpty() && unnamed.isEmpty()) || duration <= 0) co_return answer;
    // Deleted on the device while its creation was on its way: the deletion queued behind it reaches the record
    // just made, and completing that record first would be for nothing.
    if (const std::optional<QString> made = RecordNames::madeBy(action);
        deletionQueued(d->store.getOutbox(), {made.value_or(QString()), sessionId},
                       d->tries.accountNow(account)))
        co_return answer;

    Json completion = Json::object();
    completion["duration"] = duration;
    if (const auto it = payload.find("notes"); it != payload.end() && it->is_string() &&
                                               !it->get_ref<const std::string&>().empty())
        completion["notes"] = *it;
    if (const auto mood = json::optStr(payload, {"mood"}); mood && !mood->isEmpty())
        completion["mood"] = json::toStd(*mood);
    if (type == u"POMODORO") completion["pomodoroCount"] = 1;
    if (sessionId.isEmpty()) {
        // Made without its id and not found yet: the session is on the server, and its completion waits for it under
        // its temporary id (as a completion of the session's own), never lost with the create.
        _queue(kStudySessions + u'/' + ApiConstants::segment(unnamed) + QStringLiteral("/complete"),
               QStringLiteral("PATCH"), completion, std::nullopt, QStringLiteral("session_complete_") + unnamed,
               std::nullopt, false, d->tries.accountNow(account));
        co_return answer;
    }

    // The session exists on the server now: from here on the action is only its completion, so a failed
    // PATCH is retried alone and never creates the session a second time.
    action.method = QStringLiteral("PATCH");
    action.endpoint = kStudySessions + u'/' + ApiConstants::segment(sessionId) + QStringLiteral("/complete");
    action.payload = completion;
    if (!d->requeuedDuringRun.contains(TriesOnTheirWay::keyOf(action))) d->store.updateAction(action);
    // Its account signed out while the creation was on its way: the completion waits for that account's session
    // rather than going with another's token.
    if (action.userId && !action.userId->isEmpty() && *action.userId != d->currentUserId)
        throw std::runtime_error("the account signed out before the session's completion was sent");

    const Json completed = co_await ApiClient::sentByOutbox([&] { return d->api.patch(action.endpoint, action.payload); });
    co_return completed;
}

void SyncService::_settleRefusedOperation(const SyncAction& action, int status, QSet<QString>* discarded) {
    Q_EMIT operationRefused(action);
    const std::optional<RecordNames::Made> made = RecordNames::createdIn(action);
    if (!made) return;
    // Its kind's service kept the record it was to make as a create of its own: what waits behind goes with that.
    if (createQueued(d->store.getOutbox(), made->id)) return;
    // Nothing of the record is left to send: it is gone from the device, and so is what waited behind it.
    QSet<QString> dropped;
    _discardFollowUps(action, status, discarded ? *discarded : dropped);
    Q_EMIT createRefused(made->id);
}

void SyncService::_discardFollowUps(const SyncAction& create, int status, QSet<QString>& discarded) {
    if (create.method != u"POST" || !create.localId || create.localId->isEmpty()) return;
    const QString& localId = *create.localId;
    // The record will never exist on the server, so requests about it would stay held back for good.
    auto& store = d->store;
    for (const SyncAction& action : store.getOutbox()) {
        if (!belongsToCurrentUser(action) || !TriesOnTheirWay::idsNamed(action).contains(localId)) continue;
        logDiscarded(status, action.endpoint);
        removeSettled(store, action);
        discarded.insert(TriesOnTheirWay::keyOf(action));
    }
}

bool SyncService::_followSwaps(SyncAction& action, const QHash<QString, QString>* swaps) const {
    bool changed = false;
    // within: the path an id of the endpoint stands below; none for a body member's.
    const auto serverOf = [&](const QString* within, const QString& id) {
        return swaps ? swaps->value(id, id) : within ? resolveIdIn(*within, id) : resolveId(id);
    };
    qsizetype cut = action.endpoint.size();
    for (const QChar stop : {u'?', u'#'}) {
        const qsizetype at = action.endpoint.indexOf(stop);
        if (at >= 0 && at < cut) cut = at;
    }
    QStringList parts = action.endpoint.left(cut).split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString decoded = QUrl::fromPercentEncoding(parts[i].toUtf8());
        const QString within = parts.mid(0, i).join(u'/');
        if (!RecordNames::isTemporaryIdIn(within, decoded)) continue;
        const QString server = serverOf(&within, decoded);
        if (server == decoded) continue;
        parts[i] = ApiConstants::segment(server);
        changed = true;
    }
    if (changed) action.endpoint = parts.join(u'/') + action.endpoint.mid(cut);
    if (action.payload.is_object())
        for (auto it = action.payload.begin(); it != action.payload.end(); ++it) {
            if (!TriesOnTheirWay::isIdMember(it.key()) || !it->is_string()) continue;
            const QString id = json::idText(*it);
            if (!isTemporaryId(id) || (action.localId && *action.localId == id)) continue;
            const QString server = serverOf(nullptr, id);
            if (server == id) continue;
            *it = json::toStd(server);
            changed = true;
        }
    // An operation of a list names its records by a body member, one id or a list of them (a bulk deletion's
    // "ids"): a temporary id there is of that list, and goes as the server's once its create is answered.
    QString listPath;
    const RecordKind* kind = action.payload.is_object() ? RecordNames::kindOf(action.endpoint, &listPath) : nullptr;
    const QStringList segments = RecordNames::pathSegments(action.endpoint);
    const qsizetype depth = listPath.split(u'/').size();
    const QString named = kind && segments.size() > depth ? kind->operations.value(segments[depth]) : QString();
    if (!named.isEmpty())
        if (const auto member = action.payload.find(json::toStd(named)); member != action.payload.end()) {
            const auto swap = [&](Json& value) {
                if (!value.is_string()) return;
                const QString id = json::idText(value);
                if (!RecordNames::isTemporaryIdIn(listPath, id) || (action.localId && *action.localId == id)) return;
                const QString server = serverOf(&listPath, id);
                if (server == id) return;
                value = json::toStd(server);
                changed = true;
            };
            if (member->is_array())
                for (Json& value : *member) swap(value);
            else
                swap(*member);
        }
    return changed;
}

QStringList SyncService::_temporaryIdsNamed(const SyncAction& action) const {
    QStringList out;
    const auto take = [&](const QString& id, bool temporary) {
        if (temporary && !(action.localId && *action.localId == id) && !out.contains(id)) out << id;
    };
    const QStringList segments = TriesOnTheirWay::pathSegments(action.endpoint);
    QStringList raw = action.endpoint.split(u'/');
    for (qsizetype i = 0; i < segments.size(); ++i)
        take(segments[i], RecordNames::isTemporaryIdIn(raw.mid(0, i).join(u'/'), segments[i]));
    if (action.payload.is_object())
        for (auto it = action.payload.begin(); it != action.payload.end(); ++it)
            if (TriesOnTheirWay::isIdMember(it.key()) && (it->is_string() || it->is_number())) {
                const QString id = json::idText(*it);
                take(id, isTemporaryId(id));
            }
    return out;
}

bool SyncService::isTemporaryId(const QString& id) { return RecordNames::isTemporaryId(id); }

void SyncService::rememberSwap(const QString& localId, const QString& serverId, const QString& userId) {
    if (localId.isEmpty() || serverId.isEmpty() || localId == serverId) return;
    // A create of a made-up session answered after that session was handed to its account: the swap is the account's.
    IdSwaps(d->store).remember(localId, serverId, d->tries.accountNow(userId.isEmpty() ? d->currentUserId : userId));
    d->changes->swapped(localId, serverId);
    Q_EMIT recordIdReconciled(localId, serverId);
}

QString SyncService::resolveId(const QString& id) const {
    if (!isTemporaryId(id) || !d->store.isInitialized()) return id;
    return IdSwaps(d->store).resolve(id, d->currentUserId);
}

QString SyncService::resolveIdIn(const QString& within, const QString& id) const {
    if (!RecordNames::isTemporaryIdIn(within, id) || !d->store.isInitialized()) return id;
    return IdSwaps(d->store).resolve(id, d->currentUserId);
}

void SyncService::pruneSwaps() {
    QSet<QString> named;
    try {
        for (const SyncAction& action : d->store.readOutbox())
            for (const QString& id : TriesOnTheirWay::idsNamed(action)) named.insert(id);
    } catch (const StoreError& e) {
        // Unread, the outbox names nothing that can be trusted: a swap its requests still need would go.
        logx::warn(lcSync(), QStringLiteral("Id swaps kept: the outbox could not be read: ") + e.reason());
        return;
    }
    IdSwaps(d->store).prune(Clock::current().nowMs() - qint64(kSwapKeepDays) * 24 * 3600 * 1000, named);
    // A record made without its id stays while anything queued names it or the device still holds it.
    QHash<QString, QSet<QString>> held;
    MadeWithoutId(d->store).prune(named, d->currentUserId, [&](const QString& list, const QString& localId) {
        if (!held.contains(list)) held.insert(list, d->pull.heldIds(list));
        return held.value(list).contains(localId);
    });
}

void SyncService::_startPull() {
    ++d->pullsInFlight;
    QPointer<SyncService> self(this);
    async::startDetached(
        [](QPointer<SyncService> owner) -> QCoro::Task<> {
            co_await owner->d->pull.pullServerData();
            if (owner) --owner->d->pullsInFlight;
        }(self),
        QStringLiteral("pullServerData"));
}

bool SyncService::pullInFlight() const { return d->pullsInFlight > 0; }

SyncPull& SyncService::pull() { return d->pull; }

void SyncService::refreshStatus() {
    purgeInvalidActions();
    auto& store = d->store;
    int count = 0;
    for (const SyncAction& action : store.getOutbox())
        if (belongsToCurrentUser(action) && !d->tries.quiet(action)) ++count;
    _setPendingCount(count);
    const std::optional<QDateTime> last = store.getLastSyncTime();
    _setLastSyncTime(last ? *last : QDateTime());
}

void SyncService::purgeInvalidActions() {
    auto& store = d->store;
    for (const SyncAction& action : store.getOutbox())
        if (belongsToCurrentUser(action) && isInvalidAction(action)) removeSettled(store, action);
}

bool SyncService::isSyncing() const { return d->isSyncing; }
int SyncService::pendingCount() const { return d->pendingCount; }
QDateTime SyncService::lastSyncTime() const { return d->lastSyncTime; }

void SyncService::setCurrentUserId(const QString& userId) {
    if (d->currentUserId == userId) return;
    d->currentUserId = userId;
    d->changes->sessionChanged();
    if (!d->store.isInitialized()) return;
    refreshStatus();
    _replayAtSessionStart();
}

void SyncService::_replayAtSessionStart() {
    // A session begins (a sign-in, or the restored one once the outbox is read): what its account left queued
    // goes now, before the screens' first fetches could show a record its create's first try already made.
    if (d->initialized && !d->currentUserId.isEmpty() && d->pendingCount > 0 && !d->isSyncing)
        async::startDetached(syncNow(), QStringLiteral("sync at session start"));
}

QString SyncService::currentUserId() const { return d->currentUserId; }

bool SyncService::belongsToCurrentUser(const SyncAction& action) const {
    const QString account = action.userId.value_or(QString());
    // Signed out, the only changes that may go are the ones made signed out: they carry no session either.
    return account == d->currentUserId;
}

bool SyncService::isQueuedAs(const SyncAction& action, const QString& id) const {
    return action.id == id && belongsToCurrentUser(action);
}

void SyncService::withdraw(const QString& id) { d->store.removeAction(id, d->currentUserId); }

void SyncService::handedOver(const QString& from, const QString& to) {
    d->tries.handedOver(from, to);
    // A change found queued when the app started may have reached the server under the session's made-up id; it
    // still may under the account it now belongs to.
    if (!d->store.isInitialized()) return;
    for (const SyncAction& action : d->store.getOutbox())
        if (queuedAccountOf(action) == to && d->queuedAtStart.remove(TriesOnTheirWay::keyOf(from, action.id)))
            d->queuedAtStart.insert(TriesOnTheirWay::keyOf(to, action.id));
}

QString SyncService::accountNow(const QString& account) const { return d->tries.accountNow(account); }

bool SyncService::createOnItsWay(const QString& list, const QString& localId) const {
    if (!d->store.isInitialized() || localId.isEmpty()) return false;
    for (const SyncAction& action : d->store.getOutbox())
        if (belongsToCurrentUser(action))
            if (const std::optional<RecordNames::Made> made = RecordNames::createdIn(action);
                made && made->id == localId && made->list == list)
                return true;
    const std::optional<MadeWithoutId::Made> made = MadeWithoutId(d->store).find(localId, d->currentUserId);
    return made && made->list == list;
}

QCoro::Task<std::optional<std::pair<QString, Json>>> SyncService::_lookForMade(QString list, QString account,
                                                                                QString asking) {
    QPointer<SyncService> self(this);
    if (!asking.isEmpty() && !d->isSyncing) d->looks.runBegins(false); // a first try's answer: a run of its own
    const QList<MadeLooks::Found> found = co_await d->looks.lookIn(QPointer<QObject>(this), list, account);
    std::optional<std::pair<QString, Json>> asked;
    if (!self) co_return asked;
    for (const MadeLooks::Found& one : found) {
        if (one.made.localId == asking) {
            asked = std::pair<QString, Json>(one.id, one.record);
            continue;
        }
        if (isCurrentAccount(account)) {
            co_await d->pull.reconcileCreate(list, one.made.localId, one.id);
            if (!self) co_return asked;
        }
        rememberSwap(one.made.localId, one.id, account);
        // What the server holds of it (another device's part of a record joined by its texts) reaches its kind's
        // service, as a create's answer does, before the changes behind it go.
        if (isCurrentAccount(account)) Q_EMIT madeRecordFound(list, one.made.localId, one.record);
    }
    co_return asked;
}

bool SyncService::_othersWait(const QString& account, const QString& exceptKey) const {
    for (const SyncAction& action : d->store.getOutbox()) {
        const QString key = TriesOnTheirWay::keyOf(action);
        if (key != exceptKey && queuedAccountOf(action) == account && !d->tries.onFirstTry(key)) return true;
    }
    return false;
}

void SyncService::_requestRun(const QString& why) {
    if (d->isSyncing) {
        d->runAgain = true;
        return;
    }
    // Offline, what waits already counts (nothing waits quietly but behind a try on its way) and goes with the
    // reconnect's run.
    if (!d->connectivity.online()) return;
    async::startDetached(syncNow(), why);
}

void SyncService::_onPeriodicTick() {
    if (d->pendingCount > 0 && !d->isSyncing && d->connectivity.online()) {
        d->periodicRun = true;
        async::startDetached(syncNow(), QStringLiteral("periodic sync"));
    }
}

void SyncService::_onReconnect() {
    if (d->pendingCount > 0 && !d->isSyncing)
        async::startDetached(syncNow(), QStringLiteral("sync on reconnect"));
}

void SyncService::_setSyncing(bool syncing) {
    if (d->isSyncing == syncing) return;
    d->isSyncing = syncing;
    Q_EMIT isSyncingChanged(syncing);
}

void SyncService::_setPendingCount(int count) {
    if (d->pendingCount == count) return;
    d->pendingCount = count;
    Q_EMIT pendingCountChanged(count);
}

void SyncService::_setLastSyncTime(const QDateTime& time) {
    if (d->lastSyncTime == time && d->lastSyncTime.isValid() == time.isValid()) return;
    d->lastSyncTime = time;
    Q_EMIT lastSyncTimeChanged(time);
}
