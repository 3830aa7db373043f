#include "platform/PushMessaging.h"

#include "core/ServiceRegistry.h"

namespace {
// This desktop has no push provider: permission is never granted and there is no token.
class NoPushMessaging final : public PushMessaging {
public:
    QCoro::Task<> initializeApp() override { co_return; }
    // The handler is dropped, as no message will come for it.
    void setBackgroundMessageHandler(BackgroundHandler) override {}
    QCoro::Task<PushAuthorizationStatus> requestPermission(PushPermissionRequest) override {
        co_return PushAuthorizationStatus::Denied;
    }
    QCoro::Task<> setForegroundPresentationOptions(bool, bool, bool) override { co_return; }
    QCoro::Task<std::optional<PushMessage>> getInitialMessage() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> getToken() override { co_return std::nullopt; }
    QCoro::Task<> deleteToken() override { co_return; }
};
} // namespace

QString pushAuthorizationStatusText(PushAuthorizationStatus status) {
    // Without a default label, compilers can warn when a new enumerator is not handled.
    switch (status) {
    case PushAuthorizationStatus::Authorized:
        return QStringLiteral("authorized");
    case PushAuthorizationStatus::Denied:
        return QStringLiteral("denied");
    case PushAuthorizationStatus::NotDetermined:
        return QStringLiteral("notDetermined");
    case PushAuthorizationStatus::Provisional:
        return QStringLiteral("provisional");
    }
    // Covers a value outside the enumerators, such as one cast from an integer.
    return QStringLiteral("notDetermined");
}

std::unique_ptr<PushMessaging> PushMessaging::createDefault() {
    return std::make_unique<NoPushMessaging>();
}

PushMessaging& PushMessaging::instance() {
    return ServiceRegistry::instance().get<PushMessaging>();
}
