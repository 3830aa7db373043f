#include "services/prompts/PromptPresenter.h"

#include "core/ServiceRegistry.h"

namespace {
class HeadlessPromptPresenter final : public PromptPresenter {
public:
    QObject* rootContext() override { return nullptr; }
    // Completes immediately, so a caller awaiting the dialog carries on as if it had closed with
    // nothing reported.
    QCoro::Task<> showAnnouncement(QObject*, AnnouncementPopup, DismissCallback, VoteCallback) override { co_return; }
    QCoro::Task<> showForceUpdate(QObject*, AppUpdateInfo, std::function<void()>) override { co_return; }
    QCoro::Task<> showOptionalUpdate(QObject*, AppUpdateInfo, std::function<void()>, std::function<void()>) override {
        co_return;
    }
};
} // namespace

PromptPresenter& PromptPresenter::instance() { return ServiceRegistry::instance().get<PromptPresenter>(); }

std::unique_ptr<PromptPresenter> PromptPresenter::createDefault() { return std::make_unique<HeadlessPromptPresenter>(); }
