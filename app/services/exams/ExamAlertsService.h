#pragma once
// Official exam notices: the server's "/exam-notifications", the stored list ("svo_store_exam_notifications")
// and the four built-in sample notices shown when neither has any.
#include "models/exams/ExamAlertItem.h"
#include "services/sync/ChangeClock.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

class ApiClient;
class LocalStorageService;
class SyncService;

class ExamAlertsService : public QObject {
    Q_OBJECT
public:
    ExamAlertsService(ApiClient& api, LocalStorageService& store, SyncService& sync);
    static ExamAlertsService& instance();

    // The stored notices; an unreadable one is left out.
    [[nodiscard]] QList<ExamAlertItem> getStored();
    void store(const QList<ExamAlertItem>& alerts);
    // The server's notices (empty for an answer without a list). Throws on a failed request or an unreadable
    // notice; stores a non-empty list before returning it. An answer that lands after another account signed in
    // (or the user signed out) is neither read nor stored: the stored notices of the account signed in now.
    QCoro::Task<QList<ExamAlertItem>> load();
    // The built-in notices dated back from now, marked as samples.
    [[nodiscard]] static QList<ExamAlertItem> defaultAlerts(const QDateTime& now);

private:

    ApiClient& _api;
    LocalStorageService& _store;
    SyncService& _sync;
};
