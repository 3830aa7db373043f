#pragma once
// The app's one local-notifications client: show now, show at an absolute time, cancel by id, action
// categories, and one tap callback that receives every tapped notification (its action id and payload).
// The focus-timer engine initialises it and owns the tap callback; others only show notifications.
// Default: freedesktop notifications over the session D-Bus; without a session bus everything quietly does
// nothing. Scheduling is an in-process timer, so a scheduled notification does not outlive the process.
#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

struct LocalNotificationAction {
    QString id;
    QString title;
    bool destructive = false;
};

struct LocalNotificationCategory {
    QString id;
    QList<LocalNotificationAction> actions;
};

struct LocalNotificationContent {
    QString title;
    QString body;                   // plain text; never interpreted as markup
    std::optional<QString> payload; // handed back with a tap
    QString categoryId;             // its actions become the notification's buttons
};

struct LocalNotificationResponse {
    int id = 0;
    QString actionId; // empty for a tap on the notification itself
    std::optional<QString> payload;
};

// Coroutine parameters are taken by value: a caller may drop its copy while the call is suspended.
class LocalNotifications : public QObject {
    Q_OBJECT
public:
    using TapCallback = std::function<void(const LocalNotificationResponse&)>;

    static std::unique_ptr<LocalNotifications> createDefault();
    // The freedesktop implementation on a given bus (the default uses the session bus).
    static std::unique_ptr<LocalNotifications> createFreedesktop(const QDBusConnection& bus);
    static LocalNotifications& instance();

    // Registers the categories and the tap callback (replacing earlier ones). Yields whether notifications
    // can be shown at all.
    virtual QCoro::Task<bool> initialize(QList<LocalNotificationCategory> categories, TapCallback onTap) = 0;
    virtual QCoro::Task<bool> requestPermission() = 0;
    // Showing again under an id replaces the notification shown under it.
    virtual QCoro::Task<> show(int id, LocalNotificationContent content) = 0;
    // Throws std::invalid_argument when `at` is not in the future.
    virtual QCoro::Task<> schedule(int id, LocalNotificationContent content, QDateTime at) = 0;
    // Removes the notification shown or scheduled under id (nothing when there is none).
    virtual QCoro::Task<> cancel(int id) = 0;
};
