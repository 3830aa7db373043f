#include "services/dashboard/DashboardService.h"

#include "services/dashboard/TodoDayMerge.h"

#include "constants/ApiConstants.h"
#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "core/Worker.h"
#include "models/dashboard/RecordText.h"
#include "services/infra/ApiClient.h"
#include "services/sync/ChangeClock.h"
#include "services/sync/DeleteDecision.h"
#include "services/sync/ListLanding.h"
#include "services/sync/SyncService.h"
#include "services/sync/WaitingChanges.h"
#include "store/LocalSave.h"
#include "store/EntityRows.h"
#include "store/LocalStorageService.h"

#include <QElapsedTimer>
#include <algorithm>
#include <QLocale>
#include <QCoro/QCoroTimer>
#include <QSet>
#include <stdexcept>
#include <cmath>
#include <map>
#include <memory>

Q_LOGGING_CATEGORY(lcDashboard, "strivora.dashboard", QtInfoMsg)

namespace {

const QLocale kEnUs(QLocale::English, QLocale::UnitedStates);
const QString kTodosPath = QStringLiteral("/todos");
const QString kDayLabels[7] = {QStringLiteral("M"), QStringLiteral("T"), QStringLiteral("W"), QStringLiteral("T"),
                               QStringLiteral("F"), QStringLiteral("S"), QStringLiteral("S")};

QString errorText(const std::exception_ptr& e) { return async::errorText(e); }

void logDashboardInfo(const QString& tag, const QString& error) { logx::line(lcDashboard(), tag + error); }

QDateTime now() { return Clock::current().now(); }

// Summary keys: minutes "todayMinutes", else "totalSeconds" ÷ 60; sessions by the listed keys.
DashboardService::SummaryFigures readSummary(const Json& summary, bool acceptCount) {
    DashboardService::SummaryFigures out;
    if (const auto minutes = record::integer(summary, {"todayMinutes"}))
        out.minutes = *minutes;
    else if (const auto seconds = record::integer(summary, {"totalSeconds"}))
        out.minutes = *seconds / 60;
    const auto sessions = acceptCount ? record::integer(summary, {"totalSessions", "sessionCount", "sessionsCount", "count"})
                                      : record::integer(summary, {"totalSessions", "sessionCount", "sessionsCount"});
    out.sessions = sessions.value_or(0);
    out.raw = summary;
    return out;
}

// A stored summary that names its day belongs to that day only.
bool isForToday(const Json& summary) {
    const Json* day = json::find(summary, {"storedDay", "date", "day"});
    if (!day || !day->is_string()) return true;
    return json::textForm(*day).startsWith(record::dayKey(now()));
}

const json::Keys kStampKeys = {"startedAt", "completedAt", "endedAt", "createdAt"};
const json::Keys kStampKeysWithDate = {"startedAt", "completedAt", "endedAt", "createdAt", "date"};

int sessionSeconds(const Json& s) { return record::integer(s, {"durationSeconds", "totalSeconds", "duration"}).value_or(0); }

int sessionMinutes(const Json& s) {
    if (const auto m = record::integer(s, {"durationMinutes", "actualDurationMinutes"})) return *m;
    const int seconds = sessionSeconds(s);
    return seconds > 0 ? seconds / 60 : 0;
}

std::optional<QDateTime> localStamp(const Json& s, json::Keys keys) {
    const Json* v = json::find(s, keys);
    if (!v) return std::nullopt;
    auto parsed = record::parseIso(json::textForm(*v));
    if (!parsed) return std::nullopt;
    return parsed->toLocalTime();
}

// Number of a session's seconds for the sameness rule: the first positive seconds key, else minutes × 60.
std::optional<double> secondsForSameness(const Json& s) {
    for (const char* key : {"durationSeconds", "totalSeconds", "seconds", "actualDuration", "durationSec", "duration"}) {
        const Json* v = json::find(s, {key});
        if (v && v->is_number() && v->get<double>() > 0) return std::trunc(v->get<double>());
    }
    for (const char* key : {"durationMinutes", "actualDurationMinutes"}) {
        const Json* v = json::find(s, {key});
        if (v && v->is_number() && v->get<double>() > 0) return std::trunc(v->get<double>()) * 60;
    }
    return 0.0;
}

QString subjectOf(const Json& s) {
    const Json* v = json::find(s, {"subject"});
    if (v && v->is_object()) return json::str(*v, {"name", "title", "subject"}).trimmed().toLower();
    if (v) return json::textForm(*v).trimmed().toLower();
    return json::str(s, {"title", "subjectName", "name"}).trimmed().toLower();
}

bool sameSession(const Json& a, const Json& b) {
    const QString idA = json::str(a, {"id", "_id"});
    const QString idB = json::str(b, {"id", "_id"});
    if (!idA.isEmpty() && idA == idB) return true;
    if (subjectOf(a) != subjectOf(b)) return false;
    if (json::str(a, {"type"}).trimmed().toUpper() != json::str(b, {"type"}).trimmed().toUpper()) return false;
    const auto sa = secondsForSameness(a);
    const auto sb = secondsForSameness(b);
    if (std::fabs(*sa - *sb) > 2) return false;
    const auto ta = localStamp(a, {"endedAt", "completedAt", "createdAt", "startedAt", "date"});
    const auto tb = localStamp(b, {"endedAt", "completedAt", "createdAt", "startedAt", "date"});
    if (!ta || !tb) return false;
    return std::llabs((ta->toMSecsSinceEpoch() - tb->toMSecsSinceEpoch()) / 1000) < 90;
}

// The answer's list: itself, else the first of keys that is a list.
std::optional<JsonList> listIn(const Json& answer, json::Keys keys) {
    if (answer.is_array()) return JsonList(answer.begin(), answer.end());
    if (answer.is_object())
        for (auto key : keys) {
            const auto it = answer.find(key);
            if (it != answer.end() && it->is_array()) return JsonList(it->begin(), it->end());
        }
    return std::nullopt;
}

// The answer's list, taken out of it (a year of sessions is not copied): itself, else the first of keys that is a
// list; empty for any other answer.
JsonList takeListIn(Json& answer, json::Keys keys) {
    const auto take = [](Json& list) { return std::move(list.get_ref<Json::array_t&>()); };
    if (answer.is_array()) return take(answer);
    if (answer.is_object())
        for (auto key : keys) {
            const auto it = answer.find(key);
            if (it != answer.end() && it->is_array()) return take(*it);
        }
    return {};
}

double twoDecimals(double value) { return QString::number(value, 'f', 2).toDouble(); }

// Where a day's answer holds a to-do a tried create may have made: one the device does not know (known(id) false)
// with the create's title, each given to one create only. That one stands for it until the create's replay swaps
// the ids.
template <typename Known>
std::function<std::optional<qsizetype>(const Json&)> answerMadeAt(const TodoList& server, Known known) {
    auto byTitle = std::make_shared<QHash<QString, QList<qsizetype>>>();
    for (qsizetype i = 0; i < server.size(); ++i)
        if (!known(server[i].id)) (*byTitle)[server[i].title].append(i);
    return [byTitle](const Json& createBody) -> std::optional<qsizetype> {
        const auto title = createBody.find("title");
        if (title == createBody.end() || !title->is_string()) return std::nullopt;
        const auto at = byTitle->find(json::fromStd(title->get_ref<const std::string&>()));
        if (at == byTitle->end() || at->isEmpty()) return std::nullopt;
        return at->takeFirst();
    };
}

JsonList sessionsNear(const QStringList& texts, const QDate& today);

} // namespace

DashboardService::DashboardService(ApiClient& api, LocalStorageService& store, SyncService& sync)
    : _api(api), _store(store), _sync(sync) {}
DashboardService::~DashboardService() = default;

DashboardService& DashboardService::instance() {
    auto& service = ServiceRegistry::instance().get<DashboardService>();
    service._watchStore();
    return service;
}

// ---------------------------------------------------------------------------------------------------- to-dos

void DashboardService::_watchStore() {
    auto& store = _store;
    if (!store.isInitialized()) return;
    // A store opened again comes with new preferences: they are watched instead.
    if (_watching && _watchedPrefs == &store.prefs()) return;
    if (_watchedPrefs) disconnect(_watchedPrefs, &Preferences::changed, this, &DashboardService::_onStoreChanged);
    _watching = true;
    _watchedPrefs = &store.prefs();
    _snapshot.reset();
    _lastTodoTexts = _storedTodoTexts();
    _lastTodoIds.reset();
    connect(&store.prefs(), &Preferences::changed, this, &DashboardService::_onStoreChanged);
}

void DashboardService::_onStoreChanged(const QString& key) {
    if (key == StoreKeys::todos || key == StoreKeys::cachedTodaySummary || key == StoreKeys::sessions ||
        key == StoreKeys::cachedStudySessions || key == StoreKeys::goals)
        _snapshot.reset();
    if (key != StoreKeys::todos) return;
    if (!_lastTodoIds) _lastTodoIds = _todoIdsOf(_lastTodoTexts);
    const QStringList current = _storedTodoTexts();
    const QStringList currentIds = _todoIdsOf(current);
    // The outbox swaps an id in place and changes nothing else of the record. Rows whose text is the one seen
    // last are that record still; only the others are read.
    if (current.size() == _lastTodoTexts.size()) {
        const QSet<QString> before(_lastTodoIds->begin(), _lastTodoIds->end());
        const QSet<QString> after(currentIds.begin(), currentIds.end());
        const QStringList lastTexts = _lastTodoTexts;
        const QStringList lastIds = *_lastTodoIds;
        for (qsizetype i = 0; i < current.size(); ++i) {
            if (current[i].constData() == lastTexts[i].constData()) continue;
            const QString& oldId = lastIds[i];
            const QString& newId = currentIds[i];
            if (oldId == newId || !oldId.startsWith(u"td_") || after.contains(oldId) || before.contains(newId)) continue;
            std::optional<Json> a = json::parse(lastTexts[i]), b = json::parse(current[i]);
            if (!a || !b || !a->is_object() || !b->is_object()) continue;
            a->erase("id");
            b->erase("id");
            if (*a != *b) continue;
            _swappedIds.insert(oldId, newId);
            _lastTodoTexts = current;
            _lastTodoIds = currentIds;
            Q_EMIT todoIdChanged(oldId, newId);
        }
    }
    _lastTodoTexts = current;
    _lastTodoIds = currentIds;
}

QStringList DashboardService::_storedTodoTexts() {
    try {
        if (std::optional<LocalStorageService::StoredTexts> stored = _store.entityTexts(StoreKeys::todos))
            return stored->texts;
    } catch (const StoreError&) {
        return {};
    }
    // A list of the earlier form (one text) until its first write.
    QStringList texts;
    _store.forEachEntity(StoreKeys::todos,
                         [&texts](const Json& t) { texts.append(QString::fromStdString(json::dump(t))); });
    return texts;
}

QStringList DashboardService::_todoIdsOf(const QStringList& texts) const {
    QHash<const QChar*, qsizetype> seen;
    if (_lastTodoIds)
        for (qsizetype i = 0; i < _lastTodoTexts.size(); ++i) seen.insert(_lastTodoTexts[i].constData(), i);
    QStringList ids;
    ids.reserve(texts.size());
    for (const QString& text : texts) {
        const auto at = seen.constFind(text.constData());
        if (at != seen.constEnd() && _lastTodoTexts[*at].size() == text.size()) {
            ids.append((*_lastTodoIds)[*at]);
            continue;
        }
        const std::optional<Json> record = json::parse(text);
        ids.append(record && record->is_object() ? json::str(*record, {"id"}) : QString());
    }
    return ids;
}

QString DashboardService::currentTodoId(const QString& id) const {
    QString at = id;
    for (int hops = 0; hops < 8 && _swappedIds.contains(at); ++hops) at = _swappedIds.value(at);
    return at;
}

TodoList DashboardService::_loadCachedTodos() {
    // Held as landed by a day's merge while the stored list is still the one it wrote (told without decoding it).
    if (std::optional<TodoList> held = heldTodos()) return *held;
    // A read that failed has a revision of its own each time, so it is never held.
    const quint64 revision = _store.revision(StoreKeys::todos);
    if (_heldTodos && _heldTodosRevision == revision && _heldTodosPrefs == &_store.prefs()) return *_heldTodos;
    TodoList out;
    _store.forEachEntity(StoreKeys::todos, [&out](const Json& item) { out.append(TodoModel::fromJson(item)); });
    _heldTodos = out;
    _heldTodosRevision = revision;
    _heldTodosMark.reset();
    _heldTodosPrefs = &_store.prefs();
    return out;
}

std::optional<TodoList> DashboardService::heldTodos() const {
    if (!_store.isInitialized()) return std::nullopt;
    if (_heldTodos && _heldTodosMark && _heldTodosPrefs == &_store.prefs() &&
        *_heldTodosMark == _store.entityMark(StoreKeys::todos))
        return _heldTodos;
    return std::nullopt;
}

void DashboardService::_holdTodos(TodoList todos) {
    _heldTodos = std::move(todos);
    _heldTodosMark = _store.entityMark(StoreKeys::todos);
    // Held by the mark alone: asking the revision would decode a list the store has not read yet (no revision is 0).
    _heldTodosRevision = 0;
    _heldTodosPrefs = &_store.prefs();
}

QCoro::Task<std::optional<TodoList>> DashboardService::_keepChangesOffThread(ChangeClock::Ask asked, QString dayKey,
                                                                            TodoList server) {
    using Copy = ChangeClock::Copy;
    QPointer<DashboardService> self(this);
    ListLanding landing(_sync.changes(), _store, StoreKeys::todos, std::move(asked));
    while (landing.begin()) {
        const ChangeClock::Merge& merge = landing.merge();
        // The stored to-dos, index by index with their texts: as held when the store has not changed since,
        // else read on a worker.
        std::vector<std::optional<TodoModel>> device;
        const bool held = _heldTodos && _heldTodosMark && *_heldTodosMark == landing.mark() &&
                          _heldTodosPrefs == &_store.prefs() && _heldTodos->size() == landing.texts().size();
        if (held) {
            device.reserve(size_t(_heldTodos->size()));
            for (const TodoModel& t : *_heldTodos) device.emplace_back(t);
        } else {
            QCoro::Task<std::vector<std::optional<TodoModel>>> reading =
                worker::run([texts = landing.texts(), ms = Clock::current().nowMs()] { return todo_merge::read(texts, ms); });
            device = co_await std::move(reading);
            if (!self) co_return std::nullopt;
            if (landing.written()) continue;
            // Read whole: held for the page and the next fetch while the store keeps that list.
            if (std::all_of(device.begin(), device.end(), [](const auto& t) { return t.has_value(); })) {
                TodoList all;
                all.reserve(qsizetype(device.size()));
                for (const std::optional<TodoModel>& t : device) all.append(*t);
                _holdTodos(std::move(all));
            }
            if (landing.moved()) continue;
        }

        const auto copyOf = [&](const QString& id) { return merge.copyOf(_sync.changes().itemKey(kTodosPath, id)); };
        const auto ofDay = [&](const TodoModel& t) {
            return record::dayKey(t.dueDate ? *t.dueDate : t.createdAt) == dayKey;
        };
        QHash<QString, qsizetype> deviceAt;
        deviceAt.reserve(qsizetype(device.size()));
        for (qsizetype i = qsizetype(device.size()); i-- > 0;)
            if (device[size_t(i)]) deviceAt.insert(device[size_t(i)]->id, i);

        // The same rules as a merge on the interface's thread (_keepChanges).
        const auto madeAt = answerMadeAt(server, [&](const QString& id) { return deviceAt.contains(id); });
        TodoList result;
        QHash<QString, QString> standIns;
        for (const std::optional<TodoModel>& t : device)
            if (t && SyncService::isTemporaryId(t->id) && ofDay(*t)) {
                const auto shown = WaitingChanges(_sync).createShown(kTodosPath, t->id, madeAt);
                if (!shown.listed) continue;
                result.append(*t);
                if (!shown.inPlaceOf) continue;
                result.back().id = server[*shown.inPlaceOf].id;
                standIns.insert(result.back().id, t->id);
            }
        const qsizetype unsent = result.size();
        QSet<QString> listed;
        for (const TodoModel& t : server) {
            listed.insert(t.id);
            if (standIns.contains(t.id)) continue;
            switch (copyOf(t.id)) {
            case Copy::Deleted:
                break;
            case Copy::Device:
                if (const auto at = deviceAt.constFind(t.id); at != deviceAt.constEnd()) {
                    result.append(*device[size_t(*at)]);
                    break;
                }
                result.append(t);
                break;
            case Copy::Server:
                result.append(t);
                break;
            }
        }
        QSet<QString> kept;
        for (qsizetype i = unsent; i < result.size(); ++i) kept.insert(result[i].id);
        // The stored ones, each asked of the clock once, a slice at a time so the window keeps its frames.
        std::vector<qsizetype> keptRows;
        TodoList next;
        QElapsedTimer slice;
        slice.start();
        for (size_t i = 0; i < device.size(); ++i) {
            if (slice.elapsed() >= 4) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                if (!self) co_return std::nullopt;
                slice.restart();
            }
            const std::optional<TodoModel>& t = device[i];
            if (!t || kept.contains(t->id)) continue;
            const bool temporary = SyncService::isTemporaryId(t->id);
            if (listed.contains(t->id)) continue;
            const Copy copy = copyOf(t->id);
            // A to-do of this day changed here that the server does not list (its change waits, or was made after
            // the ask) stays on the day.
            if (!temporary && ofDay(*t) && copy == Copy::Device) {
                result.append(*t);
                continue;
            }
            if (copy == Copy::Deleted) continue;
            const bool otherDay = t->dueDate && record::dayKey(*t->dueDate) != dayKey;
            if (otherDay || temporary || copy == Copy::Device) {
                keptRows.push_back(qsizetype(i));
                next.append(*t);
            }
        }
        if (!landing.stillLands()) continue;

        // Only this day's stored to-dos gave way: other days stay, and so does every to-do changed here that the
        // server does not have yet.
        std::vector<Json> dayRecords;
        TodoList landed;
        for (qsizetype i = unsent; i < result.size(); ++i) {
            dayRecords.push_back(result[i].toJson());
            landed.append(result[i]);
        }
        landed += next;
        QCoro::Task<todo_merge::Rows> making =
            worker::run([dayRecords = std::move(dayRecords), keptRows = std::move(keptRows), texts = landing.texts()]() mutable {
                return todo_merge::rows(std::move(dayRecords), keptRows, texts);
            });
        todo_merge::Rows rows = co_await std::move(making);
        if (!self) co_return std::nullopt;
        if (!landing.stillLands()) continue;
        if (!rows.unchanged && !landing.land(std::move(rows.rows.texts), std::move(rows.rows.records))) continue;
        _holdTodos(std::move(landed));
        _standIns = std::move(standIns);
        co_return result;
    }
    co_return std::nullopt;
}

TodoList DashboardService::_defaultFallbackTodos() {
    return {
        TodoModel(QStringLiteral("t_demo_1"), QStringLiteral("Mathematics: Quadratic Equations Set 3"), TodoPriority::high, false),
        TodoModel(QStringLiteral("t_demo_2"), QStringLiteral("English: Vocabulary Flashcards (50 words)"), TodoPriority::medium, false),
        TodoModel(QStringLiteral("t_demo_3"), QStringLiteral("Reasoning: Coding-Decoding Mock PYQ"), TodoPriority::high, false),
        TodoModel(QStringLiteral("t_demo_4"), QStringLiteral("General Studies: Modern History Summary"), TodoPriority::low, false),
    };
}

QCoro::Task<TodoList> DashboardService::fetchTodosForDate(QDateTime date) {
    QPointer<DashboardService> self(this);
    _watchStore();
    const QString key = record::dayKey(date);
    try {
        // A to-do whose create's first try made it on the server while that create still waits would show twice.
        co_await _sync.settleCreates(kTodosPath);
        if (!self) co_return TodoList();
        const ChangeClock::Ask asked = _sync.changes().ask();
        Json query = Json::object();
        query["date"] = json::toStd(key);
        const Json answer = co_await _api.get(kTodosPath, query);
        if (!self) co_return TodoList();
        const ChangeClock::Merge merge = _sync.changes().merge(asked);
        // Asked for by another account, or an earlier session: the day shows what the device holds now.
        if (!merge.current()) co_return _storedTodosOf(key);
        // A body that is no JSON (a proxy's page, a text nested too deep to read) is a failed fetch: the day shows
        // what the device holds, not an empty list.
        if (answer.is_string()) throw std::runtime_error("the to-do list answer is not JSON");
        JsonList items;
        if (answer.is_array())
            items.assign(answer.begin(), answer.end());
        else if (auto inner = listIn(answer, {"todos", "data"}))
            items = std::move(*inner);
        TodoList server;
        for (const Json& item : items)
            if (item.is_object()) server.append(TodoModel::fromJson(item));
        // An empty answer writes nothing: the day is merged here.
        if (server.isEmpty()) co_return _keepChanges(key, server, merge);
        if (std::optional<TodoList> landed = co_await _keepChangesOffThread(asked, key, server)) co_return *landed;
        if (!self) co_return TodoList();
        // The list could not be merged off the interface's thread (not kept as rows, or changed under every try):
        // merged here, with what the clock says now.
        const ChangeClock::Merge now = _sync.changes().merge(asked);
        if (!now.current()) co_return _storedTodosOf(key);
        co_return _keepChanges(key, server, now);
    } catch (...) {
        logDashboardInfo(QStringLiteral("[Todos Fetch for ") + key + QStringLiteral(" Info]: "), errorText(std::current_exception()));
    }
    if (!self) co_return TodoList();
    co_return _storedTodosOf(key);
}

TodoList DashboardService::_storedTodosOf(const QString& dayKey) {
    TodoList out;
    for (const TodoModel& t : _loadCachedTodos())
        if (!t.dueDate || record::dayKey(*t.dueDate) == dayKey) out.append(t);
    return out;
}

TodoList DashboardService::_keepChanges(const QString& dayKey, const TodoList& server, const ChangeClock::Merge& merge) {
    using Copy = ChangeClock::Copy;
    const auto copyOf = [&](const QString& id) { return merge.copyOf(_sync.changes().itemKey(kTodosPath, id)); };
    const TodoList device = _loadCachedTodos();
    const auto deviceCopy = [&](const QString& id) -> const TodoModel* {
        for (const TodoModel& t : device)
            if (t.id == id) return &t;
        return nullptr;
    };
    const auto ofDay = [&](const TodoModel& t) { return record::dayKey(t.dueDate ? *t.dueDate : t.createdAt) == dayKey; };

    TodoList result;
    // A to-do of this day whose create waits is listed, first, as it was (WaitingChanges::createShown): one never
    // sent cannot be in the answer, and one whose create was tried shows until its replay, in the place of a to-do
    // of the answer it may have made, which is then not stored.
    const auto madeAt = answerMadeAt(server, [&](const QString& id) { return deviceCopy(id) != nullptr; });
    QHash<QString, QString> standIns;
    for (const TodoModel& t : device)
        if (SyncService::isTemporaryId(t.id) && ofDay(t)) {
            const auto shown = WaitingChanges(_sync).createShown(kTodosPath, t.id, madeAt);
            if (!shown.listed) continue;
            result.append(t);
            if (!shown.inPlaceOf) continue;
            result.back().id = server[*shown.inPlaceOf].id;
            standIns.insert(result.back().id, t.id);
        }
    _standIns = std::move(standIns);
    const qsizetype unsent = result.size();
    QSet<QString> listed;
    for (const TodoModel& t : server) {
        listed.insert(t.id);
        if (_standIns.contains(t.id)) continue;
        switch (copyOf(t.id)) {
        case Copy::Deleted:
            break;
        case Copy::Device:
            if (const TodoModel* mine = deviceCopy(t.id)) {
                result.append(*mine);
                break;
            }
            result.append(t);
            break;
        case Copy::Server:
            result.append(t);
            break;
        }
    }
    // A to-do of this day changed here that the server does not list (its change waits, or was made after the
    // ask) stays on the day.
    for (const TodoModel& t : device)
        if (!listed.contains(t.id) && !SyncService::isTemporaryId(t.id) && ofDay(t) && copyOf(t.id) == Copy::Device)
            result.append(t);
    // An empty answer leaves the store as it was.
    if (server.isEmpty()) return result;

    // Only this day's stored to-dos give way: other days stay, and so does every to-do changed here that the
    // server does not have yet.
    JsonList next;
    QSet<QString> kept;
    for (qsizetype i = unsent; i < result.size(); ++i) {
        kept.insert(result[i].id);
        next.push_back(result[i].toJson());
    }
    // The stored records read in place, beside the held to-dos read from them (the same records in the same order).
    qsizetype at = 0;
    _store.forEachEntity(StoreKeys::todos, [&](const Json& stored) {
        const TodoModel t = at < device.size() ? device[at] : TodoModel::fromJson(stored);
        ++at;
        if (kept.contains(t.id) || listed.contains(t.id)) return;
        const bool otherDay = t.dueDate && record::dayKey(*t.dueDate) != dayKey;
        const Copy copy = copyOf(t.id);
        if (copy == Copy::Deleted) return;
        if (otherDay || SyncService::isTemporaryId(t.id) || copy == Copy::Device) next.push_back(stored);
    });
    _store.saveEntityList(StoreKeys::todos, std::move(next));
    return result;
}

QCoro::Task<TodoList> DashboardService::_fetchTodosSafe() {
    const QDateTime today = now();
    co_return co_await fetchTodosForDate(today);
}

QString DashboardService::_newTemporaryId() {
    // Several to-dos can be made within one millisecond ("Repeat till"): each takes the next free millisecond.
    qint64 ms = std::max(Clock::current().nowMs(), _lastTemporaryMs + 1);
    QSet<QString> taken;
    _store.forEachEntity(StoreKeys::todos, [&taken](const Json& t) { taken.insert(json::str(t, {"id"})); });
    while (taken.contains(QStringLiteral("td_") + QString::number(ms))) ++ms;
    _lastTemporaryMs = ms;
    return QStringLiteral("td_") + QString::number(ms);
}

QString DashboardService::_changedTodoId(const QString& shownId) {
    if (_cachedTodo(shownId)) return shownId;
    const QString mine = _standIns.value(shownId);
    if (!mine.isEmpty() && _cachedTodo(mine)) return mine;
    return shownId;
}

std::optional<TodoModel> DashboardService::_cachedTodo(const QString& storedId) {
    for (const TodoModel& t : _loadCachedTodos())
        if (t.id == storedId) return t;
    return std::nullopt;
}

QCoro::Task<TodoModel> DashboardService::addTodo(QString title, TodoPriority level, std::optional<QString> customLabel,
                                                 std::optional<QDateTime> dueDate) {
    _watchStore();
    const QString id = _newTemporaryId();
    const QString trimmed = title.trimmed();
    const TodoModel todo(id, trimmed, level, false, customLabel, dueDate, now());
    LocalSave::runThenQueue(_store, [&] { _store.saveEntity(StoreKeys::todos, todo.toJson()); });

    Json payload = Json::object();
    payload["title"] = json::toStd(trimmed);
    payload["date"] = json::toStd(record::dayKey(dueDate ? *dueDate : now()));
    payload["priority"] = json::toStd(todo.priorityString().toUpper());
    payload["dueDate"] = dueDate ? Json(json::toStd(record::isoText(*dueDate))) : Json(nullptr);
    const QString endpoint = QStringLiteral("/todos");
    const QString method = QStringLiteral("POST");
    const std::optional<QString> localId = id;
    co_await _sync.recordMutation(endpoint, method, payload, localId);
    co_return todo;
}

QCoro::Task<std::optional<TodoModel>> DashboardService::updateTodo(QString id, TodoPriority level, QString title,
                                                                   std::optional<QString> customLabel) {
    // A screen may still hold the temporary id of a record whose create has since reached the server.
    id = _sync.resolveId(id);
    _watchStore();
    const QString storedId = _changedTodoId(currentTodoId(id));
    const std::optional<TodoModel> found = _cachedTodo(storedId);
    if (!found) co_return std::nullopt;
    const TodoModel edited = found->copyWith(title, level).withCustomPriority(customLabel);
    LocalSave::runThenQueue(_store, [&] { _store.saveEntity(StoreKeys::todos, edited.toJson()); });

    Json payload = Json::object();
    payload["title"] = json::toStd(title);
    payload["priority"] = json::toStd(edited.priorityString().toUpper());
    const QString endpoint = QStringLiteral("/todos/") + ApiConstants::segment(storedId);
    const QString method = QStringLiteral("PATCH");
    co_await _sync.recordMutation(endpoint, method, payload);
    co_return edited;
}

QCoro::Task<bool> DashboardService::toggleTodo(QString id, bool completed) {
    id = _sync.resolveId(id);
    _watchStore();
    const QString storedId = _changedTodoId(currentTodoId(id));
    const std::optional<TodoModel> found = _cachedTodo(storedId);
    if (!found) co_return false;
    LocalSave::runThenQueue(_store, [&] {
        _store.saveEntity(StoreKeys::todos, found->copyWith(std::nullopt, std::nullopt, completed).toJson());
    });
    Json payload = Json::object();
    payload["completed"] = completed;
    const QString endpoint = QStringLiteral("/todos/") + ApiConstants::segment(storedId);
    const QString method = QStringLiteral("PATCH");
    co_await _sync.recordMutation(endpoint, method, payload);
    co_return true;
}

QCoro::Task<> DashboardService::deleteTodo(QString id) {
    id = _sync.resolveId(id);
    _watchStore();
    const QString shownId = currentTodoId(id);
    const QString storedId = _changedTodoId(shownId);
    DeleteDecision::Deletion deletion;
    std::optional<DeleteDecision::Deletion> shownDeletion;
    LocalSave::runThenQueue(_store, [&] {
        _store.deleteEntity(StoreKeys::todos, storedId);
        deletion = DeleteDecision(_sync, _store).of(kTodosPath, storedId);
        // The server's to-do shown in the place of the device's copy is the one the user deleted: it goes too.
        if (storedId != shownId) shownDeletion = DeleteDecision(_sync, _store).of(kTodosPath, shownId);
    });
    const QString method = QStringLiteral("DELETE");
    if (shownDeletion && shownDeletion->sends()) {
        _standIns.remove(shownId);
        const QString endpoint = QStringLiteral("/todos/") + ApiConstants::segment(shownDeletion->id);
        co_await _sync.recordMutation(endpoint, method);
    }
    if (!deletion.sends()) co_return;
    const QString endpoint = QStringLiteral("/todos/") + ApiConstants::segment(deletion.id);
    co_await _sync.recordMutation(endpoint, method);
}

// ------------------------------------------------------------------------------------------------ the week

namespace {
QList<QDateTime> weekDaysOf(const QDate& today) {
    const QDate monday = today.addDays(-(today.dayOfWeek() - 1));
    QList<QDateTime> days;
    for (int i = 0; i < 7; ++i) days.append(record::localMidnight(monday.addDays(i)));
    return days;
}
} // namespace

QList<QDateTime> DashboardService::currentWeekDays() {
    const QDate today = now().date();
    const QDate monday = today.addDays(-(today.dayOfWeek() - 1));
    QList<QDateTime> days;
    for (int i = 0; i < 7; ++i) days.append(record::localMidnight(monday.addDays(i)));
    return days;
}

WeekActivity DashboardService::defaultCurrentWeekActivity(int todayMinutes) {
    const QDate today = now().date();
    WeekActivity week;
    const auto days = currentWeekDays();
    for (int i = 0; i < 7; ++i) {
        WeeklyActivityDay day{kDayLabels[i], days[i], 0, 0, 0};
        if (days[i].date() == today && todayMinutes > 0) {
            day.minutes = todayMinutes;
            day.hours = todayMinutes / 60.0;
            day.sessionCount = 1;
        }
        week.append(day);
    }
    return week;
}

WeekActivity DashboardService::buildWeekActivityFromSessions(const JsonList& sessions, int todayMinutes,
                                                             int todaySessions) {
    return weekActivityAt(sessions, now(), todayMinutes, todaySessions);
}

WeekActivity DashboardService::weekActivityAt(const JsonList& sessions, const QDateTime& at, int todayMinutes,
                                              int todaySessions) {
    QHash<QString, int> minutesByDay, countByDay;
    const auto days = weekDaysOf(at.date());
    // A time stamp whose own date lies more than a day outside the week cannot fall in it in any zone, so it
    // is not parsed at all (the cache holds every session the device has seen).
    const QString firstKey = record::dayKey(days.front().date().addDays(-1));
    const QString lastKey = record::dayKey(days.back().date().addDays(1));
    for (const Json& s : sessions) {
        if (!s.is_object()) continue;
        try {
            if (const Json* raw = json::find(s, kStampKeysWithDate); raw && raw->is_string()) {
                const std::string& text = raw->get_ref<const std::string&>();
                if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
                    const QString key = QString::fromLatin1(text.data(), 10);
                    if (key < firstKey || key > lastKey) continue;
                }
            }
            const auto stamp = localStamp(s, kStampKeysWithDate);
            if (!stamp) continue;
            const QString key = record::dayKey(*stamp);
            int minutes = sessionMinutes(s);
            const int seconds = sessionSeconds(s);
            if (minutes == 0 && seconds > 0) minutes = record::rounded(seconds / 60.0);
            minutesByDay[key] += minutes;
            countByDay[key] += 1;
        } catch (const std::exception& e) {
            logDashboardInfo(QStringLiteral("[Study Sessions Aggregation Info]: "), QString::fromUtf8(e.what()));
        }
    }
    const QString todayKey = record::dayKey(at);
    if (minutesByDay.value(todayKey) < todayMinutes) minutesByDay[todayKey] = todayMinutes;
    if (countByDay.value(todayKey) < todaySessions) countByDay[todayKey] = todaySessions;

    WeekActivity week;
    for (int i = 0; i < 7; ++i) {
        const QString key = record::dayKey(days[i]);
        const int minutes = minutesByDay.value(key);
        int count = countByDay.value(key);
        if (count == 0 && minutes > 0) count = 1;
        week.append(WeeklyActivityDay{kDayLabels[i], days[i], minutes / 60.0, minutes, count});
    }
    return week;
}

bool DashboardService::isSameSession(const Json& a, const Json& b) { return sameSession(a, b); }

JsonList DashboardService::deduplicateSessions(const JsonList& sessions) {
    // The rule of sameSession against every kept session, with the kept ones indexed so that a year of sessions
    // is not compared pair by pair: by id, and by subject and type, then by end time within that group.
    JsonList kept;
    QSet<QString> keptIds;
    QHash<QString, std::multimap<qint64, double>> byKind;
    for (const Json& s : sessions) {
        if (!s.is_object()) continue;
        const QString id = json::str(s, {"id", "_id"});
        if (!id.isEmpty() && keptIds.contains(id)) continue;
        const QString kind = subjectOf(s) + QChar(0x1F) + json::str(s, {"type"}).trimmed().toUpper();
        const std::optional<double> seconds = secondsForSameness(s);
        const std::optional<QDateTime> stamp = localStamp(s, {"endedAt", "completedAt", "createdAt", "startedAt", "date"});
        if (stamp) {
            const auto group = byKind.constFind(kind);
            if (group != byKind.constEnd()) {
                // Ends less than 90 whole seconds apart: at most 89,999 ms.
                const qint64 at = stamp->toMSecsSinceEpoch();
                bool seen = false;
                for (auto it = group->lower_bound(at - 89'999); it != group->end() && it->first <= at + 89'999; ++it)
                    if (std::fabs(it->second - *seconds) <= 2) {
                        seen = true;
                        break;
                    }
                if (seen) continue;
            }
        }
        kept.push_back(s);
        if (!id.isEmpty()) keptIds.insert(id);
        if (stamp) byKind[kind].emplace(stamp->toMSecsSinceEpoch(), *seconds);
    }
    return kept;
}

std::optional<int> DashboardService::dailyTargetMinutes(const JsonList& goals) {
    for (const Json& goal : goals) {
        if (!goal.is_object()) continue;
        const bool daily = json::str(goal, {"type"}) == u"DAILY" || json::str(goal, {"frequency"}) == u"DAILY";
        if (!daily) continue;
        const QString unit = json::str(goal, {"unit"}, QStringLiteral("hours")).trimmed().toLower();
        // A count of sessions is no time goal.
        if (unit.startsWith(u"session")) continue;
        const auto target = record::number(goal, {"targetValue"});
        if (!target) return std::nullopt;
        const bool hours = unit == u"hours" || unit == u"hour" || unit == u"h" || unit == u"hrs";
        return record::rounded(std::trunc(hours ? *target * 60 : *target));
    }
    return std::nullopt;
}

// --------------------------------------------------------------------------------------------- the snapshot

DashboardData DashboardService::getCachedDashboardData() {
    _watchStore();
    auto& store = _store;
    // Every visit of the dashboard asks for this snapshot; it is made again only after one of the stored lists it
    // reads has changed (the store tells each write) or the day has turned.
    const QDate today = now().date();
    const Preferences* prefs = store.isInitialized() ? &store.prefs() : nullptr;
    const bool watched = prefs && _watchedPrefs == prefs;
    if (watched && _snapshot && _snapshot->day == today && _snapshot->prefs == prefs) return _snapshot->data;
    DashboardData data = _buildCachedDashboardData();
    if (watched) _snapshot = CachedSnapshot{today, prefs, data};
    return data;
}

DashboardData DashboardService::_buildCachedDashboardData() {
    TodoList todos = _loadCachedTodos();
    bool storedAny = false;
    const JsonList near = _storedSessionsNear(now().date(), storedAny);
    return _buildCachedDashboardData(std::move(todos), near, storedAny);
}

DashboardService::FirstSnapshot DashboardService::firstDashboardData() {
    _watchStore();
    if (std::optional<DashboardData> held = _heldSnapshot()) return {*held, true};
    // Whether the stored sessions are many, from the first of them alone (a year is not read for that).
    bool manySessions = false;
    try {
        const std::optional<QStringList> head =
            _store.prefs().listHead(StoreKeys::cachedStudySessions, int(kWholeSnapshotSessions) + 1);
        manySessions = head && head->size() > kWholeSnapshotSessions;
    } catch (const StoreError&) {
        // Read the usual way, which logs why.
    }
    if (_lastTodoTexts.size() <= kWholeSnapshotTodos && !manySessions) return {getCachedDashboardData(), true};
    // The stored to-dos' first rows, decoded alone, and the figures the short stored lists give.
    TodoList first;
    if (std::optional<TodoList> held = heldTodos()) {
        first = *held;
    } else {
        // The page shows the day's to-dos: the stored rows due (or, without a due date, made) on a day beside
        // today, found by their stored text alone, and the first rows besides. A stored stamp is local time, but
        // a server's may be another zone's, so the days either side are taken too; the snapshot keeps the day's own.
        const QDate today = now().date();
        const QString days[] = {record::dayKey(today.addDays(-1)), record::dayKey(today), record::dayKey(today.addDays(1))};
        static const QString kDue = QStringLiteral("\"dueDate\":\"");
        static const QString kMade = QStringLiteral("\"createdAt\":\"");
        // Whether the member's stamp falls on a day beside today; present: the member holds a text at all.
        const auto nearDay = [&](const QString& text, const QString& member, bool& present) {
            const qsizetype at = text.indexOf(member);
            present = at >= 0;
            if (!present) return false;
            const QStringView day = QStringView(text).mid(at + member.size(), 10);
            return std::any_of(std::begin(days), std::end(days), [&](const QString& d) { return day == d; });
        };
        for (qsizetype i = 0; i < _lastTodoTexts.size(); ++i) {
            const QString& text = _lastTodoTexts[i];
            if (i >= kFirstTodos) {
                bool dated = false, stamped = false;
                const bool due = nearDay(text, kDue, dated);
                if (!due && (dated || !nearDay(text, kMade, stamped))) continue;
            }
            const std::optional<Json> record = json::parse(text);
            if (record && record->is_object()) first.append(TodoModel::fromJson(*record));
        }
    }
    return {_buildCachedDashboardData(std::move(first), JsonList(), false), false};
}

QCoro::Task<DashboardData> DashboardService::loadCachedDashboardData() {
    _watchStore();
    if (std::optional<DashboardData> held = _heldSnapshot()) co_return *held;
    QPointer<DashboardService> self(this);
    std::optional<LocalStorageService::StoredTexts> todoTexts, sessionTexts;
    try {
        todoTexts = _store.entityTexts(StoreKeys::todos);
        sessionTexts = _store.entityTexts(StoreKeys::cachedStudySessions);
    } catch (const StoreError&) {
        // Read the usual way, which logs why.
    }
    if (!todoTexts || !sessionTexts) co_return getCachedDashboardData();
    const bool todosHeld = heldTodos().has_value();
    const QDate today = now().date();
    struct Read {
        std::vector<std::optional<TodoModel>> todos;
        JsonList near;
    };
    QCoro::Task<Read> reading = worker::run(
        [todos = todosHeld ? QStringList() : todoTexts->texts, sessions = sessionTexts->texts, today,
         ms = Clock::current().nowMs()] { return Read{todo_merge::read(todos, ms), sessionsNear(sessions, today)}; });
    Read read = co_await std::move(reading);
    if (!self) co_return DashboardData();
    // Written meanwhile: what is there now is read.
    if (_store.entityMark(StoreKeys::todos) != todoTexts->mark ||
        _store.entityMark(StoreKeys::cachedStudySessions) != sessionTexts->mark || now().date() != today)
        co_return getCachedDashboardData();
    if (!todosHeld) {
        TodoList all;
        all.reserve(qsizetype(read.todos.size()));
        for (const std::optional<TodoModel>& t : read.todos)
            if (t) all.append(*t);
        // A text that is no record is logged by the store's own read: the list is read that way then.
        if (all.size() != qsizetype(read.todos.size())) co_return getCachedDashboardData();
        _holdTodos(std::move(all));
    }
    DashboardData data = _buildCachedDashboardData(*heldTodos(), read.near, !sessionTexts->texts.isEmpty());
    const Preferences* prefs = &_store.prefs();
    if (_watchedPrefs == prefs) _snapshot = CachedSnapshot{today, prefs, data};
    co_return data;
}

std::optional<DashboardData> DashboardService::_heldSnapshot() {
    const Preferences* prefs = _store.isInitialized() ? &_store.prefs() : nullptr;
    if (prefs && _watchedPrefs == prefs && _snapshot && _snapshot->day == now().date() && _snapshot->prefs == prefs)
        return _snapshot->data;
    return std::nullopt;
}

DashboardData DashboardService::_buildCachedDashboardData(TodoList todos, const JsonList& cached, bool storedAny) {
    auto& store = _store;
    DashboardData data;
    // The card shows today: the store keeps the other days' to-dos too (a day's fetch replaces that day's only),
    // and they are not today's. The demo list stands in only when nothing is stored at all.
    const bool storedNone = todos.isEmpty();
    const QString todayKey = record::dayKey(now());
    todos.removeIf([&](const TodoModel& t) { return t.dueDate && record::dayKey(*t.dueDate) != todayKey; });
    data.todos = std::move(todos);

    int minutes = 0, sessions = 0;
    // Each stored list is read on its own: an unreadable one counts as empty and leaves the others.
    auto guarded = [](const QString& key, auto&& read) {
        try {
            read();
        } catch (const std::exception& e) {
            logx::line(lcDashboard(), QStringLiteral("[Dashboard Cache Info]: ") + key + QStringLiteral(": ") +
                                          QString::fromUtf8(e.what()));
        }
    };
    guarded(StoreKeys::cachedTodaySummary, [&] {
        const JsonList list = store.getEntityList(StoreKeys::cachedTodaySummary);
        if (list.empty() || !isForToday(list.front())) return;
        const auto s = readSummary(list.front(), false);
        minutes = s.minutes;
        sessions = s.sessions;
    });
    guarded(StoreKeys::sessions, [&] {
        const JsonList list = store.getEntityList(StoreKeys::sessions);
        if (list.empty() || !isForToday(list.front())) return;
        const auto s = readSummary(list.front(), false);
        minutes = std::max(minutes, s.minutes);
        sessions = std::max(sessions, s.sessions);
    });
    if (!cached.empty()) {
        const QString todayKey = record::dayKey(now());
        int countMinutes = 0, count = 0;
        for (const Json& s : cached) {
            guarded(StoreKeys::cachedStudySessions, [&] {
                const Json* stamp = json::find(s, kStampKeys);
                const QString text = stamp ? json::textForm(*stamp) : QString();
                if (!text.startsWith(todayKey)) return;
                int m = sessionMinutes(s);
                if (m < 1) m = record::rounded(sessionSeconds(s) / 60.0);
                countMinutes += m;
                count += 1;
            });
        }
        minutes = std::max(minutes, countMinutes);
        sessions = std::max(sessions, count);
    }
    guarded(StoreKeys::goals, [&] {
        if (const auto target = dailyTargetMinutes(store.getEntityList(StoreKeys::goals))) data.targetMinutes = *target;
    });

    data.todayMinutes = minutes;
    data.todaySessions = sessions;
    data.weekActivity = !storedAny ? defaultCurrentWeekActivity(minutes)
                                   : buildWeekActivityFromSessions(cached, minutes, sessions);
    double total = 0;
    int active = 0;
    for (const auto& day : data.weekActivity) {
        total += day.hours;
        if (day.hours > 0) ++active;
    }
    data.weekTotalHours = twoDecimals(total);
    data.weekAvgHours = active > 0 ? twoDecimals(data.weekTotalHours / active) : 0;
    if (storedNone) data.todos = _defaultFallbackTodos();
    return data;
}

// ------------------------------------------------------------------------------------------------ the fetches

QCoro::Task<std::optional<DashboardService::SummaryFigures>> DashboardService::_fetchTodaySummarySafe() {
    try {
        const Json answer = co_await _api.get(QStringLiteral("/study-sessions/today-summary"));
        if (!answer.is_object()) co_return std::nullopt;
        co_return readSummary(answer, true);
    } catch (...) {
        logDashboardInfo(QStringLiteral("[Summary Fetch Info]: "), errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<DashboardService::StreakFigures>> DashboardService::_fetchStreakSafe() {
    try {
        const Json answer = co_await _api.get(QStringLiteral("/analytics/streak"));
        if (!answer.is_object()) co_return std::nullopt;
        StreakFigures s;
        s.current = record::integer(answer, {"currentStreak", "streak"}).value_or(1);
        s.longest = record::integer(answer, {"longestStreak", "maxStreak"}).value_or(s.current);
        auto isTrue = [&](const char* key) {
            const auto it = answer.find(key);
            return it != answer.end() && it->is_boolean() && it->get<bool>();
        };
        s.frozen = isTrue("isFrozen") || isTrue("freezeActive");
        co_return s;
    } catch (...) {
        logDashboardInfo(QStringLiteral("[Streak Fetch Info]: "), errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<JsonList>> DashboardService::_fetchGoalsSafe() {
    try {
        const Json answer = co_await _api.get(QStringLiteral("/study-goals"));
        auto list = listIn(answer, {"goals"});
        if (list) dailyTargetMinutes(*list); // an unreadable goal makes the answer a failed one
        co_return list;
    } catch (...) {
        logDashboardInfo(QStringLiteral("[Goals Fetch Info]: "), errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<Json>> DashboardService::_fetchCheckinSafe() {
    try {
        const Json answer = co_await _api.get(QStringLiteral("/checkin/today"));
        if (answer.is_object()) co_return answer;
    } catch (...) {
        logDashboardInfo(QStringLiteral("[Checkin Fetch Info]: "), errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<JsonList> DashboardService::_fetchTimetablesSafe() {
    try {
        const Json answer = co_await _api.get(QStringLiteral("/timetables"));
        JsonList candidates;
        if (answer.is_array()) {
            for (const Json& t : answer) {
                const auto active = t.is_object() ? t.find("isActive") : t.end();
                if (!t.is_object() || active == t.end() || !active->is_boolean() || !active->get<bool>()) continue;
                const auto slotList = t.find("slots");
                if (slotList != t.end() && slotList->is_array()) {
                    candidates.assign(slotList->begin(), slotList->end());
                    break;
                }
            }
        } else if (answer.is_object()) {
            const auto slotList = answer.find("slots");
            if (slotList != answer.end() && slotList->is_array()) candidates.assign(slotList->begin(), slotList->end());
        }
        const QString todayName = kEnUs.dayName(now().date().dayOfWeek(), QLocale::LongFormat).toUpper();
        JsonList out;
        for (const Json& slot : candidates) {
            if (!slot.is_object()) continue;
            const Json* day = json::find(slot, {"dayOfWeek", "day"});
            if (day && json::textForm(*day).toUpper() == todayName) out.push_back(slot);
        }
        co_return out;
    } catch (...) {
        logDashboardInfo(QStringLiteral("[Timetables Fetch Info]: "), errorText(std::current_exception()));
    }
    co_return JsonList{};
}

QCoro::Task<int> DashboardService::_fetchRevisionDueSafe() {
    try {
        const Json answer = co_await _api.get(QStringLiteral("/revision-tracker"));
        if (answer.is_array()) co_return int(answer.size());
        if (answer.is_object()) {
            if (const auto due = record::integer(answer, {"dueCount"})) co_return *due;
            const auto topics = answer.find("topics");
            if (topics != answer.end() && topics->is_array()) co_return int(topics->size());
        }
    } catch (...) {
        logDashboardInfo(QStringLiteral("[Revision Due Fetch Info]: "), errorText(std::current_exception()));
    }
    co_return 0;
}

namespace {

struct DayEntry {
    double hours = 0;
    int minutes = 0;
    int sessions = 0;
};

std::optional<WeekActivity> weekFromDaysList(const Json& answer) {
    if (!answer.is_object()) return std::nullopt;
    const auto days = answer.find("days");
    if (days == answer.end() || !days->is_array()) return std::nullopt;
    WeekActivity week;
    for (const Json& d : *days) {
        if (!d.is_object()) continue;
        QDateTime date = now();
        if (const Json* v = json::find(d, {"date"}))
            if (auto parsed = record::parseIso(json::textForm(*v))) date = parsed->toLocalTime();
        const QString dayName = json::str(d, {"dayName"});
        const QString label = dayName.isEmpty() ? QStringLiteral("M") : dayName.left(1).toUpper();
        const double seconds = record::number(d, {"totalStudySeconds", "totalSeconds"}).value_or(0);
        const int sessions = record::integer(d, {"totalSessions"}).value_or(seconds > 0 ? 1 : 0);
        week.append(WeeklyActivityDay{label, date, seconds / 3600.0, record::rounded(seconds / 60.0), sessions});
    }
    if (week.isEmpty()) return std::nullopt;
    return week;
}

std::optional<WeekActivity> weekFromDayMap(const Json& answer) {
    if (!answer.is_object()) return std::nullopt;
    const Json* member = json::find(answer, {"data", "weekly", "daily"});
    if (!member) return std::nullopt;
    const Json* listed = member;
    if (member->is_object()) {
        const auto days = member->find("days");
        if (days != member->end() && days->is_array()) listed = &*days;
    }
    if (!listed->is_array()) return std::nullopt;
    QHash<QString, DayEntry> filed;
    for (const Json& item : *listed) {
        if (!item.is_object()) continue;
        const QString key = json::str(item, {"date", "day"});
        DayEntry entry;
        const double seconds = record::number(item, {"totalStudySeconds", "totalSeconds", "seconds"}).value_or(0);
        if (seconds > 0) {
            entry.hours = seconds / 3600.0;
            entry.minutes = record::rounded(seconds / 60.0);
        } else {
            entry.hours = record::number(item, {"hours"}).value_or(0);
            entry.minutes = record::rounded(entry.hours * 60);
        }
        entry.sessions = record::integer(item, {"totalSessions", "sessionsCount", "sessionCount"}).value_or(entry.minutes > 0 ? 1 : 0);
        if (!key.isEmpty()) filed.insert(key, entry);
        const qsizetype t = key.indexOf(u'T');
        filed.insert(t >= 0 ? key.left(t) : key, entry);
        if (json::has(item, "dayName")) filed.insert(json::str(item, {"dayName"}).toLower(), entry);
    }
    filed.remove(QString());
    if (filed.isEmpty()) return std::nullopt;
    WeekActivity week;
    const auto days = DashboardService::currentWeekDays();
    for (int i = 0; i < 7; ++i) {
        const QStringList names = {record::dayKey(days[i]), QStringLiteral("dow_") + QString::number(i),
                                   QStringLiteral("dow_") + QString::number(i + 1),
                                   kEnUs.dayName(i + 1, QLocale::LongFormat).toLower(),
                                   kEnUs.dayName(i + 1, QLocale::ShortFormat).toLower()};
        WeeklyActivityDay day{kDayLabels[i], days[i], 0, 0, 0};
        for (const QString& name : names) {
            const auto it = filed.constFind(name);
            if (it == filed.constEnd()) continue;
            day.minutes = it->minutes;
            day.sessionCount = it->sessions;
            day.hours = it->minutes >= 1 ? it->minutes / 60.0 : it->hours;
            break;
        }
        week.append(day);
    }
    return week;
}

} // namespace

QCoro::Task<WeekActivity> DashboardService::_fetchWeeklyActivitySafe() {
    QPointer<DashboardService> self(this);
    try {
        const Json answer = co_await _api.get(QStringLiteral("/analytics/weekly"));
        if (auto week = weekFromDaysList(answer)) co_return *week;
        if (auto week = weekFromDayMap(answer)) co_return *week;
    } catch (...) {
        logDashboardInfo(QStringLiteral("[Weekly Activity Fetch Info]: "), errorText(std::current_exception()));
    }
    if (!self) co_return defaultCurrentWeekActivity();
    // A year of stored sessions and the server's list are read, merged and counted on a worker: only the week
    // comes back.
    const QStringList cached = _storedSessionTexts();
    try {
        Json answer = co_await _api.get(QStringLiteral("/study-sessions"));
        JsonList served = takeListIn(answer, {"sessions", "data"});
        const QStringList fresh = self ? _storedSessionTexts() : QStringList();
        const QDateTime at = now();
        QCoro::Task<std::optional<WeekActivity>> counting =
            worker::run([served = std::move(served), fresh, at]() mutable -> std::optional<WeekActivity> {
                JsonList combined = std::move(served);
                for (std::optional<Json>& stored : entity_rows::decoded(fresh))
                    if (stored) combined.push_back(std::move(*stored));
                // The server's copy of a session that is also cached counts once.
                combined = deduplicateSessions(combined);
                if (combined.empty()) return std::nullopt;
                return weekActivityAt(combined, at);
            });
        if (const std::optional<WeekActivity> week = co_await std::move(counting)) co_return *week;
    } catch (...) {
        logDashboardInfo(QStringLiteral("[Study Sessions Aggregation Info]: "), errorText(std::current_exception()));
    }
    if (!cached.isEmpty()) {
        const QDateTime at = now();
        QCoro::Task<WeekActivity> counting = worker::run([cached, at] {
            JsonList sessions;
            for (std::optional<Json>& stored : entity_rows::decoded(cached))
                if (stored) sessions.push_back(std::move(*stored));
            return weekActivityAt(sessions, at);
        });
        co_return co_await std::move(counting);
    }
    co_return defaultCurrentWeekActivity();
}

namespace {
// The stored sessions that may fall in the week of today: only a session of this week (or today) counts, and its
// time stamp's text names a day at most one from the week, whatever its zone, so a stored year is searched for
// those days' texts and only the sessions that name one are decoded. Touches nothing of the app's state.
JsonList sessionsNear(const QStringList& texts, const QDate& today) {
    const QList<QDateTime> days = weekDaysOf(today);
    QHash<QString, QSet<QString>> daysByMonth; // "2025-03-" -> {"02", "03", ...}
    for (QDate day = days.front().date().addDays(-1); day <= days.back().date().addDays(1); day = day.addDays(1)) {
        const QString key = record::dayKey(day);
        daysByMonth[key.left(8)].insert(key.mid(8, 2));
    }
    const auto namesADay = [&daysByMonth](const QString& text) {
        for (auto month = daysByMonth.constBegin(); month != daysByMonth.constEnd(); ++month)
            for (qsizetype at = text.indexOf(month.key()); at >= 0; at = text.indexOf(month.key(), at + 1))
                if (month->contains(text.mid(at + 8, 2))) return true;
        return false;
    };
    JsonList near;
    for (const QString& text : texts) {
        if (!namesADay(text)) continue;
        std::optional<Json> session = json::parse(text);
        if (session && session->is_object()) near.push_back(std::move(*session));
    }
    return near;
}
} // namespace

JsonList DashboardService::_storedSessionsNear(const QDate& today, bool& storedAny) {
    const QStringList texts = _storedSessionTexts();
    storedAny = !texts.isEmpty();
    return sessionsNear(texts, today);
}

QStringList DashboardService::_storedSessionTexts() {
    try {
        if (std::optional<LocalStorageService::StoredTexts> stored = _store.entityTexts(StoreKeys::cachedStudySessions))
            return stored->texts;
    } catch (const StoreError& e) {
        logDashboardInfo(QStringLiteral("[Study Sessions Aggregation Info]: "), QString::fromUtf8(e.what()));
        return {};
    }
    // A list of the earlier form (one text) until its first write.
    QStringList texts;
    _store.forEachEntity(StoreKeys::cachedStudySessions,
                         [&texts](const Json& s) { texts.append(QString::fromStdString(json::dump(s))); });
    return texts;
}

// --------------------------------------------------------------------------------------------------- the load

QCoro::Task<DashboardData> DashboardService::loadDashboardData() {
    QPointer<DashboardService> self(this);
    // The stored lists are read off the interface's thread (at once when held).
    const DashboardData snapshot = co_await loadCachedDashboardData();
    if (!self) co_return snapshot;
    // Whose figures these are: answers that land once another account (or another session) is signed in are
    // neither stored nor shown.
    const QString account = _sync.currentUserId();
    const quint64 session = _sync.changes().session();

    auto summaryTask = _fetchTodaySummarySafe();
    auto streakTask = _fetchStreakSafe();
    auto goalsTask = _fetchGoalsSafe();
    auto todosTask = _fetchTodosSafe();
    auto checkinTask = _fetchCheckinSafe();
    auto timetablesTask = _fetchTimetablesSafe();
    auto revisionTask = _fetchRevisionDueSafe();
    auto weekTask = _fetchWeeklyActivitySafe();
    const std::optional<SummaryFigures> summary = co_await std::move(summaryTask);
    const std::optional<StreakFigures> streak = co_await std::move(streakTask);
    const std::optional<JsonList> goals = co_await std::move(goalsTask);
    const TodoList todos = co_await std::move(todosTask);
    const std::optional<Json> checkin = co_await std::move(checkinTask);
    const JsonList slotList = co_await std::move(timetablesTask);
    const int revisionDue = co_await std::move(revisionTask);
    const WeekActivity week = co_await std::move(weekTask);
    if (!self) co_return snapshot;
    if (!_sync.isCurrentAccount(account) || _sync.changes().session() != session) co_return getCachedDashboardData();

    try {
        DashboardData data = snapshot;
        if (summary) {
            data.todayMinutes = summary->minutes;
            data.todaySessions = summary->sessions;
            Json stored = summary->raw;
            // The stored totals say which day they are for, so they are never read as a later day's.
            stored["storedDay"] = json::toStd(record::dayKey(now()));
            _store.saveEntityList(StoreKeys::sessions, JsonList{stored});
        }
        if (goals && !goals->empty())
            if (const auto target = dailyTargetMinutes(*goals)) data.targetMinutes = *target;
        data.currentStreak = streak ? streak->current : 1;
        data.longestStreak = streak ? streak->longest : 1;
        data.streakFrozen = streak ? streak->frozen : false;
        data.weekActivity = week.isEmpty() ? snapshot.weekActivity : week;
        double total = 0;
        int active = 0;
        for (const auto& day : data.weekActivity) {
            total += day.hours;
            if (day.hours > 0) ++active;
        }
        data.weekTotalHours = total;
        data.weekAvgHours = active > 0 ? total / active : 0;
        data.todos = todos;
        data.checkin = checkin;
        data.timetableSlots = slotList;
        data.revisionDue = revisionDue;
        co_return data;
    } catch (...) {
        logDashboardInfo(QStringLiteral("[DashboardService loadDashboardData Error]: "), errorText(std::current_exception()));
    }
    co_return snapshot;
}
