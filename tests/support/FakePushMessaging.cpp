/*
 * Plays the push provider from public fields that a test sets beforehand. Each overridden method
 * first appends its name to one call list and then throws, stores its argument or returns a field,
 * so the list gives the order across methods and includes failed attempts. pushMessage() builds
 * the messages to feed in.
 */
#include "FakePushMessaging.h"

#include <stdexcept>

namespace testing_support {

QCoro::Task<> FakePushMessaging::initializeApp() {
    calls << QStringLiteral("initializeApp");
    if (failInitializeApp) throw std::runtime_error("push provider is not configured");
    co_return;
}

void FakePushMessaging::setBackgroundMessageHandler(BackgroundHandler handler) {
    calls << QStringLiteral("setBackgroundMessageHandler");
    backgroundHandler = std::move(handler);
}

QCoro::Task<PushAuthorizationStatus> FakePushMessaging::requestPermission(PushPermissionRequest request) {
    calls << QStringLiteral("requestPermission");
    permissionRequest = request;
    co_return status;
}

QCoro::Task<> FakePushMessaging::setForegroundPresentationOptions(bool alert, bool badge, bool sound) {
    // The flags are written as digits, so true, false, true is recorded as
    // "setForegroundPresentationOptions(1,0,1)".
    calls << QStringLiteral("setForegroundPresentationOptions(%1,%2,%3)").arg(alert).arg(badge).arg(sound);
    co_return;
}

QCoro::Task<std::optional<PushMessage>> FakePushMessaging::getInitialMessage() {
    calls << QStringLiteral("getInitialMessage");
    // The message is handed out once: the exchange empties the field, and a second call gets
    // nothing.
    co_return std::exchange(initialMessage, std::nullopt);
}

QCoro::Task<std::optional<QString>> FakePushMessaging::getToken() {
    calls << QStringLiteral("getToken");
    // A copy: g++ 12 moves a member named in co_return.
    const std::optional<QString> copy = token;
    co_return copy;
}

QCoro::Task<> FakePushMessaging::deleteToken() {
    calls << QStringLiteral("deleteToken");
    // Throwing before the state changes leaves the token in place and tokenDeleted false, as after
    // a deletion that did not happen.
    if (failDeleteToken) throw std::runtime_error("token deletion failed");
    tokenDeleted = true;
    token.reset();
    co_return;
}

// Data that is not an object becomes an empty one. A title alone still makes a notification part,
// with no body. The id is the same for every message, so a test that tells messages apart by id
// must set its own.
PushMessage pushMessage(const Json& data, const std::optional<QString>& title,
                        const std::optional<QString>& body) {
    PushMessage message;
    message.messageId = QStringLiteral("msg-1");
    message.data = data.is_object() ? data : Json::object();
    if (title || body) message.notification = PushMessage::Notification{title, body};
    return message;
}

} // namespace testing_support
