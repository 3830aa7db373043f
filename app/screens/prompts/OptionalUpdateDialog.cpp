#include "screens/prompts/OptionalUpdateDialog.h"

#include "theme/AppTheme.h"
#include "widgets/common/GradientButton.h"

#include <QVBoxLayout>

namespace {
UpdateDialogBase::Style optionalStyle() {
    const QColor sky(0x38, 0xBD, 0xF8);
    UpdateDialogBase::Style s;
    s.border = QColor(0x38, 0xBD, 0xF8, 77); // 30 %
    s.badgeFrom = sky;
    s.badgeTo = QColor(0x3B, 0x82, 0xF6);
    s.badgeIcon = QStringLiteral("auto_awesome");
    s.pillColor = sky;
    s.pillText = QStringLiteral("NEW UPDATE AVAILABLE");
    s.titleFallback = QStringLiteral("A New Version is Here!");
    s.arrowColor = sky;
    s.bulletColor = QColor(0x10, 0xB9, 0x81);
    return s;
}
} // namespace

OptionalUpdateDialog::OptionalUpdateDialog(AppUpdateInfo info, std::function<void()> onUpdate,
                                           std::function<void()> onRemindLater, QWidget* parent)
    : UpdateDialogBase(std::move(info), optionalStyle(), parent), _onUpdate(std::move(onUpdate)),
      _onRemindLater(std::move(onRemindLater)) {
    setObjectName(QStringLiteral("optionalUpdateDialog"));
    addUpdateNowButton(QColor(0x38, 0xBD, 0xF8), QColor(0x3B, 0x82, 0xF6), QStringLiteral("rocket_launch"), [this] {
        if (_onUpdate) _onUpdate();
    });
    body()->addSpacing(6);

    auto* later = new GradientButton(QStringLiteral("Remind Me Later"));
    later->setObjectName(QStringLiteral("remindMeLaterButton"));
    later->setTextColor(currentLook().mutedText);
    later->setFont(AppTheme::font(14, 600));
    later->setButtonHeight(40);
    connect(later, &QAbstractButton::clicked, this, [this] {
        if (_onRemindLater) _onRemindLater();
    });
    body()->addWidget(later);
}
