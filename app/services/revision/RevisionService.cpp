#include "services/revision/RevisionService.h"

#include "constants/ApiConstants.h"
#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "core/StrictRead.h"
#include "models/dashboard/RecordText.h"
#include "services/infra/ApiClient.h"
#include "services/sync/SyncService.h"
#include "store/LocalSave.h"
#include "store/LocalStorageService.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QSet>
#include <algorithm>

Q_LOGGING_CATEGORY(lcRevision, "strivora.revision", QtInfoMsg)

namespace {

const QString kRevisionBase = QStringLiteral("/revision-tracker");

void revisionLog(const QString& tag, const std::exception_ptr& e) {
    logx::line(lcRevision(), tag + async::errorText(e));
}

QString revisionPath(const QString& id) { return kRevisionBase + u'/' + ApiConstants::segment(id); }

QString storedText(const Json& entry, std::string_view key) {
    if (!entry.is_object()) return {};
    return strict::anyText(entry, key).value_or(QString());
}

bool sameTexts(const RevisionTracker& a, const RevisionTracker& b) {
    return a.exam == b.exam && a.subject == b.subject && a.parentSubject == b.parentSubject;
}

// The stored entry read as a tracker; nullopt (logged) when it cannot be read.
std::optional<RevisionTracker> readStoredTracker(const Json& entry) {
    try {
        return RevisionTracker::fromJson(entry);
    } catch (const std::exception& e) {
        logx::line(lcRevision(), QStringLiteral("[Revision cache skip]: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

Json topicsJson(const QList<RevisionTopic>& topics) {
    Json list = Json::array();
    for (const RevisionTopic& t : topics) list.push_back(t.toJson());
    return list;
}

} // namespace

RevisionService::RevisionService(ApiClient& api, LocalStorageService& store, SyncService& sync)
    : _api(api), _store(store), _sync(sync) {}

RevisionService::~RevisionService() = default;

RevisionService& RevisionService::instance() { return ServiceRegistry::instance().get<RevisionService>(); }

QString RevisionService::createActionId(const QString& exam, const QString& parentSubject, const QString& subject) {
    return QStringLiteral("create_revision_") + exam + u'_' + parentSubject + u'_' + subject;
}
QString RevisionService::updateActionId(const QString& id) { return QStringLiteral("update_revision_topics_") + id; }
QString RevisionService::deleteActionId(const QString& id) { return QStringLiteral("delete_revision_") + id; }
QString RevisionService::makeLocalId() {
    // Two trackers made within one millisecond would share an id, and a change to one would reach both.
    QSet<QString> taken;
    for (const Json& entry : _store.getRevisions()) taken.insert(storedText(entry, "id"));
    qint64 ms = Clock::current().nowMs();
    while (taken.contains(RevisionTracker::kLocalPrefix + QString::number(ms))) ++ms;
    return RevisionTracker::kLocalPrefix + QString::number(ms);
}

QList<RevisionTracker> RevisionService::getCached() {
    const quint64 revision = _store.revision(StoreKeys::revision);
    if (_cachedRead && revision == _cachedRevision) return _cachedTrackers;
    QList<RevisionTracker> out;
    // Read in place: a year of trackers is not copied out of the store first.
    _store.forEachEntity(StoreKeys::revision, [&out](const Json& entry) {
        if (auto tracker = readStoredTracker(entry)) out.append(std::move(*tracker));
    });
    _cachedTrackers = out;
    _cachedRevision = revision;
    _cachedRead = true;
    return out;
}

bool RevisionService::_isQueued(const QString& actionId) {
    for (const SyncAction& action : _store.getOutbox())
        if (action.id == actionId) return true;
    return false;
}

void RevisionService::_withdraw(const QString& actionId) {
    if (!_isQueued(actionId)) return;
    _store.removeAction(actionId);
    _sync.refreshStatus();
}

QCoro::Task<QList<RevisionTracker>> RevisionService::fetch() {
    QPointer<RevisionService> self(this);
    try {
        const Json answer = co_await _api.get(kRevisionBase);
        if (!self) co_return {};
        if (!answer.is_array()) co_return getCached();
        QList<RevisionTracker> result;
        for (const Json& item : answer) {
            if (!item.is_object()) continue;
            RevisionTracker tracker = RevisionTracker::fromJson(item);
            // Its deletion is still on its way to the server: it is gone on this device.
            if (!tracker.id.isEmpty() && _isQueued(deleteActionId(tracker.id))) continue;
            result.append(std::move(tracker));
        }
        const qsizetype serverCount = result.size();
        for (const Json& entry : _store.getRevisions()) {
            if (!storedText(entry, "id").startsWith(RevisionTracker::kLocalPrefix)) continue;
            std::optional<RevisionTracker> local = readStoredTracker(entry);
            if (!local) continue;
            bool onServer = false;
            for (qsizetype i = 0; i < serverCount && !onServer; ++i) onServer = sameTexts(result[i], *local);
            if (!onServer) result.append(std::move(*local));
        }
        _keepQueuedTopics(result);
        JsonList stored;
        for (const RevisionTracker& t : result) stored.push_back(t.toJson());
        _store.saveRevisions(stored);
        co_return result;
    } catch (...) {
        revisionLog(QStringLiteral("[Revision fetch offline fallback]: "), std::current_exception());
    }
    if (!self) co_return {};
    co_return getCached();
}

void RevisionService::_keepQueuedTopics(QList<RevisionTracker>& trackers) {
    const QString addTopicPath = kRevisionBase + QStringLiteral("/add-topic");
    const QList<RevisionTracker> held = getCached();
    for (const SyncAction& action : _store.getOutbox()) {
        if (action.method != u"POST" || action.endpoint != addTopicPath || !_sync.belongsToCurrentUser(action)) continue;
        const Json& body = action.payload;
        const QString name = storedText(body, "topicName");
        const QString trackerId = storedText(body, "trackerId");
        const auto matches = [&](const RevisionTracker& t) {
            if (!trackerId.isEmpty()) return t.id == trackerId;
            return t.exam.compare(storedText(body, "exam"), Qt::CaseInsensitive) == 0 &&
                   t.subject.compare(storedText(body, "subject"), Qt::CaseInsensitive) == 0 &&
                   t.parentSubject.compare(storedText(body, "parentSubject"), Qt::CaseInsensitive) == 0;
        };
        const auto named = [&](const RevisionTopic& topic) { return topic.name == name; };
        for (RevisionTracker& tracker : trackers) {
            if (!matches(tracker)) continue;
            if (std::any_of(tracker.topics.begin(), tracker.topics.end(), named)) break;
            // As this device holds it (its stages ticked meanwhile), else as it was asked for.
            RevisionTopic topic;
            topic.name = name;
            topic.confidence = storedText(body, "confidence");
            for (const RevisionTracker& kept : held)
                if (matches(kept))
                    for (const RevisionTopic& t : kept.topics)
                        if (named(t)) topic = t;
            QList<RevisionTopic> topics = tracker.topics;
            topics.append(topic);
            tracker = tracker.copyWith(std::move(topics));
            break;
        }
    }
}

Json RevisionService::_createBody(const RevisionTracker& tracker) {
    Json body = Json::object();
    body["exam"] = json::toStd(tracker.exam);
    body["subject"] = json::toStd(tracker.subject);
    body["parentSubject"] = json::toStd(tracker.parentSubject);
    body["topics"] = topicsJson(tracker.topics);
    return body;
}

QCoro::Task<RevisionTracker> RevisionService::createTracker(QString exam, QString parentSubject, QString subject,
                                                            QList<RevisionTopic> topics) {
    RevisionTracker local;
    local.id = makeLocalId();
    local.exam = exam.trimmed();
    local.subject = subject.trimmed();
    local.parentSubject = parentSubject.trimmed();
    local.progress = RevisionTracker::calcProgress(topics);
    local.topics = std::move(topics);
    {
        JsonList list = _store.getRevisions();
        list.push_back(local.toJson());
        LocalSave::run(_store, [&] { _store.saveRevisions(list); });
    }
    QPointer<RevisionService> self(this);
    // A topic added to the tracker while its creation is on its way waits for it (see addTopic).
    const QString id = local.id;
    const quint64 turn = co_await _awaitTurn(id);
    if (!self) co_return local;
    std::exception_ptr error;
    RevisionTracker result = local;
    try {
        result = co_await _sendCreate(local);
    } catch (...) {
        error = std::current_exception();
    }
    if (self) _finishTurn(id, turn);
    if (error) std::rethrow_exception(error);
    co_return result;
}

QCoro::Task<RevisionTracker> RevisionService::_sendCreate(RevisionTracker local) {
    const Json body = _createBody(local);
    QPointer<RevisionService> self(this);
    std::exception_ptr failure;
    // The same id goes with the first try and with every replay: the server makes one tracker of them.
    const QString requestId = SyncService::newRequestId();
    try {
        const QString path = kRevisionBase;
        const Json answer = co_await _api.post(path, body, requestId);
        if (!self) co_return local;
        if (!answer.is_object()) co_return local;
        const RevisionTracker created = RevisionTracker::fromJson(answer);
        JsonList list = _store.getRevisions();
        // The server's tracker takes the device copy's place; a copy of it a fetch brought meanwhile goes.
        std::erase_if(list, [&](const Json& entry) {
            return !created.id.isEmpty() && storedText(entry, "id") == created.id;
        });
        bool replaced = false;
        for (Json& entry : list)
            if (storedText(entry, "id") == local.id) {
                entry = created.toJson();
                replaced = true;
                break;
            }
        if (!replaced) list.push_back(created.toJson());
        _store.saveRevisions(list);
        co_return created;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return local;
    revisionLog(QStringLiteral("[Revision createTracker offline fallback]: "), failure);
    const QString endpoint = kRevisionBase;
    const QString method = QStringLiteral("POST");
    const std::optional<QString> customId = createActionId(local.exam, local.parentSubject, local.subject);
    // Named by its tracker, the replayed creation leaves the server's id with the outbox, so a change made after
    // it went out reaches the server's tracker instead of waiting for a creation that has left.
    const std::optional<QString> localId = local.id;
    const std::optional<QString> queuedRequestId = requestId;
    co_await _sync.recordMutation(endpoint, method, body, localId, customId, queuedRequestId);
    co_return local;
}

QCoro::Task<bool> RevisionService::_foldIntoQueuedCreate(RevisionTracker tracker) {
    const QString actionId = createActionId(tracker.exam, tracker.parentSubject, tracker.subject);
    for (SyncAction action : _store.getOutbox()) {
        if (action.id != actionId) continue;
        action.payload = _createBody(tracker);
        if (_sync.isSyncing()) {
            // A run may be sending the creation as it was: queued anew, the run keeps this newer one for later.
            const QString endpoint = action.endpoint;
            const QString method = action.method;
            const std::optional<QString> customId = actionId;
            co_await _sync.recordMutation(endpoint, method, action.payload, std::nullopt, customId);
        } else {
            _store.updateAction(action);
        }
        co_return true;
    }
    co_return false;
}

QCoro::Task<> RevisionService::addTopic(QString confidence, QString exam, QString parentSubject, QString subject,
                                        QString topicName, std::optional<QString> trackerId) {
    RevisionTopic topic;
    topic.name = topicName.trimmed();
    topic.confidence = confidence;
    const QString examKey = exam.trimmed().toLower();
    const QString subjectKey = subject.trimmed().toLower();
    const QString parentKey = parentSubject.trimmed().toLower();
    const bool haveId = trackerId && !trackerId->isEmpty();

    JsonList list = _store.getRevisions();
    qsizetype found = -1;
    if (haveId)
        for (qsizetype i = 0; i < qsizetype(list.size()) && found < 0; ++i)
            if (storedText(list[size_t(i)], "id") == *trackerId) found = i;
    if (found < 0)
        for (qsizetype i = 0; i < qsizetype(list.size()) && found < 0; ++i) {
            const Json& entry = list[size_t(i)];
            if (storedText(entry, "exam").toLower() == examKey && storedText(entry, "subject").toLower() == subjectKey &&
                storedText(entry, "parentSubject").toLower() == parentKey)
                found = i;
        }
    std::optional<RevisionTracker> changed;
    if (found >= 0) changed = readStoredTracker(list[size_t(found)]);
    if (changed) {
        QList<RevisionTopic> topics = changed->topics;
        topics.append(topic);
        changed = changed->copyWith(std::move(topics));
        list[size_t(found)] = changed->toJson();
    } else {
        RevisionTracker made;
        made.id = makeLocalId();
        made.exam = exam.trimmed();
        made.subject = subject.trimmed();
        made.parentSubject = parentSubject.trimmed();
        made.progress = 0;
        made.topics = {topic};
        list.push_back(made.toJson());
    }
    LocalSave::run(_store, [&] { _store.saveRevisions(list); });

    QPointer<RevisionService> self(this);
    bool afterCreation = false;
    if (changed && changed->isLocal() && _nextTicket.contains(changed->id)) {
        // Its creation is on its way: the topic follows it, to the tracker it made or into its queued creation,
        // never into a second tracker of its own.
        const QString localId = changed->id;
        const quint64 turn = co_await _awaitTurn(localId);
        if (!self) co_return;
        _finishTurn(localId, turn);
        afterCreation = true;
        changed.reset();
        JsonList now = _store.getRevisions();
        for (Json& entry : now) {
            const bool match = storedText(entry, "id") == localId ||
                               (storedText(entry, "exam").toLower() == examKey &&
                                storedText(entry, "subject").toLower() == subjectKey &&
                                storedText(entry, "parentSubject").toLower() == parentKey);
            if (!match) continue;
            changed = readStoredTracker(entry);
            if (!changed) break;
            // The server's tracker took the device copy's place without this topic.
            const auto named = [&](const RevisionTopic& t) { return t.name == topic.name; };
            if (std::none_of(changed->topics.begin(), changed->topics.end(), named)) {
                QList<RevisionTopic> topics = changed->topics;
                topics.append(topic);
                changed = changed->copyWith(std::move(topics));
                entry = changed->toJson();
                LocalSave::run(_store, [&] { _store.saveRevisions(now); });
            }
            break;
        }
    }
    // A tracker whose creation still waits in the outbox: that creation's first try may have made it on the
    // server, whose replay then answers with the tracker as first sent. Its topics as this device now holds them
    // follow as a save of their own, held until the server's id replaces the temporary one.
    if (changed && changed->isLocal() && _isQueued(createActionId(changed->exam, changed->parentSubject, changed->subject))) {
        Json topicsBody = Json::object();
        topicsBody["topics"] = topicsJson(changed->topics);
        co_await _patchTopics(changed->id, topicsBody);
        co_return;
    }

    Json body = Json::object();
    QString knownId = haveId ? _sync.resolveId(*trackerId) : QString();
    if (afterCreation && changed && !changed->isLocal()) knownId = changed->id;
    if (!knownId.isEmpty() && !knownId.startsWith(RevisionTracker::kLocalPrefix))
        body["trackerId"] = json::toStd(knownId);
    body["exam"] = json::toStd(exam.trimmed());
    body["subject"] = json::toStd(subject.trimmed());
    body["parentSubject"] = json::toStd(parentSubject.trimmed());
    body["topicName"] = json::toStd(topicName.trimmed());
    body["confidence"] = json::toStd(confidence);

    std::exception_ptr failure;
    const QString path = kRevisionBase + QStringLiteral("/add-topic");
    // The same id goes with the first try and with every replay: the server adds the topic once.
    const QString requestId = SyncService::newRequestId();
    try {
        const Json answer = co_await _api.post(path, body, requestId);
        if (!self) co_return;
        const Json* trackerJson = nullptr;
        if (answer.is_object())
            if (const auto it = answer.find("tracker"); it != answer.end() && it->is_object()) trackerJson = &*it;
        if (!trackerJson) co_return;
        const RevisionTracker fromServer = RevisionTracker::fromJson(*trackerJson);
        JsonList again = _store.getRevisions();
        bool replaced = false;
        for (Json& entry : again) {
            const bool match = storedText(entry, "id") == fromServer.id ||
                               (storedText(entry, "exam") == fromServer.exam &&
                                storedText(entry, "subject") == fromServer.subject &&
                                storedText(entry, "parentSubject") == fromServer.parentSubject);
            if (!match) continue;
            entry = fromServer.toJson();
            replaced = true;
            break;
        }
        if (!replaced) again.push_back(fromServer.toJson());
        _store.saveRevisions(again);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    revisionLog(QStringLiteral("[Revision addTopic offline fallback]: "), failure);
    const QString method = QStringLiteral("POST");
    const std::optional<QString> noLocalId;
    const std::optional<QString> noCustomId;
    const std::optional<QString> queuedRequestId = requestId;
    co_await _sync.recordMutation(path, method, body, noLocalId, noCustomId, queuedRequestId);
}

QCoro::Task<quint64> RevisionService::_awaitTurn(QString id) {
    const quint64 ticket = _nextTicket[id]++;
    QPointer<RevisionService> self(this);
    while (self && _servingTicket.value(id) != ticket) co_await qCoro(this, &RevisionService::_trackerRequestDone);
    co_return ticket;
}

void RevisionService::_finishTurn(const QString& id, quint64 ticket) {
    _servingTicket[id] = ticket + 1;
    if (_servingTicket.value(id) == _nextTicket.value(id)) {
        _servingTicket.remove(id);
        _nextTicket.remove(id);
    }
    Q_EMIT _trackerRequestDone();
}

QCoro::Task<> RevisionService::updateTrackerTopics(QString id, QList<RevisionTopic> topics) {
    const int progress = RevisionTracker::calcProgress(topics);
    const Json topicList = topicsJson(topics);
    std::optional<RevisionTracker> stored;
    {
        JsonList list = _store.getRevisions();
        for (Json& entry : list) {
            if (storedText(entry, "id") != id) continue;
            Json copy = entry;
            copy["topics"] = topicList;
            copy["progress"] = progress;
            entry = copy;
            LocalSave::run(_store, [&] { _store.saveRevisions(list); });
            stored = readStoredTracker(entry);
            break;
        }
    }
    if (id.isEmpty()) co_return;
    const QString serverId = _sync.resolveId(id);
    // Still waiting to be created: the save waits behind the creation (see _patchTopics).
    if (serverId.startsWith(RevisionTracker::kLocalPrefix) && !stored) co_return;
    Json body = Json::object();
    body["topics"] = topicList;
    co_await _patchTopics(serverId, body);
}

QCoro::Task<> RevisionService::_patchTopics(QString id, Json body) {
    QPointer<RevisionService> self(this);
    const quint64 ticket = co_await _awaitTurn(id);
    if (!self) co_return;
    const QString path = revisionPath(id);
    const QString method = QStringLiteral("PATCH");
    const std::optional<QString> customId = updateActionId(id);
    std::exception_ptr failure;
    try {
        // A device tracker has no record on the server under its temporary id: the save is queued behind its
        // creation and goes once the server's id has replaced it.
        if (_isQueued(*customId) || id.startsWith(RevisionTracker::kLocalPrefix)) {
            // An older save of this tracker waits in the outbox: this one takes its place there, so the two
            // can never reach the server in the wrong order.
            co_await _sync.recordMutation(path, method, body, std::nullopt, customId);
        } else {
            bool sent = false;
            try {
                co_await _api.patch(path, body);
                sent = true;
            } catch (...) {
                failure = std::current_exception();
            }
            if (self && sent) {
                _withdraw(*customId);
            } else if (self) {
                revisionLog(QStringLiteral("[Revision updateTrackerTopics offline fallback]: "), failure);
                // A newer save of this tracker is waiting its turn and carries every change of this one.
                if (_nextTicket.value(id) == ticket + 1)
                    co_await _sync.recordMutation(path, method, body, std::nullopt, customId);
            }
        }
    } catch (...) {
        if (self) _finishTurn(id, ticket);
        throw;
    }
    if (self) _finishTurn(id, ticket);
}

QCoro::Task<> RevisionService::deleteTracker(QString id) {
    std::optional<RevisionTracker> removed;
    std::optional<RevisionTracker> twin; // another device-only tracker with the same texts
    {
        JsonList list = _store.getRevisions();
        JsonList kept;
        for (Json& entry : list) {
            if (storedText(entry, "id") == id) {
                if (!removed) removed = readStoredTracker(entry);
                continue;
            }
            kept.push_back(std::move(entry));
        }
        LocalSave::run(_store, [&] { _store.saveRevisions(kept); });
        if (removed && removed->isLocal())
            for (const Json& entry : kept) {
                if (!storedText(entry, "id").startsWith(RevisionTracker::kLocalPrefix)) continue;
                std::optional<RevisionTracker> other = readStoredTracker(entry);
                if (other && sameTexts(*other, *removed)) {
                    twin = other;
                    break;
                }
            }
    }
    if (id.isEmpty()) co_return;
    const QString serverId = _sync.resolveId(id);
    if (serverId.startsWith(RevisionTracker::kLocalPrefix)) {
        if (!removed) co_return;
        // Its creation is shared with another device tracker of the same texts: that one's topics take its place.
        if (twin) {
            co_await _foldIntoQueuedCreate(*twin);
            co_return;
        }
        // Its creation's first try may have made it on the server: withdrawn, the tracker would come back with
        // the next fetch. The deletion waits behind the creation instead (see _sendDelete).
        if (!_isQueued(createActionId(removed->exam, removed->parentSubject, removed->subject))) co_return;
    }
    co_await _sendDelete(serverId);
}

QCoro::Task<> RevisionService::_sendDelete(QString id) {
    QPointer<RevisionService> self(this);
    const quint64 ticket = co_await _awaitTurn(id);
    if (!self) co_return;
    // The tracker is going: a save of it still waiting in the outbox could only fail now.
    _withdraw(updateActionId(id));
    const QString path = revisionPath(id);
    // Never sent under a temporary id (the server has no tracker by it): queued behind the tracker's creation.
    const bool waitsForCreation = id.startsWith(RevisionTracker::kLocalPrefix);
    std::exception_ptr failure;
    if (!waitsForCreation) {
        try {
            co_await _api.del(path);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!self) co_return;
    try {
        if (failure || waitsForCreation) {
            if (failure) revisionLog(QStringLiteral("[Revision deleteTracker offline fallback]: "), failure);
            const QString method = QStringLiteral("DELETE");
            const std::optional<QString> customId = deleteActionId(id);
            co_await _sync.recordMutation(path, method, Json(), std::nullopt, customId);
        }
    } catch (...) {
        if (self) _finishTurn(id, ticket);
        throw;
    }
    if (self) _finishTurn(id, ticket);
}

std::pair<std::optional<QString>, RevisionTopic>
RevisionService::applyStageToggle(const QString& stageKey, std::optional<int> subtopicIndex, const RevisionTopic& topic) {
    const QString now = record::isoText(Clock::current().now());
    RevisionTopic result = topic;
    const bool onSubtopic = subtopicIndex && *subtopicIndex >= 0 && *subtopicIndex < topic.subtopics.size();
    RevisionStages& target = onSubtopic ? static_cast<RevisionStages&>(result.subtopics[*subtopicIndex])
                                        : static_cast<RevisionStages&>(result);
    const std::string key = stageKey.toStdString();
    bool* flag = target.flag(key);
    if (!flag) return {std::nullopt, topic};

    if (key == "r2" && !target.r2 && !target.r1)
        return {QStringLiteral("Complete R1 (1st Revision) first before marking R2!"), topic};
    if (key == "r3" && !target.r3 && !target.r2)
        return {QStringLiteral("Complete R2 (2nd Revision) first before marking R3!"), topic};

    *flag = !*flag;
    if (*flag) {
        *target.date(key) = now;
    } else {
        *target.date(key) = std::nullopt;
        // Later revisions rest on the earlier ones: taking one back takes back those after it.
        if (key == "r1") {
            target.r2 = false;
            target.r2Date = std::nullopt;
        }
        if (key == "r1" || key == "r2") {
            target.r3 = false;
            target.r3Date = std::nullopt;
        }
    }
    return {std::nullopt, result};
}
