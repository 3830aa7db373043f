#pragma once
// Push messages: permission, the device's push token registered with the server for the signed-in user (and
// removed at sign-out), messages that arrive while the app is in front shown as local notifications, and taps
// on push messages routed to a screen of the main frame. Everything is skipped under the test harness.
// The token is held in memory only and never stored or logged.
#include "platform/PushMessaging.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

class ApiClient;

class PushNotificationsService : public QObject {
    Q_OBJECT
public:
    static constexpr int kLaunchTapDelayMs = 600;

    explicit PushNotificationsService(ApiClient& api);
    ~PushNotificationsService() override;
    static PushNotificationsService& instance();

    // One-time set-up; never fails (errors are logged and leave it uninitialised, so a later sync retries).
    QCoro::Task<> initialize();
    // Registers the device's push token with the server (POST "/push/devices"). Never fails.
    QCoro::Task<> syncDeviceToken();
    // Removes the token from the server (DELETE "/push/devices") and the provider. Never fails; the token
    // held in memory is forgotten whatever the server answers.
    QCoro::Task<> unregisterDeviceToken();

    [[nodiscard]] bool isInitialized() const { return _initialized; }
    [[nodiscard]] bool hasPushToken() const { return _pushToken.has_value(); }

    // The screen of the main frame that a tapped message names (see the routing table in the source).
    [[nodiscard]] static int screenIndexFor(const PushMessage& message);
    // Routes a tapped message: emits tabRequested with its screen index. Never opens a browser.
    void _handleNotificationTap(const PushMessage& message);
    void _onForegroundMessage(const PushMessage& message);
    void _showForegroundNotification(const PushMessage& message);

    // True when STRIVORA_TEST is set (the test harness): nothing here talks to the provider or the server.
    [[nodiscard]] bool isTesting() const { return _isTesting; }
    void setTesting(bool testing) { _isTesting = testing; }

Q_SIGNALS:
    // A tapped push message names this screen of the main frame; the UI layer opens it
    // (NavigationService::openTab, which also closes every page and dialog above the frame).
    void tabRequested(int index);
    // A message arrived while the app is in the foreground (after it was shown); the feed's unread count
    // follows it, connected by the composition root.
    void foregroundMessageReceived();

private:
    void _onTokenRefreshed(const QString& token);
    void _onMessageOpenedApp(const PushMessage& message);
    QCoro::Task<> _routeInitialMessage();
    [[nodiscard]] QString _appVersion() const;

    ApiClient& _api;
    bool _isTesting = false;
    bool _initialized = false;
    std::optional<QString> _pushToken;
    int _nextLocalId = 0;
};

// Messages received while the app is not in front: sets up the provider (a failure is ignored) and logs the
// message. Touches no state of the service and shows nothing.
QCoro::Task<> firebaseMessagingBackgroundHandler(PushMessage message);
