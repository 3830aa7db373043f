#pragma once
// How the prompt services show their dialogs without depending on widgets: the composition root provides a
// presenter that puts the announcement and update dialogs into a navigator ("context"). Without one, the
// default presenter has no context, so the checks end before fetching.
#include "models/prompts/AnnouncementPopup.h"
#include "models/prompts/AppUpdateInfo.h"
#include "models/prompts/PollStats.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class PromptPresenter {
public:
    using DismissCallback = std::function<void(std::optional<int> snoozeDays)>;
    using VoteCallback = std::function<QCoro::Task<std::optional<PollStats>>(int optionIndex)>;
    virtual ~PromptPresenter() = default;
    static PromptPresenter& instance();
    // One that never has a context (used when no presenter was provided).
    static std::unique_ptr<PromptPresenter> createDefault();

    // The root navigator's context, or null when there is none yet.
    virtual QObject* rootContext() = 0;

    // Each completes when its dialog has closed (or was removed from outside); a failure to open it throws.
    // Announcement: dismissible by a tap outside (which reports nothing).
    virtual QCoro::Task<> showAnnouncement(QObject* context, AnnouncementPopup popup, DismissCallback onDismiss,
                                           VoteCallback onVote) = 0;
    // Forced update: cannot be closed by the user; onUpdate leaves it open.
    virtual QCoro::Task<> showForceUpdate(QObject* context, AppUpdateInfo info, std::function<void()> onUpdate) = 0;
    // Optional update: the presenter closes the dialog before running onUpdate and after running onRemindLater;
    // a tap outside closes it without either.
    virtual QCoro::Task<> showOptionalUpdate(QObject* context, AppUpdateInfo info, std::function<void()> onUpdate,
                                             std::function<void()> onRemindLater) = 0;
};
