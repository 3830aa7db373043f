#include "services/notifications/NotificationsService.h"

#include "constants/ApiConstants.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "store/LocalStorageService.h"
#include "services/notifications/NotificationStream.h"
#include "services/sync/ChangeClock.h"
#include "services/sync/OutboxFallback.h"
#include "services/sync/SyncService.h"
#include "store/LocalSave.h"

#include <QPointer>

namespace {

const QString kCacheKey = QStringLiteral("svo_cached_notifications");
const QString kNotificationsPath = QStringLiteral("/notifications");
// The custom id every "mark all read" is queued under.
const QString kNotificationsReadAllId = QStringLiteral("notif_read_all");

void logFailure(const QString& tag, const std::exception_ptr& error) {
    logx::tagged(lcNotifications(), tag, QString(), async::errorText(error));
}

// Where a change's failed first try is logged.
outbox_fallback::FallbackLog failureLog(const QString& tag) {
    return outbox_fallback::FallbackLog{&lcNotifications, logx::taggedText(tag, QString(), QString())};
}

QString readPath(const QString& id) {
    return QStringLiteral("/notifications/") + ApiConstants::segment(id) + QStringLiteral("/read");
}

// (Built outside the coroutines: g++ 12 miscompiles braced JSON literals inside a coroutine body.)
Json fetchQuery() {
    return Json{{"limit", std::to_string(NotificationsService::kFetchLimit)}};
}

QString notificationPath(const QString& id) {
    return QStringLiteral("/notifications/") + ApiConstants::segment(id);
}

JsonList toJsonList(const QList<AppNotification>& list) {
    JsonList out;
    out.reserve(size_t(list.size()));
    for (const auto& n : list)
        out.push_back(n.toJson());
    return out;
}

// The stored feed read back. An entry the reader refuses is left out rather than failing every view.
QList<AppNotification> readList(const JsonList& stored) {
    QList<AppNotification> out;
    out.reserve(qsizetype(stored.size()));
    for (const Json& entry : stored) {
        if (!entry.is_object()) continue;
        try {
            out.append(AppNotification::fromJson(entry));
        } catch (const std::exception& e) {
            logx::tagged(lcNotifications(), QStringLiteral("[Notifications cache entry skipped]"), QString(),
                         async::errorText(e));
        }
    }
    return out;
}

// The server's feed with what was changed here kept: a notification marked read here (its mark waiting, or made
// after the list was asked for) keeps the device's copy, one deleted here stays away, and one the device holds that
// the list does not (it arrived live after the ask) stays, in its place by time.
QList<AppNotification> mergedFeed(const ChangeClock& clock, const ChangeClock::Merge& merge,
                                  const QList<AppNotification>& server, const QList<AppNotification>& device) {
    QHash<QString, qsizetype> onDevice;
    for (qsizetype i = 0; i < device.size(); ++i) onDevice.insert(device[i].id, i);
    // Every one marked read here at once: the device's copy of each it held then is the newer word.
    const bool allRead = merge.copyOf(kNotificationsReadAllId) != ChangeClock::Copy::Server;
    QList<AppNotification> out;
    QSet<QString> listed;
    for (const AppNotification& n : server) {
        listed.insert(n.id);
        const ChangeClock::Copy copy = merge.copyOf(clock.itemKey(kNotificationsPath, n.id));
        if (copy == ChangeClock::Copy::Deleted) continue;
        const auto here = onDevice.constFind(n.id);
        const bool keepDevice = copy == ChangeClock::Copy::Device || allRead;
        out.append(keepDevice && here != onDevice.constEnd() ? device[*here] : n);
    }
    for (const AppNotification& n : device) {
        if (listed.contains(n.id)) continue;
        if (merge.copyOf(clock.itemKey(kNotificationsPath, n.id)) != ChangeClock::Copy::Device) continue;
        const auto at =
            std::find_if(out.begin(), out.end(), [&](const AppNotification& o) { return o.createdAt < n.createdAt; });
        out.insert(at, n);
    }
    return out;
}

} // namespace

NotificationsService::NotificationsService(ApiClient& api, LocalStorageService& store, SyncService& sync)
    : _api(api), _store(store), _sync(sync), _stream(new NotificationStream(api, this)) {
    connect(_stream, &NotificationStream::eventReceived, this, &NotificationsService::_handleSseEvent);
}

NotificationsService::~NotificationsService() = default;

NotificationsService& NotificationsService::instance() {
    return ServiceRegistry::instance().get<NotificationsService>();
}

int NotificationsService::_unreadIn(const QList<AppNotification>& list) {
    return int(std::count_if(list.begin(), list.end(), [](const AppNotification& n) { return !n.isRead; }));
}

void NotificationsService::_publish(QList<AppNotification> list) {
    _notifications = std::move(list);
    Q_EMIT notificationsChanged(_notifications);
}

void NotificationsService::_setUnreadCount(int count) {
    if (count == _unreadCount) return;
    _unreadCount = count;
    Q_EMIT unreadCountChanged(count);
}

QCoro::Task<QList<AppNotification>> NotificationsService::fetch() {
    // The service may be gone when an answer arrives (the process is ending): nothing is touched then.
    QPointer<NotificationsService> self(this);
    std::exception_ptr failure;
    try {
        // Asked before the request goes: what changes here from now on, and whose answer it is.
        const ChangeClock::Ask asked = _sync.changes().ask();
        const Json answer = co_await _api.get(kNotificationsPath, fetchQuery());
        if (!self) co_return {};
        const ChangeClock::Merge merge = _sync.changes().merge(asked);
        // Asked for by an account that has gone since (another signed in, or nobody is): the feed shown and kept
        // is the one the device holds for whoever is signed in now.
        if (merge.current() && answer.is_object() && answer.contains("items") && answer.at("items").is_array()) {
            QList<AppNotification> served;
            for (const Json& entry : answer.at("items")) {
                if (entry.is_object()) served.append(AppNotification::fromJson(entry));
            }
            // The device's feed as it is now, read after the answer.
            const QList<AppNotification> list =
                mergedFeed(_sync.changes(), merge, served, readList(_store.getEntityList(kCacheKey)));
            _store.saveEntityList(kCacheKey, toJsonList(list));
            const int unread = _unreadIn(list);
            _publish(list);
            _setUnreadCount(unread);
            co_return list;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return {};
    if (failure) logFailure(QStringLiteral("[Notifications fetch offline fallback]"), failure);
    QList<AppNotification> cached = getCached();
    _setUnreadCount(_unreadIn(cached));
    co_return cached;
}

QList<AppNotification> NotificationsService::getCached() {
    QList<AppNotification> list = readList(_store.getEntityList(kCacheKey));
    _publish(list);
    return list;
}

QCoro::Task<> NotificationsService::refreshUnreadCount() {
    QPointer<NotificationsService> self(this);
    try {
        const ChangeClock::Ask asked = _sync.changes().asker();
        const Json answer = co_await _api.get(QStringLiteral("/notifications/unread-count"));
        // Another account's count is not this one's to show.
        if (!self || !_sync.changes().stillAsking(asked) || !answer.is_object()) co_return;
        const Json* count = json::find(answer, {"count"});
        if (!count) co_return;
        if (!count->is_number()) throw std::runtime_error("\"count\" is not a number: " + json::dump(*count));
        const double value = count->get<double>();
        _setUnreadCount(int(std::clamp(value, double(std::numeric_limits<int>::min()),
                                       double(std::numeric_limits<int>::max()))));
    } catch (...) {
        if (self) logFailure(QStringLiteral("[Unread count unavailable]"), std::current_exception());
    }
}

void NotificationsService::_updateCached(const QString& id) {
    auto& store = _store;
    JsonList stored = store.getEntityList(kCacheKey);
    const auto found = std::find_if(stored.begin(), stored.end(), [&](const Json& entry) {
        return entry.is_object() && json::idEquals(entry.value("id", Json()), id);
    });
    if (found == stored.end()) return;
    (*found)["isRead"] = true;
    store.saveEntityList(kCacheKey, stored);
    _publish(readList(stored));
}

QCoro::Task<> NotificationsService::markRead(QString id) {
    // Marked here and queued together, before the first try: one queued action per notification however
    // often it is marked while the server cannot be reached.
    LocalSave::runThenQueue(_store, [&] { _updateCached(id); });
    if (_unreadCount > 0) _setUnreadCount(_unreadCount - 1);
    outbox_fallback::Write write(QStringLiteral("PATCH"), readPath(id), Json(), QStringLiteral("notif_read_") + id);
    co_await outbox_fallback::keepThenSend(_sync, failureLog(QStringLiteral("[Mark read offline fallback]")),
                                           std::move(write));
}

QCoro::Task<> NotificationsService::markAllRead() {
    auto& store = _store;
    JsonList stored = store.getEntityList(kCacheKey);
    for (Json& entry : stored)
        if (entry.is_object()) entry["isRead"] = true;
    LocalSave::runThenQueue(store, [&] { store.saveEntityList(kCacheKey, stored); });
    _publish(readList(stored));
    _setUnreadCount(0);
    outbox_fallback::Write write(QStringLiteral("POST"), QStringLiteral("/notifications/mark-all-read"), Json(),
                                 kNotificationsReadAllId);
    co_await outbox_fallback::keepThenSend(_sync, failureLog(QStringLiteral("[Mark all read offline fallback]")),
                                           std::move(write));
}

QCoro::Task<> NotificationsService::deleteNotification(QString id) {
    auto& store = _store;
    JsonList stored = store.getEntityList(kCacheKey);
    std::erase_if(stored, [&](const Json& entry) {
        return entry.is_object() && json::idEquals(entry.value("id", Json()), id);
    });
    LocalSave::runThenQueue(store, [&] { store.saveEntityList(kCacheKey, stored); });
    QList<AppNotification> list = readList(stored);
    const int unread = _unreadIn(list);
    _publish(std::move(list));
    _setUnreadCount(unread);
    outbox_fallback::Write write(QStringLiteral("DELETE"), notificationPath(id));
    co_await outbox_fallback::keepThenSend(
        _sync, failureLog(QStringLiteral("[Delete notification offline fallback]")), std::move(write));
}

void NotificationsService::_onNewNotification(const AppNotification& notification) {
    for (const auto& existing : _notifications)
        if (existing.id == notification.id) return;
    // Kept here: a list asked for before it arrived does not know it yet.
    _sync.changes().touch(_sync.changes().itemKey(kNotificationsPath, notification.id));
    QList<AppNotification> list;
    list.reserve(_notifications.size() + 1);
    list.append(notification);
    list.append(_notifications);
    const int unread = _unreadIn(list);
    _publish(list);
    try {
        _store.saveEntityList(kCacheKey, toJsonList(list));
    } catch (const std::exception& e) {
        // The feed on screen is right; the stored copy catches up with the next fetch.
        logx::tagged(lcNotifications(), QStringLiteral("[Notifications cache write failed]"), QString(),
                     async::errorText(e));
    }
    _setUnreadCount(unread);
}

void NotificationsService::_handleSseEvent(const QString& name, const QString& data) {
    logx::line(lcNotifications(), QStringLiteral("[Notifications SSE] Event: ") + name);
    if (name == QLatin1String("hello")) {
        async::startDetached(fetch(), QStringLiteral("notifications fetch"));
        async::startDetached(refreshUnreadCount(), QStringLiteral("unread count"));
        return;
    }
    if (name == QLatin1String("unread")) {
        async::startDetached(refreshUnreadCount(), QStringLiteral("unread count"));
        return;
    }
    const bool named = name == QLatin1String("notification");
    try {
        const std::optional<Json> decoded = json::parse(data);
        if (!decoded) throw json::ReadError("the payload is not JSON, or is nested too deep");
        if (!decoded->is_object()) return;
        // Other event names carry a notification only when they say which one.
        if (!named && !json::has(*decoded, "id")) return;
        _onNewNotification(AppNotification::fromJson(*decoded));
    } catch (const std::exception& e) {
        if (named)
            logx::tagged(lcNotifications(), QStringLiteral("[Notifications SSE] Failed to parse payload"),
                         QString(), async::errorText(e));
    }
}

void NotificationsService::startStream() {
    _stream->start();
}

void NotificationsService::stopStream() {
    _stream->stop();
}

void NotificationsService::clearForSessionEnd() {
    try {
        _store.saveEntityList(kCacheKey, JsonList{});
    } catch (const std::exception& e) {
        logx::tagged(lcNotifications(), QStringLiteral("[Notifications cache write failed]"), QString(),
                     async::errorText(e));
    }
    _publish({});
    _setUnreadCount(0);
}

void NotificationsService::onPushReceived() {
    async::startDetached(refreshUnreadCount(), QStringLiteral("unread count"));
}
