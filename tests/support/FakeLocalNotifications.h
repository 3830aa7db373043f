#pragma once
// Local notifications for tests: records what is shown, scheduled and cancelled; tap() delivers a tap to the
// registered callback as the desktop would.
#include "platform/LocalNotifications.h"

#include <QList>

namespace testing_support {

class FakeLocalNotifications final : public LocalNotifications {
    Q_OBJECT
public:
    struct Shown {
        int id = 0;
        LocalNotificationContent content;
    };
    struct Scheduled {
        int id = 0;
        LocalNotificationContent content;
        QDateTime at;
    };

    QList<Shown> shown;
    QList<Scheduled> scheduled;
    QList<int> cancelled;
    QList<LocalNotificationCategory> categories;
    TapCallback onTap;
    bool permissionGranted = true;

    QCoro::Task<bool> initialize(QList<LocalNotificationCategory> categories, TapCallback onTap) override;
    QCoro::Task<bool> requestPermission() override;
    QCoro::Task<> show(int id, LocalNotificationContent content) override;
    QCoro::Task<> schedule(int id, LocalNotificationContent content, QDateTime at) override;
    QCoro::Task<> cancel(int id) override;

    // Delivers a tap on the notification shown last under id (actionId empty: the notification itself).
    void tap(int id, const QString& actionId = {});
};

} // namespace testing_support
