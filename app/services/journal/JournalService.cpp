#include "services/journal/JournalService.h"

#include "constants/ApiConstants.h"
#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "models/dashboard/RecordText.h"
#include "services/infra/ApiClient.h"
#include "services/sync/SyncService.h"
#include "store/LocalStorageService.h"

#include <QUrl>

Q_LOGGING_CATEGORY(lcJournal, "strivora.journal", QtInfoMsg)

namespace {
void logJournalInfo(const QString& tag, const std::exception_ptr& e) { logx::line(lcJournal(), tag + async::errorText(e)); }

const Json* objectMember(const Json& map, const char* key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it != map.end() && it->is_object() ? &*it : nullptr;
}

QString dateQuery(const QString& dateKey) {
    return QStringLiteral("/journal?date=") + QString::fromUtf8(QUrl::toPercentEncoding(dateKey));
}
} // namespace

JournalService& JournalService::instance() { return ServiceRegistry::instance().get<JournalService>(); }

QList<StudyJournalEntryModel> JournalService::_loadCachedJournalList() {
    QList<StudyJournalEntryModel> out;
    for (const Json& item : LocalStorageService::instance().getEntityList(StoreKeys::cachedJournalList)) {
        try {
            out.append(StudyJournalEntryModel::fromJson(item));
        } catch (const std::exception& e) {
            logx::line(lcJournal(), QStringLiteral("[Journal Cache Info]: ") + QString::fromUtf8(e.what()));
        }
    }
    return out;
}

QList<StudyJournalEntryModel> JournalService::getCachedJournalList() { return _loadCachedJournalList(); }

static void writeCache(const QList<StudyJournalEntryModel>& entries) {
    JsonList list;
    for (const auto& e : entries) list.push_back(e.toJson());
    LocalStorageService::instance().saveEntityList(StoreKeys::cachedJournalList, list);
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
    writeCache(list);
}

void JournalService::_removeCachedEntry(const QString& dateKey) {
    auto list = _loadCachedJournalList();
    list.removeIf([&](const StudyJournalEntryModel& e) { return e.dayKey() == dateKey; });
    writeCache(list);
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
    try {
        Json query = Json::object();
        query["date"] = json::toStd(key);
        const Json answer = co_await ApiClient::instance().get(QStringLiteral("/journal"), query);
        if (answer.is_object()) {
            const Json* inner = objectMember(answer, "data");
            if (!inner) inner = objectMember(answer, "entry");
            const Json& entryJson = inner ? *inner : answer;
            bool usable = false;
            for (const char* k : {"id", "_id", "date", "reflection", "content", "mood"}) usable = usable || json::has(entryJson, k);
            if (!entryJson.empty() && usable) {
                const StudyJournalEntryModel entry = StudyJournalEntryModel::fromJson(entryJson);
                _cacheSingleEntry(entry);
                co_return entry;
            }
        }
    } catch (...) {
        logJournalInfo(QStringLiteral("[Journal For Date Fetch Info]: "), std::current_exception());
    }
    co_return getCachedJournalForDate(date);
}

QCoro::Task<std::optional<StudyJournalEntryModel>> JournalService::fetchTodayJournal() {
    const QDateTime today = Clock::current().now();
    co_return co_await fetchJournalForDate(today);
}

QCoro::Task<QList<StudyJournalEntryModel>> JournalService::fetchJournalList() {
    try {
        Json query = Json::object();
        query["page"] = 1;
        query["limit"] = 50;
        const Json answer = co_await ApiClient::instance().get(QStringLiteral("/journal/list"), query);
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
        writeCache(entries);
        co_return entries;
    } catch (...) {
        logJournalInfo(QStringLiteral("[Journal List Fetch Info]: "), std::current_exception());
    }
    co_return _loadCachedJournalList();
}

QCoro::Task<StudyJournalEntryModel> JournalService::saveJournalEntry(StudyJournalEntryModel entry) {
    _cacheSingleEntry(entry);
    const Json body = entry.toApiPayload();
    std::exception_ptr failure;
    try {
        const Json answer = co_await ApiClient::instance().put(QStringLiteral("/journal"), body);
        if (answer.is_object()) {
            const Json* inner = objectMember(answer, "data");
            if (!inner) inner = objectMember(answer, "entry");
            if (!inner) inner = objectMember(answer, "journal");
            const Json& saved = inner ? *inner : answer;
            if (!saved.empty() && (json::has(saved, "id") || json::has(saved, "_id") || json::has(saved, "date"))) {
                const StudyJournalEntryModel fromServer = StudyJournalEntryModel::fromJson(saved);
                _cacheSingleEntry(fromServer);
                co_return fromServer;
            }
        }
        co_return entry;
    } catch (...) {
        failure = std::current_exception();
    }
    logJournalInfo(QStringLiteral("[Journal Save Offline Fallback]: "), failure);
    const QString endpoint = QStringLiteral("/journal");
    const QString method = QStringLiteral("PUT");
    co_await SyncService::instance().recordMutation(endpoint, method, body);
    co_return entry;
}

QCoro::Task<bool> JournalService::deleteJournalEntry(QString id, QString dateKey) {
    _removeCachedEntry(dateKey);
    auto& api = ApiClient::instance();
    try {
        const QString path = dateQuery(dateKey);
        co_await api.del(path);
        co_return true;
    } catch (...) {
    }
    if (!id.isEmpty() && !id.startsWith(u"j_")) {
        try {
            const QString path = QStringLiteral("/journal/") + ApiConstants::segment(id);
            co_await api.del(path);
            co_return true;
        } catch (...) {
        }
    }
    try {
        Json body = Json::object();
        body["date"] = json::toStd(dateKey);
        body["content"] = "Cleared";
        body["mood"] = "OKAY";
        body["gratitude"] = "";
        body["improvement"] = "";
        body["reflection"] = "Cleared";
        body["energyLevel"] = 1;
        body["productivityScore"] = 1;
        const QString path = QStringLiteral("/journal");
        co_await api.put(path, body);
    } catch (...) {
        logJournalInfo(QStringLiteral("[Journal Reset Info]: "), std::current_exception());
    }
    co_return true;
}
