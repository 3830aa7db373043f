#include "services/goals/GoalsService.h"

#include "constants/ApiConstants.h"
#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ApiException.h"
#include "services/sync/ChangeClock.h"
#include "services/sync/DeleteDecision.h"
#include "services/sync/OutboxFallback.h"
#include "services/sync/SyncPull.h"
#include "services/sync/SyncService.h"
#include "store/LocalSave.h"
#include "store/LocalStorageService.h"
#include "store/EntityUpsert.h"

#include <QPointer>
#include <QStringList>

#include <algorithm>

Q_LOGGING_CATEGORY(lcGoals, "strivora.goals", QtInfoMsg)

namespace {
const QString kGoals = QStringLiteral("/study-goals");
void logInfo(const QString& tag, const std::exception_ptr& e) { logx::line(lcGoals(), tag + async::errorText(e)); }
QString itemPath(const QString& id) { return QStringLiteral("/study-goals/") + ApiConstants::segment(id); }
} // namespace

GoalsService::GoalsService(ApiClient& api, LocalStorageService& store, SyncService& sync)
    : _api(api), _store(store), _sync(sync) {}

GoalsService& GoalsService::instance() { return ServiceRegistry::instance().get<GoalsService>(); }

QList<StudyGoal> GoalsService::getCached() {
    QList<StudyGoal> out;
    for (const Json& item : _store.getEntityList(StoreKeys::goals)) {
        try {
            out.append(StudyGoal::fromJson(item));
        } catch (const std::exception& e) {
            logx::line(lcGoals(), QStringLiteral("[Goals Cache Info]: ") + QString::fromUtf8(e.what()));
        }
    }
    return out;
}

QCoro::Task<QList<StudyGoal>> GoalsService::fetch() {
    QPointer<GoalsService> self(this);
    try {
        // A goal whose create's first try made it on the server while that create still waits would show twice:
        // the waiting creates go first.
        co_await _sync.settleCreates(kGoals);
        if (!self) co_return {};
        const ChangeClock::Ask asked = _sync.changes().ask();
        const Json answer = co_await _api.get(kGoals);
        if (!self) co_return {};
        const ChangeClock::Merge merge = _sync.changes().merge(asked);
        // Asked for by another account, or an earlier session: nothing of it is this account's now.
        if (!merge.current()) co_return getCached();
        const Json* list = nullptr;
        if (answer.is_array())
            list = &answer;
        else if (answer.is_object())
            if (const auto it = answer.find("goals"); it != answer.end() && it->is_array()) list = &*it;
        if (!list) co_return getCached();
        QList<StudyGoal> server;
        for (const Json& item : *list)
            if (item.is_object()) server.append(StudyGoal::fromJson(item));
        co_return _keepChanges(server, merge);
    } catch (...) {
        logInfo(QStringLiteral("[Goals fetch offline fallback]: "), std::current_exception());
    }
    if (!self) co_return {};
    co_return getCached();
}

QList<StudyGoal> GoalsService::_keepChanges(const QList<StudyGoal>& server, const ChangeClock::Merge& merge) {
    const ChangeClock& clock = _sync.changes();
    const QList<StudyGoal> goals = ChangeClock::keptList(merge, server, getCached(),
                                                     [&](const QString& id) { return clock.itemKey(kGoals, id); });
    JsonList stored;
    for (const StudyGoal& record : goals) stored.push_back(record.toJson());
    _store.saveEntityList(StoreKeys::goals, stored);
    return goals;
}

void GoalsService::_cacheUpsert(const StudyGoal& goal) {
    auto& store = _store;
    store.upsertEntity(StoreKeys::goals, goal.id, goal.toJson());
}

QString GoalsService::_newLocalId() {
    // Two goals made in the same millisecond must not share an id: the second would replace the first.
    qint64 stamp = Clock::current().nowMs();
    QSet<QString> taken = _sync.temporaryIdsInUse();
    for (const StudyGoal& goal : getCached()) taken.insert(goal.id);
    while (taken.contains(QStringLiteral("gl_") + QString::number(stamp))) ++stamp;
    return QStringLiteral("gl_") + QString::number(stamp);
}

void GoalsService::_cacheReplace(const QStringList& ids, const std::optional<StudyGoal>& goal) {
    auto& store = _store;
    JsonList list = store.getEntityList(StoreKeys::goals);
    const auto named = [&](const Json& item) {
        if (!item.is_object()) return false;
        const QString id = json::idText(item.value("id", Json()));
        return !id.isEmpty() && ids.contains(id);
    };
    const auto at = std::find_if(list.begin(), list.end(), named);
    if (at == list.end() && !goal) return;
    if (!goal) {
        list.erase(at);
    } else if (at == list.end()) {
        list.push_back(goal->toJson());
    } else {
        *at = goal->toJson();
        // A copy a fetch brought meanwhile goes: the goal is held once.
        list.erase(std::remove_if(std::next(at), list.end(), named), list.end());
    }
    store.saveEntityList(StoreKeys::goals, list);
}

QCoro::Task<std::optional<StudyGoal>> GoalsService::create(QString title, QString type, double targetValue,
                                                           QString unit, QString frequency) {
    QPointer<GoalsService> self(this);
    Json payload = Json::object();
    payload["title"] = json::toStd(title.trimmed());
    payload["type"] = json::toStd(type);
    payload["targetValue"] = targetValue;
    payload["unit"] = json::toStd(unit);
    payload["frequency"] = json::toStd(frequency);
    StudyGoal local;
    local.id = _newLocalId();
    local.title = title.trimmed();
    local.type = type;
    local.targetValue = targetValue;
    local.unit = unit;
    local.frequency = frequency;
    // The sheet still waits for the server's answer, but the goal is kept on the device and queued first: a quit
    // or a sign-out while the answer travels loses nothing, and the replay goes with the same request id, so the
    // server makes one goal of them.
    LocalSave::runThenQueue(_store, [&] { _cacheUpsert(local); });
    const QString endpoint = kGoals;
    const QString method = QStringLiteral("POST");
    const std::optional<QString> localId = local.id;
    const std::optional<QString> noCustomId;
    const std::optional<QString> requestId = SyncService::newRequestId();
    FirstTry tried = co_await _sync.submit(endpoint, method, payload, localId, noCustomId, requestId);
    if (!self) co_return std::nullopt;
    // The account that made it has signed out since: the goal stays that account's, out of this session's view.
    const bool current = _sync.isCurrentAccount(tried.account);

    if (tried.refused()) {
        int status = 0;
        QString message;
        try {
            std::rethrow_exception(tried.error);
        } catch (const ApiException& e) {
            status = e.statusCode();
            message = e.message();
        } catch (...) {
            message = async::errorText(tried.error);
        }
        logx::line(lcGoals(), QStringLiteral("[Create goal rejected ") + QString::number(status) + QStringLiteral("]: ") +
                                  message);
        if (current) _cacheReplace({local.id}, std::nullopt);
        co_return std::nullopt;
    }
    if (!tried.sent()) {
        if (tried.error) logInfo(QStringLiteral("[Create goal offline fallback]: "), tried.error);
        if (!current) co_return std::nullopt;
        co_return local;
    }
    if (!current) co_return std::nullopt;
    // Sent: the outbox has swapped the server's id into the stored goal; the server's record takes its place.
    const std::optional<QString> serverId = SyncPull::_extractId(tried.answer);
    QStringList held{local.id};
    if (serverId) held << *serverId;
    // Completed or deleted here while the answer travelled: the goal as first sent is no longer the newest word,
    // and the device keeps what it holds.
    const QString key = _sync.changes().itemKey(kGoals, local.id);
    if (!_sync.answerStands(tried, {key, key + QStringLiteral("/manual-complete")})) {
        for (const StudyGoal& goal : getCached())
            if (held.contains(goal.id)) co_return goal;
        co_return std::nullopt;
    }
    if (!tried.answer.is_object()) {
        // An answer without a goal: the sheet says so, and the device keeps nothing of it.
        _cacheReplace(held, std::nullopt);
        co_return std::nullopt;
    }
    try {
        const StudyGoal goal = StudyGoal::fromJson(tried.answer);
        _cacheReplace(held, goal);
        co_return goal;
    } catch (...) {
        logInfo(QStringLiteral("[Create goal offline fallback]: "), std::current_exception());
    }
    // An answer that cannot be read: the goal stays as made here, under the server's id when the answer named
    // one, else under its local id with its create queued again (the same request id: still one goal).
    if (serverId) {
        local.id = *serverId;
        co_return local;
    }
    co_await _sync.recordMutation(endpoint, method, payload, localId, noCustomId, requestId);
    co_return local;
}

QCoro::Task<> GoalsService::markComplete(QString id) {
    // A screen may still hold the temporary id of a record whose create has since reached the server.
    id = _sync.resolveId(id);
    auto& store = _store;
    JsonList list = store.getEntityList(StoreKeys::goals);
    for (Json& item : list)
        if (json::idEquals(item.value("id", Json()), id)) {
            item["status"] = "COMPLETED";
            LocalSave::runThenQueue(store, [&] { store.saveEntityList(StoreKeys::goals, list); });
            break;
        }
    const outbox_fallback::Write write{QStringLiteral("POST"), itemPath(id) + QStringLiteral("/manual-complete"), Json(),
                                       QStringLiteral("goal_complete_") + id};
    if (isLocalId(id)) {
        // The server knows no such id yet: the outbox holds this back until the create has swapped in the real one.
        co_await _sync.recordMutation(write.path, write.method, write.body, std::nullopt, write.customId);
        co_return;
    }
    const outbox_fallback::FallbackLog log{lcGoals, QStringLiteral("[Complete goal offline fallback]: ")};
    co_await outbox_fallback::keepThenSend(_sync, log, write);
}

QCoro::Task<> GoalsService::remove(QString id) {
    id = _sync.resolveId(id);
    auto& store = _store;
    JsonList list = store.getEntityList(StoreKeys::goals);
    std::erase_if(list, [&](const Json& item) { return json::idEquals(item.value("id", Json()), id); });
    const QString method = QStringLiteral("DELETE");
    DeleteDecision::Deletion deletion;
    LocalSave::runThenQueue(store, [&] {
        store.saveEntityList(StoreKeys::goals, list);
        deletion = DeleteDecision(_sync, store).of(kGoals, id);
    });
    if (!deletion.sends()) co_return;
    // Behind a create that may have made the goal: it goes to the server's id once the replay has brought it.
    if (deletion.step == DeleteDecision::Step::Follows) {
        const QString path = itemPath(id);
        co_await _sync.recordMutation(path, method);
        co_return;
    }
    const outbox_fallback::FallbackLog log{lcGoals, QStringLiteral("[Delete goal offline fallback]: ")};
    const outbox_fallback::Write write{method, itemPath(id)};
    co_await outbox_fallback::keepThenSend(_sync, log, write);
}
