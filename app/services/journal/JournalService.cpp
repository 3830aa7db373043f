#include "services/journal/JournalService.h"

#include "constants/ApiConstants.h"
#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "models/dashboard/RecordText.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ApiException.h"
#include "services/sync/ChangeClock.h"
#include "services/sync/OutboxFallback.h"
#include "services/sync/SyncService.h"
#include "store/LocalSave.h"
#include "store/LocalStorageService.h"

#include <QHash>
#include <QPointer>
#include <QUrl>

Q_LOGGING_CATEGORY(lcJournal, "strivora.journal", QtInfoMsg)

namespace {
const QString kJournal = QStringLiteral("/journal");
const QString kDeletePrefix = QStringLiteral("journal_delete_");
// One queued save per day: a newer save of the day takes the place of an older one that still waits, so a replay
// can never send the older text after the newer.
const QString kSavePrefix = QStringLiteral("journal_save_");

void logJournalInfo(const QString& tag, const std::exception_ptr& e) { logx::line(lcJournal(), tag + async::errorText(e)); }

const Json* objectMember(const Json& map, const char* key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it != map.end() && it->is_object() ? &*it : nullptr;
}

QString dateQuery(const QString& dateKey) {
    return QStringLiteral("/journal?date=") + QString::fromUtf8(QUrl::toPercentEncoding(dateKey));
}

// True when the server answered (and refused); false when no answer came (no connection, time-out).
bool serverAnswered(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException&) {
        return true;
    } catch (...) {
    }
    return false;
}

// The body that blanks a day on the server when neither deletion is taken.
Json clearedBody(const QString& dateKey) {
    Json body = Json::object();
    body["date"] = json::toStd(dateKey);
    body["content"] = "Cleared";
    body["mood"] = "OKAY";
    body["gratitude"] = "";
    body["improvement"] = "";
    body["reflection"] = "Cleared";
    body["energyLevel"] = 1;
    body["productivityScore"] = 1;
    return body;
}

// The day a queued save of the journal is for; empty for any other action.
QString queuedSaveDay(const SyncAction& action) {
    if (action.endpoint != kJournal || action.method != u"PUT" || !action.payload.is_object()) return {};
    const auto it = action.payload.find("date");
    return it != action.payload.end() && it->is_string() ? json::fromStd(it->get<std::string>()) : QString();
}
} // namespace

JournalService::JournalService(ApiClient& api, LocalStorageService& store, SyncService& sync)
    : _api(api), _store(store), _sync(sync) {}

JournalService& JournalService::instance() { return ServiceRegistry::instance().get<JournalService>(); }

QString JournalService::deleteActionId(const QString& dateKey) { return kDeletePrefix + dateKey; }

QStringList JournalService::dayKeys(const QString& dateKey) {
    return {QStringLiteral("/journal#") + dateKey, kSavePrefix + dateKey, kDeletePrefix + dateKey};
}

JournalService::DayShown JournalService::_dayShown(const ChangeClock::Merge& merge, const QString& dateKey,
                                                   bool deviceHolds) {
    const QStringList keys = dayKeys(dateKey);
    bool changed = false;
    for (const QString& key : keys) changed = changed || merge.copyOf(key) != ChangeClock::Copy::Server;
    if (!changed) return DayShown::server;
    // Changed here: a save puts its entry in the cache and a fetch never takes it out, so an entry held now is the
    // newest. Without one the day was deleted here (every way of deleting it is queued under its deletion's id),
    // unless the device lost its copy some other way (another account's data replaced it): then the server's.
    if (deviceHolds) return DayShown::device;
    const bool deletedHere = merge.copyOf(keys[0]) == ChangeClock::Copy::Deleted ||
                             merge.copyOf(keys[2]) != ChangeClock::Copy::Server;
    return deletedHere ? DayShown::none : DayShown::server;
}

QList<StudyJournalEntryModel> JournalService::_loadCachedJournalList() {
    const quint64 revision = _store.revision(StoreKeys::cachedJournalList);
    if (_cachedRead && revision == _cachedRevision) return _cachedEntries;
    QList<StudyJournalEntryModel> out;
    _store.forEachEntity(StoreKeys::cachedJournalList, [&out](const Json& item) {
        try {
            StudyJournalEntryModel entry = StudyJournalEntryModel::fromJson(item);
            if (!entry.isClearedPlaceholder()) out.append(std::move(entry));
        } catch (const std::exception& e) {
            logx::line(lcJournal(), QStringLiteral("[Journal Cache Info]: ") + QString::fromUtf8(e.what()));
        }
    });
    _cachedEntries = out;
    _cachedRevision = revision;
    _cachedRead = true;
    return out;
}

QList<StudyJournalEntryModel> JournalService::getCachedJournalList() { return _loadCachedJournalList(); }

void JournalService::_writeCache(const QList<StudyJournalEntryModel>& entries) {
    JsonList list;
    for (const auto& e : entries) list.push_back(e.toJson());
    _store.saveEntityList(StoreKeys::cachedJournalList, list);
}

void JournalService::_cacheSingleEntry(const StudyJournalEntryModel& entry) {
    auto list = _loadCachedJournalList();
    const QString key = entry.dayKey();
    bool replaced = false;
    for (auto& e : list)
        if (e.dayKey() == key) {
            e = entry;
            replaced = true;
            break;
        }
    if (!replaced) list.prepend(entry);
    _writeCache(list);
}

void JournalService::_removeCachedEntry(const QString& dateKey) {
    auto list = _loadCachedJournalList();
    list.removeIf([&](const StudyJournalEntryModel& e) { return e.dayKey() == dateKey; });
    _writeCache(list);
}

std::optional<StudyJournalEntryModel> JournalService::getCachedJournalForDate(const QDateTime& date) {
    const QString key = record::dayKey(date);
    for (const auto& e : _loadCachedJournalList())
        if (e.dayKey() == key) return e;
    return std::nullopt;
}

std::optional<StudyJournalEntryModel> JournalService::getCachedTodayJournal() {
    return getCachedJournalForDate(Clock::current().now());
}

QCoro::Task<std::optional<StudyJournalEntryModel>> JournalService::fetchJournalForDate(QDateTime date) {
    const QString key = record::dayKey(date);
    QPointer<JournalService> self(this);
    try {
        // Asked before the request goes: a change of the day made while it travels is newer than its answer.
        const ChangeClock::Ask asked = _sync.changes().ask();
        Json query = Json::object();
        query["date"] = json::toStd(key);
        const Json answer = co_await _api.get(kJournal, query);
        if (!self) co_return std::nullopt;
        const ChangeClock::Merge merge = _sync.changes().merge(asked);
        // Another account (or session) now: this answer is not theirs to store.
        if (!merge.current()) co_return getCachedJournalForDate(date);
        if (answer.is_object()) {
            const Json* inner = objectMember(answer, "data");
            if (!inner) inner = objectMember(answer, "entry");
            const Json& entryJson = inner ? *inner : answer;
            bool usable = false;
            for (const char* k : {"id", "_id", "date", "reflection", "content", "mood"}) usable = usable || json::has(entryJson, k);
            if (!entryJson.empty() && usable) {
                const StudyJournalEntryModel entry = StudyJournalEntryModel::fromJson(entryJson, date);
                const std::optional<StudyJournalEntryModel> held = getCachedJournalForDate(entry.date);
                switch (_dayShown(merge, entry.dayKey(), held.has_value())) {
                case DayShown::device:
                    co_return held;
                case DayShown::none:
                    co_return std::nullopt;
                case DayShown::server:
                    break;
                }
                if (entry.isClearedPlaceholder()) {
                    _removeCachedEntry(entry.dayKey());
                    co_return std::nullopt;
                }
                _cacheSingleEntry(entry);
                co_return entry;
            }
        }
    } catch (...) {
        logJournalInfo(QStringLiteral("[Journal For Date Fetch Info]: "), std::current_exception());
    }
    if (!self) co_return std::nullopt;
    co_return getCachedJournalForDate(date);
}

QCoro::Task<std::optional<StudyJournalEntryModel>> JournalService::fetchTodayJournal() {
    const QDateTime today = Clock::current().now();
    co_return co_await fetchJournalForDate(today);
}

QCoro::Task<QList<StudyJournalEntryModel>> JournalService::fetchJournalList() {
    QPointer<JournalService> self(this);
    try {
        // Asked before the request goes: a change made while the list travels is newer than the list.
        const ChangeClock::Ask asked = _sync.changes().ask();
        Json query = Json::object();
        query["page"] = 1;
        query["limit"] = 50;
        const Json answer = co_await _api.get(QStringLiteral("/journal/list"), query);
        if (!self) co_return {};
        const ChangeClock::Merge merge = _sync.changes().merge(asked);
        // Another account (or session) now: this answer is not theirs to store.
        if (!merge.current()) co_return _loadCachedJournalList();
        JsonList items;
        if (answer.is_array()) {
            items.assign(answer.begin(), answer.end());
        } else if (answer.is_object()) {
            bool found = false;
            for (const char* k : {"data", "entries", "journal", "journals"}) {
                const auto it = answer.find(k);
                if (it != answer.end() && it->is_array()) {
                    items.assign(it->begin(), it->end());
                    found = true;
                    break;
                }
            }
            if (!found)
                if (const Json* data = objectMember(answer, "data"))
                    for (const char* k : {"entries", "journals", "journal", "list", "items"}) {
                        const auto it = data->find(k);
                        if (it != data->end() && it->is_array()) {
                            items.assign(it->begin(), it->end());
                            break;
                        }
                    }
        }
        QList<StudyJournalEntryModel> entries;
        for (const Json& item : items)
            if (item.is_object()) entries.append(StudyJournalEntryModel::fromJson(item));
        if (entries.isEmpty()) co_return _loadCachedJournalList();

        // A day changed here since the list was asked for, or whose change has not reached the server, shows the
        // device's copy in the server's place (or stays out when it was deleted here); a blanked day stays out. The
        // device's copies of such days the server does not list yet stay too.
        const QList<StudyJournalEntryModel> held = _loadCachedJournalList();
        QHash<QString, StudyJournalEntryModel> heldByDay;
        for (const auto& e : held)
            if (!heldByDay.contains(e.dayKey())) heldByDay.insert(e.dayKey(), e);
        QList<StudyJournalEntryModel> merged;
        QSet<QString> listed;
        for (const auto& e : std::as_const(entries)) {
            const QString day = e.dayKey();
            if (listed.contains(day)) continue;
            listed.insert(day);
            const auto mine = heldByDay.constFind(day);
            switch (_dayShown(merge, day, mine != heldByDay.constEnd())) {
            case DayShown::device:
                merged.append(*mine);
                break;
            case DayShown::server:
                if (!e.isClearedPlaceholder()) merged.append(e);
                break;
            case DayShown::none:
                break;
            }
        }
        QList<StudyJournalEntryModel> deviceOnly;
        for (const auto& e : held)
            if (!listed.contains(e.dayKey()) && _dayShown(merge, e.dayKey(), true) == DayShown::device) {
                listed.insert(e.dayKey());
                deviceOnly.append(e);
            }
        merged = deviceOnly + merged;
        _writeCache(merged);
        co_return merged;
    } catch (...) {
        logJournalInfo(QStringLiteral("[Journal List Fetch Info]: "), std::current_exception());
    }
    if (!self) co_return {};
    co_return _loadCachedJournalList();
}

QCoro::Task<JournalSaveResult> JournalService::saveJournalEntry(StudyJournalEntryModel entry) {
    const QString day = entry.dayKey();
    const std::optional<StudyJournalEntryModel> before = getCachedJournalForDate(entry.date);
    // The new entry outdates a deletion of its day that still waits; replayed after it, that would remove it.
    LocalSave::runThenQueue(_store, [&] {
        _sync.withdraw(deleteActionId(day));
        _cacheSingleEntry(entry);
    });
    // Queued with the entry before its first try: a quit or a sign-out while it is on its way loses nothing.
    QPointer<JournalService> self(this);
    const outbox_fallback::FallbackLog log{lcJournal, QStringLiteral("[Journal Save Offline Fallback]: ")};
    const outbox_fallback::Write write{QStringLiteral("PUT"), kJournal, entry.toApiPayload(), kSavePrefix + day};
    const FirstTry tried = co_await outbox_fallback::keepThenSend(_sync, log, write);
    if (!self || !_sync.isCurrentAccount(tried.account)) co_return JournalSaveResult{entry, tried.sent()};
    // A later change of the day began while this save was on its way (a newer save, a deletion, which takes this
    // save out of the outbox): what the device holds now is newer than this answer, whatever it says, and a deleted
    // day stays deleted.
    if (!_sync.answerStands(tried, dayKeys(day))) {
        const std::optional<StudyJournalEntryModel> now = getCachedJournalForDate(entry.date);
        JournalSaveResult settled{now.value_or(entry), tried.sent(), tried.refused()};
        settled.deleted = !now;
        co_return settled;
    }
    if (tried.refused()) {
        // The server will never take it: the day shows what it held before.
        if (before)
            _cacheSingleEntry(*before);
        else
            _removeCachedEntry(day);
        co_return JournalSaveResult{before.value_or(entry), false, true};
    }
    if (!tried.sent()) co_return JournalSaveResult{entry, false};
    const Json& answer = tried.answer;
    if (answer.is_object()) {
        const Json* inner = objectMember(answer, "data");
        if (!inner) inner = objectMember(answer, "entry");
        if (!inner) inner = objectMember(answer, "journal");
        const Json& saved = inner ? *inner : answer;
        if (!saved.empty() && (json::has(saved, "id") || json::has(saved, "_id") || json::has(saved, "date"))) {
            std::optional<StudyJournalEntryModel> fromServer;
            try {
                fromServer = StudyJournalEntryModel::fromJson(saved, entry.date);
            } catch (...) {
                // The server has the save; only its answer cannot be read: the device copy stands.
                logJournalInfo(QStringLiteral("[Journal Save Offline Fallback]: "), std::current_exception());
            }
            if (fromServer) {
                _cacheSingleEntry(*fromServer);
                co_return JournalSaveResult{*fromServer, true};
            }
        }
    }
    co_return JournalSaveResult{entry, true};
}

QCoro::Task<JournalDeleteOutcome> JournalService::deleteJournalEntry(QString id, QString dateKey) {
    const std::optional<StudyJournalEntryModel> before = [&]() -> std::optional<StudyJournalEntryModel> {
        for (const auto& e : _loadCachedJournalList())
            if (e.dayKey() == dateKey) return e;
        return std::nullopt;
    }();
    const QString actionId = deleteActionId(dateKey);
    // A queued save of the day would bring the entry back once replayed.
    std::vector<SyncAction> withdrawn;
    LocalSave::runThenQueue(_store, [&] {
        for (const SyncAction& action : _sync.queuedActions())
            if (action.id != actionId && queuedSaveDay(action) == dateKey) {
                withdrawn.push_back(action);
                _sync.withdraw(action.id);
            }
        _removeCachedEntry(dateKey);
    });

    // Each way of deleting the day is queued, as the day's one deletion, before it is tried: a quit or a sign-out
    // on the way leaves it in the outbox. The next way is tried only when the server answered and refused.
    QPointer<JournalService> self(this);
    std::exception_ptr failure;
    for (int step = 0; step < 3; ++step) {
        std::optional<outbox_fallback::Write> write;
        if (step == 0) {
            write.emplace(QStringLiteral("DELETE"), dateQuery(dateKey), Json(), actionId);
        } else if (step == 1) {
            if (id.isEmpty() || id.startsWith(u"j_")) continue;
            write.emplace(QStringLiteral("DELETE"), QStringLiteral("/journal/") + ApiConstants::segment(id), Json(),
                          actionId);
        } else {
            write.emplace(QStringLiteral("PUT"), kJournal, clearedBody(dateKey), actionId);
        }
        const std::optional<QString> noLocalId;
        const FirstTry tried = co_await _sync.submit(write->path, write->method, write->body, noLocalId,
                                                     write->customId, write->requestId);
        if (!self) co_return JournalDeleteOutcome::refused;
        if (tried.sent()) co_return JournalDeleteOutcome::deleted;
        // Another account signed in meanwhile: what is queued stays with the account that deleted.
        if (!_sync.isCurrentAccount(tried.account)) co_return JournalDeleteOutcome::queued;
        // The day was saved (or deleted again) while this way was tried: that change took this one's place, and no
        // further way, nor a return of what the day held before, may undo it.
        if (!_sync.answerStands(tried, dayKeys(dateKey))) co_return JournalDeleteOutcome::overtaken;
        // No answer (or held behind an earlier change): the deletion waits in the outbox under its day.
        if (!tried.error || !serverAnswered(tried.error)) co_return JournalDeleteOutcome::queued;
        failure = tried.error;
    }
    logJournalInfo(QStringLiteral("[Journal Reset Info]: "), failure);
    // Nothing was deleted: the day keeps its entry and its waiting saves.
    LocalSave::run(_store, [&] {
        _sync.withdraw(actionId);
        for (const SyncAction& action : withdrawn) _store.enqueueAction(action);
        if (before) _cacheSingleEntry(*before);
    });
    _sync.refreshStatus();
    co_return JournalDeleteOutcome::refused;
}
