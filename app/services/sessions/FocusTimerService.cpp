#include "services/sessions/FocusTimerService.h"

#include "constants/ApiConstants.h"
#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Formatting.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "services/sync/SyncService.h"
#include "store/LocalSave.h"
#include "store/LocalStorageService.h"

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
    return QUrl::fromPercentEncoding(segment.toUtf8());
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

// The session list of a fetch answer, in the shapes the server uses; empty for any other answer.
JsonList sessionsOf(const Json& answer) {
    if (answer.is_array()) return answer.get<JsonList>();
    if (!answer.is_object()) return {};
    for (const char* key : {"data", "sessions", "items"}) {
        const auto it = answer.find(key);
        if (it != answer.end() && it->is_array()) return it->get<JsonList>();
    }
    const auto data = answer.find("data");
    if (data != answer.end() && data->is_object())
        for (const char* key : {"sessions", "items", "list"}) {
            const auto it = data->find(key);
            if (it != data->end() && it->is_array()) return it->get<JsonList>();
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

// The creation. The client request id lets the server recognise a creation it has already made (an answer
// lost on the way back, then the queued copy sent again).
Json creationBody(const SessionRequest& r) {
    Json body = Json::object();
    body["subject"] = json::toStd(r.subject);
    body["type"] = json::toStd(r.type);
    body["startedAt"] = json::toStd(r.startedAt);
    body["clientRequestId"] = json::toStd(r.clientRequestId);
    return body;
}

Json completionBody(const SessionRequest& r) {
    Json body = Json::object();
    body["duration"] = r.seconds;
    if (!r.notes.isEmpty()) body["notes"] = json::toStd(r.notes);
    body["mood"] = json::toStd(r.mood);
    if (r.type == u"POMODORO") body["pomodoroCount"] = 1;
    return body;
}

// What the outbox replays as the creation followed by the completion.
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

// Queues a mutation; a store that cannot take it is logged, never raised to the caller.
QCoro::Task<> queueMutation(SyncService& sync, QString endpoint, QString method, Json payload,
                            std::optional<QString> customId) {
    try {
        co_await sync.recordMutation(endpoint, method, payload, std::nullopt, customId);
    } catch (...) {
        logSessionFailure(QStringLiteral("[Study Sessions Outbox Error]"), std::current_exception());
    }
}

// DELETE path; when it fails (and the service still exists), logs under tag and queues the same DELETE.
QCoro::Task<> deleteOrQueue(ApiClient& api, SyncService& sync, QString path, QString tag, QPointer<QObject> owner) {
    std::exception_ptr failure;
    try {
        co_await api.del(path);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !owner) co_return;
    logSessionFailure(tag, failure);
    const QString method = QStringLiteral("DELETE");
    const std::optional<QString> noId;
    const Json noBody;
    co_await queueMutation(sync, path, method, noBody, noId);
}

} // namespace

FocusTimerService::FocusTimerService(ApiClient& api, LocalStorageService& store, SyncService& sync)
    : _api(api), _store(store), _sync(sync) {}
FocusTimerService::~FocusTimerService() = default;

FocusTimerService& FocusTimerService::instance() { return ServiceRegistry::instance().get<FocusTimerService>(); }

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
    if (a.subject.trimmed().toLower() != b.subject.trimmed().toLower()) return false;
    if (a.type.trimmed().toUpper() != b.type.trimmed().toUpper()) return false;
    if (std::llabs(qint64(a.durationSeconds) - qint64(b.durationSeconds)) > 2) return false;
    if (!a.completedAt.isValid() || !b.completedAt.isValid()) return false;
    return std::llabs(a.completedAt.msecsTo(b.completedAt) / 1000) < 90;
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
    return *_sessionMemo;
}

void FocusTimerService::_writeSessions(const QList<StudySessionModel>& sessions) {
    JsonList stored;
    stored.reserve(size_t(sessions.size()));
    for (const auto& s : sessions) stored.push_back(s.toJson());
    _store.saveEntityList(StoreKeys::cachedStudySessions, stored);
}

void FocusTimerService::_cacheSingleSession(const StudySessionModel& session) {
    QList<StudySessionModel> list = _loadCachedSessions();
    const auto it = std::find_if(list.begin(), list.end(), [&](const StudySessionModel& s) { return s.id == session.id; });
    if (it != list.end())
        *it = session;
    else
        list.prepend(session);
    _writeSessions(_deduplicateSessions(list));
}

void FocusTimerService::_replaceCachedSession(const QString& oldId, const StudySessionModel& session) {
    QList<StudySessionModel> list = _loadCachedSessions();
    const auto it = std::find_if(list.begin(), list.end(), [&](const StudySessionModel& s) { return s.id == oldId; });
    if (it != list.end())
        *it = session;
    else
        list.prepend(session);
    _writeSessions(_deduplicateSessions(list));
}

void FocusTimerService::_removeCachedSession(const QString& id) {
    for (const auto& deleted : _deletedDuringFetch) deleted->insert(id);
    QList<StudySessionModel> list = _loadCachedSessions();
    list.removeIf([&](const StudySessionModel& s) { return s.id == id; });
    _writeSessions(_deduplicateSessions(list));
}

// ---- Sessions on the server ----

QCoro::Task<QList<StudySessionModel>> FocusTimerService::fetchSessions(int limit) {
    QPointer<FocusTimerService> self(this);
    auto deleted = std::make_shared<QSet<QString>>();
    _deletedDuringFetch.push_back(deleted);
    const Json query = sessionFetchQuery(limit);
    std::exception_ptr failure;
    QList<StudySessionModel> fromServer;
    try {
        const Json answer = co_await _api.get(kSessions, query);
        for (const Json& entry : sessionsOf(answer))
            if (entry.is_object()) fromServer.append(StudySessionModel::fromJson(entry));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return {};
    std::erase(_deletedDuringFetch, deleted);

    if (failure) {
        logSessionFailure(QStringLiteral("[Study Sessions Fetch Info (Offline Fallback)]"), failure);
        co_return _loadCachedSessions();
    }

    // The stored list as it is now: what was saved or deleted while the request was out counts.
    fromServer.removeIf([&](const StudySessionModel& s) { return deleted->contains(s.id); });
    QList<StudySessionModel> merged = fromServer + _loadCachedSessions();
    merged = _deduplicateSessions(merged);
    std::stable_sort(merged.begin(), merged.end(), [](const StudySessionModel& a, const StudySessionModel& b) {
        return a.completedAt > b.completedAt;
    });
    if (!merged.isEmpty()) {
        try {
            _writeSessions(merged);
        } catch (...) {
            logSessionFailure(QStringLiteral("[Study Sessions Fetch Info (Offline Fallback)]"), std::current_exception());
        }
    }
    co_return merged;
}

QCoro::Task<StudySessionModel> FocusTimerService::logSession(StudySessionModel session) {
    QPointer<FocusTimerService> self(this);
    LocalSave::run(_store, [&] { _cacheSingleSession(session); });
    const SessionRequest request = requestOf(session);

    QString serverId;
    std::exception_ptr failure;
    try {
        const Json body = creationBody(request);
        const Json answer = co_await _api.post(kSessions, body);
        serverId = serverIdOf(answer);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return session;
    if (failure) {
        logSessionFailure(QStringLiteral("[Log Study Session Offline Fallback]"), failure);
        const Json queued = queuedCreation(request);
        const QString method = QStringLiteral("POST");
        const std::optional<QString> actionId = kCreatePrefix + session.id;
        co_await queueMutation(_sync, kSessions, method, queued, actionId);
        co_return session;
    }
    if (!isUsableId(serverId)) co_return session;

    const QString path = completePath(serverId);
    const Json completion = completionBody(request);
    Json answer;
    try {
        answer = co_await _api.patch(path, completion);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return session;
    if (failure) {
        // The server holds the session already: only its completion waits, and the stored copy takes the
        // server's id so that the two are one record from now on.
        logSessionFailure(QStringLiteral("[Log Study Session Offline Fallback]"), failure);
        const QString method = QStringLiteral("PATCH");
        const std::optional<QString> actionId = kCompletePrefix + serverId;
        co_await queueMutation(_sync, path, method, completion, actionId);
        StudySessionModel onServer = session;
        onServer.id = serverId;
        if (self) _replaceCachedSession(session.id, onServer);
        co_return onServer;
    }
    if (!answer.is_object()) co_return session;
    try {
        const Json& record = recordOf(answer);
        StudySessionModel completed = StudySessionModel::fromJson(record);
        if (!json::find(record, {"subject", "title"}) && completed.effectiveSeconds() <= 0) {
            // An answer that describes no session must not replace the stored one: it keeps its contents and
            // takes the server's id.
            StudySessionModel onServer = session;
            onServer.id = serverId;
            _replaceCachedSession(session.id, onServer);
            co_return onServer;
        }
        if (!json::find(record, {"id", "_id"})) completed.id = serverId;
        _replaceCachedSession(session.id, completed);
        co_return completed;
    } catch (...) {
        logSessionFailure(QStringLiteral("[Log Study Session Offline Fallback]"), std::current_exception());
    }
    co_return session;
}

QString FocusTimerService::_withdrawQueued(const QString& id) {
    auto& store = _store;
    auto& sync = _sync;
    QString target = id;
    bool changed = false;
    for (const SyncAction& action : store.getOutbox()) {
        if (!sync.belongsToCurrentUser(action)) continue;
        if (action.id == kCreatePrefix + id) {
            store.removeAction(action.id);
            changed = true;
            // A creation still waiting never reached the server: nothing to delete there. One that the outbox
            // has turned into its completion did, under the id in its path.
            target = action.method == u"PATCH" ? idOfCompletePath(action.endpoint) : QString();
        } else if (action.id == kCompletePrefix + id) {
            store.removeAction(action.id);
            changed = true;
        }
    }
    if (changed) sync.refreshStatus();
    return target;
}

QCoro::Task<bool> FocusTimerService::deleteSession(QString id) {
    QPointer<FocusTimerService> self(this);
    _removeCachedSession(id);
    if (!isUsableId(id)) co_return false;
    const QString target = _withdrawQueued(id);
    if (!isUsableId(target)) co_return true;

    const QString path = sessionPath(target);
    const QString logTag = QStringLiteral("[Delete Session Offline Fallback]");
    const QPointer<QObject> owner(self.data());
    co_await deleteOrQueue(_api, _sync, path, logTag, owner);
    co_return true;
}

QCoro::Task<bool> FocusTimerService::bulkDeleteSessions(QStringList ids) {
    QPointer<FocusTimerService> self(this);
    QStringList toSend;
    for (const QString& id : ids) {
        _removeCachedSession(id);
        if (!isUsableId(id)) continue;
        const QString target = _withdrawQueued(id);
        if (isUsableId(target)) toSend << target;
    }
    if (toSend.isEmpty()) co_return true;

    const Json body = idsBody(toSend);
    std::exception_ptr failure;
    try {
        co_await _api.post(kBulkDelete, body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) {
        logSessionFailure(QStringLiteral("[Bulk Delete Offline Fallback]"), failure);
        const QString method = QStringLiteral("POST");
        const std::optional<QString> noId;
        co_await queueMutation(_sync, kBulkDelete, method, body, noId);
    }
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
    std::exception_ptr failure;
    try {
        const Json answer = co_await _api.get(kTodaySummary);
        if (!self) co_return local;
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
    if (self) logSessionFailure(QStringLiteral("[Today Sessions Summary Fetch Info (Offline Fallback)]"), failure);
    co_return local;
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
    std::exception_ptr failure;
    QStringList tags;
    try {
        const Json answer = co_await _api.get(kSubjects);
        const JsonList items = subjectsOf(answer);
        for (const Json& item : items) {
            if (item.is_string()) {
                const QString tag = json::fromStd(item.get_ref<const std::string&>());
                if (!tag.isEmpty()) tags << tag;
            } else if (item.is_object() && json::find(item, {"name"})) {
                // A tag that is blank could be neither shown nor deleted.
                const QString tag = sessionTypeName(item);
                if (!tag.trimmed().isEmpty()) tags << tag;
            }
        }
        if (self && !tags.isEmpty()) writeSubjects(_store, tags);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return {};
    if (failure) logSessionFailure(QStringLiteral("[User Subjects Fetch Info]"), failure);
    if (failure || tags.isEmpty()) co_return _loadCachedUserSubjects();
    co_return tags;
}

QCoro::Task<bool> FocusTimerService::addUserSubject(QString name) {
    const QString tag = name.trimmed();
    if (tag.isEmpty()) co_return false;
    auto& store = _store;
    JsonList stored = store.getEntityList(StoreKeys::cachedUserSubjects);
    const bool known = std::any_of(stored.begin(), stored.end(), [&](const Json& entry) {
        return entry.is_object() && sessionTypeName(entry).compare(tag, Qt::CaseInsensitive) == 0;
    });
    if (!known) {
        stored.push_back(nameEntry(tag));
        LocalSave::run(store, [&] { store.saveEntityList(StoreKeys::cachedUserSubjects, stored); });
    }

    QPointer<FocusTimerService> self(this);
    const Json body = nameEntry(tag);
    std::exception_ptr failure;
    try {
        co_await _api.post(kSubjects, body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) {
        logSessionFailure(QStringLiteral("[Add Subject Offline Fallback]"), failure);
        const QString method = QStringLiteral("POST");
        const std::optional<QString> noId;
        co_await queueMutation(_sync, kSubjects, method, body, noId);
    }
    co_return true;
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
    LocalSave::run(store, [&] { store.saveEntityList(StoreKeys::cachedUserSubjects, stored); });

    QPointer<FocusTimerService> self(this);
    const QString path = subjectPath(tag);
    const QString logTag = QStringLiteral("[Delete Subject Offline Fallback]");
    const QPointer<QObject> owner(self.data());
    co_await deleteOrQueue(_api, _sync, path, logTag, owner);
    co_return true;
}
