#pragma once
// A push provider for tests: answers from its fields, records the calls it gets, and lets the test deliver
// foreground messages, taps and token refreshes.
#include "platform/PushMessaging.h"

#include <QStringList>

namespace testing_support {

class FakePushMessaging final : public PushMessaging {
    Q_OBJECT
public:
    PushAuthorizationStatus status = PushAuthorizationStatus::Authorized;
    std::optional<QString> token = QStringLiteral("push-token-1");
    std::optional<PushMessage> initialMessage;
    bool failInitializeApp = false; // initializeApp throws
    bool failDeleteToken = false;   // deleteToken throws

    QStringList calls; // "initializeApp", "requestPermission", ... in call order
    std::optional<PushPermissionRequest> permissionRequest;
    BackgroundHandler backgroundHandler;
    bool tokenDeleted = false;

    QCoro::Task<> initializeApp() override;
    void setBackgroundMessageHandler(BackgroundHandler handler) override;
    QCoro::Task<PushAuthorizationStatus> requestPermission(PushPermissionRequest request) override;
    QCoro::Task<> setForegroundPresentationOptions(bool alert, bool badge, bool sound) override;
    QCoro::Task<std::optional<PushMessage>> getInitialMessage() override;
    QCoro::Task<std::optional<QString>> getToken() override;
    QCoro::Task<> deleteToken() override;

    void deliverForeground(const PushMessage& message) { Q_EMIT foregroundMessage(message); }
    void deliverTap(const PushMessage& message) { Q_EMIT messageOpenedApp(message); }
    void refreshToken(const QString& newToken) {
        token = newToken;
        Q_EMIT tokenRefreshed(newToken);
    }
};

// A message with a data map and, when title or body is given, a notification part.
PushMessage pushMessage(const Json& data, const std::optional<QString>& title = std::nullopt,
                        const std::optional<QString>& body = std::nullopt);

} // namespace testing_support
