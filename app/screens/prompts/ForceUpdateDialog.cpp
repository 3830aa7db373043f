#include "screens/prompts/ForceUpdateDialog.h"

#include "theme/AppTheme.h"
#include "widgets/common/GradientButton.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace {
UpdateDialogBase::Style forcedStyle() {
    const QColor red(0xEF, 0x44, 0x44);
    UpdateDialogBase::Style s;
    s.border = QColor(0xEF, 0x44, 0x44, 89); // 35 %
    s.badgeFrom = red;
    s.badgeTo = QColor(0xF9, 0x73, 0x16);
    s.badgeIcon = QStringLiteral("system_update");
    s.pillColor = red;
    s.pillText = QStringLiteral("CRITICAL UPDATE REQUIRED");
    s.pillDot = true;
    s.titleFallback = QStringLiteral("Update Required");
    s.arrowColor = QColor(0xF9, 0x73, 0x16);
    s.bulletColor = QColor(0x38, 0xBD, 0xF8);
    s.paragraph = QStringLiteral("This release includes critical security updates and database compatibility fixes. "
                                 "Please update now to continue studying without interruption.");
    return s;
}
} // namespace

ForceUpdateDialog::ForceUpdateDialog(AppUpdateInfo info, std::function<void()> onUpdate, QWidget* parent)
    : UpdateDialogBase(std::move(info), forcedStyle(), parent), _onUpdate(std::move(onUpdate)) {
    setObjectName(QStringLiteral("forceUpdateDialog"));
    addUpdateNowButton(QColor(0x3B, 0x82, 0xF6), QColor(0x1D, 0x4E, 0xD8), QStringLiteral("open_in_new"), [this] {
        if (_onUpdate) _onUpdate();
    });
}

void ForceUpdateDialog::keyPressEvent(QKeyEvent* event) {
    // Escape must not close a required update.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    UpdateDialogBase::keyPressEvent(event);
}
