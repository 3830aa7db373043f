/*
 * Shows, replaces, schedules and closes desktop notifications by sending D-Bus calls to the
 * freedesktop service and listening for its signals. Callers use their own int ids while the
 * service hands out uint ids, so two hashes translate between them: show() fills both, while
 * cancel() and the closed signal empty them. A scheduled notification is a timer in this process
 * whose last timeout calls show(). Methods that suspend on a D-Bus reply hold a QPointer to the
 * object and check it before touching members again, because the object may be destroyed
 * meanwhile.
 */
#include "platform/LocalNotifications.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QHash>
#include <QPointer>
#include <QVariantMap>
#include <stdexcept>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// Key the service reports when the notification itself is clicked; onActionInvoked turns it into
// an empty actionId.
const QString kDefaultAction = QStringLiteral("default");
// Longest single wait of the in-process scheduler; longer waits re-arm (timers take an int of milliseconds).
constexpr qint64 kMaxTimerStepMs = 12LL * 60 * 60 * 1000;

class FreedesktopNotifications final : public LocalNotifications {
    Q_OBJECT
public:
    explicit FreedesktopNotifications(const QDBusConnection& bus) : _bus(bus) {}

    // Replaces the earlier categories and callback even when there is no bus, in which case it
    // yields false. When two categories share an id, the later one wins.
    QCoro::Task<bool> initialize(QList<LocalNotificationCategory> categories, TapCallback onTap) override {
        _categories.clear();
        for (const auto& category : categories)
            _categories.insert(category.id, category);
        _onTap = std::move(onTap);
        if (!available()) co_return false;
        listen();
        // Fetches the markup answer ahead of the first show(). No member is used after this wait,
        // so no check for a destroyed object is needed.
        co_await capabilities();
        co_return true;
    }

    QCoro::Task<bool> requestPermission() override {
        // The freedesktop service has no permission step: a reachable service shows what it is sent.
        co_return available();
    }

    // Drops a timer pending under the same id first, so an older scheduled content cannot appear
    // later over this one. Signals are connected before Notify is sent, so that a quick click or
    // close is not missed.
    QCoro::Task<> show(int id, LocalNotificationContent content) override {
        stopScheduled(id);
        if (!available()) co_return;
        listen();
        QPointer<FreedesktopNotifications> self(this);
        const bool markup = co_await capabilities();
        if (!self) co_return;

        // The service reads this list as alternating keys and labels, so a category with two
        // actions gives six entries: the default pair, then two pairs of id and title. An unknown
        // category id leaves just the default pair.
        QStringList actions{kDefaultAction, QString()};
        if (const auto category = _categories.constFind(content.categoryId);
            !content.categoryId.isEmpty() && category != _categories.constEnd())
            for (const auto& action : category->actions)
                actions << action.id << action.title;

        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        // Servers that speak body markup would otherwise render tags and links sent by the server as markup.
        const QString body = markup ? content.body.toHtmlEscaped() : content.body;
        // QtDBus derives the D-Bus signature from the C++ types, so the uint and int conversions
        // matter. The second argument names the notification to replace, with 0 asking for a new
        // one; the final -1 leaves the display time to the service.
        call << QStringLiteral("Strivora") << uint(_serverIdByLocal.value(id, 0)) << QString()
             << content.title << body << actions << QVariantMap() << int(-1);
        const QDBusMessage reply = co_await QDBusPendingCall(_bus.asyncCall(call));
        if (!self) co_return;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            logx::line(lcPlatform(),
                       QStringLiteral("[LocalNotifications] Notify failed: ") + reply.errorMessage());
            co_return;
        }
        // The service may answer with another id than the one to be replaced. The entry of the old
        // id is removed before the new one is stored, which also works when both are equal.
        const uint serverId = reply.arguments().constFirst().toUInt();
        if (const auto previous = _serverIdByLocal.constFind(id); previous != _serverIdByLocal.constEnd())
            _shown.remove(*previous);
        _serverIdByLocal.insert(id, serverId);
        _shown.insert(serverId, Shown{id, content.payload});
    }

    // The time is checked before anything changes, so a rejected call leaves an earlier timer
    // under this id running. A notification already shown under the id stays up until the timer
    // fires and show() replaces it.
    QCoro::Task<> schedule(int id, LocalNotificationContent content, QDateTime at) override {
        if (!at.isValid() || at.toMSecsSinceEpoch() <= Clock::current().nowMs())
            throw std::invalid_argument("The scheduled time must be in the future.");
        stopScheduled(id);
        arm(id, content, at.toMSecsSinceEpoch());
        co_return;
    }

    QCoro::Task<> cancel(int id) override {
        stopScheduled(id);
        const auto found = _serverIdByLocal.constFind(id);
        if (found == _serverIdByLocal.constEnd()) co_return;
        const uint serverId = *found;
        // Both entries go before the close request is sent, so the NotificationClosed signal it
        // causes finds nothing left to do.
        _serverIdByLocal.erase(found);
        _shown.remove(serverId);
        if (!available()) co_return;
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
        call << serverId;
        co_await QDBusPendingCall(_bus.asyncCall(call));
    }

private Q_SLOTS:
    // QtDBus delivers bus signals only to slots named by signature, so these two are real slots.
    void onActionInvoked(uint serverId, const QString& actionKey) {
        const auto found = _shown.constFind(serverId);
        if (found == _shown.constEnd()) return; // another program's notification
        // Copies what it needs out of the entry before the callback runs, since the callback may
        // call cancel() or show() and so invalidate the iterator.
        LocalNotificationResponse response{
            found->localId, actionKey == kDefaultAction ? QString() : actionKey, found->payload};
        if (_onTap) _onTap(response);
    }
    void onNotificationClosed(uint serverId, uint /*reason*/) {
        const auto found = _shown.constFind(serverId);
        if (found == _shown.constEnd()) return;
        // The local id is released only while it still points at this server id, so a newer
        // notification under it keeps its entry. This reads through the iterator and must
        // therefore come before the erase.
        if (_serverIdByLocal.value(found->localId) == serverId) _serverIdByLocal.remove(found->localId);
        _shown.erase(found);
    }

private:
    struct Shown {
        int localId = 0;
        std::optional<QString> payload;
    };

    // Checks the bus connection alone, not whether a notification service answers on it. The
    // missing bus is logged once per object.
    bool available() {
        if (_bus.isConnected()) return true;
        if (!_reportedUnavailable) {
            _reportedUnavailable = true;
            logx::line(lcPlatform(),
                       QStringLiteral("[LocalNotifications] No session bus; notifications are not shown."));
        }
        return false;
    }

    void listen() {
        if (_listening) return;
        _listening = true;
        _bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                     SLOT(onActionInvoked(uint, QString)));
        _bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                     SLOT(onNotificationClosed(uint, uint)));
    }

    // Whether the server renders markup in bodies; asked once.
    QCoro::Task<bool> capabilities() {
        // An empty optional means no usable answer has come yet. Failed replies are not stored, so
        // a later call asks again.
        if (_bodyMarkup) co_return *_bodyMarkup;
        QPointer<FreedesktopNotifications> self(this);
        const QDBusMessage reply = co_await QDBusPendingCall(_bus.asyncCall(
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"))));
        if (!self) co_return true;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            co_return true; // unknown: escaping is the safe assumption, and the answer is asked again next
                            // time
        _bodyMarkup = reply.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
        co_return *_bodyMarkup;
    }

    // Waits in steps of at most 12 hours: a notification due in 30 hours waits 12, 12 and then 6.
    // Each timeout compares the clock with dueMs, so a timer that ends early, or a clock set back,
    // leads to another wait instead of an early notification.
    void arm(int id, const LocalNotificationContent& content, qint64 dueMs) {
        ClockTimer* timer = Clock::current().createTimer(this);
        timer->setSingleShot(true);
        _scheduled.insert(id, timer);
        connect(timer, &ClockTimer::timeout, this, [this, id, content, dueMs, timer] {
            // Acts only if this timer is still the one registered for the id; one that was
            // cancelled or replaced does nothing.
            if (_scheduled.value(id) != timer) return;
            _scheduled.remove(id);
            timer->deleteLater();
            if (Clock::current().nowMs() < dueMs) {
                arm(id, content, dueMs);
                return;
            }
            async::startDetached(show(id, content), QStringLiteral("scheduled local notification"));
        });
        // The lower bound of 1 covers a due time that has passed since it was checked; the upper
        // bound keeps the value within int.
        timer->start(int(std::clamp<qint64>(dueMs - Clock::current().nowMs(), 1, kMaxTimerStepMs)));
    }

    void stopScheduled(int id) {
        if (ClockTimer* timer = _scheduled.take(id)) {
            timer->stop();
            timer->deleteLater();
        }
    }

    QDBusConnection _bus;
    QHash<QString, LocalNotificationCategory> _categories;
    TapCallback _onTap;
    // Local id to server id, the reverse of _shown. Change the two together, or taps and closes
    // are matched to the wrong notification.
    QHash<int, uint> _serverIdByLocal;
    QHash<uint, Shown> _shown;
    // At most one pending timer per local id. The timers are children of this object and are
    // destroyed with it.
    QHash<int, ClockTimer*> _scheduled;
    std::optional<bool> _bodyMarkup;
    bool _listening = false;
    bool _reportedUnavailable = false;
};

} // namespace

std::unique_ptr<LocalNotifications> LocalNotifications::createDefault() {
    return createFreedesktop(QDBusConnection::sessionBus());
}

std::unique_ptr<LocalNotifications> LocalNotifications::createFreedesktop(const QDBusConnection& bus) {
    return std::make_unique<FreedesktopNotifications>(bus);
}

LocalNotifications& LocalNotifications::instance() {
    return ServiceRegistry::instance().get<LocalNotifications>();
}

#include "LocalNotifications.moc"
