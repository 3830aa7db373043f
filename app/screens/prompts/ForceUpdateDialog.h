#pragma once
// The required-update dialog, in red. It cannot be closed by the user: no close control, and its overlay refuses
// the scrim tap and Escape. "Update Now" runs onUpdate and leaves it open.
#include "screens/prompts/UpdateDialogBase.h"

#include <functional>

class ForceUpdateDialog : public UpdateDialogBase {
    Q_OBJECT
public:
    ForceUpdateDialog(AppUpdateInfo info, std::function<void()> onUpdate, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> _onUpdate;
};
