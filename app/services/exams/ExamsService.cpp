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
#include "services/infra/ApiException.h"
#include "services/sync/OutboxFallback.h"
#include "services/sync/SyncService.h"
#include "store/LocalSave.h"
#include "store/LocalStorageService.h"
#include "store/EntityUpsert.h"

#include <QPointer>

Q_LOGGING_CATEGORY(lcExams, "strivora.exams", QtInfoMsg)

namespace {
const QString kExamsPath = QStringLiteral("/exams");
const QString kExamLocalPrefix = QStringLiteral("ex_");

void examsLog(const QString& tag, const std::exception_ptr& e) { logx::line(lcExams(), tag + async::errorText(e)); }
QString examPath(const QString& id) { return kExamsPath + u'/' + ApiConstants::segment(id); }
std::string examUtcText(const QDateTime& date) { return json::toStd(record::isoText(date.toUTC())); }

// The queued create of a local exam, when it still waits.
std::optional<SyncAction> queuedExamCreate(LocalStorageService& store, const QString& id) {
    if (!id.startsWith(kExamLocalPrefix)) return std::nullopt;
    const QString actionId = ExamsService::createActionId(id);
    for (const SyncAction& action : store.getOutbox())
        if (action.id == actionId) return action;
    return std::nullopt;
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
        const Json answer = co_await _api.get(kExamsPath);
        // Gone while the request was out (the services go before the process ends): nothing of it may be read.
        if (!self) co_return {};
        if (!answer.is_array()) co_return getCached();
        QList<ExamCountdown> exams;
        JsonList stored;
        for (const Json& item : answer) {
            if (!item.is_object()) continue;
            exams.append(ExamCountdown::fromJson(item));
            stored.push_back(exams.back().toJson());
        }
        // Exams made offline whose create still waits are not on the server yet: losing them here would lose
        // them for good once their create is replayed into a list that no longer shows them.
        auto& store = _store;
        for (const ExamCountdown& local : getCached()) {
            if (!queuedExamCreate(store, local.id)) continue;
            exams.append(local);
            stored.push_back(local.toJson());
        }
        store.saveEntityList(StoreKeys::cachedExams, stored);
        co_return exams;
    } catch (...) {
        failure = std::current_exception();
    }
    examsLog(QStringLiteral("[Exams fetch offline fallback]: "), failure);
    if (!self) co_return {};
    co_return getCached();
}

void ExamsService::_cacheUpsert(const ExamCountdown& exam) {
    auto& store = _store;
    JsonList list = store.getEntityList(StoreKeys::cachedExams);
    entity_upsert::upsertById(list, exam.id, exam.toJson());
    store.saveEntityList(StoreKeys::cachedExams, list);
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
    QPointer<ExamsService> self(this);
    std::exception_ptr failure;
    // The same id goes with the first try and with every replay: the server makes one exam of them.
    const QString requestId = SyncService::newRequestId();
    try {
        const Json answer = co_await _api.post(kExamsPath, payload, requestId);
        if (!self) co_return std::nullopt;
        if (!answer.is_object()) {
            _lastRejection = Rejection{0, QString()};
            co_return std::nullopt;
        }
        const ExamCountdown exam = ExamCountdown::fromJson(answer);
        _cacheUpsert(exam);
        co_return exam;
    } catch (const ApiException& e) {
        logx::line(lcExams(), QStringLiteral("[Create exam rejected ") + QString::number(e.statusCode()) +
                                  QStringLiteral("]: ") + e.message());
        if (self) _lastRejection = Rejection{e.statusCode(), e.message()};
        co_return std::nullopt;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return std::nullopt;
    examsLog(QStringLiteral("[Create exam offline fallback]: "), failure);
    ExamCountdown local;
    local.id = kExamLocalPrefix + QString::number(Clock::current().nowMs());
    local.title = title.trimmed();
    local.examDate = examDate;
    local.isPrimary = isPrimary;
    local.subjects = subjects;
    local.color = colorToHex(color);
    LocalSave::runThenQueue(_store, [&] { _cacheUpsert(local); });
    const QString method = QStringLiteral("POST");
    const std::optional<QString> localId = local.id;
    const std::optional<QString> customId = createActionId(local.id);
    const std::optional<QString> queuedRequestId = requestId;
    co_await _sync.recordMutation(kExamsPath, method, payload, localId, customId, queuedRequestId);
    co_return local;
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
    // Its create may already have made it on the server: withdrawn, the exam would come back with the next
    // fetch. The deletion waits behind the create instead and goes to the server's id.
    if (SyncService::isTemporaryId(id)) {
        LocalSave::runThenQueue(store, [&] { store.saveEntityList(StoreKeys::cachedExams, list); });
        const QString path = examPath(id);
        co_await _sync.recordMutation(path, method);
        co_return;
    }
    LocalSave::runThenQueue(store, [&] { store.saveEntityList(StoreKeys::cachedExams, list); });

    const outbox_fallback::FallbackLog log{lcExams, QStringLiteral("[Delete exam offline fallback]: ")};
    const outbox_fallback::Write write{method, examPath(id)};
    co_await outbox_fallback::keepThenSend(_sync, log, write);
}
