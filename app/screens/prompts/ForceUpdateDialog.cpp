/*
 * Sets up the shared update dialog for an update that cannot be put off: a fixed red style, one
 * button and no way to dismiss it. The constructor hands the style to UpdateDialogBase, adds the
 * button that runs onUpdate, and turns dismissal off; the key handler then swallows Escape before
 * the base class sees it.
 */
#include "screens/prompts/ForceUpdateDialog.h"

#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/ColorUtil.h"
#include "widgets/common/GradientButton.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace {
// titleFallback is only a fallback, while the pill text and the paragraph are fixed here for every
// forced update.
UpdateDialogBase::Style forcedStyle() {
    const QColor red = AppColors::error();
    UpdateDialogBase::Style s;
    s.kind = QStringLiteral("forced");
    s.border = ColorUtil::withAlpha(red, 0.35);
    s.badgeFrom = red;
    s.badgeTo = AppColors::orange();
    s.badgeIcon = QStringLiteral("system_update");
    s.pillColor = red;
    s.pillTone = QStringLiteral("error");
    s.pillText = QStringLiteral("CRITICAL UPDATE REQUIRED");
    s.pillDot = true;
    s.titleFallback = QStringLiteral("Update Required");
    s.arrowColor = AppColors::orange();
    s.bulletColor = AppColors::skyBlue();
    s.paragraph = QStringLiteral("This release includes critical security updates and database compatibility fixes. "
                                 "Please update now to continue studying without interruption.");
    return s;
}
} // namespace

ForceUpdateDialog::ForceUpdateDialog(AppUpdateInfo info, std::function<void()> onUpdate, QWidget* parent)
    : UpdateDialogBase(std::move(info), forcedStyle(), parent), _onUpdate(std::move(onUpdate)) {
    setObjectName(QStringLiteral("forceUpdateDialog"));
    // The handler does not close the dialog, so the button can be pressed again if the user
    // returns without having updated. An empty callback is ignored.
    addUpdateNowButton(AppColors::blue(), QColor(AppColors::Shade::blue700), QStringLiteral("open_in_new"), [this] {
        if (_onUpdate) _onUpdate();
    });
    // Neither a tap outside nor Escape closes a required update.
    setDismissible(false);
}

void ForceUpdateDialog::keyPressEvent(QKeyEvent* event) {
    // Escape must not close a required update.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    UpdateDialogBase::keyPressEvent(event);
}
