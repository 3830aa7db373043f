#pragma once
// The user's bug reports and suggestions: the list (stored in "svo_cached_my_reports" so it opens offline),
// a report's detail and conversation, sending a report, and uploading its screenshot.
//
// A report whose sending failed stays in the stored list as an unsent copy ("rep_local_" + epoch ms). Every try of
// one report goes with one client request id (kept with the copy), so a server that made the report on a try whose
// answer was lost answers the next try with that report instead of making a second one. Sending it again reuses
// that copy, which goes once the server has the report, so a report never shows twice; a refresh of the list keeps
// unsent copies in front of the server's reports, and keeps a report sent while the list was on its way. A listed
// report that reads like an unsent copy may be that copy's lost answer: the copy is asked about under its request
// id, and the server's answer settles it. An answer that lands after another account signed in (or the user signed out) is
// nobody's now: nothing of it is stored or handed back.
#include "core/ServiceError.h"
#include "models/reports/ReportItem.h"
#include "services/sync/ChangeClock.h"

#include <QByteArray>
#include <QHash>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>
#include <stdexcept>

// A failure the service itself reports; what() is the message shown to the user.
class ReportsError : public ServiceError {
public:
    using ServiceError::ServiceError;
};

class ApiClient;
class LocalStorageService;
class SyncService;

class ReportsService : public QObject {
    Q_OBJECT
public:
    // The screenshot upload gives up after this long.
    static constexpr int kUploadTimeoutMs = 60'000;

    ReportsService(ApiClient& api, LocalStorageService& storage, SyncService& sync);
    ~ReportsService() override;
    static ReportsService& instance();

    [[nodiscard]] QList<ReportItem> getCachedReports() const;
    // A fresh id for an unsent copy: "rep_local_" + epoch ms.
    [[nodiscard]] static QString newLocalId();
    // GET "/reports/mine"; the stored list whenever that gives no reports (or is another account's). Never fails.
    QCoro::Task<QList<ReportItem>> getMyReports();
    // An unsent copy is answered from the store, without a request; so is any report once the account that asked
    // has gone (none stored: ReportsError). A conversation asked for by an account that has gone is empty.
    QCoro::Task<ReportItem> getReportDetail(QString id);
    QCoro::Task<QList<ReportMessage>> getReportMessages(QString id);
    // requestId: the client request id of this reply, the same for every try of one reply; none: a new one.
    QCoro::Task<ReportMessage> sendReportMessage(QString id, QString text, std::optional<QString> requestId = std::nullopt);
    // POST "/reports". Returns the answer, or {"message": "Report submitted successfully"}. When sending
    // fails, the unsent copy is stored and the failure is raised again. retryOf is the unsent copy's id (from
    // newLocalId, or of an earlier attempt): every attempt of one report keeps that one copy, and a success
    // removes it. An answer (or failure) that lands after another account signed in stores nothing; its caller
    // gets the plain message (or the failure).
    QCoro::Task<Json> submitReport(QString type, QString title, QString description,
                                   std::optional<QString> imageUrl = std::nullopt,
                                   std::optional<QString> retryOf = std::nullopt);
    // Presign, PUT the JPEG bytes to the storage address (https only, loopback excepted, no credentials in it),
    // confirm; returns the address to store as the report's imageUrl.
    QCoro::Task<QString> uploadReportImage(QByteArray bytes, QString fileName);
    // A stored screenshot reference as a loadable address; "" for none.
    [[nodiscard]] QString resolveImageUrl(const std::optional<QString>& reference) const;

    // Text as a query component: letters, digits and "-._~" stay, a space becomes "+", the rest "%XX".
    [[nodiscard]] static QString queryComponent(const QString& text);
    // Whether an upload may go to url: https, or http to the loopback host; never with a user or password.
    [[nodiscard]] static bool isAllowedUploadTarget(const QUrl& url);

private:
    // The client request id a try of the report `body` goes with: the earlier try's of the unsent copy unsentId when
    // it sent the same report, else a new one.
    [[nodiscard]] QString _requestIdFor(const std::optional<QString>& unsentId, const Json& body) const;
    // Sends again the unsent copies of list that a listed report may be the lost answer of.
    QCoro::Task<> _settleLostAnswers(QList<ReportItem> list);
    void _store(const QList<ReportItem>& list);
    // The stored list of the signed-in account, or none when it cannot be read.
    [[nodiscard]] QList<ReportItem> _storedOrNone() const;

    ApiClient& _api;
    LocalStorageService& _storage;
    SyncService& _sync;
    // This run's tries of unsent copies (a form still open sends again after a list reconciled its copy away).
    struct Try {
        QString requestId;
        Json body;
    };
    QHash<QString, Try> _tries;
};
