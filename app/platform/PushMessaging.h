#pragma once
// The push-messaging provider as the app sees it: permission, the device token and its refresh, messages that
// arrive while the app is in front, the message that launched the app and taps on messages while it runs.
// No provider exists on this desktop: createDefault() grants nothing and yields no token, so nothing is ever
// registered with the server. Tests install a fake through the service registry.
#include "core/Json.h"

#include <QCoro/QCoroTask>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

struct PushMessage {
    std::optional<QString> messageId;
    Json data = Json::object(); // text keys; values as the provider delivers them
    struct Notification {
        std::optional<QString> title;
        std::optional<QString> body;
    };
    std::optional<Notification> notification;
};
Q_DECLARE_METATYPE(PushMessage)

enum class PushAuthorizationStatus { Authorized, Denied, NotDetermined, Provisional };
QString pushAuthorizationStatusText(PushAuthorizationStatus status); // "authorized", "denied", ...

struct PushPermissionRequest {
    bool alert = true;
    bool badge = true;
    bool sound = true;
    bool provisional = false;
    bool criticalAlert = false;
    bool announcement = false;
    bool carDisplay = false;
    bool providesAppNotificationSettings = false;
};

class PushMessaging : public QObject {
    Q_OBJECT
public:
    using BackgroundHandler = std::function<QCoro::Task<>(const PushMessage&)>;

    static std::unique_ptr<PushMessaging> createDefault();
    static PushMessaging& instance();

    // Sets up the provider's default app with the provider's own configuration.
    virtual QCoro::Task<> initializeApp() = 0;
    // Messages received while the app is not in front go here; it may run without the app's services.
    virtual void setBackgroundMessageHandler(BackgroundHandler handler) = 0;
    virtual QCoro::Task<PushAuthorizationStatus> requestPermission(PushPermissionRequest request) = 0;
    virtual QCoro::Task<> setForegroundPresentationOptions(bool alert, bool badge, bool sound) = 0;
    // The message whose tap launched the app from a terminated state, once.
    virtual QCoro::Task<std::optional<PushMessage>> getInitialMessage() = 0;
    virtual QCoro::Task<std::optional<QString>> getToken() = 0;
    virtual QCoro::Task<> deleteToken() = 0;

Q_SIGNALS:
    void foregroundMessage(const PushMessage& message);
    void messageOpenedApp(const PushMessage& message); // a tap while the app runs
    void tokenRefreshed(const QString& token);
};
