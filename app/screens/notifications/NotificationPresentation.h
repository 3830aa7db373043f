#pragma once
// How a notification is shown: its relative age, the page and sheet link tables, and the sheet's row record.
#include "models/notifications/AppNotification.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <optional>

namespace notification_view {

// "Just now", "5m ago", "3h ago", "Yesterday", "4d ago", else "d/M/yyyy" of the time as stored.
[[nodiscard]] QString relativeTime(const QDateTime& created, const QDateTime& now);
// The page's link table: the first keyword the lower-cased link contains gives the screen; 0 for none.
[[nodiscard]] int mapUrlToTabIndex(const QString& link);
// The page's icon by type.
[[nodiscard]] QString iconFor(const QString& type);
// True for a link the system browser should open ("http://" or "https://" as written).
[[nodiscard]] bool isWebLink(const QString& trimmedLink);
// Opens a web link in the system browser; when that fails, logs why after logTag and answers false.
bool openWebLink(const QString& link, const QString& logTag);

} // namespace notification_view

// One row of the notifications sheet.
struct NotificationItem {
    QString id;
    QString title;
    QString message;
    QString timeText;
    QString category; // "streak", "leaderboard", "exam" or "system"
    QString icon;
    QColor color;
    QString actionLabel;
    int targetPage = 14;
    std::optional<QString> link; // trimmed
    bool isRead = false;

    static NotificationItem fromApi(const AppNotification& notification, const QDateTime& now);
};
