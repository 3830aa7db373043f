#include "services/notifications/NotificationSessionHooks.h"

#include "core/Async.h"
#include "services/infra/SessionHooks.h"
#include "services/notifications/NotificationsService.h"
#include "services/notifications/PushNotificationsService.h"

#include <QPointer>

namespace {
// A coroutine of its own, so the services' pointers are copied into its frame rather than read from the hook.
QCoro::Task<> endNotificationSession(QPointer<NotificationsService> feed, QPointer<PushNotificationsService> registration) {
    if (feed) feed->stopStream();
    if (registration) co_await registration->unregisterDeviceToken();
    // The app may have come back to the foreground (and reopened the stream) while the removal was sent.
    if (!feed) co_return;
    feed->stopStream();
    feed->clearForSessionEnd();
}
} // namespace

void registerNotificationSessionHooks(SessionHooks& hooks, NotificationsService& notifications,
                                      PushNotificationsService& push) {
    // The hooks may outlive either service (a test builds fresh ones): a service that is gone has nothing to do.
    const QPointer<NotificationsService> feed(&notifications);
    const QPointer<PushNotificationsService> registration(&push);
    hooks.addStartHook(QStringLiteral("notifications"), [feed, registration] {
        if (feed) {
            feed->startStream();
            async::startDetached(feed->refreshUnreadCount(), QStringLiteral("unread count"));
        }
        if (registration)
            async::startDetached(registration->syncDeviceToken(), QStringLiteral("push token sync"));
    });
    hooks.addEndHook(QStringLiteral("notifications"),
                     [feed, registration] { return endNotificationSession(feed, registration); });
}
