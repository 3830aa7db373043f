#include "services/exams/ExamsService.h"

#include "constants/ApiConstants.h"
#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/ColorText.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "models/dashboard/RecordText.h"
#include "services/infra/ApiClient.h"
#include "services/sync/DeleteDecision.h"
#include "services/infra/ApiException.h"
#include "services/sync/ChangeClock.h"
#include "services/sync/OutboxFallback.h"
#include "services/sync/SyncService.h"
#include "store/LocalSave.h"
#include "store/LocalStorageService.h"
#include "store/EntityUpsert.h"

#include <QPointer>
#include <QSet>
#include <algorithm>

Q_LOGGING_CATEGORY(lcExams, "strivora.exams", QtInfoMsg)

namespace {
const QString kExamsPath = QStringLiteral("/exams");
const QString kExamLocalPrefix = QStringLiteral("ex_");

void examsLog(const QString& tag, const std::exception_ptr& e) { logx::line(lcExams(), tag + async::errorText(e)); }
QString examPath(const QString& id) { return kExamsPath + u'/' + ApiConstants::segment(id); }
std::string examUtcText(const QDateTime& date) { return json::toStd(record::isoText(date.toUTC())); }


// A temporary id no stored record, queued create or remembered swap uses yet: two records made within one
// millisecond would otherwise share one, and the second would replace the first and its queued create.
QString unusedExamId(LocalStorageService& store, const SyncService& sync, const QString& prefix, const QString& key) {
    QSet<QString> taken = sync.temporaryIdsInUse();
    for (const Json& item : store.getEntityList(key))
        if (item.is_object() && item.contains("id")) taken.insert(json::idText(item["id"]));
    for (qint64 ms = Clock::current().nowMs();; ++ms) {
        const QString id = prefix + QString::number(ms);
        if (!taken.contains(id) && sync.resolveId(id) == id) return id;
    }
}
} // namespace

ExamsService::ExamsService(ApiClient& api, LocalStorageService& store, SyncService& sync)
    : _api(api), _store(store), _sync(sync) {}

ExamsService& ExamsService::instance() { return ServiceRegistry::instance().get<ExamsService>(); }

QString ExamsService::createActionId(const QString& localId) { return QStringLiteral("exam_create_") + localId; }

QString ExamsService::colorToHex(QRgb color) { return colorText::toHex(color); }

QList<ExamCountdown> ExamsService::getCached() {
    QList<ExamCountdown> out;
    for (const Json& item : _store.getEntityList(StoreKeys::cachedExams)) {
        try {
            out.append(ExamCountdown::fromJson(item));
        } catch (const std::exception& e) {
            logx::line(lcExams(), QStringLiteral("[Exams cache skipped]: ") + QString::fromUtf8(e.what()));
        }
    }
    return out;
}

QCoro::Task<QList<ExamCountdown>> ExamsService::fetch() {
    QPointer<ExamsService> self(this);
    std::exception_ptr failure;
    try {
        // A create whose first try may have made its exam goes first: the list then names it once, by the
        // server's id, instead of beside the local copy.
        co_await _sync.settleCreates(kExamsPath);
        if (!self) co_return {};
        const ChangeClock::Ask asked = _sync.changes().ask();
        const Json answer = co_await _api.get(kExamsPath);
        // Gone while the request was out (the services go before the process ends): nothing of it may be read.
        if (!self) co_return {};
        const ChangeClock::Merge merge = _sync.changes().merge(asked);
        // Asked for by another account, or an earlier session: nothing of it is this account's now.
        if (!merge.current() || !answer.is_array()) co_return getCached();
        QList<ExamCountdown> server;
        for (const Json& item : answer)
            if (item.is_object()) server.append(ExamCountdown::fromJson(item));
        co_return _keepChanges(server, merge);
    } catch (...) {
        failure = std::current_exception();
    }
    examsLog(QStringLiteral("[Exams fetch offline fallback]: "), failure);
    if (!self) co_return {};
    co_return getCached();
}

QList<ExamCountdown> ExamsService::_keepChanges(const QList<ExamCountdown>& server, const ChangeClock::Merge& merge) {
    const ChangeClock& clock = _sync.changes();
    const QList<ExamCountdown> exams = ChangeClock::keptList(merge, server, getCached(),
                                                     [&](const QString& id) { return clock.itemKey(kExamsPath, id); });
    JsonList stored;
    for (const ExamCountdown& record : exams) stored.push_back(record.toJson());
    _store.saveEntityList(StoreKeys::cachedExams, stored);
    return exams;
}

void ExamsService::_cacheUpsert(const ExamCountdown& exam) {
    auto& store = _store;
    store.upsertEntity(StoreKeys::cachedExams, exam.id, exam.toJson());
}

QCoro::Task<std::optional<ExamCountdown>> ExamsService::create(QString title, QDateTime examDate, QRgb color,
                                                               bool isPrimary, QStringList subjects) {
    Json payload = Json::object();
    payload["title"] = json::toStd(title.trimmed());
    payload["examDate"] = examUtcText(examDate);
    payload["color"] = json::toStd(colorToHex(color));
    payload["isPrimary"] = isPrimary;
    if (!subjects.isEmpty()) {
        Json list = Json::array();
        for (const QString& s : subjects) list.push_back(json::toStd(s));
        payload["subjects"] = std::move(list);
    }
    // Kept on the device and queued before the first try: a quit or a sign-out while it is out loses nothing,
    // and the replay repeats its request id, so the server makes one exam of all the tries.
    ExamCountdown local;
    local.id = unusedExamId(_store, _sync, kExamLocalPrefix, StoreKeys::cachedExams);
    local.title = title.trimmed();
    local.examDate = examDate;
    local.isPrimary = isPrimary;
    local.subjects = subjects;
    local.color = colorToHex(color);
    LocalSave::runThenQueue(_store, [&] { _cacheUpsert(local); });
    QPointer<ExamsService> self(this);
    const QString method = QStringLiteral("POST");
    const std::optional<QString> localId = local.id;
    const std::optional<QString> customId = createActionId(local.id);
    const std::optional<QString> requestId = SyncService::newRequestId();
    const FirstTry tried = co_await _sync.submit(kExamsPath, method, payload, localId, customId, requestId);
    if (!self) co_return std::nullopt;
    // Another account signed in meanwhile: the outbox settled the exam for its own account; nothing of it is
    // shown or stored for this one.
    if (!_sync.isCurrentAccount(tried.account)) co_return std::nullopt;

    const int status = tried.status;
    if (tried.sent() && tried.answer.is_object()) {
        const ExamCountdown exam = ExamCountdown::fromJson(tried.answer);
        // Edited or deleted here while the answer travelled: the exam as first sent is no longer the newest word.
        if (_sync.answerStands(tried, {_sync.changes().itemKey(kExamsPath, local.id)})) _adoptServerCopy(exam);
        co_return exam;
    }
    if (tried.waiting() && status == 0) {
        if (tried.error) examsLog(QStringLiteral("[Create exam offline fallback]: "), tried.error);
        co_return local;
    }
    // The server refused it (any error answer) or made nothing it named: the exam is not kept.
    if (status != 0) {
        QString message;
        try {
            std::rethrow_exception(tried.error);
        } catch (const ApiException& e) {
            message = e.message();
        } catch (...) {
        }
        logx::line(lcExams(), QStringLiteral("[Create exam rejected ") + QString::number(status) + QStringLiteral("]: ") +
                                  message);
        _lastRejection = Rejection{status, message};
    } else {
        _lastRejection = Rejection{0, QString()};
    }
    _withdrawCreate(local.id, tried);
    co_return std::nullopt;
}

void ExamsService::_adoptServerCopy(const ExamCountdown& server) {
    // The outbox has swapped the server's id into the stored exam; the server's own fields (its notes, its
    // progress) replace the device's copy.
    auto& store = _store;
    try {
        JsonList list = store.getEntityList(StoreKeys::cachedExams);
        const bool held = std::any_of(list.begin(), list.end(), [&](const Json& item) {
            return item.is_object() && json::idEquals(item.value("id", Json()), server.id);
        });
        if (!held) return;
        entity_upsert::upsertById(list, server.id, server.toJson());
        store.saveEntityList(StoreKeys::cachedExams, list);
    } catch (const std::exception& e) {
        // The device keeps its own copy under the server's id; the next fetch brings the rest.
        logx::line(lcExams(), QStringLiteral("[Exams cache not refreshed]: ") + QString::fromUtf8(e.what()));
    }
}

void ExamsService::_withdrawCreate(const QString& localId, const FirstTry& tried) {
    auto& store = _store;
    LocalSave::run(store, [&] {
        // A refusal the outbox kept for a retry (a server error) is a refusal here: it goes with its exam.
        if (tried.waiting() && !tried.actionId.isEmpty()) store.removeAction(tried.actionId, tried.account);
        JsonList list = store.getEntityList(StoreKeys::cachedExams);
        const auto before = list.size();
        std::erase_if(list, [&](const Json& item) {
            return item.is_object() && json::idEquals(item.value("id", Json()), localId);
        });
        if (list.size() != before) store.saveEntityList(StoreKeys::cachedExams, list);
    });
    _sync.refreshStatus();
}

QCoro::Task<> ExamsService::update(QString id, QString title, QDateTime examDate, bool isPrimary) {
    // A screen may still hold the temporary id of a record whose create has since reached the server.
    id = _sync.resolveId(id);
    Json body = Json::object();
    body["title"] = json::toStd(title.trimmed());
    body["examDate"] = examUtcText(examDate);
    body["isPrimary"] = isPrimary;

    auto& store = _store;
    const auto storeEdit = [&] {
        JsonList list = store.getEntityList(StoreKeys::cachedExams);
        for (Json& item : list) {
            if (!item.is_object() || !json::idEquals(item.value("id", Json()), id)) continue;
            item["title"] = json::toStd(title.trimmed());
            item["examDate"] = json::toStd(record::isoText(examDate));
            item["isPrimary"] = isPrimary;
            store.saveEntityList(StoreKeys::cachedExams, list);
            break;
        }
    };
    const QString method = QStringLiteral("PATCH");
    // An exam whose create still waits: its first try may have made it on the server, whose replay then answers
    // with the exam as first sent. The edit follows as a request of its own, held until the server's id
    // replaces the temporary one (the server has no exam by that id to send it to now).
    if (SyncService::isTemporaryId(id)) {
        LocalSave::runThenQueue(store, storeEdit);
        const QString path = examPath(id);
        co_await _sync.recordMutation(path, method, body);
        co_return;
    }
    LocalSave::runThenQueue(store, storeEdit);

    const outbox_fallback::FallbackLog log{lcExams, QStringLiteral("[Update exam offline fallback]: ")};
    const outbox_fallback::Write write{method, examPath(id), body};
    co_await outbox_fallback::keepThenSend(_sync, log, write);
}

QCoro::Task<> ExamsService::remove(QString id) {
    id = _sync.resolveId(id);
    auto& store = _store;
    JsonList list = store.getEntityList(StoreKeys::cachedExams);
    std::erase_if(list, [&](const Json& item) { return item.is_object() && json::idEquals(item.value("id", Json()), id); });
    const QString method = QStringLiteral("DELETE");
    DeleteDecision::Deletion deletion;
    LocalSave::runThenQueue(store, [&] {
        store.saveEntityList(StoreKeys::cachedExams, list);
        deletion = DeleteDecision(_sync, store).of(kExamsPath, id);
    });
    if (!deletion.sends()) co_return;
    // Behind a create that may have made the exam: it goes to the server's id once the replay has brought it.
    if (deletion.step == DeleteDecision::Step::Follows) {
        const QString path = examPath(id);
        co_await _sync.recordMutation(path, method);
        co_return;
    }

    const outbox_fallback::FallbackLog log{lcExams, QStringLiteral("[Delete exam offline fallback]: ")};
    const outbox_fallback::Write write{method, examPath(id)};
    co_await outbox_fallback::keepThenSend(_sync, log, write);
}
