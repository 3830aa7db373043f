#pragma once
// The two detail dialogs of the notifications views: the page's (title with the type's icon, the body, "Close")
// and the sheet's (a category chip, the title, the message in a framed box, "Close" and the notification's own
// action).
#include "models/notifications/AppNotification.h"
#include "screens/notifications/NotificationPresentation.h"
#include "widgets/navigation/OverlayCard.h"

// The page's dialog for a notification without a link (or one the browser could not open).
class NotificationDialog : public OverlayCard {
    Q_OBJECT
public:
    explicit NotificationDialog(const AppNotification& notification, QWidget* parent = nullptr);
};

// The sheet's detail dialog. "Close" closes it; the action button closes it and then emits actionChosen.
class NotificationDetailDialog : public OverlayCard {
    Q_OBJECT
public:
    explicit NotificationDetailDialog(const NotificationItem& item, QWidget* parent = nullptr);

Q_SIGNALS:
    void actionChosen();
};
