#pragma once
// The persistent outbox of server mutations: queued in order, replayed one at a time through ApiClient,
// then a pull of the server's copy. Observable: isSyncing, pendingCount, lastSyncTime.
#include "core/Json.h"
#include "models/SyncAction.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <optional>

struct SyncResult {
    bool success = false;
    QString message;
};

class SyncService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY isSyncingChanged)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingCountChanged)
    Q_PROPERTY(QDateTime lastSyncTime READ lastSyncTime NOTIFY lastSyncTimeChanged)
public:
    SyncService();
    ~SyncService() override;
    static SyncService& instance();

    void init();
    QCoro::Task<> recordMutation(const QString& endpoint, const QString& method, const Json& payload = Json(),
                                 const std::optional<QString>& localId = std::nullopt,
                                 const std::optional<QString>& customId = std::nullopt);
    QCoro::Task<SyncResult> syncNow();
    void refreshStatus();
    void purgeInvalidActions();

    [[nodiscard]] bool isSyncing() const;
    [[nodiscard]] int pendingCount() const;
    [[nodiscard]] QDateTime lastSyncTime() const; // invalid when none

    // The signed-in account whose actions are replayed and counted (empty: nobody signed in).
    void setCurrentUserId(const QString& userId);

Q_SIGNALS:
    void isSyncingChanged(bool syncing);
    void pendingCountChanged(int count);
    void lastSyncTimeChanged(const QDateTime& time);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
