#include "services/revision/RevisionService.h"

#include "constants/ApiConstants.h"
#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "core/StrictRead.h"
#include "core/Worker.h"
#include "models/dashboard/RecordText.h"
#include "services/infra/ApiClient.h"
#include "services/sync/ChangeClock.h"
#include "services/sync/DeleteDecision.h"
#include "services/sync/ListLanding.h"
#include "services/sync/OutboxFallback.h"
#include "services/sync/RecordNames.h"
#include "services/sync/SyncService.h"
#include "store/LocalSave.h"
#include "store/EntityRows.h"
#include "store/LocalStorageService.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <algorithm>

Q_LOGGING_CATEGORY(lcRevision, "strivora.revision", QtInfoMsg)

namespace {

const QString kRevisionBase = QStringLiteral("/revision-tracker");
const QString kAddTopic = QStringLiteral("/add-topic");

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

// The trackers with the topics whose add-topic request still waits in the outbox (actions: those requests, in
// the order queued), each as the device holds it (held), else as it was asked for.
void keepQueuedTopics(QList<RevisionTracker>& trackers, const QList<RevisionTracker>& held,
                      const std::vector<SyncAction>& actions) {
    for (const SyncAction& action : actions) {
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

// The stored texts and the answer read as trackers, off the interface's thread (nothing here touches the app's
// state): a stored entry that cannot be read is passed over with why; an answer's entry that cannot be read throws.
struct RevisionRead {
    QList<RevisionTracker> held;
    QList<RevisionTracker> served;
    QStringList skipped;
};
RevisionRead readRevision(const QStringList& texts, const Json& answer) {
    RevisionRead out;
    for (const std::optional<Json>& entry : entity_rows::decoded(texts)) {
        if (!entry) continue;
        try {
            out.held.append(RevisionTracker::fromJson(*entry));
        } catch (const std::exception& e) {
            out.skipped << QString::fromUtf8(e.what());
        }
    }
    for (const Json& item : answer)
        if (item.is_object()) out.served.append(RevisionTracker::fromJson(item));
    return out;
}

// What the change clock says of the fetched and held trackers, asked on the interface's thread: each one's key,
// and its copy where the merge needs it (Server elsewhere).
struct RevisionAnswers {
    QStringList servedKeys, heldKeys;
    QList<ChangeClock::Copy> servedCopies, heldCopies;
    std::vector<SyncAction> queuedTopics;
};

struct RevisionMerged {
    QList<RevisionTracker> trackers;
    entity_rows::Rows rows;
    bool unchanged = false;
};
// The fetch's merge (as RevisionService::fetch makes it on the interface's thread), then the rows to store.
RevisionMerged mergeRevision(const QList<RevisionTracker>& held, const QList<RevisionTracker>& served,
                             const RevisionAnswers& a, const QStringList& texts) {
    using Copy = ChangeClock::Copy;
    QHash<QString, qsizetype> heldAt;
    for (qsizetype i = 0; i < held.size(); ++i)
        if (!heldAt.contains(a.heldKeys[i])) heldAt.insert(a.heldKeys[i], i);
    QList<RevisionTracker> result;
    QSet<QString> listed;
    for (qsizetype i = 0; i < served.size(); ++i) {
        RevisionTracker tracker = served[i];
        const QString& key = a.servedKeys[i];
        if (!tracker.id.isEmpty()) {
            const Copy copy = a.servedCopies[i];
            if (copy == Copy::Deleted) continue;
            if (copy == Copy::Device)
                if (const auto at = heldAt.constFind(key); at != heldAt.constEnd())
                    tracker = tracker.copyWith(held[*at].topics);
            listed.insert(key);
        }
        result.append(std::move(tracker));
    }
    const qsizetype serverCount = result.size();
    for (qsizetype j = 0; j < held.size(); ++j) {
        const RevisionTracker& mine = held[j];
        const QString& key = a.heldKeys[j];
        if (listed.contains(key)) continue;
        if (mine.isLocal()) {
            bool onServer = false;
            for (qsizetype i = 0; i < serverCount && !onServer; ++i) onServer = sameTexts(result[i], mine);
            if (onServer) continue;
        } else if (a.heldCopies[j] != Copy::Device) {
            continue;
        }
        listed.insert(key);
        result.append(mine);
    }
    keepQueuedTopics(result, held, a.queuedTopics);
    RevisionMerged out;
    std::vector<Json> records;
    records.reserve(size_t(result.size()));
    for (const RevisionTracker& t : result) records.push_back(t.toJson());
    out.rows = entity_rows::of(std::move(records), texts);
    bool same = out.rows.texts.size() == texts.size();
    for (qsizetype i = 0; same && i < texts.size(); ++i) same = out.rows.texts[i].constData() == texts[i].constData();
    out.unchanged = same;
    out.trackers = std::move(result);
    return out;
}

Json topicsJson(const QList<RevisionTopic>& topics) {
    Json list = Json::array();
    for (const RevisionTopic& t : topics) list.push_back(t.toJson());
    return list;
}

// The topics a whole-list save sends: the stored tracker's (stored), with the changes a page made to the topics it
// showed (shown: as it showed them; topics: as it changed them). A stored topic the page did not show stays; a
// shown one it did not change stays as stored; one the store no longer holds is not brought back.
QList<RevisionTopic> mergedTopics(const QList<RevisionTopic>& stored, const QList<RevisionTopic>& shown,
                                  const QList<RevisionTopic>& topics) {
    // What became of each shown topic: its changed copy, or none when removed; and the topics added.
    QList<std::optional<RevisionTopic>> fate;
    QList<RevisionTopic> added;
    if (topics.size() >= shown.size()) {
        for (qsizetype i = 0; i < topics.size(); ++i)
            if (i < shown.size())
                fate << topics[i];
            else
                added << topics[i];
    } else if (topics.size() == shown.size() - 1) {
        qsizetype removed = topics.size();
        for (qsizetype i = 0; i < topics.size() && removed == topics.size(); ++i)
            if (!(shown[i] == topics[i])) removed = i;
        for (qsizetype i = 0; i < shown.size(); ++i)
            fate << (i < removed ? std::optional(topics[i]) : i == removed ? std::nullopt : std::optional(topics[i - 1]));
    } else {
        QList<bool> taken(topics.size(), false);
        for (const RevisionTopic& was : shown) {
            std::optional<RevisionTopic> now;
            for (qsizetype i = 0; i < topics.size() && !now; ++i)
                if (!taken[i] && topics[i].name == was.name) {
                    taken[i] = true;
                    now = topics[i];
                }
            fate << now;
        }
        for (qsizetype i = 0; i < topics.size(); ++i)
            if (!taken[i]) added << topics[i];
    }
    QList<RevisionTopic> out;
    QList<bool> used(shown.size(), false);
    for (const RevisionTopic& held : stored) {
        qsizetype at = -1;
        for (qsizetype i = 0; i < shown.size() && at < 0; ++i)
            if (!used[i] && shown[i].name == held.name) at = i;
        if (at < 0) {
            out << held;
            continue;
        }
        used[at] = true;
        if (!fate[at]) continue;
        out << (*fate[at] == shown[at] ? held : *fate[at]);
    }
    out += added;
    return out;
}

} // namespace

RevisionService::RevisionService(ApiClient& api, LocalStorageService& store, SyncService& sync)
    : _api(api), _store(store), _sync(sync) {
    connect(&sync, &SyncService::operationRefused, this, [this](const SyncAction& action) {
        if (action.endpoint == kRevisionBase + kAddTopic) _takeBackRefusedTopic(action);
    });
    connect(&sync, &SyncService::createAnswered, this, [this](const SyncAction& action, const Json& answer) {
        if (action.endpoint == kRevisionBase + kAddTopic) _takeReplayedTopicAnswer(action, answer);
    });
    // A tracker a topic made, found in the list later: taken as that topic's answer would have been (no topic of the
    // request is told apart, so each of the server's is kept as this device holds it where it holds it).
    connect(&sync, &SyncService::madeRecordFound, this, [this](const QString& list, const QString& localId, const Json& record) {
        if (list != kRevisionBase) return;
        SyncAction made;
        made.endpoint = kRevisionBase + kAddTopic;
        made.method = QStringLiteral("POST");
        made.localId = localId;
        made.payload = Json::object();
        _takeReplayedTopicAnswer(made, Json{{"tracker", record}});
    });
}

QString RevisionService::trackerTexts(const RevisionTracker& tracker) {
    return RecordNames::textsOf(kRevisionBase, {tracker.exam, tracker.parentSubject, tracker.subject});
}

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

bool RevisionService::_heldByMark() {
    return _cachedRead && _cachedMark && _store.isInitialized() && _cachedStore == &_store.prefs() &&
           *_cachedMark == _store.entityMark(StoreKeys::revision);
}

void RevisionService::_holdByMark(QList<RevisionTracker> trackers) {
    _cachedTrackers = std::move(trackers);
    _cachedRead = true;
    // No revision is 0: asking the store for it would decode a list it may not have read yet.
    _cachedRevision = 0;
    _cachedMark = _store.entityMark(StoreKeys::revision);
    _cachedStore = &_store.prefs();
}

std::optional<QList<RevisionTracker>> RevisionService::cachedAtOnce() {
    if (_heldByMark()) return _cachedTrackers;
    std::optional<LocalStorageService::StoredTexts> stored;
    try {
        stored = _store.entityTexts(StoreKeys::revision);
    } catch (const StoreError&) {
        // Read the usual way, which logs why.
    }
    if (stored && stored->texts.size() > kReadAtOnce) return std::nullopt;
    return getCached();
}

QCoro::Task<QList<RevisionTracker>> RevisionService::loadCached() {
    if (_heldByMark()) co_return _cachedTrackers;
    QPointer<RevisionService> self(this);
    std::optional<LocalStorageService::StoredTexts> stored;
    try {
        stored = _store.entityTexts(StoreKeys::revision);
    } catch (const StoreError&) {
        // Read the usual way, which logs why.
    }
    if (!stored || stored->texts.size() <= kReadAtOnce) co_return getCached();
    QCoro::Task<RevisionRead> reading =
        worker::run([texts = stored->texts] { return readRevision(texts, Json::array()); });
    RevisionRead read = co_await std::move(reading);
    if (!self) co_return {};
    // Written meanwhile: what is there now is read.
    if (_store.entityMark(StoreKeys::revision) != stored->mark) co_return getCached();
    for (const QString& why : read.skipped) logx::line(lcRevision(), QStringLiteral("[Revision cache skip]: ") + why);
    _holdByMark(read.held);
    co_return read.held;
}

QList<RevisionTracker> RevisionService::getCached() {
    if (_heldByMark()) return _cachedTrackers;
    _cachedMark.reset();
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

bool RevisionService::_isQueued(const QString& actionId) { return _sync.queuedAction(actionId).has_value(); }

QString RevisionService::_keyOf(const QString& id) const { return _sync.changes().itemKey(kRevisionBase, id); }

QStringList RevisionService::_keysOf(const QStringList& ids) const {
    QStringList out;
    for (const QString& id : ids)
        if (!id.isEmpty()) out << _keyOf(id);
    return out;
}

QCoro::Task<QList<RevisionTracker>> RevisionService::fetch() {
    QPointer<RevisionService> self(this);
    try {
        // A creation still waiting may have made its tracker on the server: settled first, so the server's copy
        // and the device's are never listed side by side.
        co_await _sync.settleCreates(kRevisionBase);
        if (!self) co_return {};
        // Asked before the request goes: a change made while the list travels is newer than the list.
        const ChangeClock::Ask asked = _sync.changes().ask();
        const Json answer = co_await _api.get(kRevisionBase);
        if (!self) co_return {};
        if (answer.is_array()) {
            std::optional<QList<RevisionTracker>> landed = co_await _mergeOffThread(asked, answer);
            if (landed) co_return *landed;
            if (!self) co_return {};
        }
        // Merged here: the list is not kept as rows, or it changed under every try.
        const ChangeClock::Merge merge = _sync.changes().merge(asked);
        // Another account (or session) now: this answer is not theirs to store.
        if (!merge.current() || !answer.is_array()) co_return getCached();
        // The device's copy as it is now, after the answer.
        const QList<RevisionTracker> held = getCached();
        QHash<QString, qsizetype> heldAt;
        for (qsizetype i = 0; i < held.size(); ++i)
            if (!heldAt.contains(_keyOf(held[i].id))) heldAt.insert(_keyOf(held[i].id), i);
        QList<RevisionTracker> result;
        QSet<QString> listed;
        for (const Json& item : answer) {
            if (!item.is_object()) continue;
            RevisionTracker tracker = RevisionTracker::fromJson(item);
            const QString key = _keyOf(tracker.id);
            if (!tracker.id.isEmpty()) {
                const ChangeClock::Copy copy = merge.copyOf(key);
                // Deleted here: it stays away until its deletion reaches the server.
                if (copy == ChangeClock::Copy::Deleted) continue;
                // Changed here (its topics saved, a topic added): the device's topics are newer than the server's.
                if (copy == ChangeClock::Copy::Device)
                    if (const auto at = heldAt.constFind(key); at != heldAt.constEnd())
                        tracker = tracker.copyWith(held[*at].topics);
                listed.insert(key);
            }
            result.append(std::move(tracker));
        }
        const qsizetype serverCount = result.size();
        for (const RevisionTracker& mine : held) {
            const QString key = _keyOf(mine.id);
            if (listed.contains(key)) continue;
            if (mine.isLocal()) {
                // Made on this device and not listed under its server id: kept until the server lists a tracker of
                // the same texts (its creation, once made there).
                bool onServer = false;
                for (qsizetype i = 0; i < serverCount && !onServer; ++i) onServer = sameTexts(result[i], mine);
                if (onServer) continue;
            } else if (merge.copyOf(key) != ChangeClock::Copy::Device) {
                // The server's, and gone from its list: nothing here is newer.
                continue;
            }
            listed.insert(key);
            result.append(mine);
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
    keepQueuedTopics(trackers, getCached(), _queuedTopics());
}

std::vector<SyncAction> RevisionService::_queuedTopics() const {
    const QString addTopicPath = kRevisionBase + QStringLiteral("/add-topic");
    std::vector<SyncAction> out;
    for (SyncAction& action : _sync.queuedActions())
        if (action.method == u"POST" && action.endpoint == addTopicPath) out.push_back(std::move(action));
    return out;
}

QCoro::Task<std::optional<QList<RevisionTracker>>> RevisionService::_mergeOffThread(ChangeClock::Ask asked,
                                                                                    Json answer) {
    QPointer<RevisionService> self(this);
    ListLanding landing(_sync.changes(), _store, StoreKeys::revision, std::move(asked));
    while (landing.begin()) {
        const ChangeClock::Merge& merge = landing.merge();
        QCoro::Task<RevisionRead> reading =
            worker::run([texts = landing.texts(), answer] { return readRevision(texts, answer); });
        RevisionRead read = co_await std::move(reading);
        if (!self) co_return std::nullopt;
        if (landing.moved()) continue;
        for (const QString& why : read.skipped) logx::line(lcRevision(), QStringLiteral("[Revision cache skip]: ") + why);
        RevisionAnswers answers;
        QSet<QString> listed;
        for (const RevisionTracker& t : read.served) {
            answers.servedKeys << _keyOf(t.id);
            answers.servedCopies << (t.id.isEmpty() ? ChangeClock::Copy::Server : merge.copyOf(answers.servedKeys.last()));
            if (!t.id.isEmpty() && answers.servedCopies.last() != ChangeClock::Copy::Deleted)
                listed.insert(answers.servedKeys.last());
        }
        for (const RevisionTracker& t : read.held) {
            answers.heldKeys << _keyOf(t.id);
            const bool needed = !t.isLocal() && !listed.contains(answers.heldKeys.last());
            answers.heldCopies << (needed ? merge.copyOf(answers.heldKeys.last()) : ChangeClock::Copy::Server);
        }
        answers.queuedTopics = _queuedTopics();
        QCoro::Task<RevisionMerged> merging =
            worker::run([held = std::move(read.held), served = std::move(read.served), answers = std::move(answers),
                         texts = landing.texts()] { return mergeRevision(held, served, answers, texts); });
        RevisionMerged merged = co_await std::move(merging);
        if (!self) co_return std::nullopt;
        if (!landing.stillLands()) continue;
        if (!merged.unchanged) {
            if (!landing.land(std::move(merged.rows.texts), std::move(merged.rows.records))) continue;
            // Held for the next visit.
            _holdByMark(merged.trackers);
        }
        co_return merged.trackers;
    }
    co_return std::nullopt;
}

Json RevisionService::_createBody(const RevisionTracker& tracker) {
    Json body = Json::object();
    body["exam"] = json::toStd(tracker.exam);
    body["subject"] = json::toStd(tracker.subject);
    body["parentSubject"] = json::toStd(tracker.parentSubject);
    body["topics"] = topicsJson(tracker.topics);
    return body;
}

bool RevisionService::_createWaits(const QString& localId) {
    // Its creation, or the topic that made it (an add-topic naming no tracker), queued or answered without the
    // tracker's id.
    return _sync.createOnItsWay(kRevisionBase, localId);
}

QCoro::Task<FirstTry> RevisionService::_keepThenSend(outbox_fallback::Write write, std::optional<QString> localId,
                                                      QString tag, std::optional<QString> texts) {
    QPointer<RevisionService> self(this);
    std::optional<FirstTry> tried;
    std::exception_ptr unkept;
    try {
        tried = co_await _sync.submit(write.path, write.method, write.body, localId, write.customId, write.requestId,
                                      texts);
    } catch (...) {
        unkept = std::current_exception();
    }
    if (!self) {
        if (unkept) std::rethrow_exception(unkept);
        co_return *tried;
    }
    if (unkept) std::rethrow_exception(unkept);
    // A newer change queued in this one's place while it was on its way goes when this try ends (the outbox starts
    // that run).
    if (tried->error) revisionLog(tag, tried->error);
    co_return *tried;
}

QCoro::Task<RevisionService::Created> RevisionService::createTracker(QString exam, QString parentSubject, QString subject,
                                                                     QList<RevisionTopic> topics) {
    RevisionTracker local;
    local.id = makeLocalId();
    local.exam = exam.trimmed();
    local.subject = subject.trimmed();
    local.parentSubject = parentSubject.trimmed();
    local.progress = RevisionTracker::calcProgress(topics);
    local.topics = std::move(topics);
    LocalSave::runThenQueue(_store, [&] {
        JsonList list = _store.getRevisions();
        list.push_back(local.toJson());
        _store.saveRevisions(list);
    });
    // Queued with the tracker, under its temporary id, before its first try: a quit or a lost answer leaves the
    // creation in the outbox, and its replay (same request id) gives the tracker the server's id. Changes made to
    // the tracker meanwhile wait behind it (see addTopic, updateTrackerTopics, deleteTracker).
    QPointer<RevisionService> self(this);
    const outbox_fallback::Write write{QStringLiteral("POST"), kRevisionBase, _createBody(local),
                                       createActionId(local.exam, local.parentSubject, local.subject),
                                       SyncService::newRequestId()};
    const std::optional<QString> localId = local.id;
    const FirstTry tried =
        co_await _keepThenSend(write, localId, QStringLiteral("[Revision createTracker offline fallback]: "));
    if (!self || !_sync.isCurrentAccount(tried.account)) co_return Created{local, std::nullopt};
    if (tried.refused()) {
        // The server will never hold it: a device copy would stay on its own for good.
        JsonList list = _store.getRevisions();
        if (std::erase_if(list, [&](const Json& entry) { return storedText(entry, "id") == local.id; }) > 0)
            LocalSave::run(_store, [&] { _store.saveRevisions(list); });
        co_return Created{local, Refusal::of(tried.status, tried.error)};
    }
    if (!tried.sent() || !tried.answer.is_object()) co_return Created{local, std::nullopt};
    std::optional<RevisionTracker> created;
    try {
        created = RevisionTracker::fromJson(tried.answer);
    } catch (...) {
        revisionLog(QStringLiteral("[Revision createTracker offline fallback]: "), std::current_exception());
        co_return Created{local, std::nullopt};
    }
    // A change of the tracker made while its creation was on its way (its topics) is newer than this answer.
    _takeCreated(local, *created, _sync.answerStands(tried, _keysOf({local.id, created->id})));
    co_return Created{*created, std::nullopt};
}

void RevisionService::_takeCreated(const RevisionTracker& local, const RevisionTracker& created, bool newest) {
    JsonList list = _store.getRevisions();
    // The outbox has given the device copy the server's id already (or merged it into a copy a fetch brought).
    qsizetype at = -1;
    for (qsizetype i = 0; i < qsizetype(list.size()) && at < 0; ++i) {
        const QString id = storedText(list[size_t(i)], "id");
        if (id == local.id || (!created.id.isEmpty() && id == created.id)) at = i;
    }
    // Deleted on this device while its creation was on its way: its queued deletion follows; not brought back.
    if (at < 0) return;
    std::optional<RevisionTracker> held = readStoredTracker(list[size_t(at)]);
    RevisionTracker shown = created;
    // Topics changed while the creation was on its way (sent in a save of their own, or kept here): the server's id
    // with the device's topics.
    if (held && !newest) shown = created.copyWith(held->topics);
    list[size_t(at)] = shown.toJson();
    LocalSave::run(_store, [&] { _store.saveRevisions(list); });
    Q_EMIT trackersReplaced();
}

QCoro::Task<bool> RevisionService::_foldIntoQueuedCreate(RevisionTracker tracker) {
    const QString actionId = createActionId(tracker.exam, tracker.parentSubject, tracker.subject);
    std::optional<SyncAction> action = _sync.queuedAction(actionId);
    if (!action) co_return false;
    action->payload = _createBody(tracker);
    if (_sync.isSyncing()) {
        // A run may be sending the creation as it was: queued anew (as the same creation of the same record, with
        // its request id), the run keeps this newer one for later.
        const QString endpoint = action->endpoint;
        const QString method = action->method;
        const Json payload = action->payload;
        const std::optional<QString> localId = action->localId;
        const std::optional<QString> customId = actionId;
        co_await _sync.recordMutation(endpoint, method, payload, localId, customId);
    } else {
        _store.updateAction(*action);
        // Changed in place in the outbox: the tracker it makes was written here now.
        _sync.changes().touched(*action);
    }
    co_return true;
}

QCoro::Task<std::optional<Refusal>> RevisionService::addTopic(QString confidence, QString exam, QString parentSubject,
                                                              QString subject, QString topicName,
                                                              std::optional<QString> trackerId) {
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
    QString trackerOfTopic;
    if (changed) {
        QList<RevisionTopic> topics = changed->topics;
        topics.append(topic);
        changed = changed->copyWith(std::move(topics));
        list[size_t(found)] = changed->toJson();
        trackerOfTopic = changed->id;
    } else {
        RevisionTracker made;
        made.id = makeLocalId();
        made.exam = exam.trimmed();
        made.subject = subject.trimmed();
        made.parentSubject = parentSubject.trimmed();
        made.progress = 0;
        made.topics = {topic};
        list.push_back(made.toJson());
        trackerOfTopic = made.id;
    }
    LocalSave::runThenQueue(_store, [&] { _store.saveRevisions(list); });

    QPointer<RevisionService> self(this);
    // A tracker whose creation waits in the outbox (or is on its way): that creation may have made it on the
    // server already, and its replay answers with the tracker as first sent. Its topics as this device now holds
    // them follow as a save of their own, held until the server's id replaces the temporary one.
    if (changed && changed->isLocal() && _createWaits(changed->id)) {
        Json topicsBody = Json::object();
        topicsBody["topics"] = topicsJson(changed->topics);
        const outbox_fallback::Write save{QStringLiteral("PATCH"), revisionPath(changed->id), topicsBody,
                                          updateActionId(changed->id)};
        co_await _keepThenSend(save, std::nullopt, QStringLiteral("[Revision updateTrackerTopics offline fallback]: "),
                               trackerTexts(*changed));
        co_return std::nullopt;
    }

    // The tracker it changes is marked as written here, so that neither a list asked for before it nor an older
    // answer writes over it; while it waits or travels, its "trackerId" names the tracker to every merge (a tracker
    // the server does not know yet goes by its texts alone, and the change then keeps every tracker's copy).
    _sync.changes().touch(_keyOf(trackerOfTopic));

    Json body = Json::object();
    const QString knownId = haveId ? _sync.resolveId(*trackerId) : QString();
    if (!knownId.isEmpty() && !knownId.startsWith(RevisionTracker::kLocalPrefix))
        body["trackerId"] = json::toStd(knownId);
    body["exam"] = json::toStd(exam.trimmed());
    body["subject"] = json::toStd(subject.trimmed());
    body["parentSubject"] = json::toStd(parentSubject.trimmed());
    body["topicName"] = json::toStd(topicName.trimmed());
    body["confidence"] = json::toStd(confidence);

    // Queued before its first try, with the request id its replays repeat (the server adds the topic once): until
    // the server has it, a fetch keeps the topic (see _keepQueuedTopics), and a quit or a lost answer loses nothing.
    // A topic that made its tracker here makes it on the server too: it is that tracker's creation (its temporary
    // id), so the tracker's later changes and its deletion wait behind it and reach the tracker the answer names.
    const outbox_fallback::Write write{QStringLiteral("POST"), kRevisionBase + kAddTopic, body, std::nullopt,
                                       SyncService::newRequestId()};
    const std::optional<QString> makes = changed ? std::nullopt : std::optional<QString>(trackerOfTopic);
    const FirstTry tried = co_await _keepThenSend(write, makes, QStringLiteral("[Revision addTopic offline fallback]: "));
    if (!self || !_sync.isCurrentAccount(tried.account)) co_return std::nullopt;
    // Refused, the topic has left its tracker again (_takeBackRefusedTopic, as for a replay's refusal).
    if (tried.refused()) co_return Refusal::of(tried.status, tried.error);
    if (!tried.sent()) co_return std::nullopt;
    const Json* trackerJson = nullptr;
    if (tried.answer.is_object())
        if (const auto it = tried.answer.find("tracker"); it != tried.answer.end() && it->is_object()) trackerJson = &*it;
    if (!trackerJson) co_return std::nullopt;
    std::optional<RevisionTracker> fromServer;
    try {
        fromServer = RevisionTracker::fromJson(*trackerJson);
    } catch (...) {
        revisionLog(QStringLiteral("[Revision addTopic offline fallback]: "), std::current_exception());
        co_return std::nullopt;
    }
    // A later change of the tracker (its topics saved, its deletion, another topic) is newer than this answer.
    if (!_sync.answerStands(tried, _keysOf({trackerOfTopic, fromServer->id}))) co_return std::nullopt;
    QList<RevisionTracker> trackers = getCached();
    bool replaced = false;
    for (RevisionTracker& held : trackers) {
        const bool match = held.id == fromServer->id ||
                           (held.exam == fromServer->exam && held.subject == fromServer->subject &&
                            held.parentSubject == fromServer->parentSubject);
        if (!match) continue;
        held = *fromServer;
        replaced = true;
        break;
    }
    // Deleted here while the topic was on its way: its queued deletion follows, and it is not brought back.
    if (!replaced && !_isQueued(deleteActionId(fromServer->id))) trackers.append(*fromServer);
    // Topics added after this one, still on their way, stay shown.
    _keepQueuedTopics(trackers);
    JsonList stored;
    for (const RevisionTracker& t : trackers) stored.push_back(t.toJson());
    LocalSave::run(_store, [&] { _store.saveRevisions(stored); });
    Q_EMIT trackersReplaced();
    co_return std::nullopt;
}

void RevisionService::_takeReplayedTopicAnswer(const SyncAction& action, const Json& answer) {
    if (!answer.is_object() || !action.localId) return;
    const auto it = answer.find("tracker");
    if (it == answer.end() || !it->is_object()) return;
    std::optional<RevisionTracker> fromServer;
    try {
        fromServer = RevisionTracker::fromJson(*it);
    } catch (...) {
        revisionLog(QStringLiteral("[Revision addTopic offline fallback]: "), std::current_exception());
        return;
    }
    JsonList list = _store.getRevisions();
    for (Json& entry : list) {
        const QString id = storedText(entry, "id");
        if (id != *action.localId && id != fromServer->id) continue;
        std::optional<RevisionTracker> held = readStoredTracker(entry);
        if (!held) return;
        // The server's topics that came from elsewhere (another device's; the one this request added is the device's
        // own, as it holds it now: renamed or removed since, it is not brought back), each as this device holds it
        // where it holds it, then the device's own: a later save sends them all.
        QList<RevisionTopic> topics;
        QList<bool> taken(held->topics.size(), false);
        QString ownTopic = storedText(action.payload, "topicName").trimmed();
        for (const RevisionTopic& theirs : fromServer->topics) {
            if (!ownTopic.isEmpty() && theirs.name == ownTopic) {
                ownTopic.clear();
                continue;
            }
            RevisionTopic topic = theirs;
            for (qsizetype i = 0; i < held->topics.size(); ++i)
                if (!taken[i] && held->topics[i].name == theirs.name) {
                    taken[i] = true;
                    topic = held->topics[i];
                    break;
                }
            topics << topic;
        }
        for (qsizetype i = 0; i < held->topics.size(); ++i)
            if (!taken[i]) topics << held->topics[i];
        const RevisionTracker merged = fromServer->copyWith(std::move(topics));
        if (merged == *held) return;
        entry = merged.toJson();
        LocalSave::run(_store, [&] { _store.saveRevisions(list); });
        // A save of the tracker still queued was built before the device knew those topics: it goes with them, in
        // place of its older copy (queued anew while the run goes, with its request id and texts).
        for (const QString& saveId : {updateActionId(*action.localId), updateActionId(merged.id)}) {
            const std::optional<SyncAction> save = _sync.queuedAction(saveId);
            if (!save || !save->payload.is_object()) continue;
            Json body = save->payload;
            body["topics"] = topicsJson(merged.topics);
            async::startDetached(_sync.recordMutation(save->endpoint, save->method, body, save->localId, save->id,
                                                      save->requestId, save->texts),
                                 QStringLiteral("revision save with the server's topics"));
        }
        Q_EMIT trackersReplaced();
        return;
    }
}

void RevisionService::_takeBackRefusedTopic(const SyncAction& action) {
    const Json& body = action.payload;
    const QString topicName = storedText(body, "topicName");
    const std::optional<QString> made =
        action.localId && !action.localId->isEmpty() ? action.localId : std::optional<QString>();
    const QString named = storedText(body, "trackerId");
    // Its tracker: the one it made, else the one it named, else the first of its texts (as the topic found it).
    JsonList list = _store.getRevisions();
    qsizetype at = -1;
    for (qsizetype i = 0; i < qsizetype(list.size()) && at < 0; ++i) {
        const QString id = storedText(list[size_t(i)], "id");
        if (made ? id == *made || id == _sync.resolveId(*made) : !named.isEmpty() && id == named) at = i;
    }
    if (at < 0 && !made)
        for (qsizetype i = 0; i < qsizetype(list.size()) && at < 0; ++i) {
            const Json& entry = list[size_t(i)];
            if (storedText(entry, "exam").toLower() == storedText(body, "exam").trimmed().toLower() &&
                storedText(entry, "subject").toLower() == storedText(body, "subject").trimmed().toLower() &&
                storedText(entry, "parentSubject").toLower() == storedText(body, "parentSubject").trimmed().toLower())
                at = i;
        }
    // Deleted here meanwhile: nothing of it is left to take back (its queued changes go with it).
    if (at < 0) return;
    std::optional<RevisionTracker> held = readStoredTracker(list[size_t(at)]);
    if (!held) return;
    QList<RevisionTopic> topics = held->topics;
    for (qsizetype i = topics.size() - 1; i >= 0; --i)
        if (topics[i].name == topicName) {
            topics.removeAt(i);
            break;
        }
    const RevisionTracker kept = held->copyWith(std::move(topics));
    if (made && kept.topics.isEmpty()) {
        // Made only for that topic: nothing of it is left to send.
        list.erase(list.begin() + at);
        LocalSave::run(_store, [&] { _store.saveRevisions(list); });
        Q_EMIT trackersReplaced();
        return;
    }
    list[size_t(at)] = kept.toJson();
    if (!made || !kept.isLocal()) {
        LocalSave::run(_store, [&] { _store.saveRevisions(list); });
        Q_EMIT trackersReplaced();
        return;
    }
    // The tracker the topic was to make holds other topics, added since: it goes as its own create, carrying them
    // (its queued saves, which still hold the refused topic, give way to it). The changes queued behind under its
    // temporary id wait for that create.
    LocalSave::runThenQueue(_store, [&] {
        _store.saveRevisions(list);
        if (_isQueued(updateActionId(kept.id))) _sync.withdraw(updateActionId(kept.id));
    });
    async::startDetached(_sync.recordMutation(kRevisionBase, QStringLiteral("POST"), _createBody(kept), kept.id,
                                              createActionId(kept.exam, kept.parentSubject, kept.subject),
                                              SyncService::newRequestId()),
                         QStringLiteral("revision tracker kept after a refused topic"));
    Q_EMIT trackersReplaced();
}

QCoro::Task<> RevisionService::updateTrackerTopics(QString id, QList<RevisionTopic> topics,
                                                   std::optional<QList<RevisionTopic>> shown) {
    bool stored = false;
    JsonList list = _store.getRevisions();
    // A page may still name the tracker by the temporary id its creation swapped for the server's.
    const QString resolved = id.isEmpty() ? QString() : _sync.resolveId(id);
    std::optional<QString> texts;
    for (Json& entry : list) {
        const QString entryId = storedText(entry, "id");
        if (entryId != id && (resolved == id || entryId != resolved)) continue;
        if (std::optional<RevisionTracker> held = readStoredTracker(entry)) {
            texts = trackerTexts(*held);
            // Built from the stored tracker as it is now, with the page's changes to what it showed.
            if (shown) topics = mergedTopics(held->topics, *shown, topics);
        }
        Json copy = entry;
        copy["topics"] = topicsJson(topics);
        copy["progress"] = RevisionTracker::calcProgress(topics);
        entry = copy;
        id = entryId;
        stored = true;
        break;
    }
    const Json topicList = topicsJson(topics);
    const QString serverId = id.isEmpty() ? QString() : _sync.resolveId(id);
    // A device tracker has no record on the server under its temporary id: while its creation waits, the save is
    // queued behind it and goes once the server's id has replaced it; without one it stays on this device.
    const bool sends = !serverId.isEmpty() &&
                       (!serverId.startsWith(RevisionTracker::kLocalPrefix) || (stored && _createWaits(serverId)));
    if (!sends) {
        if (stored) {
            LocalSave::run(_store, [&] { _store.saveRevisions(list); });
            _sync.changes().touch(_keyOf(id));
        }
        co_return;
    }
    LocalSave::runThenQueue(_store, [&] {
        if (stored) _store.saveRevisions(list);
        // The save sends the tracker's whole topic list, a topic added and still waiting among them: that addition
        // goes with it, never after it (which would add the topic a second time) nor beside it. One already on its
        // way still lands, and the save goes after it.
        if (stored)
            for (const SyncAction& action : _sync.queuedActions())
                if (action.method == u"POST" && action.endpoint == kRevisionBase + QStringLiteral("/add-topic") &&
                    _sync.belongsToCurrentUser(action)) {
                    const QString named = storedText(action.payload, "trackerId");
                    if (!named.isEmpty() && (named == serverId || named == id)) _sync.withdraw(action.id);
                }
    });
    // One save per tracker waits in the outbox, the newest in place of an older one; the progress is not sent.
    Json body = Json::object();
    body["topics"] = topicList;
    const outbox_fallback::Write write{QStringLiteral("PATCH"), revisionPath(serverId), body, updateActionId(serverId)};
    co_await _keepThenSend(write, std::nullopt, QStringLiteral("[Revision updateTrackerTopics offline fallback]: "),
                           texts);
}

QCoro::Task<> RevisionService::deleteTracker(QString id) {
    std::optional<RevisionTracker> removed;
    std::optional<RevisionTracker> twin; // another device-only tracker with the same texts
    JsonList kept;
    for (Json& entry : _store.getRevisions()) {
        if (storedText(entry, "id") == id) {
            if (!removed) removed = readStoredTracker(entry);
            continue;
        }
        kept.push_back(std::move(entry));
    }
    if (removed && removed->isLocal())
        for (const Json& entry : kept) {
            if (!storedText(entry, "id").startsWith(RevisionTracker::kLocalPrefix)) continue;
            std::optional<RevisionTracker> other = readStoredTracker(entry);
            if (other && sameTexts(*other, *removed)) {
                twin = other;
                break;
            }
        }
    const QString serverId = id.isEmpty() ? QString() : _sync.resolveId(id);
    if (serverId.isEmpty() || serverId.startsWith(RevisionTracker::kLocalPrefix)) {
        // Its creation is shared with another device tracker of the same texts: that one's topics take its place.
        // Without a creation of its own waiting, it lives on this device only.
        const bool waits = removed && !twin && _createWaits(serverId);
        if (!waits) {
            LocalSave::run(_store, [&] { _store.saveRevisions(kept); });
            if (removed) _sync.changes().touch(_keyOf(id), /*deleted*/ true);
            if (removed && twin) co_await _foldIntoQueuedCreate(*twin);
            co_return;
        }
        // Whether its creation is withdrawn, or followed by the deletion, is the outbox's rule.
        DeleteDecision::Deletion deletion;
        LocalSave::runThenQueue(_store, [&] {
            _store.saveRevisions(kept);
            deletion = DeleteDecision(_sync, _store).of(kRevisionBase, serverId);
        });
        if (!deletion.sends()) {
            _sync.changes().touch(_keyOf(id), /*deleted*/ true);
            co_return;
        }
    }
    LocalSave::runThenQueue(_store, [&] {
        _store.saveRevisions(kept);
        // The tracker is going: a save of it still waiting in the outbox could only fail now.
        for (const QString& saveId : {updateActionId(id), updateActionId(serverId)})
            if (_isQueued(saveId)) _sync.withdraw(saveId);
    });
    const outbox_fallback::Write write{QStringLiteral("DELETE"), revisionPath(serverId), Json(),
                                       deleteActionId(serverId)};
    const std::optional<QString> texts = removed ? std::optional(trackerTexts(*removed)) : std::nullopt;
    co_await _keepThenSend(write, std::nullopt, QStringLiteral("[Revision deleteTracker offline fallback]: "), texts);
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
