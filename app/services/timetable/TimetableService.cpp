#include "services/timetable/TimetableService.h"

#include "constants/ApiConstants.h"
#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/ColorText.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "models/dashboard/RecordText.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ApiException.h"
#include "services/sync/DeleteDecision.h"
#include "services/sync/ChangeClock.h"
#include "services/sync/OutboxFallback.h"
#include "services/sync/SyncService.h"
#include "store/LocalSave.h"
#include "store/LocalStorageService.h"
#include "store/EntityUpsert.h"
#include "store/Preferences.h"

#include "core/NextSignal.h"
#include <QPointer>
#include <QSet>
#include <QRegularExpression>
#include <algorithm>

Q_LOGGING_CATEGORY(lcTimetable, "strivora.timetable", QtInfoMsg)

namespace {

const QString kTimetablesPath = QStringLiteral("/timetables");
const QString kSlotLocalPrefix = QStringLiteral("ts_");

void timetableLog(const QString& tag, const std::exception_ptr& e) { logx::line(lcTimetable(), tag + async::errorText(e)); }

QString slotsPath(const QString& timetableId) {
    return kTimetablesPath + u'/' + ApiConstants::segment(timetableId) + QStringLiteral("/slots");
}

Json slotBody(const TimetableSlot& slot) {
    Json body = slot.toJson();
    body.erase("id");
    return body;
}

// A temporary id no stored record, queued create or remembered swap uses yet: two records made within one
// millisecond would otherwise share one, and the second would replace the first and its queued create.
QString unusedSlotId(LocalStorageService& store, const SyncService& sync, const QString& prefix, const QString& key) {
    QSet<QString> taken = sync.temporaryIdsInUse();
    for (const Json& item : store.getEntityList(key))
        if (item.is_object() && item.contains("id")) taken.insert(json::idText(item["id"]));
    for (qint64 ms = Clock::current().nowMs();; ++ms) {
        const QString id = prefix + QString::number(ms);
        if (!taken.contains(id) && sync.resolveId(id) == id) return id;
    }
}
} // namespace

struct TimetableService::Pending {
    bool done = false;
    std::optional<QString> id;
};

TimetableService::TimetableService(ApiClient& api, LocalStorageService& store, SyncService& sync)
    : _api(api), _store(store), _sync(sync) {}

TimetableService& TimetableService::instance() { return ServiceRegistry::instance().get<TimetableService>(); }

QString TimetableService::createActionId(const QString& localId) { return QStringLiteral("timetable_slot_create_") + localId; }
QString TimetableService::updateActionId(const QString& slotId) { return QStringLiteral("timetable_slot_update_") + slotId; }

void TimetableService::forgetActiveTimetable() {
    _activeTimetableId.reset();
    _activeLoaded = false;
    // A creation still out belongs to the account that asked: the next one's additions do not wait for it.
    _ensuring.reset();
}

void TimetableService::_setActiveId(const std::optional<QString>& id) {
    _activeTimetableId = id;
    _activeLoaded = true;
    if (id) _store.prefs().setString(StoreKeys::activeTimetableId, *id);
}

void TimetableService::_loadActiveId() {
    if (_activeTimetableId || _activeLoaded) return;
    _activeTimetableId = _store.prefs().getString(StoreKeys::activeTimetableId);
    _activeLoaded = true;
}

QList<TimetableSlot> TimetableService::getCached() {
    auto& store = _store;
    _loadActiveId();
    // Every visit to the scheduler starts from the stored slots: a year of them is read once per change of the
    // stored list, in place, not on every visit.
    const quint64 revision = store.revision(StoreKeys::timetables);
    if (_cachedRevision == revision) return _cachedSlots;
    QList<TimetableSlot> out;
    store.forEachEntity(StoreKeys::timetables, [&out](const Json& item) {
        try {
            out.append(TimetableSlot::fromJson(item));
        } catch (const std::exception& e) {
            logx::line(lcTimetable(), QStringLiteral("[Timetable cache skipped]: ") + QString::fromUtf8(e.what()));
        }
    });
    _cachedSlots = out;
    _cachedRevision = revision;
    return out;
}

QCoro::Task<QList<TimetableSlot>> TimetableService::fetch() {
    QPointer<TimetableService> self(this);
    std::exception_ptr failure;
    try {
        // A slot whose first try may have made it goes first: the list then names it once, by the server's id,
        // instead of beside the local copy.
        _loadActiveId();
        if (_activeTimetableId) {
            const QString pending = slotsPath(*_activeTimetableId);
            co_await _sync.settleCreates(pending);
            if (!self) co_return {};
        }
        const ChangeClock::Ask asked = _sync.changes().ask();
        const Json answer = co_await _api.get(kTimetablesPath);
        // Gone while the request was out (the services go before the process ends): nothing of it may be read.
        if (!self) co_return {};
        const ChangeClock::Merge merge = _sync.changes().merge(asked);
        // Asked for by another account, or an earlier session: its timetable is not the one signed in now.
        if (!merge.current()) co_return getCached();
        if (!answer.is_array() || answer.empty()) co_return getCached();
        const Json* chosen = nullptr;
        for (const Json& t : answer)
            if (t.is_object() && t.value("isActive", Json()) == Json(true)) {
                chosen = &t;
                break;
            }
        if (!chosen) chosen = &answer.front();
        if (!chosen->is_object()) throw json::ReadError("the first timetable is not an object");
        QList<TimetableSlot> server;
        if (const auto list = chosen->find("slots"); list != chosen->end() && list->is_array())
            for (const Json& item : *list)
                if (item.is_object()) server.append(TimetableSlot::fromJson(item));
        const auto id = chosen->find("id");
        _setActiveId(id != chosen->end() && !id->is_null() ? std::optional<QString>(json::idText(*id)) : std::nullopt);
        co_return _keepChanges(server, merge);
    } catch (...) {
        failure = std::current_exception();
    }
    timetableLog(QStringLiteral("[Timetable fetch offline fallback]: "), failure);
    if (!self) co_return {};
    co_return getCached();
}

QList<TimetableSlot> TimetableService::_keepChanges(const QList<TimetableSlot>& server, const ChangeClock::Merge& merge) {
    // A slot is known by its path below the timetable it was written to.
    const QString listPath = _activeTimetableId ? slotsPath(*_activeTimetableId) : kTimetablesPath;
    const ChangeClock& clock = _sync.changes();
    const QList<TimetableSlot> slotList = ChangeClock::keptList(merge, server, getCached(),
                                                     [&](const QString& id) { return clock.itemKey(listPath, id); });
    JsonList stored;
    for (const TimetableSlot& record : slotList) stored.push_back(record.toJson());
    _store.saveEntityList(StoreKeys::timetables, stored);
    return slotList;
}

QCoro::Task<std::optional<QString>> TimetableService::_ensureTimetable() {
    // Returned as copies: the coroutine's result takes a non-const value it is given by moving from it, which
    // would leave the stored id empty (and every later path "/timetables//slots/...").
    if (_activeTimetableId) co_return std::optional<QString>(_activeTimetableId);
    // Two early additions share one creation instead of making two timetables.
    if (_ensuring) {
        const std::shared_ptr<Pending> pending = _ensuring;
        QPointer<TimetableService> waiter(this);
        while (waiter && !pending->done) co_await async::nextSignal(this, &TimetableService::ensureFinished);
        co_return std::optional<QString>(pending->id); // shared with the other waiters
    }
    const auto pending = std::make_shared<Pending>();
    _ensuring = pending;
    QPointer<TimetableService> self(this);
    const std::optional<QString> id = co_await _createTimetable();
    pending->id = id;
    pending->done = true;
    if (self) {
        if (_ensuring == pending) _ensuring.reset();
        Q_EMIT ensureFinished();
    }
    co_return id;
}

QCoro::Task<std::optional<bool>> TimetableService::_readHasNone() {
    QPointer<TimetableService> self(this);
    std::exception_ptr failure;
    try {
        const ChangeClock::Ask asked = _sync.changes().ask();
        const Json answer = co_await _api.get(kTimetablesPath);
        if (!self) co_return std::nullopt;
        // Asked for by another account, or an earlier session: it says nothing of the account signed in now.
        if (!_sync.changes().merge(asked).current()) co_return std::nullopt;
        if (!answer.is_array()) throw json::ReadError("the timetables are not a list");
        if (answer.empty()) co_return std::optional<bool>(true);
        const Json* chosen = &answer.front();
        for (const Json& t : answer)
            if (t.is_object() && t.value("isActive", Json()) == Json(true)) {
                chosen = &t;
                break;
            }
        const auto id = chosen->is_object() ? chosen->find("id") : chosen->end();
        if (!chosen->is_object() || id == chosen->end() || id->is_null() || json::idText(*id).isEmpty())
            throw json::ReadError("the active timetable names no id");
        _setActiveId(json::idText(*id));
        co_return std::optional<bool>(false);
    } catch (...) {
        failure = std::current_exception();
    }
    timetableLog(QStringLiteral("[Ensure timetable failed]: "), failure);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> TimetableService::_createTimetable() {
    QPointer<TimetableService> self(this);
    std::exception_ptr failure;
    try {
        const QString account = _sync.currentUserId();
        // The first timetable is made only when the account's list answered empty. A list that cannot be read may
        // hold the account's timetable (the server keeps a second one inactive, and its slots would be lost):
        // nothing is made, and the slot is not added.
        const std::optional<bool> hasNone = co_await _readHasNone();
        if (!self || !_sync.isCurrentAccount(account) || !hasNone) co_return std::nullopt;
        if (!*hasNone) co_return std::optional<QString>(_activeTimetableId);
        Json body = Json::object();
        body["name"] = "My Timetable";
        const QString requestId = _createRequestId(account);
        const Json answer = co_await _api.post(kTimetablesPath, body, requestId);
        if (!self) co_return std::nullopt;
        // Made for an account that has signed out since: it is not the active timetable of the one signed in.
        if (!_sync.isCurrentAccount(account)) co_return std::nullopt;
        if (answer.is_object()) {
            const auto id = answer.find("id");
            if (id != answer.end() && !id->is_null() && !json::idText(*id).isEmpty()) {
                _setActiveId(json::idText(*id));
                _forgetCreateRequestId(account);
            }
        }
        co_return std::optional<QString>(_activeTimetableId);
    } catch (...) {
        failure = std::current_exception();
    }
    timetableLog(QStringLiteral("[Ensure timetable failed]: "), failure);
    co_return self ? _activeTimetableId : std::nullopt;
}

namespace {
// The stored creates not answered yet, one per account: "<account>\x1F<request id>" entries joined by 0x1E (a
// single entry is how the key was first written).
constexpr QChar kTimetableRequestSeparator(0x1F);
constexpr QChar kTimetableRequestEntries(0x1E);
} // namespace

QString TimetableService::_createRequestId(const QString& account) {
    // Stored with its account before the first try: after a lost answer, a quit or a restart the create goes again
    // under the same id, so the server makes one timetable of all the tries. Another account's is not this one's,
    // and its own first timetable's create does not take this one's place.
    auto& prefs = _store.prefs();
    const QString stored = prefs.getString(StoreKeys::timetableCreateRequest).value_or(QString());
    QStringList entries = stored.isEmpty() ? QStringList() : stored.split(kTimetableRequestEntries);
    for (const QString& entry : std::as_const(entries))
        if (const qsizetype at = entry.indexOf(kTimetableRequestSeparator);
            at >= 0 && entry.left(at) == account && at + 1 < entry.size())
            return entry.mid(at + 1);
    const QString made = SyncService::newRequestId();
    entries.append(account + kTimetableRequestSeparator + made);
    prefs.setString(StoreKeys::timetableCreateRequest, entries.join(kTimetableRequestEntries));
    return made;
}

void TimetableService::_forgetCreateRequestId(const QString& account) {
    auto& prefs = _store.prefs();
    const QString stored = prefs.getString(StoreKeys::timetableCreateRequest).value_or(QString());
    QStringList kept;
    for (const QString& entry : stored.split(kTimetableRequestEntries, Qt::SkipEmptyParts))
        if (!entry.startsWith(account + kTimetableRequestSeparator)) kept.append(entry);
    if (kept.isEmpty())
        prefs.remove(StoreKeys::timetableCreateRequest);
    else
        prefs.setString(StoreKeys::timetableCreateRequest, kept.join(kTimetableRequestEntries));
}

void TimetableService::_cacheUpsert(const TimetableSlot& slot) {
    auto& store = _store;
    store.upsertEntity(StoreKeys::timetables, slot.id, slot.toJson());
}

QCoro::Task<std::optional<TimetableSlot>> TimetableService::addSlot(QString subject, QDate date, QString startTime,
                                                                    QString endTime, QRgb color, QString location,
                                                                    QString notes) {
    QPointer<TimetableService> self(this);
    const QString account = _sync.currentUserId();
    const std::optional<QString> timetableId = co_await _ensureTimetable();
    // The timetable is the signed-in account's: a slot asked for by an account that has gone goes nowhere.
    if (!self || !timetableId || !_sync.isCurrentAccount(account)) co_return std::nullopt;
    const QString hex = colorText::toHex(color);
    const QString activeFrom = record::isoText(record::localMidnight(date));
    Json body = Json::object();
    body["subject"] = json::toStd(subject);
    body["dayOfWeek"] = date.dayOfWeek() - 1;
    body["startTime"] = json::toStd(startTime);
    body["endTime"] = json::toStd(endTime);
    body["color"] = json::toStd(hex);
    body["repeatWeekly"] = true;
    if (!location.isEmpty()) body["location"] = json::toStd(location);
    if (!notes.isEmpty()) body["notes"] = json::toStd(notes);
    body["activeFrom"] = json::toStd(activeFrom);
    const QString path = slotsPath(*timetableId);
    // Kept on the device and queued before the first try: a quit or a sign-out while it is out loses nothing,
    // and the replay repeats its request id, so the server makes one slot of all the tries.
    TimetableSlot local;
    local.id = unusedSlotId(_store, _sync, kSlotLocalPrefix, StoreKeys::timetables);
    local.subject = subject;
    local.notes = notes;
    local.location = location;
    local.color = hex;
    local.dayOfWeek = date.dayOfWeek() - 1;
    local.startTime = startTime;
    local.endTime = endTime;
    local.activeFrom = date;
    LocalSave::runThenQueue(_store, [&] { _cacheUpsert(local); });
    const QString method = QStringLiteral("POST");
    const std::optional<QString> localId = local.id;
    const std::optional<QString> customId = createActionId(local.id);
    const std::optional<QString> requestId = SyncService::newRequestId();
    const FirstTry tried = co_await _sync.submit(path, method, body, localId, customId, requestId);
    if (!self || !_sync.isCurrentAccount(tried.account)) co_return std::nullopt;
    if (tried.waiting()) {
        if (tried.error) timetableLog(QStringLiteral("[Add slot offline fallback]: "), tried.error);
        co_return local;
    }
    if (tried.sent() && tried.answer.is_object()) {
        const TimetableSlot slot = TimetableSlot::fromJson(tried.answer);
        // Edited or deleted here while the answer travelled: the slot as first sent is no longer the newest word.
        if (_sync.answerStands(tried, {_sync.changes().itemKey(path, local.id)})) _adoptServerCopy(slot);
        co_return slot;
    }
    // Refused for good, or an answer that names no slot: the slot is not kept and the page says so.
    if (tried.error) timetableLog(QStringLiteral("[Add slot refused]: "), tried.error);
    auto& store = _store;
    LocalSave::run(store, [&] {
        JsonList list = store.getEntityList(StoreKeys::timetables);
        const auto before = list.size();
        std::erase_if(list, [&](const Json& item) {
            return item.is_object() && json::idEquals(item.value("id", Json()), local.id);
        });
        if (list.size() != before) store.saveEntityList(StoreKeys::timetables, list);
    });
    co_return std::nullopt;
}

void TimetableService::_adoptServerCopy(const TimetableSlot& server) {
    // The outbox has swapped the server's id into the stored slot; the server's record replaces the device's copy.
    auto& store = _store;
    try {
        JsonList list = store.getEntityList(StoreKeys::timetables);
        const bool held = std::any_of(list.begin(), list.end(), [&](const Json& item) {
            return item.is_object() && json::idEquals(item.value("id", Json()), server.id);
        });
        if (!held) return;
        entity_upsert::upsertById(list, server.id, server.toJson());
        store.saveEntityList(StoreKeys::timetables, list);
    } catch (const std::exception& e) {
        // The device keeps its own copy under the server's id; the next fetch brings the rest.
        logx::line(lcTimetable(), QStringLiteral("[Timetable cache not refreshed]: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<bool> TimetableService::updateSlot(TimetableSlot slot) {
    // A screen may still hold the temporary id of a record whose create has since reached the server.
    slot.id = _sync.resolveId(slot.id);
    auto& store = _store;
    _loadActiveId();
    // A slot whose POST still waits: its first try may have made it on the server, whose replay then answers with
    // the slot as first sent. The edit follows as a request of its own, held until the server's id replaces the
    // temporary one (the server has no slot by that id to send it to now).
    if (SyncService::isTemporaryId(slot.id)) {
        LocalSave::runThenQueue(store, [&] { _cacheUpsert(slot); });
        if (!_activeTimetableId) co_return true;
        const QString path = slotsPath(*_activeTimetableId) + u'/' + ApiConstants::segment(slot.id);
        const QString method = QStringLiteral("PATCH");
        const Json body = slotBody(slot);
        const std::optional<QString> noLocalId;
        const std::optional<QString> customId = updateActionId(slot.id);
        co_await _sync.recordMutation(path, method, body, noLocalId, customId);
        co_return true;
    }
    LocalSave::runThenQueue(store, [&] { _cacheUpsert(slot); });
    if (!_activeTimetableId) co_return true;
    const QString path = slotsPath(*_activeTimetableId) + u'/' + ApiConstants::segment(slot.id);
    const outbox_fallback::FallbackLog log{lcTimetable, QStringLiteral("[Update slot offline fallback]: ")};
    const outbox_fallback::Write write{QStringLiteral("PATCH"), path, slotBody(slot), updateActionId(slot.id)};
    co_await outbox_fallback::keepThenSend(_sync, log, write);
    co_return true;
}

QCoro::Task<> TimetableService::deleteSlot(QString slotId) {
    slotId = _sync.resolveId(slotId);
    auto& store = _store;
    JsonList list = store.getEntityList(StoreKeys::timetables);
    std::erase_if(list, [&](const Json& item) { return item.is_object() && json::idEquals(item.value("id", Json()), slotId); });
    _loadActiveId();
    const QString path = _activeTimetableId ? slotsPath(*_activeTimetableId) + u'/' + ApiConstants::segment(slotId) : QString();
    DeleteDecision::Deletion deletion;
    LocalSave::runThenQueue(store, [&] {
        store.saveEntityList(StoreKeys::timetables, list);
        if (_activeTimetableId) deletion = DeleteDecision(_sync, store).of(slotsPath(*_activeTimetableId), slotId);
    });
    if (!_activeTimetableId || !deletion.sends()) co_return;
    // Behind a POST that may have made the slot: it goes to the server's id once the replay has brought it.
    if (deletion.step == DeleteDecision::Step::Follows) {
        const QString method = QStringLiteral("DELETE");
        co_await _sync.recordMutation(path, method);
        co_return;
    }
    const outbox_fallback::FallbackLog log{lcTimetable, QStringLiteral("[Delete slot offline fallback]: ")};
    const outbox_fallback::Write write{QStringLiteral("DELETE"), path};
    co_await outbox_fallback::keepThenSend(_sync, log, write);
}

QList<TimetableSlot> TimetableService::slotsFor(const QList<TimetableSlot>& slotList, const QDate& date) {
    QList<TimetableSlot> out;
    for (const TimetableSlot& s : slotList)
        if (s.occursOn(date)) out.append(s);
    std::stable_sort(out.begin(), out.end(),
                     [](const TimetableSlot& a, const TimetableSlot& b) { return a.startMinutes() < b.startMinutes(); });
    return out;
}

QString TimetableService::to12Hour(const QString& text) {
    const QStringList parts = text.split(u':');
    if (parts.size() != 2) return text;
    bool ok = false;
    int hours = parts[0].toInt(&ok);
    if (!ok) hours = 0;
    const QString minutes = parts[1].rightJustified(2, u'0');
    int twelve = ((hours % 12) + 12) % 12;
    if (twelve == 0) twelve = 12;
    return QStringLiteral("%1:%2 %3").arg(twelve, 2, 10, QLatin1Char('0')).arg(minutes, hours < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

QString TimetableService::to24Hour(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2}):(\\d{2})\\s*([AaPp][Mm])?$"));
    const auto m = pattern.match(text.trimmed());
    if (!m.hasMatch()) return text;
    int hours = m.captured(1).toInt();
    const QString suffix = m.captured(3).toUpper();
    if (suffix == u"PM" && hours != 12) hours += 12;
    if (suffix == u"AM" && hours == 12) hours = 0;
    return QStringLiteral("%1:%2").arg(hours, 2, 10, QLatin1Char('0')).arg(m.captured(2));
}

QString TimetableService::formatDuration(int startMinutes, int endMinutes) {
    int d = endMinutes - startMinutes;
    if (d < 1) d += 1440;
    const int h = d / 60;
    const int m = ((d % 60) + 60) % 60;
    if (h < 1) return QString::number(m) + u'm';
    if (m < 1) return QString::number(h) + u'h';
    return QStringLiteral("%1h %2m").arg(h).arg(m, 2, 10, QLatin1Char('0'));
}
