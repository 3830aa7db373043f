#include "services/habits/HabitsService.h"

#include "constants/ApiConstants.h"
#include "constants/RecordColors.h"
#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/ColorText.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "core/StrictRead.h"
#include "services/infra/ApiClient.h"
#include "services/sync/DeleteDecision.h"
#include "services/sync/ChangeClock.h"
#include "services/sync/OutboxFallback.h"
#include "services/sync/SyncPull.h"
#include "services/sync/SyncService.h"
#include "store/LocalSave.h"
#include "store/LocalStorageService.h"

#include <QDate>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <chrono>

Q_LOGGING_CATEGORY(lcHabits, "strivora.habits", QtInfoMsg)

namespace {

const QString kHabitsPath = QStringLiteral("/habits");
const QString kLocalPrefix = QStringLiteral("hb_");

void habitsLog(const QString& tag, const std::exception_ptr& e) { logx::line(lcHabits(), tag + async::errorText(e)); }

QString habitPath(const QString& id) { return kHabitsPath + u'/' + ApiConstants::segment(id); }

Json monthQuery(int year, int month) {
    Json query = Json::object();
    query["year"] = year;
    query["month"] = month;
    return query;
}

bool isNoteItem(const Json& element) {
    if (!element.is_object()) return false;
    const auto it = element.find("__note");
    return it != element.end() && it->is_boolean() && it->get<bool>();
}

bool hasHabitId(const Json& element, const QString& id) {
    return element.is_object() && !isNoteItem(element) && strict::anyText(element, "id").value_or(QString()) == id;
}

// Inserts a habit record before the note item (or at the end when there is none).
void insertBeforeNote(JsonList& list, Json record) {
    const auto note = std::find_if(list.begin(), list.end(), isNoteItem);
    list.insert(note, std::move(record));
}

// The numbers among a record's days, as whole days.
QList<int> storedDays(const Json& record) {
    QList<int> days;
    const Json* value = strict::field(record, "days");
    if (!value || !value->is_array()) return days;
    for (const Json& d : *value)
        if (d.is_number()) days.append(strict::truncated(d));
    return days;
}

Json daysJson(const QList<int>& days) {
    Json out = Json::array();
    for (int d : days) out.push_back(d);
    return out;
}

qint64 realMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

HabitsService::HabitsService(ApiClient& api, LocalStorageService& store, SyncService& sync)
    : _api(api), _store(store), _sync(sync) {}

HabitsService& HabitsService::instance() { return ServiceRegistry::instance().get<HabitsService>(); }

QString HabitsService::_cacheKey(int year, int month) { return StoreKeys::habitsMonth(year, month); }

QString HabitsService::dateKey(int year, int month, int day) {
    return QStringLiteral("%1-%2-%3")
        .arg(year)
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'));
}

QString HabitsService::colorToHex(QRgb color) { return colorText::toHex(color); }

std::optional<QRgb> HabitsService::_parseColor(const std::optional<QString>& text) {
    return colorText::parse(text.value_or(QString()));
}

HabitRow HabitsService::_toScreenShape(const Json& record) { return HabitRow::fromStoredRecord(record); }

QString HabitsService::noteActionId(int year, int month) {
    return QStringLiteral("habit_note_") + QString::number(year) + u'_' + QString::number(month);
}

QString HabitsService::toggleActionId(const QString& habitId, const QString& date) {
    static qint64 last = 0;
    last = std::max(realMicroseconds(), last + 1);
    return QStringLiteral("habit_toggle_") + habitId + u'_' + date + u'_' + QString::number(last);
}

QList<HabitRow> HabitsService::getStarterHabits() {
    struct Starter {
        const char* id;
        const char* name;
        QRgb color;
    };
    static const Starter kStarters[] = {
        {"starter_1", "Daily Revision", recordcolor::kStarterHabits[0]},
        {"starter_2", "Practice 50 Questions", recordcolor::kStarterHabits[1]},
        {"starter_3", "Mock Exam Prep", recordcolor::kStarterHabits[2]},
        {"starter_4", "Daily Newspaper / Editorial", recordcolor::kStarterHabits[3]},
    };
    QList<HabitRow> rows;
    int position = 0;
    for (const Starter& s : kStarters) {
        HabitRow row;
        row.id = QString::fromLatin1(s.id);
        row.name = QString::fromLatin1(s.name);
        row.color = s.color;
        row.position = position++;
        rows.append(row);
    }
    return rows;
}

HabitsMonth HabitsService::getCached(int year, int month) {
    HabitsMonth out;
    const JsonList stored = _store.getEntityList(_cacheKey(year, month));
    if (!stored.empty()) {
        for (const Json& element : stored) {
            if (isNoteItem(element)) {
                out.noteContent = strict::anyText(element, "content").value_or(QString());
                out.noteId = strict::anyText(element, "id");
                continue;
            }
            try {
                out.habits.append(_toScreenShape(element));
            } catch (const std::exception& e) {
                // One unreadable record must not cost the user the rest of the month.
                logx::line(lcHabits(), QStringLiteral("[Habits cache skipped record]: ") + QString::fromUtf8(e.what()));
            }
        }
        return out;
    }
    const QDate previous = QDate(year, month, 1).addMonths(-1);
    if (!previous.isValid()) return out;
    for (const Json& element : _store.getEntityList(_cacheKey(previous.year(), previous.month()))) {
        if (isNoteItem(element)) continue;
        try {
            HabitRow row = _toScreenShape(element);
            row.checks.clear();
            out.habits.append(row);
        } catch (const std::exception& e) {
            logx::line(lcHabits(), QStringLiteral("[Habits cache skipped record]: ") + QString::fromUtf8(e.what()));
        }
    }
    return out;
}

QCoro::Task<HabitsMonth> HabitsService::fetchMonth(int year, int month) {
    QPointer<HabitsService> self(this);
    try {
        // A habit whose create's first try made it on the server while its create still waits would show twice
        // (the server's copy beside the local one): the waiting creates go first.
        co_await _sync.settleCreates(kHabitsPath);
        if (!self) co_return HabitsMonth();
        const ChangeClock::Ask asked = _sync.changes().ask();
        const Json query = monthQuery(year, month);
        const Json answer = co_await _api.get(kHabitsPath, query);
        if (!self) co_return HabitsMonth();
        const ChangeClock::Merge merge = _sync.changes().merge(asked);
        // Asked for by another account, or an earlier session: this is not the month of the one signed in now.
        if (!merge.current()) co_return getCached(year, month);
        if (!answer.is_object()) co_return getCached(year, month);

        QHash<QString, Json> ticked;
        if (const Json* entries = strict::field(answer, "entries"); entries && entries->is_object())
            for (const auto& [key, value] : entries->items()) {
                if (!value.is_array()) continue;
                Json days = Json::array();
                for (const Json& d : value) {
                    if (!d.is_number()) throw json::ReadError("habit entries: a day is not a number");
                    days.push_back(strict::truncated(d));
                }
                ticked.insert(json::fromStd(key), days);
            }

        JsonList server;
        if (const Json* habits = strict::field(answer, "habits"); habits && habits->is_array())
            for (const Json& h : *habits) {
                if (!h.is_object()) continue;
                const QString id = strict::anyText(h, "id").value_or(QString());
                Json record = Json::object();
                record["id"] = json::toStd(id);
                record["name"] = json::toStd(strict::anyText(h, "name").value_or(QString()));
                record["color"] = json::toStd(strict::anyText(h, "color").value_or(colorText::toHex(recordcolor::kHabitUnset)));
                record["position"] = strict::integer(h, "habit", "position", 0);
                record["days"] = ticked.value(id, Json::array());
                server.push_back(std::move(record));
            }

        Json note = Json::object();
        note["__note"] = true;
        std::optional<QString> noteId;
        QString noteText;
        if (const Json* sent = strict::field(answer, "note"); sent && sent->is_object()) {
            noteText = strict::anyText(*sent, "content").value_or(QString());
            noteId = strict::anyText(*sent, "id");
        }
        note["content"] = json::toStd(noteText);
        note["id"] = strict::optionalText(noteId);

        const JsonList records = _keepChanges(year, month, std::move(server), std::move(note), merge);
        HabitsMonth out;
        for (const Json& record : records) {
            if (!isNoteItem(record)) {
                out.habits.append(_toScreenShape(record));
                continue;
            }
            out.noteContent = strict::anyText(record, "content").value_or(QString());
            out.noteId = strict::anyText(record, "id");
        }
        co_return out;
    } catch (...) {
        habitsLog(QStringLiteral("[Habits fetch offline fallback]: "), std::current_exception());
    }
    if (!self) co_return HabitsMonth();
    co_return getCached(year, month);
}

JsonList HabitsService::_keepChanges(int year, int month, JsonList server, Json note, const ChangeClock::Merge& merge) {
    using Copy = ChangeClock::Copy;
    const QString key = _cacheKey(year, month);
    const JsonList device = _store.getEntityList(key);
    const auto deviceCopy = [&](const QString& id) -> const Json* {
        for (const Json& element : device)
            if (hasHabitId(element, id)) return &element;
        return nullptr;
    };
    // A tick is a change of its habit: while one waits, or was made after the ask, the habit stays as the device
    // holds it, ticks and all.
    const auto copyOf = [&](const QString& id) { return merge.copyOf(_sync.changes().itemKey(kHabitsPath, id)); };

    JsonList records;
    QSet<QString> listed;
    for (Json& record : server) {
        const QString id = strict::anyText(record, "id").value_or(QString());
        listed.insert(id);
        const Copy copy = copyOf(id);
        if (copy == Copy::Deleted) continue;
        if (const Json* mine = deviceCopy(id); mine && copy == Copy::Device) record = *mine;
        records.push_back(std::move(record));
    }
    // Habits the server does not list yet (made here, their create waiting or answered after the ask) stay with
    // their ticks.
    for (const Json& element : device) {
        if (isNoteItem(element) || !element.is_object()) continue;
        const QString id = strict::anyText(element, "id").value_or(QString());
        if (!listed.contains(id) && copyOf(id) == Copy::Device) records.push_back(element);
    }
    // The month's note is one record, known by the id its save is queued under.
    if (merge.copyOf(noteActionId(year, month)) != Copy::Server) {
        const auto mine = std::find_if(device.begin(), device.end(), isNoteItem);
        if (mine != device.end()) note = *mine;
    }
    records.push_back(std::move(note));
    _store.saveEntityList(key, records);
    return records;
}

QCoro::Task<HabitsAnalytics> HabitsService::fetchAnalytics(int year, int month) {
    QPointer<HabitsService> self(this);
    const QString account = _sync.currentUserId();
    const quint64 session = _sync.changes().session();
    try {
        const Json query = monthQuery(year, month);
        const QString path = QStringLiteral("/habits/analytics");
        const Json answer = co_await _api.get(path, query);
        // Another account, or an earlier session, asked: these figures are not the signed-in one's.
        if (!self || !_sync.isCurrentAccount(account) || _sync.changes().session() != session)
            co_return HabitsAnalytics::zero();
        if (!answer.is_object()) co_return HabitsAnalytics::zero();
        const HabitsAnalytics analytics = HabitsAnalytics::fromJson(answer);
        co_return analytics;
    } catch (...) {
        habitsLog(QStringLiteral("[Habits analytics unavailable]: "), std::current_exception());
    }
    co_return HabitsAnalytics::zero();
}

void HabitsService::_upsertCachedHabit(int year, int month, Json record) {
    const QString key = _cacheKey(year, month);
    JsonList list = _store.getEntityList(key);
    const QString id = strict::anyText(record, "id").value_or(QString());
    const auto it = std::find_if(list.begin(), list.end(), [&](const Json& e) { return hasHabitId(e, id); });
    if (it != list.end())
        *it = std::move(record);
    else
        insertBeforeNote(list, std::move(record));
    _store.saveEntityList(key, list);
}

QCoro::Task<HabitsService::Created> HabitsService::createHabit(QString name, QRgb color, int year, int month) {
    QPointer<HabitsService> self(this);
    const QString trimmed = name.trimmed();
    const QString colorHex = colorToHex(color);
    Json body = Json::object();
    body["name"] = json::toStd(trimmed);
    body["color"] = json::toStd(colorHex);
    const QString localId = _newLocalId(year, month);
    Json record = Json::object();
    record["id"] = json::toStd(localId);
    record["name"] = json::toStd(trimmed);
    record["color"] = json::toStd(colorHex);
    record["position"] = kLocalPosition;
    record["days"] = Json::array();
    // Kept on the device and queued before the first try: a quit, a kill or a sign-out while the answer is on its
    // way loses nothing, and the replay goes with the same request id, so the server makes one habit of them.
    LocalSave::runThenQueue(_store, [&] { _upsertCachedHabit(year, month, std::move(record)); });
    const QString method = QStringLiteral("POST");
    const std::optional<QString> queuedLocalId = localId;
    const std::optional<QString> noCustomId;
    const std::optional<QString> requestId = SyncService::newRequestId();
    FirstTry tried = co_await _sync.submit(kHabitsPath, method, body, queuedLocalId, noCustomId, requestId);
    if (!self) co_return Created();
    if (tried.error) habitsLog(QStringLiteral("[Create habit offline fallback]: "), tried.error);
    // The account that added it has signed out since: what it kept stays its own, and the page asking for the
    // id belongs to that account's session.
    if (!_sync.isCurrentAccount(tried.account)) co_return Created();
    if (tried.refused()) {
        // The server will never have it: the device lets it go too.
        const QString key = _cacheKey(year, month);
        JsonList list = _store.getEntityList(key);
        if (std::erase_if(list, [&](const Json& e) { return hasHabitId(e, localId); }) > 0)
            _store.saveEntityList(key, list);
        Created refused;
        refused.refusal = Refusal::of(tried.status, tried.error);
        co_return refused;
    }
    if (!tried.sent()) co_return Created{localId, std::nullopt};
    // The answer has swapped the server's id into the stored months already.
    const QString serverId = SyncPull::_extractId(tried.answer).value_or(QString());
    if (!serverId.isEmpty()) co_return Created{serverId, std::nullopt};
    // An answer without the habit's id: it stays under its local id and its create is queued again, with the
    // same request id.
    co_await _sync.recordMutation(kHabitsPath, method, body, queuedLocalId, noCustomId, requestId);
    co_return Created{localId, std::nullopt};
}

QString HabitsService::_newLocalId(int year, int month) {
    // Two habits made in the same millisecond must not share an id: the second would replace the first.
    qint64 stamp = Clock::current().nowMs();
    const JsonList stored = _store.getEntityList(_cacheKey(year, month));
    const QSet<QString> queued = _sync.temporaryIdsInUse();
    const auto taken = [&](const QString& id) {
        return queued.contains(id) ||
               std::any_of(stored.begin(), stored.end(), [&](const Json& e) { return hasHabitId(e, id); });
    };
    while (taken(kLocalPrefix + QString::number(stamp))) ++stamp;
    return kLocalPrefix + QString::number(stamp);
}

QCoro::Task<> HabitsService::updateHabit(QString id, QString name, int year, int month) {
    // A screen may still hold the temporary id of a record whose create has since reached the server.
    id = _sync.resolveId(id);
    const QString trimmed = name.trimmed();
    const QString key = _cacheKey(year, month);
    JsonList list = _store.getEntityList(key);
    Json body = Json::object();
    body["name"] = json::toStd(trimmed);
    for (Json& element : list)
        if (hasHabitId(element, id)) {
            element["name"] = json::toStd(trimmed);
            LocalSave::runThenQueue(_store, [&] { _store.saveEntityList(key, list); });
            break;
        }
    // A habit whose create still waits: the server has no habit by its local id (its create's first try may
    // have made one under another id). The outbox holds the change behind the create and sends it to the
    // server's id.
    const outbox_fallback::FallbackLog log{lcHabits, QStringLiteral("[Update habit offline fallback]: ")};
    const outbox_fallback::Write write{QStringLiteral("PATCH"), habitPath(id), body};
    co_await outbox_fallback::keepThenSend(_sync, log, write);
}

QCoro::Task<> HabitsService::deleteHabit(QString id, int year, int month) {
    id = _sync.resolveId(id);
    const QString key = _cacheKey(year, month);
    JsonList list = _store.getEntityList(key);
    std::erase_if(list, [&](const Json& e) { return hasHabitId(e, id); });
    // Behind a create that may have made it, the deletion goes to the server's id once the create is answered.
    DeleteDecision::Deletion deletion;
    LocalSave::runThenQueue(_store, [&] {
        _store.saveEntityList(key, list);
        deletion = DeleteDecision(_sync, _store).of(kHabitsPath, id);
    });
    if (!deletion.sends()) co_return;
    const outbox_fallback::FallbackLog log{lcHabits, QStringLiteral("[Delete habit offline fallback]: ")};
    const outbox_fallback::Write write{QStringLiteral("DELETE"), habitPath(deletion.id)};
    co_await outbox_fallback::keepThenSend(_sync, log, write);
}

QCoro::Task<> HabitsService::toggleEntry(QString habitId, int year, int month, int day, bool completed) {
    habitId = _sync.resolveId(habitId);
    const QString key = _cacheKey(year, month);
    JsonList list = _store.getEntityList(key);
    for (Json& element : list)
        if (hasHabitId(element, habitId)) {
            QList<int> days = storedDays(element);
            if (completed && !days.contains(day)) days.append(day);
            if (!completed) days.removeAll(day);
            element["days"] = daysJson(days);
            LocalSave::runThenQueue(_store, [&] { _store.saveEntityList(key, list); });
            break;
        }

    const QString date = dateKey(year, month, day);
    Json body = Json::object();
    body["habitId"] = json::toStd(habitId);
    body["date"] = json::toStd(date);
    body["completed"] = completed;
    // A habit still waiting for its creation: the outbox holds the tick until the server's id replaces the
    // local one in it. Every tick is an action of its own.
    const outbox_fallback::FallbackLog log{lcHabits, QStringLiteral("[Toggle habit entry offline fallback]: ")};
    const outbox_fallback::Write write{QStringLiteral("PUT"), QStringLiteral("/habits/entries"), body,
                                       toggleActionId(habitId, date)};
    co_await outbox_fallback::keepThenSend(_sync, log, write);
}

QCoro::Task<> HabitsService::saveNote(QString content, int year, int month) {
    const QString key = _cacheKey(year, month);
    JsonList list = _store.getEntityList(key);
    const auto note = std::find_if(list.begin(), list.end(), isNoteItem);
    if (note != list.end()) {
        (*note)["content"] = json::toStd(content);
    } else {
        Json item = Json::object();
        item["__note"] = true;
        item["content"] = json::toStd(content);
        item["id"] = nullptr;
        list.push_back(item);
    }
    LocalSave::runThenQueue(_store, [&] { _store.saveEntityList(key, list); });

    Json body = Json::object();
    body["content"] = json::toStd(content);
    body["month"] = month;
    body["year"] = year;
    // One action per month: a newer text replaces a save that still waits.
    const outbox_fallback::FallbackLog log{lcHabits, QStringLiteral("[Save habit note offline fallback]: ")};
    const outbox_fallback::Write write{QStringLiteral("PUT"), QStringLiteral("/habits/notes"), body,
                                       noteActionId(year, month)};
    co_await outbox_fallback::keepThenSend(_sync, log, write);
}
