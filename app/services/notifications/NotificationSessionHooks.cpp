#include "services/notifications/NotificationSessionHooks.h"

#include "core/Async.h"
#include "services/infra/SessionHooks.h"
#include "services/notifications/NotificationsService.h"
#include "services/notifications/PushNotificationsService.h"

void registerNotificationSessionHooks() {
    auto& hooks = SessionHooks::instance();
    hooks.addStartHook(QStringLiteral("notifications"), [] {
        auto& notifications = NotificationsService::instance();
        notifications.startStream();
        async::startDetached(notifications.refreshUnreadCount(), QStringLiteral("unread count"));
        async::startDetached(PushNotificationsService::instance().syncDeviceToken(),
                             QStringLiteral("push token sync"));
    });
    hooks.addEndHook(QStringLiteral("notifications"), []() -> QCoro::Task<> {
        NotificationsService::instance().stopStream();
        co_await PushNotificationsService::instance().unregisterDeviceToken();
        // The app may have come back to the foreground (and reopened the stream) while the removal was sent.
        NotificationsService::instance().stopStream();
        NotificationsService::instance().clearForSessionEnd();
    });
}
