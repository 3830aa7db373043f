#pragma once
// The bell's quick view of the notifications, opened as a bottom sheet over the frame: filter chips ("All",
// "Unread", "Exams", "Streaks"), the unread badge, "Mark all as read", and compact rows whose detail dialog
// follows the notification (a web link in the browser, else a screen of the frame). Follows the feed live.
#include "screens/notifications/NotificationPresentation.h"
#include "widgets/navigation/OverlayCard.h"

#include <QList>
#include <QPointer>
#include <functional>

class QVBoxLayout;
class QLabel;
class QPushButton;

class NotificationModal : public OverlayCard {
    Q_OBJECT
public:
    explicit NotificationModal(std::function<void(int)> onNavigate, QWidget* parent = nullptr);

    // Opens the sheet over the root navigator; null without one.
    static NotificationModal* show(std::function<void(int)> onNavigate);

    [[nodiscard]] QString filter() const { return _filter; }
    void setFilter(const QString& filter);
    [[nodiscard]] bool isLoading() const { return _loading; }
    [[nodiscard]] const QList<NotificationItem>& items() const { return _items; }
    [[nodiscard]] QList<NotificationItem> visibleItems() const;

    void openNotificationDetail(const QString& id);
    // Closes the sheet, then opens the web link or switches the frame.
    void handleNotificationAction(const NotificationItem& item);
    void markAllAsRead();

    // As tall as its content, at most 85 % of the window's height.
    [[nodiscard]] int heightForWidth(int width) const override;

private:
    void setItems(const QList<AppNotification>& list);
    void onLiveNotificationsChanged();
    void render();
    void closeSheet();

    std::function<void(int)> _onNavigate;
    QString _filter = QStringLiteral("All");
    bool _loading = true;
    QList<NotificationItem> _items;
    QLabel* _newBadge = nullptr;
    QList<QPushButton*> _chips;
    QVBoxLayout* _list = nullptr;
    QWidget* _listWidget = nullptr;
};
