/*
 * Builds the optional variant of the update card and gives it an update button and a postpone
 * button. The base constructor lays out everything down to the release notes from the style made
 * here. The constructor below then appends the buttons to that same column, so the order of its
 * calls is their order on screen.
 */
#include "screens/prompts/OptionalUpdateDialog.h"

#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/ColorUtil.h"
#include "widgets/common/GradientButton.h"

#include <QVBoxLayout>

namespace {
// Leaves pillDot and paragraph at their defaults, so this dialog shows no dot in its pill and no
// paragraph under the versions.
UpdateDialogBase::Style optionalStyle() {
    const QColor sky = AppColors::skyBlue();
    UpdateDialogBase::Style s;
    s.kind = QStringLiteral("optional");
    s.border = ColorUtil::withAlpha(sky, 0.30);
    s.badgeFrom = sky;
    s.badgeTo = AppColors::blue();
    s.badgeIcon = QStringLiteral("auto_awesome");
    s.pillColor = sky;
    s.pillTone = QStringLiteral("accent");
    s.pillText = QStringLiteral("NEW UPDATE AVAILABLE");
    s.titleFallback = QStringLiteral("A New Version is Here!");
    s.arrowColor = sky;
    s.bulletColor = AppColors::success();
    return s;
}
} // namespace

OptionalUpdateDialog::OptionalUpdateDialog(AppUpdateInfo info, std::function<void()> onUpdate,
                                           std::function<void()> onRemindLater, QWidget* parent)
    : UpdateDialogBase(std::move(info), optionalStyle(), parent), _onUpdate(std::move(onUpdate)),
      _onRemindLater(std::move(onRemindLater)) {
    setObjectName(QStringLiteral("optionalUpdateDialog"));
    // The handlers read the members at click time; an empty callback makes the click do nothing.
    addUpdateNowButton(AppColors::skyBlue(), AppColors::blue(), QStringLiteral("rocket_launch"), [this] {
        if (_onUpdate) _onUpdate();
    });
    body()->addSpacing(6);

    auto* later = new GradientButton(QStringLiteral("Remind Me Later"));
    later->setObjectName(QStringLiteral("remindMeLaterButton"));
    later->setTextColor(ThemeColor::DialogMutedText);
    later->setFont(AppTheme::font(14, 600));
    later->setButtonHeight(40);
    connect(later, &QAbstractButton::clicked, this, [this] {
        if (_onRemindLater) _onRemindLater();
    });
    body()->addWidget(later);
    setDismissible(true);
}
