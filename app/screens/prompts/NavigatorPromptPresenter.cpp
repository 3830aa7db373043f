/*
 * Shows the prompts as overlays on a navigator and lets the caller await their closing. Each show
 * method finds the navigator from the given context, opens a new dialog on it and suspends in
 * untilClosed() until the overlay's handle reports closed. The user's choice travels through the
 * callbacks; the finished task only says that the prompt is gone.
 */
#include "screens/prompts/NavigatorPromptPresenter.h"

#include "screens/prompts/AnnouncementPopupDialog.h"
#include "screens/prompts/ForceUpdateDialog.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"
#include "screens/prompts/OptionalUpdateDialog.h"

#include "core/NextSignal.h"
#include <QPointer>
#include <stdexcept>

QObject* NavigatorPromptPresenter::rootContext() {
    return NavigationService::instance().navigator();
}

// The search starts at the context itself and climbs through its parents. A null context, or one
// outside any navigator, throws; as the show methods are coroutines, the exception reaches whoever
// awaits them.
Navigator* NavigatorPromptPresenter::navigatorOf(QObject* context) {
    // A context is a place in the view tree: the navigator itself or any widget inside one of its pages.
    for (QObject* node = context; node; node = node->parent())
        if (auto* navigator = qobject_cast<Navigator*>(node)) return navigator;
    throw std::invalid_argument("the prompt's context is not inside a navigator");
}

QCoro::Task<> NavigatorPromptPresenter::untilClosed(OverlayHandle* handle) {
    // The navigator closes every overlay (emitting closed) before it goes, so this always resumes.
    if (!handle || handle->isClosed()) co_return;
    co_await async::nextSignal(handle, &OverlayHandle::closed);
}

QCoro::Task<> NavigatorPromptPresenter::showAnnouncement(QObject* context, AnnouncementPopup popup,
                                                         DismissCallback onDismiss, VoteCallback onVote) {
    Navigator* navigator = navigatorOf(context);
    auto* dialog = new AnnouncementPopupDialog(std::move(popup), std::move(onDismiss), std::move(onVote));
    co_await untilClosed(dialog->openOn(*navigator));
}

QCoro::Task<> NavigatorPromptPresenter::showForceUpdate(QObject* context, AppUpdateInfo info,
                                                        std::function<void()> onUpdate) {
    Navigator* navigator = navigatorOf(context);
    auto* dialog = new ForceUpdateDialog(std::move(info), std::move(onUpdate));
    co_await untilClosed(dialog->openOn(*navigator));
}

QCoro::Task<> NavigatorPromptPresenter::showOptionalUpdate(QObject* context, AppUpdateInfo info,
                                                           std::function<void()> onUpdate,
                                                           std::function<void()> onRemindLater) {
    Navigator* navigator = navigatorOf(context);
    // The callbacks need the handle before openOn() has returned it, so they share this holder,
    // which is filled afterwards. The QPointer inside becomes null when the handle is deleted, and
    // close then does nothing.
    auto handle = std::make_shared<QPointer<OverlayHandle>>();
    auto close = [handle] {
        if (*handle) (*handle)->close();
    };
    auto* dialog = new OptionalUpdateDialog(
        std::move(info),
        [close, onUpdate = std::move(onUpdate)] {
            // Here the dialog closes before the callback runs, whereas "remind later" below runs
            // its callback first and then closes.
            close();
            if (onUpdate) onUpdate();
        },
        [close, onRemindLater = std::move(onRemindLater)] {
            if (onRemindLater) onRemindLater();
            close();
        });
    *handle = dialog->openOn(*navigator);
    co_await untilClosed(*handle);
}
