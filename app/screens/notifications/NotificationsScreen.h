#pragma once
// The full page of the user's notifications: the unread summary with "Mark all read", and the list, newest
// first. A tap marks a notification read and follows its link (a web link in the browser, any other link a
// screen of the frame); without a link it opens the detail dialog. A tile swiped away (or deleted with the
// Delete key or its accessibility action) is deleted at once. Pulling the list down fetches the feed again.
// Follows the feed live through NotificationsService.
#include "models/notifications/AppNotification.h"

#include <QList>
#include <QWidget>

class LazyColumn;
class QLabel;
class QPushButton;
class QVBoxLayout;
class PullToRefreshArea;
class SkeletonLoader;

class NotificationsScreen : public QWidget {
    Q_OBJECT
public:
    explicit NotificationsScreen(QWidget* parent = nullptr);

    [[nodiscard]] bool isLoading() const { return _loading; }
    [[nodiscard]] const QList<AppNotification>& shownList() const { return _shown; }
    // A long feed opens on the tiles that fill the window; the next ones are built as the list is scrolled.
    [[nodiscard]] int builtTiles() const;

    // By value: marking it read republishes the list a reference would point into.
    void handleNotificationTap(AppNotification notification);
    void deleteNotification(const QString& id);
    void markAllRead();
    // Pull-to-refresh: fetches the feed again.
    void reload();

Q_SIGNALS:
    // The back arrow; the frame switches to the hub dashboard.
    void backRequested();

private:
    void setShown(const QList<AppNotification>& list);
    void render();
    void renderSummary();
    QWidget* buildRow(int index, QWidget* parent);
    void openDetail(const AppNotification& notification);

    bool _loading = true;
    QList<AppNotification> _shown;
    PullToRefreshArea* _pull = nullptr;
    QLabel* _subtitle = nullptr;
    QPushButton* _markAll = nullptr;
    SkeletonLoader* _loader = nullptr;
    QWidget* _listWidget = nullptr;
    QVBoxLayout* _list = nullptr;
    LazyColumn* _rows = nullptr;
    QWidget* _empty = nullptr;
};
