/*
 * Connects the push provider to the app: it sets the provider up, registers the device token with
 * the server, shows foreground messages and turns taps into screen requests. initialize()
 * subscribes to the provider's signals and then starts a token sync; syncDeviceToken() in turn
 * runs initialize() when set-up has not succeeded yet, with _initialized keeping the two from
 * calling each other endlessly. A tap while running and the message that launched the app both end
 * in _handleNotificationTap, which only emits a signal. _pushToken is shared by sync, refresh and
 * unregistering. Coroutines guard their member access after a wait with a QPointer.
 */
#include "services/notifications/PushNotificationsService.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "platform/AppVersion.h"
#include "platform/LocalNotifications.h"
#include "services/infra/ApiClient.h"

#include <QPointer>
#include <QSysInfo>

namespace {

const QString kTag = QStringLiteral("[PushNotificationsService] ");
// Sent when the installed version cannot be read.
const QString kFallbackVersion = QStringLiteral("1.0.5");
// Local notification ids of foreground messages start here, clear of the timer's fixed ids (8881, 8882).
constexpr int kFirstLocalId = 9000;
constexpr int kLocalIdRange = 1'000'000;

void log(const QString& text) {
    logx::line(lcNotifications(), text);
}

// Gives a data value as text whatever its JSON type; nullopt means that the key was not found.
std::optional<QString> dataText(const PushMessage& message, std::string_view key) {
    if (const Json* value = json::find(message.data, {key})) return json::textForm(*value);
    return std::nullopt;
}

// The message's link: its "url", else its "link".
std::optional<QString> linkOf(const PushMessage& message) {
    // The test is on the optional, not on its text: a "url" that is present but empty still wins
    // over "link".
    if (auto url = dataText(message, "url")) return url;
    return dataText(message, "link");
}

// (Built outside the coroutines: g++ 12 miscompiles braced JSON literals inside a coroutine body.)
Json tokenBody(const QString& token) {
    Json body = Json::object();
    body["token"] = json::toStd(token);
    return body;
}

QString dataMapText(const PushMessage& message) {
    return QString::fromStdString(json::dump(message.data));
}

} // namespace

// Only the presence of the variable counts, so an empty value also turns test mode on. It is read
// once here; setTesting can change the mode later.
PushNotificationsService::PushNotificationsService(ApiClient& api)
    : _api(api), _isTesting(qEnvironmentVariableIsSet("STRIVORA_TEST")) {}

PushNotificationsService::~PushNotificationsService() = default;

PushNotificationsService& PushNotificationsService::instance() {
    return ServiceRegistry::instance().get<PushNotificationsService>();
}

QCoro::Task<> PushNotificationsService::initialize() {
    if (_initialized) co_return;
    if (_isTesting) {
        log(kTag + QStringLiteral("Running inside test harness; skipping native FCM initialization."));
        _initialized = true;
        co_return;
    }
    // The service may be destroyed during any wait below, so self is checked before a member or
    // this is used again. The lines right after initializeApp need no check because they touch
    // only the provider.
    QPointer<PushNotificationsService> self(this);
    // Names the stage under way, so that the one handler at the end can log where set-up stopped.
    QString step = QStringLiteral("initializing the messaging platform");
    std::exception_ptr failure;
    try {
        auto& messaging = PushMessaging::instance();
        co_await messaging.initializeApp();
        messaging.setBackgroundMessageHandler(&firebaseMessagingBackgroundHandler);

        step = QStringLiteral("requesting permission");
        const PushAuthorizationStatus status = co_await messaging.requestPermission(PushPermissionRequest{});
        if (!self) co_return;
        log(kTag + QStringLiteral("Authorization status: ") + pushAuthorizationStatusText(status));

        step = QStringLiteral("setting the foreground presentation");
        co_await messaging.setForegroundPresentationOptions(true, true, true);
        if (!self) co_return;

        step = QStringLiteral("subscribing to messages");
        // Unique connections: a set-up that failed part-way is run again by the next token sync.
        connect(&messaging, &PushMessaging::foregroundMessage, this,
                &PushNotificationsService::_onForegroundMessage, Qt::UniqueConnection);
        connect(&messaging, &PushMessaging::messageOpenedApp, this,
                &PushNotificationsService::_onMessageOpenedApp, Qt::UniqueConnection);
        connect(&messaging, &PushMessaging::tokenRefreshed, this,
                &PushNotificationsService::_onTokenRefreshed, Qt::UniqueConnection);

        step = QStringLiteral("reading the launch message");
        // Detached, so that the wait before a launch tap is routed does not hold up the rest of
        // set-up.
        async::startDetached(_routeInitialMessage(), QStringLiteral("push launch message"));

        _initialized = true;
        log(kTag + QStringLiteral("Initialized successfully."));

        // A refused permission does not undo set-up: the subscriptions stay and only this sync is
        // skipped. _initialized must already be true here, because syncDeviceToken() calls
        // initialize() while it is false.
        if (status == PushAuthorizationStatus::Authorized || status == PushAuthorizationStatus::Provisional)
            async::startDetached(syncDeviceToken(), QStringLiteral("push token sync"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        log(QStringLiteral("[PushNotificationsService Init Error]: ") + async::errorText(failure) +
            QStringLiteral("\nwhile ") + step);
}

QCoro::Task<> PushNotificationsService::_routeInitialMessage() {
    QPointer<PushNotificationsService> self(this);
    const std::optional<PushMessage> initial = co_await PushMessaging::instance().getInitialMessage();
    if (!self || !initial) co_return;
    log(kTag + QStringLiteral("App opened from a terminated state by a notification: ") +
        dataMapText(*initial));
    // Lets the first screen settle before it is replaced.
    co_await Clock::current().sleep(kLaunchTapDelayMs);
    // The service can go away during the delay, hence the second check; the message itself lives
    // in this coroutine's frame.
    if (self) self->_handleNotificationTap(*initial);
}

void PushNotificationsService::_onMessageOpenedApp(const PushMessage& message) {
    log(kTag + QStringLiteral("Notification tapped while running: ") + dataMapText(message));
    _handleNotificationTap(message);
}

// The new token is held at once, so unregisterDeviceToken() can use it even if the sync fails. The
// sync does not take it from here: it asks the provider again and stores that answer.
void PushNotificationsService::_onTokenRefreshed(const QString& token) {
    _pushToken = token;
    log(QStringLiteral("[FCM Token Refreshed]"));
    async::startDetached(syncDeviceToken(), QStringLiteral("push token sync"));
}

void PushNotificationsService::_onForegroundMessage(const PushMessage& message) {
    // Text of one notification field for the log, "null" when the message has no notification part
    // or the field is unset.
    const auto part = [&](const std::optional<QString> PushMessage::Notification::*field) {
        if (!message.notification || !(*message.notification.*field)) return QStringLiteral("null");
        return *(*message.notification.*field);
    };
    log(QStringLiteral("[FCM Foreground Message]: ") + part(&PushMessage::Notification::title) +
        QStringLiteral(" - ") + part(&PushMessage::Notification::body));
    // The signal follows without waiting for the local notification to finish showing, and it is
    // emitted for data-only messages too, for which nothing is shown.
    _showForegroundNotification(message);
    Q_EMIT foregroundMessageReceived();
}

void PushNotificationsService::_showForegroundNotification(const PushMessage& message) {
    // Data-only messages have no title or body to show.
    if (!message.notification) return;
    LocalNotificationContent content;
    content.title = message.notification->title.value_or(QString());
    content.body = message.notification->body.value_or(QString());
    content.payload = linkOf(message);
    // Ids run from 9000 to 1008999 and then start over: counter 0 gives 9000, 999999 gives
    // 1008999, and 1000000 gives 9000 again.
    const int id = kFirstLocalId + (_nextLocalId++ % kLocalIdRange);
    async::startDetached(LocalNotifications::instance().show(id, content),
                         QStringLiteral("foreground notification"));
}

// Joins version and build number with a plus sign, as in "2.3.0+41"; a failed query gives the
// fallback, so registration still goes ahead.
QString PushNotificationsService::_appVersion() const {
    try {
        const AppVersion::Info info = AppVersion::instance().query();
        return info.version + QLatin1Char('+') + info.buildNumber;
    } catch (const std::exception&) {
        return kFallbackVersion;
    }
}

QCoro::Task<> PushNotificationsService::syncDeviceToken() {
    if (_isTesting) co_return;
    QPointer<PushNotificationsService> self(this);
    try {
        // initialize() logs its failures instead of throwing them, so the token is asked for even
        // after a set-up that failed; an error from that request ends in the handler below.
        if (!_initialized) co_await initialize();
        if (!self) co_return;
        const std::optional<QString> token = co_await PushMessaging::instance().getToken();
        if (!self) co_return;
        if (!token || token->isEmpty()) {
            log(kTag + QStringLiteral("FCM token is null or empty."));
            co_return;
        }
        // Held before the request is sent: if the server registers the device but its answer is
        // lost, sign-out still knows which token to remove.
        _pushToken = token;
        log(kTag + QStringLiteral("FCM Token obtained"));
        Json body = Json::object();
        body["token"] = json::toStd(*token);
        body["platform"] = "WEB";
        body["appVersion"] = json::toStd(_appVersion());
        body["osVersion"] = json::toStd(QSysInfo::prettyProductName());
        body["deviceName"] = json::toStd(QSysInfo::machineHostName());
        // Nothing after this wait touches a member, so self is not checked again.
        co_await _api.post(QStringLiteral("/push/devices"), body);
        log(kTag + QStringLiteral("Device token registered on backend."));
    } catch (...) {
        log(QStringLiteral("[PushNotificationsService syncDeviceToken Error]: ") +
            async::errorText(std::current_exception()));
    }
}

QCoro::Task<> PushNotificationsService::unregisterDeviceToken() {
    if (_isTesting) co_return;
    QPointer<PushNotificationsService> self(this);
    try {
        std::optional<QString> token = _pushToken;
        // No token is held when no sync has obtained one since the service was created, yet the
        // server may know one from an earlier run, so the provider is asked.
        if (!token) token = co_await PushMessaging::instance().getToken();
        if (!self) co_return;
        if (token && !token->isEmpty()) {
            co_await _api.del(QStringLiteral("/push/devices"), tokenBody(*token));
            log(kTag + QStringLiteral("Device token unregistered from backend."));
        }
        // Also reached when no token was found, but skipped when the server request throws.
        co_await PushMessaging::instance().deleteToken();
    } catch (...) {
        log(QStringLiteral("[PushNotificationsService unregisterDeviceToken Error]: ") +
            async::errorText(std::current_exception()));
    }
    // The session is over either way: its token is not kept for whoever signs in next. When the server
    // refused the removal, the provider keeps its token (it was not deleted there).
    if (self) _pushToken.reset();
}

// The first matching group wins, and each group looks at both the screen key and the link before
// the next is tried. With screen "Timer" and a link containing "exam-alerts" the result is 24, not
// 1, because the exam group is tested first. Links match on any part of their text.
int PushNotificationsService::screenIndexFor(const PushMessage& message) {
    const QString link = linkOf(message).value_or(QString());
    const QString screen = dataText(message, "screen").value_or(QString()).toLower();
    // Links are compared as written; the screen key in any case.
    if (screen == QLatin1String("exams") || link.contains(QLatin1String("exam-notifications")) ||
        link.contains(QLatin1String("exam-alerts")))
        return 24; // exam alerts
    if (screen == QLatin1String("timer") || link.contains(QLatin1String("pomodoro")) ||
        link.contains(QLatin1String("timer")))
        return 1; // focus timer
    if (screen == QLatin1String("profile") || link.contains(QLatin1String("profile")) ||
        screen == QLatin1String("reports") || link.contains(QLatin1String("reports")))
        return 7; // profile
    // Also the result for a message with neither a screen nor a link, so a tap always leads
    // somewhere.
    return 0;     // hub dashboard
}

void PushNotificationsService::_handleNotificationTap(const PushMessage& message) {
    const QString link = linkOf(message).value_or(QString());
    const QString screen = dataText(message, "screen").value_or(QString()).toLower();
    log(QStringLiteral("[PushNotificationsService DeepLink] url=") + link + QStringLiteral(" screen=") +
        screen);
    Q_EMIT tabRequested(screenIndexFor(message));
}

// Takes the message by value: the coroutine's frame then owns it across the wait, when a caller's
// reference might no longer be valid.
QCoro::Task<> firebaseMessagingBackgroundHandler(PushMessage message) {
    try {
        co_await PushMessaging::instance().initializeApp();
    } catch (...) {
        // The message is only logged; a provider that cannot start changes nothing here.
    }
    const QString title = message.notification && message.notification->title ? *message.notification->title
                                                                              : QStringLiteral("null");
    log(QStringLiteral("[FCM Background Message]: ") + message.messageId.value_or(QStringLiteral("null")) +
        QStringLiteral(" - ") + title);
}
