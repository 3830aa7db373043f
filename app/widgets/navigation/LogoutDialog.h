#pragma once
// The drawer's log-out confirmation: "Log out?" with "Cancel" and a red "Log out". It closes with true for
// "Log out" (and then says so through logoutConfirmed) and without a result for "Cancel", a tap outside or
// Escape. It outlives the drawer, which closes before it opens.
#include "widgets/navigation/OverlayCard.h"

class QPushButton;

class LogoutDialog : public OverlayCard {
    Q_OBJECT
public:
    explicit LogoutDialog(QWidget* parent = nullptr);

Q_SIGNALS:
    // "Log out" was chosen; the dialog has closed already.
    void logoutConfirmed();
};
