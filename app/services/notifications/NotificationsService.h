#pragma once
// The signed-in user's in-app notification feed: the newest notifications from the server, kept in the local
// store for offline use ("svo_cached_notifications", the source of truth for mark-read and delete), the
// observable list and unread count for the views, and the live stream that feeds them.
// Every change is applied locally and queued in the outbox together, then sent as its first try, so a quit or a
// lost answer loses no change. Reads never fail outward; a change fails only when the device cannot keep it
// (LocalSaveError). A fetched feed keeps what was changed here (a read mark or a deletion still waiting, or made
// after the list was asked for); an answer that lands after another account signed in, or the user signed out,
// is neither kept nor shown.
#include "models/notifications/AppNotification.h"
#include "services/sync/ChangeClock.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

class ApiClient;
class LocalStorageService;
class NotificationStream;
class SyncService;

class NotificationsService : public QObject {
    Q_OBJECT
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY unreadCountChanged)
    Q_PROPERTY(QList<AppNotification> notifications READ notifications NOTIFY notificationsChanged)
public:
    static constexpr int kFetchLimit = 60;

    NotificationsService(ApiClient& api, LocalStorageService& store, SyncService& sync);
    ~NotificationsService() override;
    static NotificationsService& instance();

    [[nodiscard]] int unreadCount() const { return _unreadCount; }
    [[nodiscard]] const QList<AppNotification>& notifications() const { return _notifications; }

    // GET "/notifications?limit=60", merged with what was changed here; on any failure (or an answer without an
    // "items" list, or one for an account signed in no more) the cached feed.
    QCoro::Task<QList<AppNotification>> fetch();
    // The stored feed, published.
    QList<AppNotification> getCached();
    // GET "/notifications/unread-count" into unreadCount; keeps the value on failure.
    QCoro::Task<> refreshUnreadCount();
    QCoro::Task<> markRead(QString id);
    QCoro::Task<> markAllRead();
    // ("delete" is a reserved word in C++.)
    QCoro::Task<> deleteNotification(QString id);

    // Merges one notification that arrived live: nothing when its id is already in the feed.
    void _onNewNotification(const AppNotification& notification);
    // One server-sent event of the live stream.
    void _handleSseEvent(const QString& name, const QString& data);

    void startStream();
    void stopStream();
    [[nodiscard]] NotificationStream& stream() { return *_stream; }

    // A session ended: the next account must not see this one's feed or count, in memory or in the store.
    void clearForSessionEnd();
    // A push message arrived in the foreground: the count is asked for again (not awaited).
    void onPushReceived();

Q_SIGNALS:
    void unreadCountChanged(int count);
    // Every publication, even of an equal list: each one is a new feed for the views.
    void notificationsChanged(const QList<AppNotification>& notifications);

private:
    void _publish(QList<AppNotification> list);
    void _setUnreadCount(int count);
    void _updateCached(const QString& id);
    static int _unreadIn(const QList<AppNotification>& list);

    ApiClient& _api;
    LocalStorageService& _store;
    SyncService& _sync;
    int _unreadCount = 0;
    QList<AppNotification> _notifications;
    NotificationStream* _stream = nullptr;
};
