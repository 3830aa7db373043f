#include "services/sessions/FocusTimerService.h"

#include "constants/ApiConstants.h"
#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Formatting.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "core/Worker.h"
#include "services/infra/ApiClient.h"
#include "services/sessions/SessionListMerge.h"
#include "services/sync/ChangeClock.h"
#include "services/sync/DeleteDecision.h"
#include "services/sync/ListLanding.h"
#include "services/sync/OutboxFallback.h"
#include "services/sync/SyncService.h"
#include "store/LocalSave.h"
#include "store/LocalStorageService.h"
#include "store/Preferences.h"

#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace {

Q_LOGGING_CATEGORY(lcSessions, "strivora.sessions", QtInfoMsg)

const QString kSessions = QStringLiteral("/study-sessions");
const QString kTodaySummary = QStringLiteral("/study-sessions/today-summary");
const QString kBulkDelete = QStringLiteral("/study-sessions/bulk-delete");
const QString kSubjects = QStringLiteral("/user/subjects");
const QString kCreatePrefix = QStringLiteral("session_create_");
const QString kCompletePrefix = QStringLiteral("session_complete_");

void logSessionFailure(const QString& tag, const std::exception_ptr& error) {
    logx::tagged(lcSessions(), tag, QString(), async::errorText(error));
}

int clampSessionInt(qint64 value) {
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QString todayKey() { return formatting::dayKey(Clock::current().now().date()); }

QString sessionPath(const QString& id) { return kSessions + u'/' + ApiConstants::segment(id); }
QString completePath(const QString& id) { return sessionPath(id) + QStringLiteral("/complete"); }

// The server id inside a queued completion's endpoint "/study-sessions/<id>/complete"; empty when it is not one.
QString idOfCompletePath(const QString& endpoint) {
    const QString prefix = kSessions + u'/';
    const QString suffix = QStringLiteral("/complete");
    if (!endpoint.startsWith(prefix) || !endpoint.endsWith(suffix)) return {};
    const QString segment = endpoint.mid(prefix.size(), endpoint.size() - prefix.size() - suffix.size());
    if (segment.isEmpty() || segment.contains(u'/')) return {};
    const QString id = QUrl::fromPercentEncoding(segment.toUtf8());
    // A dot segment travels as the text "%2E" (see ApiConstants::segment).
    if (id == u"%2E" || id == u"%2E%2E") return QString(id).replace(QStringLiteral("%2E"), QStringLiteral("."));
    return id;
}

// A created or completed record: the object under "data", else under "session", else the answer itself.
const Json& recordOf(const Json& answer) {
    for (const char* key : {"data", "session"}) {
        const auto it = answer.find(key);
        if (it != answer.end() && it->is_object()) return *it;
    }
    return answer;
}

QString serverIdOf(const Json& answer) {
    if (!answer.is_object()) return {};
    const Json* id = json::find(recordOf(answer), {"id", "_id"});
    return id ? json::textForm(*id) : QString();
}

// The session list of a fetch answer, in the shapes the server uses, taken out of it (a year of sessions is not
// copied); empty for any other answer.
JsonList takeSessions(Json& answer) {
    const auto take = [](Json& list) { return std::move(list.get_ref<Json::array_t&>()); };
    if (answer.is_array()) return take(answer);
    if (!answer.is_object()) return {};
    for (const char* key : {"data", "sessions", "items"}) {
        const auto it = answer.find(key);
        if (it != answer.end() && it->is_array()) return take(*it);
    }
    const auto data = answer.find("data");
    if (data != answer.end() && data->is_object())
        for (const char* key : {"sessions", "items", "list"}) {
            const auto it = data->find(key);
            if (it != data->end() && it->is_array()) return take(*it);
        }
    return {};
}

QString sentType(const QString& type) {
    const QString upper = type.toUpper();
    if (upper == u"POMODORO" || upper == u"STOPWATCH" || upper == u"TIMED") return upper;
    return QStringLiteral("POMODORO");
}

QString sentMood(const QString& mood) {
    const QString upper = mood.toUpper();
    for (const char* word : {"GREAT", "GOOD", "OKAY", "BAD", "TERRIBLE"})
        if (upper.contains(QLatin1String(word))) return QLatin1String(word);
    return QStringLiteral("GREAT");
}

QString utcIsoText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

// (Request bodies are built outside the coroutines: g++ 12 miscompiles braced JSON literals inside one.)
Json sessionFetchQuery(int limit) {
    Json q = Json::object();
    q["page"] = "1";
    q["limit"] = std::to_string(limit);
    return q;
}

struct SessionRequest {
    QString subject;
    QString type;
    QString startedAt;
    qint64 seconds = 0;
    QString mood;
    QString notes;
    QString clientRequestId;
};

SessionRequest requestOf(const StudySessionModel& session) {
    SessionRequest r;
    r.subject = session.subject;
    r.seconds = session.effectiveSeconds();
    r.startedAt = utcIsoText(session.completedAt.addSecs(-r.seconds));
    r.type = sentType(session.type);
    r.mood = sentMood(session.mood);
    r.notes = session.notes;
    r.clientRequestId = session.id;
    return r;
}

Json completionBody(const SessionRequest& r) {
    Json body = Json::object();
    body["duration"] = r.seconds;
    if (!r.notes.isEmpty()) body["notes"] = json::toStd(r.notes);
    body["mood"] = json::toStd(r.mood);
    if (r.type == u"POMODORO") body["pomodoroCount"] = 1;
    return body;
}

// What the outbox sends as the creation followed by the completion. The client request id lets the server
// recognise a creation it has already made (an answer lost on the way back, then the queued copy sent again).
Json queuedCreation(const SessionRequest& r) {
    Json body = Json::object();
    body["subject"] = json::toStd(r.subject);
    body["type"] = json::toStd(r.type);
    body["startedAt"] = json::toStd(r.startedAt);
    body["duration"] = r.seconds;
    body["mood"] = json::toStd(r.mood);
    if (!r.notes.isEmpty()) body["notes"] = json::toStd(r.notes);
    body["clientRequestId"] = json::toStd(r.clientRequestId);
    return body;
}

Json idsBody(const QStringList& ids) {
    Json list = Json::array();
    for (const QString& id : ids) list.push_back(json::toStd(id));
    Json body = Json::object();
    body["ids"] = list;
    return body;
}

Json nameEntry(const QString& name) {
    Json entry = Json::object();
    entry["name"] = json::toStd(name);
    return entry;
}

QString sessionTypeName(const Json& entry) {
    const Json* name = json::find(entry, {"name"});
    return name ? json::textForm(*name) : QString();
}

// The tag list of an answer: the answer itself, else its "data" list, else its "subjects" list.
JsonList subjectsOf(const Json& answer) {
    if (answer.is_array()) return answer.get<JsonList>();
    if (!answer.is_object()) return {};
    for (const char* key : {"data", "subjects"}) {
        const auto it = answer.find(key);
        if (it != answer.end() && it->is_array()) return it->get<JsonList>();
    }
    return {};
}

void writeSubjects(LocalStorageService& store, const QStringList& tags) {
    JsonList stored;
    for (const QString& tag : tags) stored.push_back(nameEntry(tag));
    store.saveEntityList(StoreKeys::cachedUserSubjects, stored);
}

// A change kept in the outbox and sent as its first try; a failed try is logged under tag and left queued.
QCoro::Task<FirstTry> sendKept(SyncService& sync, QString tag, outbox_fallback::Write write) {
    const outbox_fallback::FallbackLog log{&lcSessions, tag + QStringLiteral(": ")};
    FirstTry tried = co_await outbox_fallback::keepThenSend(sync, log, std::move(write));
    co_return tried;
}

// The sessions that the signed-in account's waiting bulk deletions name: their path names no session, their
// body does.
QSet<QString> queuedBulkDeletions(const SyncService& sync) {
    QSet<QString> ids;
    for (const SyncAction& action : sync.queuedActions()) {
        if (action.method != u"POST" || action.endpoint != kBulkDelete || !action.payload.is_object())
            continue;
        const auto list = action.payload.find("ids");
        if (list == action.payload.end() || !list->is_array()) continue;
        for (const Json& id : *list)
            if (id.is_string() || id.is_number()) ids.insert(json::idText(id));
    }
    return ids;
}

} // namespace

FocusTimerService::FocusTimerService(ApiClient& api, LocalStorageService& store, SyncService& sync)
    : _api(api), _store(store), _sync(sync) {}
FocusTimerService::~FocusTimerService() = default;

FocusTimerService& FocusTimerService::instance() { return ServiceRegistry::instance().get<FocusTimerService>(); }

// Named as the change of the record is queued (its deletion's path), so that the clock finds it.
QString FocusTimerService::_sessionKey(const QString& id) const {
    return _sync.changes().key(sessionPath(id));
}
QString FocusTimerService::_subjectKey(const QString& tag) const {
    return _sync.changes().key(subjectPath(tag));
}

bool FocusTimerService::isUsableId(const QString& id) {
    if (id.trimmed().isEmpty() || id == u"." || id == u"..") return false;
    return std::none_of(id.begin(), id.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

QString FocusTimerService::subjectPath(const QString& tag) {
    // Dot segments would leave the tag's place in the path whatever their encoding.
    const QString segment = tag == u"." || tag == u".." ? ApiConstants::segment(tag)
                                                        : QString::fromLatin1(QUrl::toPercentEncoding(tag, "!*'()"));
    return kSubjects + u'/' + segment;
}

const QStringList& FocusTimerService::defaultSubjects() {
    static const QStringList defaults = {
        QStringLiteral("Mathematics"),     QStringLiteral("Reasoning"), QStringLiteral("English"),
        QStringLiteral("General Awareness"), QStringLiteral("Current Affairs"), QStringLiteral("Mock Test"),
        QStringLiteral("Vocabulary")};
    return defaults;
}

// ---- Sameness and the stored sessions ----

bool FocusTimerService::_isSameSession(const StudySessionModel& a, const StudySessionModel& b) {
    // An empty id names no record, so two sessions without one are not the same for that reason.
    if (!a.id.isEmpty() && a.id == b.id) return true;
    // The cheap comparisons first: a new session is checked against every stored one.
    if (std::llabs(qint64(a.durationSeconds) - qint64(b.durationSeconds)) > 2) return false;
    if (!a.completedAt.isValid() || !b.completedAt.isValid()) return false;
    if (std::llabs(a.completedAt.msecsTo(b.completedAt) / 1000) >= 90) return false;
    return a.subject.trimmed().toLower() == b.subject.trimmed().toLower() &&
           a.type.trimmed().toUpper() == b.type.trimmed().toUpper();
}

QList<StudySessionModel> FocusTimerService::_deduplicateSessions(const QList<StudySessionModel>& sessions) {
    // The same rule as _isSameSession against every kept session, with the kept ones indexed so that a long
    // list is not compared pair by pair: by id, and by subject and type, then by end time within that group.
    QList<StudySessionModel> kept;
    kept.reserve(sessions.size());
    QSet<QString> keptIds;
    struct Entry {
        int seconds;
    };
    QHash<QString, std::multimap<qint64, Entry>> byKind;
    for (const auto& s : sessions) {
        if (!s.id.isEmpty() && keptIds.contains(s.id)) continue;
        const QString kind = s.subject.trimmed().toLower() + QChar(0x1F) + s.type.trimmed().toUpper();
        if (s.completedAt.isValid()) {
            const auto group = byKind.constFind(kind);
            if (group != byKind.constEnd()) {
                // Ends less than 90 s apart: whole seconds of difference below 90, so at most 89,999 ms.
                const qint64 at = s.completedAt.toMSecsSinceEpoch();
                bool seen = false;
                for (auto it = group->lower_bound(at - 89'999); it != group->end() && it->first <= at + 89'999; ++it)
                    if (std::llabs(qint64(it->second.seconds) - qint64(s.durationSeconds)) <= 2) {
                        seen = true;
                        break;
                    }
                if (seen) continue;
            }
        }
        kept.append(s);
        if (!s.id.isEmpty()) keptIds.insert(s.id);
        if (s.completedAt.isValid()) byKind[kind].emplace(s.completedAt.toMSecsSinceEpoch(), Entry{s.durationSeconds});
    }
    return kept;
}

QList<StudySessionModel> FocusTimerService::_loadCachedSessions() const {
    _watchMemo();
    if (_sessionMemo) return *_sessionMemo;
    QList<StudySessionModel> out;
    for (const Json& entry : _store.getEntityList(StoreKeys::cachedStudySessions)) {
        if (!entry.is_object()) continue;
        try {
            out.append(StudySessionModel::fromJson(entry));
        } catch (const std::exception& e) {
            // One unreadable entry must not hide every other session.
            logx::tagged(lcSessions(), QStringLiteral("[Study Sessions cache entry skipped]"), QString(),
                         async::errorText(e));
        }
    }
    _sessionMemo = _deduplicateSessions(out);
    _memoWhole = _sessionMemo->size() == out.size();
    return *_sessionMemo;
}

QList<StudySessionModel> FocusTimerService::firstSessions(int count) const {
    if (std::optional<QList<StudySessionModel>> held = heldSessions()) return held->mid(0, std::max(count, 0));
    std::optional<JsonList> head;
    try {
        head = _store.entityHead(StoreKeys::cachedStudySessions, count);
    } catch (const StoreError&) {
        // Read the usual way, which logs why and gives nothing.
    }
    if (!head) return _loadCachedSessions().mid(0, std::max(count, 0));
    QList<StudySessionModel> out;
    for (const Json& entry : *head) {
        try {
            out.append(StudySessionModel::fromJson(entry));
        } catch (const std::exception&) {
            // Logged when the whole list is read.
        }
    }
    // A session's copy is always one after it: the first ones stand as they will in the whole list.
    return _deduplicateSessions(out);
}

std::optional<QList<StudySessionModel>> FocusTimerService::heldSessions() const {
    _watchMemo();
    return _sessionMemo;
}

void FocusTimerService::_holdSessions(QList<StudySessionModel> sessions, bool whole) const {
    _watchMemo();
    _sessionMemo = std::move(sessions);
    _memoWhole = whole;
    _todayMemo.reset();
}

QCoro::Task<QList<StudySessionModel>> FocusTimerService::loadSessions() {
    if (std::optional<QList<StudySessionModel>> held = heldSessions()) co_return *held;
    QPointer<FocusTimerService> self(this);
    std::optional<LocalStorageService::StoredTexts> stored;
    try {
        stored = _store.entityTexts(StoreKeys::cachedStudySessions);
    } catch (const StoreError&) {
        // Read again the usual way, which logs why and gives nothing.
    }
    if (!stored) co_return _loadCachedSessions();
    QCoro::Task<session_merge::Held> reading =
        worker::run([texts = stored->texts] { return session_merge::read(texts); });
    session_merge::Held held = co_await std::move(reading);
    if (!self) co_return {};
    // Written meanwhile: what is there now is read.
    if (_store.entityMark(StoreKeys::cachedStudySessions) != stored->mark) co_return _loadCachedSessions();
    _logSkipped(held.skipped);
    _holdSessions(held.sessions, held.whole);
    co_return held.sessions;
}

void FocusTimerService::_logSkipped(const QStringList& skipped) const {
    for (const QString& why : skipped)
        logx::tagged(lcSessions(), QStringLiteral("[Study Sessions cache entry skipped]"), QString(), why);
}

std::optional<QList<StudySessionModel>> FocusTimerService::_mergedOnce(session_merge::Merged& merged,
                                                                        ListLanding& landing) {
    if (!merged.unchanged && !merged.sessions.isEmpty()) {
        if (!landing.land(std::move(merged.rows.texts), std::move(merged.rows.records))) return std::nullopt;
    }
    if (!merged.sessions.isEmpty() || merged.unchanged) _holdSessions(merged.sessions, true);
    return merged.sessions;
}

QCoro::Task<std::optional<QList<StudySessionModel>>> FocusTimerService::_mergeOffThread(
    ChangeClock::Ask asked, QList<StudySessionModel> fromServer, QSet<QString> deletedInBulk) {
    QPointer<FocusTimerService> self(this);
    ListLanding landing(_sync.changes(), _store, StoreKeys::cachedStudySessions, std::move(asked));
    while (landing.begin()) {
        const ChangeClock::Merge& merge = landing.merge();
        QSet<QString> dropped = deletedInBulk;
        try {
            dropped.unite(queuedBulkDeletions(_sync));
        } catch (const StoreError&) {
            co_return std::nullopt;
        }
        std::optional<QList<StudySessionModel>> held = heldSessions();
        if (!held) {
            QCoro::Task<session_merge::Held> reading =
                worker::run([texts = landing.texts()] { return session_merge::read(texts); });
            session_merge::Held read = co_await std::move(reading);
            if (!self) co_return std::nullopt;
            if (landing.written()) continue;
            // Read whole from the list as stored: held even when a change made meanwhile sends the merge round
            // again.
            _logSkipped(read.skipped);
            _holdSessions(read.sessions, read.whole);
            held = std::move(read.sessions);
            if (landing.moved()) continue;
        }
        // The server's record goes first (it wins over its copy here) unless this device changed or deleted the
        // session.
        QSet<QString> heldIds;
        heldIds.reserve(held->size());
        for (const StudySessionModel& s : *held) heldIds.insert(s.id);
        for (const StudySessionModel& s : fromServer) {
            const ChangeClock::Copy copy = merge.copyOf(_sessionKey(s.id));
            if (copy == ChangeClock::Copy::Deleted || (copy == ChangeClock::Copy::Device && heldIds.contains(s.id)))
                dropped.insert(s.id);
        }
        QCoro::Task<session_merge::Merged> merging =
            worker::run([fromServer, dropped, sessions = *held, texts = landing.texts()] {
                return session_merge::merge(fromServer, dropped, sessions, texts);
            });
        session_merge::Merged merged = co_await std::move(merging);
        if (!self) co_return std::nullopt;
        if (!landing.stillLands()) continue;
        try {
            if (std::optional<QList<StudySessionModel>> landed = _mergedOnce(merged, landing)) co_return landed;
        } catch (...) {
            logSessionFailure(QStringLiteral("[Study Sessions Fetch Info (Offline Fallback)]"), std::current_exception());
            co_return merged.sessions;
        }
    }
    co_return std::nullopt;
}

void FocusTimerService::_watchMemo() const {
    Preferences* prefs = &_store.prefs();
    if (_memoSource != prefs) {
        QObject::disconnect(_memoWatch);
        _sessionMemo.reset();
        _todayMemo.reset();
        _memoSource = prefs;
        auto* self = const_cast<FocusTimerService*>(this);
        _memoWatch = connect(prefs, &Preferences::changed, self, [self](const QString& key) {
            if (key != StoreKeys::cachedStudySessions) return;
            self->_sessionMemo.reset();
            self->_todayMemo.reset();
        });
    }
}

void FocusTimerService::_writeSessions(const QList<StudySessionModel>& sessions) {
    JsonList stored;
    stored.reserve(size_t(sessions.size()));
    for (const auto& s : sessions) stored.push_back(s.toJson());
    _store.saveEntityList(StoreKeys::cachedStudySessions, stored);
}

void FocusTimerService::_cacheSingleSession(const StudySessionModel& session) {
    _replaceCachedSession(session.id, session);
}

void FocusTimerService::_replaceCachedSession(const QString& oldId, const StudySessionModel& session) {
    QList<StudySessionModel> list = _loadCachedSessions();
    auto it = std::find_if(list.begin(), list.end(), [&](const StudySessionModel& s) { return s.id == oldId; });
    // Already known under the server's id (its creation's answer swapped it in): that copy is the one replaced.
    if (it == list.end() && oldId != session.id)
        it = std::find_if(list.begin(), list.end(), [&](const StudySessionModel& s) { return s.id == session.id; });
    const qsizetype at = it == list.end() ? -1 : qsizetype(it - list.begin());
    const QString replaced = at >= 0 ? list[at].id : oldId;
    // Saving one session beside a year of them writes its one record: that gives what the whole list would when
    // the stored sessions are the ones read (none was a copy of another) and no other session is this one.
    bool alone = _memoWhole && !session.id.isEmpty() && !oldId.isEmpty();
    for (qsizetype i = 0; alone && i < list.size(); ++i)
        if (i != at && _isSameSession(session, list[i])) alone = false;
    if (at >= 0)
        list[at] = session;
    else
        list.prepend(session);
    if (!alone) {
        _writeSessions(_deduplicateSessions(list));
        return;
    }
    _store.upsertEntity(StoreKeys::cachedStudySessions, replaced, session.toJson(), entity_upsert::NewAt::Front);
    // The write told the memo to go; what it held, changed the same way, is what the store now reads as.
    _sessionMemo = std::move(list);
    _memoWhole = true;
}

void FocusTimerService::_removeCachedSession(const QString& id) {
    QList<StudySessionModel> list = _loadCachedSessions();
    const qsizetype before = list.size();
    // A screen may still hold the temporary id of a session whose creation has reached the server: the stored
    // copy goes by the server's id by then.
    const QString known = id.isEmpty() ? id : _sync.resolveIdIn(kSessions, id);
    list.removeIf([&](const StudySessionModel& s) { return s.id == id || s.id == known; });
    if (!_memoWhole || id.isEmpty()) {
        _writeSessions(_deduplicateSessions(list));
        return;
    }
    if (list.size() == before) return;
    _store.deleteEntity(StoreKeys::cachedStudySessions, id);
    if (known != id) _store.deleteEntity(StoreKeys::cachedStudySessions, known);
    _sessionMemo = std::move(list);
    _memoWhole = true;
}

// ---- Sessions on the server ----

QCoro::Task<QList<StudySessionModel>> FocusTimerService::fetchSessions(int limit) {
    QPointer<FocusTimerService> self(this);
    const QString fallbackTag = QStringLiteral("[Study Sessions Fetch Info (Offline Fallback)]");
    ChangeClock::Ask asked;
    QSet<QString> deletedInBulk;
    try {
        asked = _sync.changes().ask();
        deletedInBulk = queuedBulkDeletions(_sync);
    } catch (const StoreError&) {
        // Nothing can be known of the changes that wait: the device's copy stands, as offline.
        logSessionFailure(fallbackTag, std::current_exception());
        co_return _loadCachedSessions();
    }
    const Json query = sessionFetchQuery(limit);
    std::exception_ptr failure;
    QList<StudySessionModel> fromServer;
    try {
        Json answer = co_await _api.get(kSessions, query);
        // Read on a worker: a whole list's answer is thousands of sessions.
        QCoro::Task<session_merge::Served> reading =
            worker::run([entries = takeSessions(answer)] { return session_merge::readServed(entries); });
        session_merge::Served served = co_await std::move(reading);
        fromServer = std::move(served.sessions);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return {};

    if (failure) {
        logSessionFailure(fallbackTag, failure);
        co_return _loadCachedSessions();
    }
    if (std::optional<QList<StudySessionModel>> landed = co_await _mergeOffThread(asked, fromServer, deletedInBulk)) {
        co_return *landed;
    }
    if (!self) co_return {};

    // The list could not be merged off the interface's thread (not kept as rows, or changed under every try):
    // merged here.
    ChangeClock::Merge merge;
    try {
        merge = _sync.changes().merge(asked);
        deletedInBulk.unite(queuedBulkDeletions(_sync));
    } catch (const StoreError&) {
        logSessionFailure(fallbackTag, std::current_exception());
        co_return _loadCachedSessions();
    }
    // Asked for by an account (or a session) that has ended: what the device holds now is the signed-in
    // one's.
    if (!merge.current()) co_return _loadCachedSessions();

    // The stored list as it is now: what was saved or deleted while the request was out counts. The server's
    // record goes first (it wins over its copy here) unless this device changed or deleted the session.
    const QList<StudySessionModel> cached = _loadCachedSessions();
    QSet<QString> cachedIds;
    for (const StudySessionModel& s : cached)
        cachedIds.insert(s.id);
    QList<StudySessionModel> merged;
    for (const StudySessionModel& s : fromServer) {
        if (deletedInBulk.contains(s.id)) continue;
        const ChangeClock::Copy copy = merge.copyOf(_sessionKey(s.id));
        if (copy == ChangeClock::Copy::Deleted) continue;
        if (copy == ChangeClock::Copy::Device && cachedIds.contains(s.id)) continue;
        merged.append(s);
    }
    merged += cached;
    merged = _deduplicateSessions(merged);
    std::stable_sort(merged.begin(), merged.end(), [](const StudySessionModel& a, const StudySessionModel& b) {
        return a.completedAt > b.completedAt;
    });
    if (!merged.isEmpty()) {
        try {
            _writeSessions(merged);
        } catch (...) {
            logSessionFailure(fallbackTag, std::current_exception());
        }
    }
    co_return merged;
}

QString FocusTimerService::_queuedCompletionId(const QString& actionId) {
    const std::optional<SyncAction> action = _sync.queuedAction(actionId);
    if (action && action->method == u"PATCH") return idOfCompletePath(action->endpoint);
    return {};
}

StudySessionModel FocusTimerService::_takeServerId(const StudySessionModel& session, const QString& serverId) {
    StudySessionModel onServer = session;
    onServer.id = serverId;
    _replaceCachedSession(session.id, onServer);
    return onServer;
}

StudySessionModel FocusTimerService::_takeCompletion(const StudySessionModel& session, const QString& serverId,
                                                    const Json& answer) {
    // An answer that is no record still leaves the session made on the server: it goes by the server's id, as
    // its stored copy already does.
    if (!answer.is_object()) return isUsableId(serverId) ? _takeServerId(session, serverId) : session;
    try {
        const Json& record = recordOf(answer);
        StudySessionModel completed = StudySessionModel::fromJson(record);
        // An answer that describes no session must not replace the stored one: it keeps its contents and takes
        // the server's id.
        if (!json::find(record, {"subject", "title"}) && completed.effectiveSeconds() <= 0)
            return isUsableId(serverId) ? _takeServerId(session, serverId) : session;
        if (!json::find(record, {"id", "_id"})) {
            if (!isUsableId(serverId)) return session;
            completed.id = serverId;
        }
        _replaceCachedSession(session.id, completed);
        return completed;
    } catch (...) {
        logSessionFailure(QStringLiteral("[Log Study Session Offline Fallback]"), std::current_exception());
    }
    return session;
}

QCoro::Task<FocusTimerService::Logged> FocusTimerService::logSession(StudySessionModel session) {
    QPointer<FocusTimerService> self(this);
    const SessionRequest request = requestOf(session);
    const QString actionId = kCreatePrefix + session.id;

    // The outbox sends the creation and then the completion as one action: once the server has made the
    // session, the action becomes its completion, under the server's id. That id is read when it happens,
    // because what the first try hands back is the completion's answer, which need not name the session.
    auto madeOnServer = std::make_shared<QString>();
    Preferences* prefs = &_store.prefs();
    const QMetaObject::Connection watch =
        connect(prefs, &Preferences::changed, this, [this, madeOnServer, actionId](const QString& key) {
            if (key != StoreKeys::syncOutbox || !madeOnServer->isEmpty()) return;
            *madeOnServer = _queuedCompletionId(actionId);
        });

    // Kept on the device and in the outbox before the first try: a quit or a lost answer loses nothing.
    LocalSave::runThenQueue(_store, [&] { _cacheSingleSession(session); });
    const QString logTag = QStringLiteral("[Log Study Session Offline Fallback]");
    FirstTry tried;
    try {
        outbox_fallback::Write write(QStringLiteral("POST"), kSessions, queuedCreation(request), actionId);
        tried = co_await sendKept(_sync, logTag, std::move(write));
    } catch (...) {
        QObject::disconnect(watch);
        throw;
    }
    QObject::disconnect(watch);
    if (!self) co_return session;
    QString serverId = madeOnServer->isEmpty() ? _queuedCompletionId(actionId) : *madeOnServer;
    // A late answer for an account that has signed out since writes nothing the next account would see; nor
    // does one for a session deleted here while its creation was on its way: the deletion stands.
    QStringList keys{_sessionKey(session.id)};
    if (isUsableId(serverId)) keys << _sessionKey(serverId);
    if (!_sync.answerStands(tried, keys)) co_return session;

    if (tried.waiting()) {
        // Only the completion waits when the server made the session: the stored copy takes the server's id so
        // that the two are one record from now on.
        if (isUsableId(serverId)) co_return _takeServerId(session, serverId);
        co_return session;
    }
    if (tried.refused()) {
        // Refused after the server made the session (its completion): the session stays.
        if (!serverId.isEmpty()) co_return isUsableId(serverId) ? _takeServerId(session, serverId) : session;
        // The server refused the session itself: the device does not keep what can never be sent.
        _removeCachedSession(session.id);
        co_return Logged(session, Refusal::of(tried.status, tried.error));
    }
    if (!tried.sent()) co_return session;
    if (!serverId.isEmpty()) co_return _takeCompletion(session, serverId, tried.answer);

    // Nothing was completed on the way: the answer is the creation's. A session of no length still has its
    // completion sent, kept like the creation was.
    serverId = serverIdOf(tried.answer);
    if (!isUsableId(serverId) || request.seconds > 0) co_return session;
    const QString path = completePath(serverId);
    const Json completion = completionBody(request);
    outbox_fallback::Write completing(QStringLiteral("PATCH"), path, completion, kCompletePrefix + serverId);
    const FirstTry completed = co_await sendKept(_sync, logTag, std::move(completing));
    if (!self || !_sync.answerStands(completed, {_sessionKey(session.id), _sessionKey(serverId)}))
        co_return session;
    if (!completed.sent()) co_return _takeServerId(session, serverId);
    co_return _takeCompletion(session, serverId, completed.answer);
}

QString FocusTimerService::_deletionTarget(const QString& id) {
    auto& sync = _sync;
    // Whether its creation is withdrawn or followed by the deletion is the outbox's rule, the same for every
    // record; what is left here is the session's own completion, which its deletion makes pointless.
    DeleteDecision::Deletion deletion = DeleteDecision(sync, _store).of(kSessions, id);
    // A creation the outbox has turned into its completion reached the server, under the id its path names.
    if (!deletion.sends())
        if (const QString made = _queuedCompletionId(kCreatePrefix + id); isUsableId(made))
            deletion = {DeleteDecision::Step::Goes, made};
    bool changed = false;
    for (const SyncAction& action : sync.queuedActions()) {
        if (action.method != u"PATCH") continue;
        const QString completed = idOfCompletePath(action.endpoint);
        if (completed.isEmpty() || (completed != id && completed != deletion.id)) continue;
        // A creation the outbox has turned into its completion, or the completion of a session the device
        // already knows under the server's id.
        if (action.id.startsWith(kCreatePrefix) || action.id.startsWith(kCompletePrefix)) {
            sync.withdraw(action.id);
            changed = true;
        }
    }
    if (changed) sync.refreshStatus();
    return deletion.sends() ? deletion.id : QString();
}

QCoro::Task<bool> FocusTimerService::deleteSession(QString id) {
    if (!isUsableId(id)) {
        LocalSave::run(_store, [&] { _removeCachedSession(id); });
        co_return false;
    }
    // The stored copy goes in the same change as what the outbox does about it (its creation withdrawn, or the
    // deletion queued). A list asked for before it, or a creation's answer on its way, never brings it back.
    QString target;
    LocalSave::runThenQueue(_store, [&] {
        _removeCachedSession(id);
        target = _deletionTarget(id);
    });
    _sync.changes().touch(_sessionKey(id), true);
    if (!isUsableId(target)) co_return true;
    outbox_fallback::Write write(QStringLiteral("DELETE"), sessionPath(target));
    co_await sendKept(_sync, QStringLiteral("[Delete Session Offline Fallback]"), std::move(write));
    co_return true;
}

QCoro::Task<bool> FocusTimerService::bulkDeleteSessions(QStringList ids) {
    QStringList toSend;
    QStringList gone;
    LocalSave::runThenQueue(_store, [&] {
        for (const QString& id : ids) {
            _removeCachedSession(id);
            if (!isUsableId(id)) continue;
            gone << _sessionKey(id);
            const QString target = _deletionTarget(id);
            if (isUsableId(target)) {
                toSend << target;
                gone << _sessionKey(target);
            }
        }
    });
    // One request names them all, in its body: each is marked deleted here on its own.
    if (!gone.isEmpty()) _sync.changes().touch(gone, true);
    if (toSend.isEmpty()) co_return true;
    outbox_fallback::Write write(QStringLiteral("POST"), kBulkDelete, idsBody(toSend));
    co_await sendKept(_sync, QStringLiteral("[Bulk Delete Offline Fallback]"), std::move(write));
    co_return true;
}

QCoro::Task<bool> FocusTimerService::clearAllSessions() {
    QPointer<FocusTimerService> self(this);
    QStringList ids;
    for (const auto& s : _loadCachedSessions()) ids << s.id;
    auto& store = _store;
    if (ids.isEmpty()) {
        store.saveEntityList(StoreKeys::cachedStudySessions, JsonList());
        store.saveEntityList(StoreKeys::cachedTodaySummary, JsonList());
        co_return true;
    }
    const bool result = co_await bulkDeleteSessions(ids);
    if (self) store.saveEntityList(StoreKeys::cachedTodaySummary, JsonList());
    co_return result;
}

// ---- Today's totals ----

TodaySessionSummaryModel FocusTimerService::_loadCachedTodaySummary() const {
    const QDate today = Clock::current().now().date();
    const QList<StudySessionModel>& sessions = _loadCachedSessions(); // fills the memo (and forgets a stale total)
    if (!_todayMemo || _todayMemo->day != today) {
        TodaySessionSummaryModel summary;
        qint64 seconds = 0, minutes = 0;
        int count = 0;
        for (const auto& s : sessions) {
            if (s.completedAt.toLocalTime().date() != today) continue;
            const qint64 secs = s.effectiveSeconds();
            const qint64 m = std::max<qint64>(std::llround(double(secs) / 60.0), 1);
            summary.setMinutes(s.subject, clampSessionInt(summary.minutesOf(s.subject).value_or(0) + m));
            minutes += m;
            seconds += secs;
            ++count;
        }
        if (count > 0) {
            summary.todaySeconds = clampSessionInt(seconds);
            summary.todayMinutes = clampSessionInt(minutes);
            summary.sessionCount = count;
            summary.currentStreak = 1;
            summary.xpEarned = clampSessionInt(minutes * 2);
        }
        _todayMemo = TodayTotals{today, summary, count};
    }
    if (_todayMemo->count > 0) return _todayMemo->summary;

    // A stored summary stands for today only when it was stored today.
    const JsonList stored = _store.getEntityList(StoreKeys::cachedTodaySummary);
    if (stored.empty() || !stored.front().is_object()) return TodaySessionSummaryModel::empty();
    const Json& first = stored.front();
    if (json::str(first, {"date"}) != formatting::dayKey(today)) return TodaySessionSummaryModel::empty();
    try {
        return TodaySessionSummaryModel::fromJson(first);
    } catch (const std::exception& e) {
        logx::tagged(lcSessions(), QStringLiteral("[Today Sessions Summary cache unreadable]"), QString(),
                     async::errorText(e));
        return TodaySessionSummaryModel::empty();
    }
}

namespace {

TodaySessionSummaryModel mergeSummaries(const TodaySessionSummaryModel& server, const TodaySessionSummaryModel& local) {
    TodaySessionSummaryModel merged = local;
    merged.todaySeconds = std::max(server.todaySeconds, local.todaySeconds);
    merged.todayMinutes = std::max(server.todayMinutes, local.todayMinutes);
    merged.sessionCount = std::max(server.sessionCount, local.sessionCount);
    merged.currentStreak = std::max(server.currentStreak, local.currentStreak);
    merged.xpEarned = std::max(server.xpEarned, local.xpEarned);
    for (const auto& [subject, minutes] : server.subjectDistribution) {
        const std::optional<int> mine = merged.minutesOf(subject);
        if (!mine || minutes > *mine) merged.setMinutes(subject, minutes);
    }
    return merged;
}

// Today's summary goes to the front, marked with the day it is for; older days' summaries beyond a few go.
void storeSummary(LocalStorageService& store, const TodaySessionSummaryModel& summary, const QString& day) {
    Json entry = summary.toJson();
    entry["date"] = json::toStd(day);
    JsonList list = store.getEntityList(StoreKeys::cachedTodaySummary);
    list.insert(list.begin(), entry);
    if (list.size() > size_t(FocusTimerService::kStoredSummaries + 1)) list.resize(size_t(FocusTimerService::kStoredSummaries + 1));
    store.saveEntityList(StoreKeys::cachedTodaySummary, list);
}

} // namespace

QCoro::Task<TodaySessionSummaryModel> FocusTimerService::fetchTodaySummary() {
    QPointer<FocusTimerService> self(this);
    const TodaySessionSummaryModel local = _loadCachedTodaySummary();
    // The day the request is for, should midnight pass while it is out.
    const QString day = todayKey();
    const ChangeClock::Ask asked = _sync.changes().asker();
    std::exception_ptr failure;
    try {
        const Json answer = co_await _api.get(kTodaySummary);
        if (!self) co_return local;
        // Another account signed in meanwhile: its own figures, from the device, and nothing written.
        if (!_sync.changes().stillAsking(asked)) co_return _loadCachedTodaySummary();
        if (!answer.is_object()) co_return local;
        const auto data = answer.find("data");
        const Json& record = data != answer.end() && data->is_object() ? *data : answer;
        const TodaySessionSummaryModel server = TodaySessionSummaryModel::fromJson(record);
        const TodaySessionSummaryModel merged = mergeSummaries(server, local);
        storeSummary(_store, merged, day);
        co_return merged;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return local;
    logSessionFailure(QStringLiteral("[Today Sessions Summary Fetch Info (Offline Fallback)]"), failure);
    co_return _sync.changes().stillAsking(asked) ? local : _loadCachedTodaySummary();
}

// ---- Subject tags ----

QStringList FocusTimerService::_loadCachedUserSubjects() const {
    QStringList tags;
    for (const Json& entry : _store.getEntityList(StoreKeys::cachedUserSubjects))
        if (entry.is_object() && json::find(entry, {"name"})) tags << sessionTypeName(entry);
    return tags.isEmpty() ? defaultSubjects() : tags;
}

QCoro::Task<QStringList> FocusTimerService::fetchUserSubjects() {
    QPointer<FocusTimerService> self(this);
    const QString tag = QStringLiteral("[User Subjects Fetch Info]");
    ChangeClock::Ask asked;
    try {
        asked = _sync.changes().ask();
    } catch (const StoreError&) {
        logSessionFailure(tag, std::current_exception());
        co_return _loadCachedUserSubjects();
    }
    std::exception_ptr failure;
    QStringList fromServer;
    try {
        const Json answer = co_await _api.get(kSubjects);
        const JsonList items = subjectsOf(answer);
        for (const Json& item : items) {
            if (item.is_string()) {
                const QString name = json::fromStd(item.get_ref<const std::string&>());
                if (!name.isEmpty()) fromServer << name;
            } else if (item.is_object() && json::find(item, {"name"})) {
                // A tag that is blank could be neither shown nor deleted.
                const QString name = sessionTypeName(item);
                if (!name.trimmed().isEmpty()) fromServer << name;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return {};
    if (!failure && fromServer.isEmpty()) co_return _loadCachedUserSubjects();
    QStringList merged;
    try {
        if (failure) std::rethrow_exception(failure);
        const ChangeClock::Merge merge = _sync.changes().merge(asked);
        // Asked for by an account (or a session) that has ended: the signed-in one's tags, as the device has
        // them.
        if (!merge.current()) co_return _loadCachedUserSubjects();
        // The stored tags as they are now. A tag whose addition or deletion has not reached the server stays
        // as the device has it.
        QStringList stored;
        for (const Json& entry : _store.getEntityList(StoreKeys::cachedUserSubjects))
            if (entry.is_object() && json::find(entry, {"name"})) stored << sessionTypeName(entry);
        const auto storedSpelling = [&stored](const QString& name) -> std::optional<QString> {
            for (const QString& kept : stored)
                if (kept.compare(name, Qt::CaseInsensitive) == 0) return kept;
            return std::nullopt;
        };
        for (const QString& name : fromServer) {
            const ChangeClock::Copy copy = merge.copyOf(_subjectKey(name));
            if (copy == ChangeClock::Copy::Deleted) continue;
            const std::optional<QString> here =
                copy == ChangeClock::Copy::Device ? storedSpelling(name) : std::nullopt;
            merged << here.value_or(name);
        }
        for (const QString& kept : stored)
            if (!merged.contains(kept, Qt::CaseInsensitive) &&
                merge.copyOf(_subjectKey(kept)) == ChangeClock::Copy::Device)
                merged << kept;
        writeSubjects(_store, merged);
    } catch (...) {
        logSessionFailure(tag, std::current_exception());
        co_return _loadCachedUserSubjects();
    }
    co_return merged.isEmpty() ? defaultSubjects() : merged;
}

QCoro::Task<FocusTimerService::TagAdded> FocusTimerService::addUserSubject(QString name) {
    const QString tag = name.trimmed();
    if (tag.isEmpty()) co_return TagAdded();
    auto& store = _store;
    JsonList stored = store.getEntityList(StoreKeys::cachedUserSubjects);
    const bool known = std::any_of(stored.begin(), stored.end(), [&](const Json& entry) {
        return entry.is_object() && sessionTypeName(entry).compare(tag, Qt::CaseInsensitive) == 0;
    });
    if (!known) {
        stored.push_back(nameEntry(tag));
        LocalSave::runThenQueue(store, [&] { store.saveEntityList(StoreKeys::cachedUserSubjects, stored); });
    }

    QPointer<FocusTimerService> self(this);
    outbox_fallback::Write write(QStringLiteral("POST"), kSubjects, nameEntry(tag));
    const FirstTry tried =
        co_await sendKept(_sync, QStringLiteral("[Add Subject Offline Fallback]"), std::move(write));
    TagAdded outcome;
    outcome.added = true;
    // Refused for good: the tag added here goes again, unless it was here before or changed here since.
    if (self && tried.refused() && !known && _sync.answerStands(tried, {_subjectKey(tag)})) {
        JsonList now = store.getEntityList(StoreKeys::cachedUserSubjects);
        const auto added = std::find_if(now.begin(), now.end(), [&](const Json& entry) {
            return entry.is_object() && sessionTypeName(entry) == tag;
        });
        if (added != now.end()) {
            now.erase(added);
            LocalSave::run(store, [&] { store.saveEntityList(StoreKeys::cachedUserSubjects, now); });
            _sync.changes().touch(_subjectKey(tag), true);
        }
        outcome.refusal = Refusal::of(tried.status, tried.error);
    }
    co_return outcome;
}

QCoro::Task<bool> FocusTimerService::deleteUserSubject(QString name) {
    const QString tag = name.trimmed();
    // A blank tag would name the whole collection.
    if (tag.isEmpty()) co_return false;
    auto& store = _store;
    JsonList stored = store.getEntityList(StoreKeys::cachedUserSubjects);
    std::erase_if(stored, [&](const Json& entry) {
        return entry.is_object() && json::find(entry, {"name"}) && sessionTypeName(entry).compare(tag, Qt::CaseInsensitive) == 0;
    });
    LocalSave::runThenQueue(store, [&] { store.saveEntityList(StoreKeys::cachedUserSubjects, stored); });
    outbox_fallback::Write write(QStringLiteral("DELETE"), subjectPath(tag));
    co_await sendKept(_sync, QStringLiteral("[Delete Subject Offline Fallback]"), std::move(write));
    co_return true;
}
