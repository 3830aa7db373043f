#include "services/reports/ReportsService.h"

#include "constants/ApiConstants.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/Network.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ApiException.h"
#include "services/sync/ChangeClock.h"
#include "services/sync/SyncService.h"
#include "store/LocalStorageService.h"

#include <QCoro/QCoroNetworkReply>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <set>

namespace {

Q_LOGGING_CATEGORY(lcReports, "strivora.reports", QtInfoMsg)

const QString kReportLocalPrefix = QStringLiteral("rep_local_");
const QString kReportsPath = QStringLiteral("/reports");

bool isUsableId(const QString& id) {
    if (id.trimmed().isEmpty() || id == u"." || id == u"..") return false;
    return std::none_of(id.begin(), id.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// "/reports/" + the id as one segment; an id that cannot name a report is refused before any request.
QString reportPath(const QString& id, const char* failure) {
    if (!isUsableId(id)) throw ReportsError(failure);
    return QStringLiteral("/reports/") + ApiConstants::segment(id);
}

std::optional<QString> reportTextAt(const Json& map, std::string_view key) {
    if (const Json* v = json::find(map, {key})) return json::textForm(*v);
    return std::nullopt;
}

QString nowMsText() { return QString::number(Clock::current().nowMs()); }

// (Bodies are built outside the coroutines: g++ 12 miscompiles braced JSON literals inside one.)
Json reportBody(const QString& type, const QString& title, const QString& description,
                const std::optional<QString>& imageUrl) {
    Json body = Json::object();
    body["type"] = type.toUpper() == u"SUGGESTION" ? "SUGGESTION" : "BUG";
    body["title"] = json::toStd(title.trimmed());
    body["description"] = json::toStd(description.trimmed());
    body["pageUrl"] = "Mobile App";
    if (imageUrl && !imageUrl->trimmed().isEmpty()) body["imageUrl"] = json::toStd(imageUrl->trimmed());
    return body;
}

ReportItem reportRecordOf(const Json& body, const std::optional<QString>& imageUrl) {
    ReportItem r;
    r.type = json::str(body, {"type"});
    r.title = json::str(body, {"title"});
    r.description = json::str(body, {"description"});
    r.pageUrl = json::str(body, {"pageUrl"});
    r.imageUrl = imageUrl;
    r.status = QStringLiteral("OPEN");
    r.createdAt = Clock::current().now();
    r.conversationStatus = QStringLiteral("NONE");
    r.messageCount = 0;
    return r;
}

// What a try of the report r sends.
Json sentBodyOf(const ReportItem& r) { return reportBody(r.type, r.title, r.description, r.imageUrl); }

Json messageBody(const QString& text) {
    Json body = Json::object();
    body["body"] = json::toStd(text.trimmed());
    return body;
}

Json presignBody(const QString& fileName, qsizetype size) {
    Json body = Json::object();
    body["purpose"] = "bug_report_image";
    body["filename"] = json::toStd(fileName);
    body["contentType"] = "image/jpeg";
    body["size"] = qint64(size);
    return body;
}

Json keyBody(const QString& key) {
    Json body = Json::object();
    body["key"] = json::toStd(key);
    return body;
}

Json submittedMessage() {
    Json m = Json::object();
    m["message"] = "Report submitted successfully";
    return m;
}

// The server's list with what this device holds that it cannot know: unsent copies (never sent, so never listed)
// and reports written here after the list was asked for stay in front, in the device's order; a record the
// device changed since keeps the device's copy, one it removed stays away.
QList<ReportItem> mergedReports(const ChangeClock& clock, const ChangeClock::Merge& merge,
                                const QList<ReportItem>& server, const QList<ReportItem>& device) {
    QHash<QString, qsizetype> onDevice;
    for (qsizetype i = 0; i < device.size(); ++i) onDevice.insert(device[i].id, i);
    QSet<QString> listed;
    QList<ReportItem> listedOut;
    for (const ReportItem& r : server) {
        if (listed.contains(r.id)) continue;
        listed.insert(r.id);
        const ChangeClock::Copy copy = merge.copyOf(clock.itemKey(kReportsPath, r.id));
        if (copy == ChangeClock::Copy::Deleted) continue;
        const auto here = onDevice.constFind(r.id);
        listedOut.append(copy == ChangeClock::Copy::Device && here != onDevice.constEnd() ? device[*here] : r);
    }
    QList<ReportItem> out;
    for (const ReportItem& r : device)
        if (!listed.contains(r.id) &&
            (r.isUnsent() || merge.copyOf(clock.itemKey(kReportsPath, r.id)) == ChangeClock::Copy::Device))
            out.append(r);
    out.append(listedOut);
    return out;
}

QString fileAddress(const QString& apiBase, const QString& key) {
    return apiBase + QStringLiteral("/uploads/file?key=") + ReportsService::queryComponent(key);
}

} // namespace

ReportsService::ReportsService(ApiClient& api, LocalStorageService& storage, SyncService& sync)
    : _api(api), _storage(storage), _sync(sync) {}
ReportsService::~ReportsService() = default;

ReportsService& ReportsService::instance() { return ServiceRegistry::instance().get<ReportsService>(); }

QString ReportsService::newLocalId() { return kReportLocalPrefix + nowMsText(); }

QList<ReportItem> ReportsService::getCachedReports() const {
    QList<ReportItem> out;
    for (const Json& entry : _storage.getMyReports())
        if (entry.is_object()) out.append(ReportItem::fromJson(entry));
    return out;
}

void ReportsService::_store(const QList<ReportItem>& list) {
    JsonList out;
    for (const auto& r : list) out.push_back(r.toJson());
    _storage.saveMyReports(out);
}

QList<ReportItem> ReportsService::_storedOrNone() const {
    try {
        return getCachedReports();
    } catch (...) {
        logx::tagged(lcReports(), QStringLiteral("[ReportsService stored list unreadable]"), QString(),
                     async::errorText(std::current_exception()));
    }
    return {};
}

QCoro::Task<QList<ReportItem>> ReportsService::getMyReports() {
    QPointer<ReportsService> self(this);
    try {
        // Asked before the request goes: what is written here from now on, and whose answer it is.
        const ChangeClock::Ask asked = _sync.changes().ask();
        const Json answer = co_await _api.get(QStringLiteral("/reports/mine"));
        if (!self) co_return QList<ReportItem>();
        const ChangeClock::Merge merge = _sync.changes().merge(asked);
        // Read now, not before the request: a report sent meanwhile, or another account's list, is what is there.
        const QList<ReportItem> cached = getCachedReports();
        if (!merge.current()) co_return cached;
        QList<ReportItem> list;
        if (answer.is_array())
            for (const Json& item : answer)
                if (item.is_object()) list.append(ReportItem::fromJson(item));
        if (list.isEmpty()) co_return cached;
        list = mergedReports(_sync.changes(), merge, list, cached);
        _store(list);
        co_await _settleLostAnswers(list);
        if (!self) co_return QList<ReportItem>();
        co_return _storedOrNone();
    } catch (...) {
        logx::tagged(lcReports(), QStringLiteral("[ReportsService getMyReports offline fallback]"), QString(),
                     async::errorText(std::current_exception()));
    }
    if (!self) co_return QList<ReportItem>();
    co_return _storedOrNone();
}

QCoro::Task<> ReportsService::_settleLostAnswers(QList<ReportItem> list) {
    QPointer<ReportsService> self(this);
    std::set<std::string> listed;
    for (const ReportItem& r : list)
        if (!r.isUnsent()) listed.insert(json::dump(sentBodyOf(r)));
    for (const ReportItem& copy : list) {
        // A copy without a request id was never asked under one: sent again it could be made twice.
        if (!copy.isUnsent() || !copy.clientRequestId || !listed.count(json::dump(sentBodyOf(copy)))) continue;
        try {
            co_await submitReport(copy.type, copy.title, copy.description, copy.imageUrl, copy.id);
        } catch (...) {
            if (self)
                logx::tagged(lcReports(), QStringLiteral("[ReportsService getMyReports offline fallback]"), QString(),
                             async::errorText(std::current_exception()));
        }
        if (!self) co_return;
    }
}

QString ReportsService::_requestIdFor(const std::optional<QString>& unsentId, const Json& body) const {
    if (!unsentId) return SyncService::newRequestId();
    if (const auto it = _tries.constFind(*unsentId); it != _tries.constEnd() && it->body == body) return it->requestId;
    for (const ReportItem& r : _storedOrNone())
        if (r.id == *unsentId && r.clientRequestId && !r.clientRequestId->isEmpty() && sentBodyOf(r) == body)
            return *r.clientRequestId;
    // Another report than the earlier tries sent (the form changed since): the server must not answer it with theirs.
    return SyncService::newRequestId();
}

QCoro::Task<ReportItem> ReportsService::getReportDetail(QString id) {
    QPointer<ReportsService> self(this);
    const auto stored = [this, &id]() -> ReportItem {
        for (const auto& r : getCachedReports())
            if (r.id == id) return r;
        throw ReportsError("Failed to load report");
    };
    if (id.startsWith(kReportLocalPrefix)) co_return stored();
    const QString path = reportPath(id, "Failed to load report");
    const ChangeClock::Ask asked = _sync.changes().asker();
    const Json answer = co_await _api.get(path);
    if (!self) throw ReportsError("Failed to load report");
    // Asked for by an account that has gone since: only what the device holds for the one signed in now.
    if (!_sync.changes().stillAsking(asked)) co_return stored();
    if (!answer.is_object()) throw ReportsError("Failed to load report");
    co_return ReportItem::fromJson(answer);
}

QCoro::Task<QList<ReportMessage>> ReportsService::getReportMessages(QString id) {
    QPointer<ReportsService> self(this);
    if (id.startsWith(kReportLocalPrefix)) co_return {}; // the server has no conversation for a report it never got
    const QString path = reportPath(id, "Failed to load report") + QStringLiteral("/messages");
    const ChangeClock::Ask asked = _sync.changes().asker();
    const Json answer = co_await _api.get(path);
    // A conversation asked for by an account that has gone since is not the signed-in one's to read.
    if (!self || !_sync.changes().stillAsking(asked)) co_return {};
    QList<ReportMessage> out;
    if (answer.is_array())
        for (const Json& item : answer)
            if (item.is_object()) out.append(ReportMessage::fromJson(item));
    co_return out;
}

QCoro::Task<ReportMessage> ReportsService::sendReportMessage(QString id, QString text,
                                                             std::optional<QString> requestId) {
    const QString path = reportPath(id, "Failed to send message") + QStringLiteral("/messages");
    const Json body = messageBody(text);
    const QString sentAs = requestId && !requestId->isEmpty() ? *requestId : SyncService::newRequestId();
    const Json answer = co_await _api.post(path, body, sentAs);
    if (!answer.is_object()) throw ReportsError("Failed to send message");
    co_return ReportMessage::fromJson(answer);
}

QCoro::Task<Json> ReportsService::submitReport(QString type, QString title, QString description,
                                               std::optional<QString> imageUrl, std::optional<QString> retryOf) {
    QPointer<ReportsService> self(this);
    const Json body = reportBody(type, title, description, imageUrl);
    ReportItem record = reportRecordOf(body, imageUrl);
    const std::optional<QString> earlier =
        retryOf && retryOf->startsWith(kReportLocalPrefix) ? retryOf : std::optional<QString>();

    const QString requestId = _requestIdFor(earlier, body);
    if (earlier) _tries.insert(*earlier, Try{requestId, body});
    record.clientRequestId = requestId;

    const ChangeClock::Ask asked = _sync.changes().asker();
    Json answer;
    std::exception_ptr failure;
    try {
        const Json received = co_await _api.post(QStringLiteral("/reports"), body, requestId);
        answer = received.is_object() ? received : Json::object();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        if (failure) std::rethrow_exception(failure);
        co_return answer;
    }
    // Sent for an account that has gone since: neither the report nor its unsent copy belongs in the data of
    // whoever is signed in now, and its answer is not theirs to see.
    if (!_sync.changes().stillAsking(asked)) {
        if (failure) std::rethrow_exception(failure);
        co_return submittedMessage();
    }

    const auto keyOf = [this](const QString& id) { return _sync.changes().itemKey(kReportsPath, id); };
    QList<ReportItem> list = getCachedReports();
    if (failure) {
        // Kept as an unsent copy, one per report however often sending it fails.
        record.id = earlier ? *earlier : kReportLocalPrefix + nowMsText();
        if (!earlier) _tries.insert(record.id, Try{requestId, body});
        const auto it = std::find_if(list.begin(), list.end(), [&](const ReportItem& r) { return r.id == record.id; });
        if (it != list.end())
            *it = record;
        else
            list.prepend(record);
        try {
            _sync.changes().touch(keyOf(record.id));
            _store(list);
        } catch (...) {
            logx::tagged(lcReports(), QStringLiteral("[ReportsService submit cache error]"), QString(),
                         async::errorText(std::current_exception()));
        }
        std::rethrow_exception(failure);
    }

    const auto id = reportTextAt(answer, "id");
    record.id = id && !id->isEmpty() ? *id : QStringLiteral("rep_") + nowMsText();
    record.status = reportTextAt(answer, "status").value_or(QStringLiteral("OPEN"));
    record.clientRequestId.reset();
    if (earlier) list.removeIf([&](const ReportItem& r) { return r.id == *earlier; });
    // A report listed already (its earlier try's answer was lost, and a list brought it) stays as the server listed it.
    if (std::none_of(list.cbegin(), list.cend(), [&](const ReportItem& r) { return r.id == record.id; }))
        list.prepend(record);
    try {
        // Written here: a list asked for before the server had it keeps it, and does not bring back the copy it
        // replaces.
        if (earlier) _sync.changes().touch(keyOf(*earlier), true);
        _sync.changes().touch(keyOf(record.id));
        _store(list);
    } catch (...) {
        // The server has the report: a store that cannot keep the copy must not make it look unsent.
        logx::tagged(lcReports(), QStringLiteral("[ReportsService submit cache error]"), QString(),
                     async::errorText(std::current_exception()));
    }
    if (answer.empty()) co_return submittedMessage();
    co_return answer;
}

bool ReportsService::isAllowedUploadTarget(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https") return true;
    if (scheme != u"http") return false;
    const QString host = url.host().toLower();
    if (host == u"localhost") return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QCoro::Task<QString> ReportsService::uploadReportImage(QByteArray bytes, QString fileName) {
    auto& api = _api;
    // Each step is the signed-in account's: once another account or session began, the picture is sent no further.
    const QPointer<SyncService> sync(&_sync);
    const ChangeClock::Ask asker = _sync.changes().asker();
    const auto stillTheAccount = [&] {
        if (!sync || !sync->changes().stillAsking(asker))
            throw ReportsError("The account changed while the picture was uploading");
    };
    const Json presign = presignBody(fileName, bytes.size());
    const Json answer = co_await api.post(QStringLiteral("/uploads/presign"), presign);
    stillTheAccount();
    if (!answer.is_object()) throw ReportsError("Invalid server response for image upload");
    const Json* dataPtr = json::find(answer, {"data"});
    const Json data = dataPtr && dataPtr->is_object() ? *dataPtr : Json::object();

    QString uploadUrl;
    if (const auto v = reportTextAt(answer, "uploadUrl")) uploadUrl = *v;
    else if (const auto d = reportTextAt(data, "uploadUrl")) uploadUrl = *d;
    else if (const auto u = reportTextAt(answer, "url")) uploadUrl = *u;
    QString key;
    if (const auto k = reportTextAt(answer, "key")) key = *k;
    else if (const auto dk = reportTextAt(data, "key")) key = *dk;

    if (uploadUrl.isEmpty()) throw ReportsError("Could not obtain upload URL from server");
    const QUrl target(uploadUrl, QUrl::StrictMode);
    // The picture goes only to a storage address that keeps it private on the way.
    if (!isAllowedUploadTarget(target)) throw ReportsError("Could not obtain upload URL from server");

    QNetworkRequest request(target);
    request.setRawHeader("Content-Type", "image/jpeg");
    // Sent once: the transport never puts the picture a second time when a connection closes unanswered.
    network::ReplyPtr reply(network::sendOnce(request, "PUT", bytes));
    QNetworkReply* raw = reply.get();
    const bool timedOut = co_await network::finishWithin(raw, kUploadTimeoutMs);
    if (timedOut) throw TimeoutError("The upload timed out after " + std::to_string(kUploadTimeoutMs) + " ms");
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() <= 0) throw NetworkError(network::unansweredText(raw));
    if (status.toInt() < 200 || status.toInt() > 299)
        throw ReportsError("Failed to upload image data to storage (" + std::to_string(status.toInt()) + ")");
    stillTheAccount();

    if (!key.isEmpty()) {
        try {
            const Json confirm = keyBody(key);
            co_await api.post(QStringLiteral("/uploads/confirm"), confirm);
        } catch (...) {
            logx::tagged(lcReports(), QStringLiteral("[ReportsService] Upload confirm non-fatal"), QString(),
                         async::errorText(std::current_exception()));
        }
        co_return fileAddress(api.baseUrl(), key);
    }
    QString file;
    if (const auto p = reportTextAt(answer, "publicUrl")) file = *p;
    else if (const auto f = reportTextAt(answer, "fileUrl")) file = *f;
    else if (const auto df = reportTextAt(data, "fileUrl")) file = *df;
    if (file.isEmpty()) throw ReportsError("Uploaded image key was not returned by server");
    co_return file;
}

QString ReportsService::queryComponent(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text)).replace(QLatin1String("%20"), QLatin1String("+"));
}

QString ReportsService::resolveImageUrl(const std::optional<QString>& reference) const {
    if (!reference) return {};
    const QString text = reference->trimmed();
    if (text.isEmpty()) return {};
    if (text.startsWith(QLatin1String("data:")) || text.startsWith(QLatin1String("blob:"))) return text;

    if (text.contains(QLatin1String("/uploads/file")) && text.contains(QLatin1String("key="))) {
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid()) {
            for (const QString& item : url.query(QUrl::FullyEncoded).split(u'&')) {
                if (!item.startsWith(QLatin1String("key="))) continue;
                const QString key =
                    QUrl::fromPercentEncoding(item.mid(4).replace(u'+', u' ').toUtf8());
                if (!key.isEmpty()) return fileAddress(_api.baseUrl(), key);
                break;
            }
        }
    }
    if (text.contains(QLatin1String("key="))) {
        static const QRegularExpression keyPattern(QStringLiteral("key=([^&]+)"));
        static const QRegularExpression malformed(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
        const QString captured = keyPattern.match(text).captured(1);
        // A broken escape names no key that could be asked for: the reference is left as it is.
        if (captured.contains(malformed)) return text;
        return fileAddress(_api.baseUrl(), QUrl::fromPercentEncoding(captured.toUtf8()));
    }
    if (text.startsWith(u'/')) return _api.baseUrl() + text;
    return text;
}
