#include "services/sync/SyncService.h"

#include "constants/ApiConstants.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "services/auth/AuthService.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ApiException.h"
#include "services/infra/ConnectivityService.h"
#include "store/LocalStorageService.h"
#include "services/sync/SyncPull.h"

#include <QPointer>
#include <atomic>
#include <stdexcept>

namespace {

const QString kAlreadySyncing = QStringLiteral("Sync already in progress");
const QString kOffline = QStringLiteral("Offline \u2014 changes will sync automatically once reconnected");
const QString kUpToDate = QStringLiteral("All data is up to date");
const QString kStudySessions = QStringLiteral("/study-sessions");

// Creates whose follow-ups the outbox holds back until the server's id replaces the temporary one.
struct HeldBackCollection {
    QString createEndpoint; // "/todos"
    QString itemPrefix;     // "/todos/"
    QString localIdPrefix;  // "td_"
};
const HeldBackCollection kHeldBack[] = {
    {QStringLiteral("/todos"), QStringLiteral("/todos/"), QStringLiteral("td_")},
    {QStringLiteral("/habits"), QStringLiteral("/habits/"), QStringLiteral("hb_")},
    {QStringLiteral("/mocks"), QStringLiteral("/mocks/"), QStringLiteral("mock_")},
    {QStringLiteral("/study-goals"), QStringLiteral("/study-goals/"), QStringLiteral("gl_")},
    {QStringLiteral("/notes"), QStringLiteral("/notes/"), QStringLiteral("nt_")},
};

// The habit a queued tick ("/habits/entries") is about; empty for any other action.
QString habitTickId(const SyncAction& action) {
    if (action.endpoint != u"/habits/entries" || !action.payload.is_object()) return {};
    const auto it = action.payload.find("habitId");
    return it == action.payload.end() ? QString() : json::idText(*it);
}

bool isHeldBack(const SyncAction& action) {
    for (const auto& c : kHeldBack)
        if (action.endpoint.contains(c.itemPrefix + c.localIdPrefix)) return true;
    // A tick of a habit whose creation has not reached the server names it in its body, not its path.
    return habitTickId(action).startsWith(u"hb_");
}

// Whether endpoint names the item `itemPath` ("/todos/td_1") itself or something below it, not merely an id
// that starts the same way ("/todos/td_12").
bool refersToItem(const QString& endpoint, const QString& itemPath) {
    for (qsizetype at = endpoint.indexOf(itemPath); at >= 0; at = endpoint.indexOf(itemPath, at + 1)) {
        const qsizetype end = at + itemPath.size();
        if (end == endpoint.size()) return true;
        const QChar next = endpoint.at(end);
        if (next == u'/' || next == u'?' || next == u'#') return true;
    }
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

bool isQueued(LocalStorageService& store, const QString& actionId) {
    for (const SyncAction& action : store.getOutbox())
        if (action.id == actionId) return true;
    return false;
}

// A stable string hash (the same in every process), as a non-negative decimal.
quint32 endpointHash(const QString& text) {
    quint32 h = 0;
    for (const QChar c : text) h = 31 * h + c.unicode();
    return h;
}

std::atomic<quint64> g_actionSequence{0};

} // namespace

struct SyncService::Impl {
    Impl(SyncService& owner, ApiClient& api, LocalStorageService& store, ConnectivityService& connectivity,
         AuthService& auth, FeatureFlagService& flags, BrandingService& branding)
        : api(api), store(store), connectivity(connectivity),
          pull(owner, api, store, connectivity, auth, flags, branding) {}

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
    // Ids queued anew while a run is active: the run's older copy of such an action must neither remove nor
    // overwrite the newer one that replaced it in the outbox.
    QSet<QString> requeuedDuringRun;
};

SyncService::SyncService(ApiClient& api, LocalStorageService& store, ConnectivityService& connectivity,
                         AuthService& auth, FeatureFlagService& flags, BrandingService& branding)
    : d(std::make_unique<Impl>(*this, api, store, connectivity, auth, flags, branding)) {
    if (auth.isAuthenticated() && auth.currentUser()) d->currentUserId = auth.currentUser()->id;
}
SyncService::~SyncService() = default;

SyncService& SyncService::instance() { return ServiceRegistry::instance().get<SyncService>(); }

void SyncService::init() {
    purgeInvalidActions();
    refreshStatus();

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
}

QString SyncService::generateActionId(const QString& endpoint, qint64 epochMs) {
    const quint64 sequence = ++g_actionSequence;
    return QString::number(epochMs) + u'_' + QString::number(endpointHash(endpoint)) + u'_' +
           QString::number(sequence);
}

QCoro::Task<> SyncService::recordMutation(const QString& endpoint, const QString& method, const Json& payload,
                                          const std::optional<QString>& localId,
                                          const std::optional<QString>& customId) {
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
    if (!d->currentUserId.isEmpty()) action.userId = d->currentUserId;

    d->store.enqueueAction(action);
    if (d->isSyncing) d->requeuedDuringRun.insert(action.id);
    refreshStatus();
    async::startDetached(syncNow(), QStringLiteral("syncNow after recordMutation"));
    co_return;
}

QCoro::Task<SyncResult> SyncService::syncNow() {
    if (d->isSyncing) co_return SyncResult{false, kAlreadySyncing};
    if (!d->connectivity.online()) co_return SyncResult{false, kOffline};

    d->requeuedDuringRun.clear();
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
    d->requeuedDuringRun.clear();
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
    for (SyncAction& action : store.getOutbox()) {
        if (!belongsToCurrentUser(action)) continue;
        if (claimForCurrentUser(action)) store.updateAction(action);
        snapshot.push_back(std::move(action));
    }

    int synced = 0, failed = 0, skipped = 0;
    QSet<QString> discarded;
    for (SyncAction& action : snapshot) {
        // Never send one account's changes with another account's token: a run ends when the account does.
        if (d->currentUserId != runUser) break;
        if (discarded.contains(action.id)) continue;
        if (isHeldBack(action)) {
            ++skipped;
            continue;
        }

        std::exception_ptr error;
        try {
            co_await _replayAction(action);
        } catch (...) {
            error = std::current_exception();
        }
        if (!self) co_return SyncResult{};
        const bool superseded = d->requeuedDuringRun.contains(action.id);

        if (!error) {
            if (!superseded) store.removeAction(action.id);
            ++synced;
            continue;
        }

        const QString text = SyncPull::errorText(error);
        logx::tagged(lcSync(), QStringLiteral("[Sync Error on "), action.endpoint + u']', text);
        const int status = apiStatus(error);
        if (status == 400 || status == 404 || status == 422) {
            logx::line(lcSync(), QStringLiteral("[Sync Discarding Unrecoverable ") + QString::number(status) +
                                     QStringLiteral(" Mutation]: ") + action.endpoint);
            if (!superseded) {
                store.removeAction(action.id);
                _discardFollowUps(action, status, discarded);
            }
            continue;
        }
        action.attempts += 1;
        action.lastError = text;
        if (!superseded) store.updateAction(action);
        ++failed;
        if (status == 401 || status == 403) break;
    }

    const QDateTime now = Clock::current().now();
    store.setLastSyncTime(now);
    _setLastSyncTime(now);
    refreshStatus();

    // The run created records whose held-back follow-ups now carry server ids.
    rerunDue = skipped > 0 && synced > 0;

    if (d->connectivity.online()) _startPull();

    if (failed > 0)
        co_return SyncResult{false, QString::number(synced) + QStringLiteral(" synced, ") + QString::number(failed) +
                                        QStringLiteral(" pending (will retry automatically)")};
    if (synced == 0) co_return SyncResult{true, kUpToDate};
    co_return SyncResult{true, QStringLiteral("Successfully synced ") + QString::number(synced) +
                                   QStringLiteral(" changes")};
}

QCoro::Task<> SyncService::_replayAction(SyncAction& action) {
    auto& api = d->api;
    const QString& method = action.method;
    if (method == u"POST") {
        if (action.endpoint == kStudySessions && !action.payload.is_null()) {
            co_await _replayStudySession(action);
            co_return;
        }
        const QPointer<SyncService> self(this);
        const Json answer = co_await api.post(action.endpoint, action.payload);
        if (!self || !action.localId || action.localId->isEmpty()) co_return;
        const std::optional<QString> serverId = SyncPull::_extractId(answer);
        if (action.endpoint == u"/todos")
            co_await d->pull._reconcileTodoId(*action.localId, serverId);
        else if (action.endpoint == u"/habits")
            co_await d->pull._reconcileHabitId(*action.localId, serverId);
        else if (action.endpoint == u"/mocks")
            co_await d->pull._reconcileMockId(*action.localId, serverId);
        else if (action.endpoint == u"/study-goals")
            co_await d->pull._reconcileGoalId(*action.localId, serverId);
        else if (action.endpoint == u"/notes")
            co_await d->pull._reconcileNoteId(*action.localId, serverId);
        else if (action.endpoint == u"/exams")
            co_await d->pull._reconcileExamId(*action.localId, serverId);
        else if (action.endpoint.startsWith(u"/timetables/") && action.endpoint.endsWith(u"/slots"))
            co_await d->pull._reconcileTimetableSlotId(*action.localId, serverId);
    } else if (method == u"PUT") {
        co_await api.put(action.endpoint, action.payload);
    } else if (method == u"PATCH") {
        co_await api.patch(action.endpoint, action.payload);
    } else if (method == u"DELETE") {
        co_await api.del(action.endpoint, action.payload);
    } else {
        co_await api.get(action.endpoint);
    }
}

QCoro::Task<> SyncService::_replayStudySession(SyncAction& action) {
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
    const Json answer = co_await d->api.post(kStudySessions, created);
    if (!self) co_return;
    const QString sessionId = createdSessionId(answer);
    // Withdrawn while the creation was on its way (the session was deleted on the device): the record the
    // server has just made goes again, or it would come back with the next fetch.
    if (!isQueued(d->store, action.id)) {
        if (!sessionId.isEmpty())
            co_await d->api.del(kStudySessions + u'/' + ApiConstants::segment(sessionId));
        co_return;
    }
    const qint64 duration = json::integer(payload, {"duration"}, 0);
    if (sessionId.isEmpty() || duration <= 0) co_return;

    Json completion = Json::object();
    completion["duration"] = duration;
    if (const auto it = payload.find("notes"); it != payload.end() && it->is_string() &&
                                               !it->get_ref<const std::string&>().empty())
        completion["notes"] = *it;
    if (const auto mood = json::optStr(payload, {"mood"}); mood && !mood->isEmpty())
        completion["mood"] = json::toStd(*mood);
    if (type == u"POMODORO") completion["pomodoroCount"] = 1;

    // The session exists on the server now: from here on the action is only its completion, so a failed
    // PATCH is retried alone and never creates the session a second time.
    action.method = QStringLiteral("PATCH");
    action.endpoint = kStudySessions + u'/' + ApiConstants::segment(sessionId) + QStringLiteral("/complete");
    action.payload = completion;
    if (!d->requeuedDuringRun.contains(action.id)) d->store.updateAction(action);

    co_await d->api.patch(action.endpoint, action.payload);
}

void SyncService::_discardFollowUps(const SyncAction& create, int status, QSet<QString>& discarded) {
    if (create.method != u"POST" || !create.localId || create.localId->isEmpty()) return;
    const QString& localId = *create.localId;
    for (const auto& collection : kHeldBack) {
        if (create.endpoint != collection.createEndpoint || !localId.startsWith(collection.localIdPrefix)) continue;
        // The record will never exist on the server, so requests about it would stay held back for good.
        const QString itemPath = collection.itemPrefix + localId;
        auto& store = d->store;
        for (const SyncAction& action : store.getOutbox()) {
            if (!belongsToCurrentUser(action)) continue;
            const bool habitTick = collection.localIdPrefix == u"hb_" && habitTickId(action) == localId;
            if (!habitTick && !refersToItem(action.endpoint, itemPath)) continue;
            logx::line(lcSync(), QStringLiteral("[Sync Discarding Unrecoverable ") + QString::number(status) +
                                     QStringLiteral(" Mutation]: ") + action.endpoint);
            store.removeAction(action.id);
            discarded.insert(action.id);
        }
    }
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
    for (SyncAction& action : store.getOutbox()) {
        if (!belongsToCurrentUser(action)) continue;
        if (claimForCurrentUser(action)) store.updateAction(action);
        ++count;
    }
    _setPendingCount(count);
    const std::optional<QDateTime> last = store.getLastSyncTime();
    _setLastSyncTime(last ? *last : QDateTime());
}

void SyncService::purgeInvalidActions() {
    auto& store = d->store;
    for (const SyncAction& action : store.getOutbox())
        if (belongsToCurrentUser(action) && isInvalidAction(action)) store.removeAction(action.id);
}

bool SyncService::isSyncing() const { return d->isSyncing; }
int SyncService::pendingCount() const { return d->pendingCount; }
QDateTime SyncService::lastSyncTime() const { return d->lastSyncTime; }

void SyncService::setCurrentUserId(const QString& userId) {
    if (d->currentUserId == userId) return;
    d->currentUserId = userId;
    if (d->store.isInitialized()) refreshStatus();
}

QString SyncService::currentUserId() const { return d->currentUserId; }

bool SyncService::belongsToCurrentUser(const SyncAction& action) const {
    return !action.userId || action.userId->isEmpty() || *action.userId == d->currentUserId;
}

bool SyncService::claimForCurrentUser(SyncAction& action) const {
    if (d->currentUserId.isEmpty() || (action.userId && !action.userId->isEmpty())) return false;
    action.userId = d->currentUserId;
    return true;
}

void SyncService::_onPeriodicTick() {
    if (d->pendingCount > 0 && !d->isSyncing && d->connectivity.online())
        async::startDetached(syncNow(), QStringLiteral("periodic sync"));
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
