#include "services/exams/ExamChecklistService.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "models/syllabus/SyllabusSubject.h"
#include "services/sync/ChangeClock.h"
#include "services/sync/OutboxFallback.h"
#include "services/sync/RecordNames.h"
#include "services/sync/SyncService.h"
#include "services/sync/WaitingChanges.h"
#include "store/DeviceDataOwner.h"
#include "store/LocalSave.h"
#include "store/LocalStorageService.h"
#include "store/Preferences.h"

#include <QPointer>

Q_LOGGING_CATEGORY(lcExamChecklist, "strivora.exams.checklist", QtInfoMsg)

namespace {
const QString kChecklistPath = QStringLiteral("/syllabus-tracker");

// An earlier version kept a failed save as a mark naming the account whose list it is (this separator between
// them), or as the bare title before marks named one.
constexpr QChar kMarkSeparator(0x1F);

QString markOf(const QString& owner, const QString& exam) { return owner + kMarkSeparator + exam; }

bool isChecklistRecord(const Json& record) {
    if (!record.is_object()) return false;
    const auto subject = record.find("subject");
    if (subject == record.end() || !subject->is_string() || subject->get<std::string>() != "Checklist") return false;
    const auto parent = record.find("parentSubject");
    return parent == record.end() || parent->is_null() || (parent->is_string() && parent->get<std::string>().empty());
}
} // namespace

ExamChecklistService::ExamChecklistService(ApiClient& api, LocalStorageService& store, SyncService& sync)
    : _api(api), _store(store), _sync(sync) {}

ExamChecklistService& ExamChecklistService::instance() { return ServiceRegistry::instance().get<ExamChecklistService>(); }

QString ExamChecklistService::cacheKey(const QString& exam) {
    return StoreKeys::examChecklistPrefix + exam.trimmed().toLower();
}

QList<ChecklistTopic> ExamChecklistService::getCached(const QString& exam) {
    QList<ChecklistTopic> out;
    JsonList stored;
    if (_store.prefs().containsKey(cacheKey(exam))) {
        stored = _store.getEntityList(cacheKey(exam));
    } else if (const std::optional<Json> waiting = WaitingChanges(_sync).bodyOf(saveActionId(exam))) {
        // The device holds no list (it left with another account's sign-in) while this account's save of it
        // waits: that save is the list, and the next change is made on it.
        if (const Json* topics = json::find(*waiting, {"topics"}); topics && topics->is_array())
            stored.assign(topics->begin(), topics->end());
    }
    for (const Json& item : stored) {
        try {
            out.append(ChecklistTopic::fromJson(item));
        } catch (const std::exception& e) {
            logx::line(lcExamChecklist(), QStringLiteral("[ExamChecklist cache skipped]: ") + QString::fromUtf8(e.what()));
        }
    }
    return out;
}

QString ExamChecklistService::dataOwner() const {
    return _store.prefs().getString(DeviceDataOwner::ownerKey()).value_or(QString());
}

QString ExamChecklistService::saveActionId(const QString& exam) {
    SyllabusSubject record;
    record.exam = exam;
    record.subject = SyllabusSubject::kChecklistSubject;
    return record.saveActionId();
}

QString ExamChecklistService::recordKey(const QString& exam) const {
    return _sync.changes().itemKey(kChecklistPath, RecordKind::idOf({exam, QString(), SyllabusSubject::kChecklistSubject}));
}

bool ExamChecklistService::hasUnsent(const QString& exam) const {
    return WaitingChanges(_sync).bodyOf(saveActionId(exam)).has_value();
}

void ExamChecklistService::saveLocal(const QString& exam, const QList<ChecklistTopic>& topics) {
    LocalSave::run(_store, [&] { _store.saveEntityList(cacheKey(exam), checklist::toJson(topics)); });
    // Its save is queued a moment later: a record asked for before this change is older than it meanwhile too.
    _sync.changes().touch(QStringList{cacheKey(exam), recordKey(exam)});
}

QCoro::Task<> ExamChecklistService::_queueMarkedSave(QString exam) {
    auto& prefs = _store.prefs();
    const QStringList marks = prefs.getStringList(StoreKeys::examChecklistsUnsent).value_or(QStringList());
    if (marks.isEmpty()) co_return;
    const QString owner = dataOwner();
    // Only the account whose lists the device holds, signed in now, sends one; a mark of another account names a
    // list the device no longer holds.
    const bool ours = !owner.isEmpty() && _sync.currentUserId() == owner;
    const bool marked = ours && (marks.contains(markOf(owner, exam)) || marks.contains(exam));
    QStringList kept;
    for (const QString& mark : marks) {
        const bool owners = !mark.contains(kMarkSeparator) || mark.startsWith(owner + kMarkSeparator);
        if (owners && !(marked && (mark == exam || mark == markOf(owner, exam)))) kept.append(mark);
    }
    if (!marked) {
        if (kept != marks) prefs.setStringList(StoreKeys::examChecklistsUnsent, kept);
        co_return;
    }
    const QList<ChecklistTopic> stored = getCached(exam);
    // The mark goes with the queued save, together or not at all.
    LocalSave::runThenQueue(_store, [&] {
        if (kept.isEmpty()) prefs.remove(StoreKeys::examChecklistsUnsent);
        else prefs.setStringList(StoreKeys::examChecklistsUnsent, kept);
    });
    co_await save(exam, stored);
}

QCoro::Task<std::optional<QList<ChecklistTopic>>> ExamChecklistService::fetch(QString exam) {
    QPointer<ExamChecklistService> self(this);
    try {
        co_await _queueMarkedSave(exam);
    } catch (const LocalSaveError&) {
        // Not kept (the user was told): the mark stays for the next opening.
    }
    if (!self) co_return std::nullopt;
    if (hasUnsent(exam)) {
        // The list the page shows is the one waiting (the device's, or the waiting save's where the device lost
        // it): kept on the device, sent, and only once it went is the server read.
        const QList<ChecklistTopic> waiting = getCached(exam);
        if (!_store.prefs().containsKey(cacheKey(exam))) {
            try {
                _store.saveEntityList(cacheKey(exam), checklist::toJson(waiting));
            } catch (const std::exception& e) {
                logx::line(lcExamChecklist(), QStringLiteral("[ExamChecklist keep error]: ") + async::errorText(e));
            }
        }
        co_await _sync.syncNow();
        if (!self) co_return std::nullopt;
        if (hasUnsent(exam)) co_return getCached(exam);
    }
    std::exception_ptr failure;
    try {
        // Asked before the request goes: a change made while the record travels is newer than the record.
        const ChangeClock::Ask asked = _sync.changes().ask();
        Json query = Json::object();
        query["exam"] = json::toStd(exam);
        const Json answer = co_await _api.get(kChecklistPath, query);
        if (!self) co_return std::nullopt;
        const ChangeClock::Merge merge = _sync.changes().merge(asked);
        // Another account (or nobody) now: nothing of this answer is stored, and the list shown is the device's.
        if (!merge.current()) co_return getCached(exam);
        if (!answer.is_array()) co_return std::nullopt;
        const Json* record = nullptr;
        for (const Json& item : answer)
            if (isChecklistRecord(item)) {
                record = &item;
                break;
            }
        if (!record) co_return std::nullopt;
        const auto topics = record->find("topics");
        if (topics == record->end() || !topics->is_array()) co_return std::nullopt;
        QList<ChecklistTopic> list;
        for (const Json& item : *topics)
            if (item.is_object()) list.append(ChecklistTopic::fromJson(item));
        // A change made here since the record was asked for is newer than the record, also once its save went;
        // one whose save waits or travels is newer whenever it was made.
        if (merge.copyOf(cacheKey(exam)) != ChangeClock::Copy::Server ||
            merge.copyOf(recordKey(exam)) != ChangeClock::Copy::Server)
            co_return std::nullopt;
        _store.saveEntityList(cacheKey(exam), checklist::toJson(list));
        co_return list;
    } catch (...) {
        failure = std::current_exception();
    }
    logx::line(lcExamChecklist(), QStringLiteral("[ExamChecklist fetch error]: ") + async::errorText(failure));
    co_return std::nullopt;
}

QCoro::Task<bool> ExamChecklistService::save(QString exam, QList<ChecklistTopic> topics, std::optional<QString> account) {
    Json body = Json::object();
    body["exam"] = json::toStd(exam);
    body["subject"] = json::toStd(SyllabusSubject::kChecklistSubject);
    body["parentSubject"] = "";
    body["topics"] = checklist::toJson(topics);
    // A change made under a made-up session handed over since is its account's.
    if (account && !account->isEmpty()) account = _sync.accountNow(*account);
    if (account && !account->isEmpty() && *account != _sync.currentUserId()) {
        // Made by an account that is no longer signed in: its change waits for its own next session, in place of
        // an older save of the exam it still has queued.
        try {
            _sync.queueFor(*account, kChecklistPath, QStringLiteral("POST"), body, saveActionId(exam));
        } catch (const LocalSaveError&) {
            // Not kept (the user was told).
        }
        co_return false;
    }
    // Kept for the signed-in account before it goes, in place of an older save of the exam still waiting: every
    // save sends the whole list, and one still on its way is followed by this one, never overtaken.
    const outbox_fallback::FallbackLog log{lcExamChecklist, QStringLiteral("[ExamChecklist save error]: ")};
    outbox_fallback::Write write{QStringLiteral("POST"), kChecklistPath, body, saveActionId(exam)};
    write.tellRefusal = true;
    bool sent = false;
    try {
        const FirstTry tried = co_await outbox_fallback::keepThenSend(_sync, log, write);
        sent = tried.sent();
    } catch (const LocalSaveError&) {
        // The device could not keep it (the user was told); the stored list still holds the change.
    }
    co_return sent;
}
