#pragma once
// What a session start and end do in the feed and the push registration, added to SessionHooks once by the
// composition root. The two services never call each other; this is where their session work is put together.
// start: startStream, refreshUnreadCount and the push-token registration (none awaited);
// end: stopStream, the push-token removal (awaited, while the client still holds its tokens) and the feed
// cleared.
class NotificationsService;
class PushNotificationsService;
class SessionHooks;

void registerNotificationSessionHooks(SessionHooks& hooks, NotificationsService& notifications,
                                      PushNotificationsService& push);
