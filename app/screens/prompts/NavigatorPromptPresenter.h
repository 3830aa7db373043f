#pragma once
// Shows the announcement and update dialogs as overlays of a Navigator: the context itself, or the navigator that
// holds the context (a screen passing itself). It registers itself as the prompt services' presenter when the UI
// layer loads, so PopupService and AppUpdateService open real dialogs in the app, and tests get the same dialogs
// in a Navigator of their own.
#include "services/prompts/PromptPresenter.h"

class Navigator;
class OverlayHandle;

class NavigatorPromptPresenter final : public PromptPresenter {
public:
    QObject* rootContext() override;
    QCoro::Task<> showAnnouncement(QObject* context, AnnouncementPopup popup, DismissCallback onDismiss,
                                   VoteCallback onVote) override;
    QCoro::Task<> showForceUpdate(QObject* context, AppUpdateInfo info, std::function<void()> onUpdate) override;
    QCoro::Task<> showOptionalUpdate(QObject* context, AppUpdateInfo info, std::function<void()> onUpdate,
                                     std::function<void()> onRemindLater) override;

private:
    static Navigator* navigatorOf(QObject* context);
    // Completes when the overlay has closed, however that happened.
    static QCoro::Task<> untilClosed(OverlayHandle* handle);
};
