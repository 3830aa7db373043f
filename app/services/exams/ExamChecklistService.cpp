#include "services/exams/ExamChecklistService.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/NextSignal.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "services/sync/ChangeClock.h"
#include "services/sync/SyncService.h"
#include "store/DeviceDataOwner.h"
#include "store/LocalSave.h"
#include "store/LocalStorageService.h"
#include "store/Preferences.h"

#include <QPointer>

Q_LOGGING_CATEGORY(lcExamChecklist, "strivora.exams.checklist", QtInfoMsg)

namespace {
const QString kChecklistPath = QStringLiteral("/syllabus-tracker");

// An unsent mark names the account whose list it is: the lists go when another account's data replaces them,
// and a mark left behind must not send an emptied list, or another account's, with the next account's token.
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
    for (const Json& item : _store.getEntityList(cacheKey(exam))) {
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

bool ExamChecklistService::hasUnsent(const QString& exam) const {
    const QStringList marks = _store.prefs().getStringList(StoreKeys::examChecklistsUnsent).value_or(QStringList());
    // A mark without an account was written before marks named one: it is the lists' owner's.
    return marks.contains(markOf(dataOwner(), exam)) || marks.contains(exam);
}

void ExamChecklistService::setUnsent(const QString& exam, bool unsent) {
    auto& prefs = _store.prefs();
    const QStringList marks = prefs.getStringList(StoreKeys::examChecklistsUnsent).value_or(QStringList());
    const QString owner = dataOwner();
    QStringList kept;
    // Marks of an account whose lists this device no longer holds are dropped with them.
    for (const QString& mark : marks)
        if (mark != exam && mark != markOf(owner, exam) && (!mark.contains(kMarkSeparator) || mark.startsWith(owner + kMarkSeparator)))
            kept.append(mark);
    if (unsent) kept.append(markOf(owner, exam));
    if (kept != marks) prefs.setStringList(StoreKeys::examChecklistsUnsent, kept);
}

void ExamChecklistService::saveLocal(const QString& exam, const QList<ChecklistTopic>& topics) {
    LocalSave::run(_store, [&] {
        setUnsent(exam, true);
        _store.saveEntityList(cacheKey(exam), checklist::toJson(topics));
    });
    // Never through the outbox: the clock hears of it here.
    _sync.changes().touch(cacheKey(exam));
}

QCoro::Task<std::optional<QList<ChecklistTopic>>> ExamChecklistService::fetch(QString exam) {
    QPointer<ExamChecklistService> self(this);
    if (hasUnsent(exam)) {
        // The stored list is newer than anything the server holds: it goes up instead of coming down.
        const QList<ChecklistTopic> stored = getCached(exam);
        co_await save(exam, stored);
        co_return std::nullopt;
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
        // A change made here since the record was asked for is newer than the record, also once its save went
        // (which clears the unsent mark); one still unsent is newer whenever it was made.
        if (merge.copyOf(cacheKey(exam)) != ChangeClock::Copy::Server || hasUnsent(exam)) co_return std::nullopt;
        _store.saveEntityList(cacheKey(exam), checklist::toJson(list));
        co_return list;
    } catch (...) {
        failure = std::current_exception();
    }
    logx::line(lcExamChecklist(), QStringLiteral("[ExamChecklist fetch error]: ") + async::errorText(failure));
    co_return std::nullopt;
}

QCoro::Task<bool> ExamChecklistService::save(QString exam, QList<ChecklistTopic> topics) {
    QPointer<ExamChecklistService> self(this);
    // Two saves of one record on their way at once may reach the server in either order, the older one last.
    const quint64 mine = ++_saves[exam].asked;
    for (;;) {
        const Saves now = _saves.value(exam);
        // A later save went in this one's place: it carried a newer list.
        if (now.ended > mine) co_return now.endedOk;
        if (!now.sending && now.asked == mine) break;
        const std::optional<QString> ended = co_await async::nextSignal(this, &ExamChecklistService::saveEnded);
        if (!self || !ended) co_return false;
    }
    _saves[exam].sending = true;
    const bool ok = co_await _send(exam, std::move(topics));
    if (!self) co_return ok;
    Saves& done = _saves[exam];
    done.sending = false;
    done.ended = mine;
    done.endedOk = ok;
    Q_EMIT saveEnded(exam);
    co_return ok;
}

QCoro::Task<bool> ExamChecklistService::_send(QString exam, QList<ChecklistTopic> topics) {
    QPointer<ExamChecklistService> self(this);
    Json body = Json::object();
    body["exam"] = json::toStd(exam);
    body["subject"] = "Checklist";
    body["parentSubject"] = "";
    body["topics"] = checklist::toJson(topics);
    const QString owner = self ? dataOwner() : QString();
    std::exception_ptr failure;
    try {
        co_await _api.post(kChecklistPath, body);
        // Sent: unless the stored list changed meanwhile (or is another account's now), nothing is left unsent.
        if (self && dataOwner() == owner && json::dump(checklist::toJson(getCached(exam))) == json::dump(body["topics"]))
            setUnsent(exam, false);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    logx::line(lcExamChecklist(), QStringLiteral("[ExamChecklist save error]: ") + async::errorText(failure));
    co_return false;
}
