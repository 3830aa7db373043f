/*
 * Keeps notifications in plain lists instead of handing them to a desktop. initialize() stores the
 * tap callback, show() records the content, and tap() joins the two by looking up the payload of a
 * shown notification. Scheduled entries are judged against the current Clock but never move to the
 * shown list by themselves.
 */
#include "FakeLocalNotifications.h"

#include "core/Clock.h"

#include <stdexcept>

namespace testing_support {

QCoro::Task<bool> FakeLocalNotifications::initialize(QList<LocalNotificationCategory> newCategories,
                                                     TapCallback callback) {
    categories = std::move(newCategories);
    onTap = std::move(callback);
    co_return true;
}

QCoro::Task<bool> FakeLocalNotifications::requestPermission() {
    co_return permissionGranted;
}

QCoro::Task<> FakeLocalNotifications::show(int id, LocalNotificationContent content) {
    shown.append({id, std::move(content)});
    co_return;
}

QCoro::Task<> FakeLocalNotifications::schedule(int id, LocalNotificationContent content, QDateTime at) {
    // A time equal to now is refused as well: with the clock at 1000, 1000 throws and 1001 is
    // accepted. The exception reaches the caller when it awaits the task.
    if (!at.isValid() || at.toMSecsSinceEpoch() <= Clock::current().nowMs())
        throw std::invalid_argument("The scheduled time must be in the future.");
    scheduled.append({id, std::move(content), at});
    co_return;
}

QCoro::Task<> FakeLocalNotifications::cancel(int id) {
    cancelled.append(id);
    // Removes every entry under this id, since scheduling one twice keeps both. The shown list
    // stays as it is, so a cancelled notification can still be tapped.
    scheduled.removeIf([id](const Scheduled& s) { return s.id == id; });
    co_return;
}

void FakeLocalNotifications::tap(int id, const QString& actionId) {
    // Searches from the newest, because an id may be shown more than once; an id never shown does
    // nothing.
    for (auto it = shown.crbegin(); it != shown.crend(); ++it) {
        if (it->id != id) continue;
        if (onTap) onTap(LocalNotificationResponse{id, actionId, it->content.payload});
        return;
    }
}

} // namespace testing_support
