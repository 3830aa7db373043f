#pragma once
// The optional-update dialog, in sky blue: "Update Now" and "Remind Me Later". A tap outside closes it without
// running either callback (the overlay does that); Escape does the same.
#include "screens/prompts/UpdateDialogBase.h"

#include <functional>

class OptionalUpdateDialog : public UpdateDialogBase {
    Q_OBJECT
public:
    OptionalUpdateDialog(AppUpdateInfo info, std::function<void()> onUpdate, std::function<void()> onRemindLater,
                         QWidget* parent = nullptr);

private:
    std::function<void()> _onUpdate;
    std::function<void()> _onRemindLater;
};
