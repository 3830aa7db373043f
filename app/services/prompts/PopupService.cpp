/*
 * Fetches the pending announcement and shows it through the presenter. checkAndPrompt guards the
 * run with a flag and swallows errors; runCheck picks the context, calls fetchPending, skips what
 * this session has already seen and opens the dialog. The dialog reports back through callbacks
 * that lead to vote and dismiss. The set of shown ids is cleared by the session hooks registered
 * at the end.
 */
#include "services/prompts/PopupService.h"

#include "constants/ApiConstants.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "services/prompts/PromptPresenter.h"
#include "services/infra/SessionHooks.h"
#include "services/sync/SyncService.h"

#include <QPointer>

namespace {
// Call this only inside a catch block, since it reads the exception being handled.
void logPopupError(const QString& tag) {
    logx::tagged(lcNotifications(), tag, QString(), async::errorText(std::current_exception()));
}
} // namespace

PopupService::PopupService(ApiClient& api, PromptPresenter& presenter, SyncService& sync)
    : _api(api), _presenter(presenter), _sync(sync) {}

PopupService& PopupService::instance() { return ServiceRegistry::instance().get<PopupService>(); }

void PopupService::resetSession() { _shownThisSession.clear(); }

QCoro::Task<> PopupService::checkAndPrompt(QObject* context) {
    if (_isShowing) co_return;
    // Nothing is awaited between the test and this line, so two checks on the same thread cannot
    // both get past it.
    _isShowing = true;
    // The service can go while the check waits (at exit); then there is no flag left to clear.
    const QPointer<PopupService> self(this);
    try {
        co_await runCheck(context);
    } catch (...) {
        logPopupError(QStringLiteral("[PopupService checkAndPrompt error]"));
    }
    if (self) _isShowing = false;
}

QCoro::Task<> PopupService::runCheck(QObject* context) {
    if (!_api.isAuthenticated()) co_return;

    const bool useRoot = context == nullptr;
    // A null context means the root navigator, which is looked up anew on each call because it may
    // be replaced during the request. A context given by the caller is held weakly instead, and
    // runCheck must not use the raw pointer after a wait.
    auto currentContext = [&]() -> QPointer<QObject> {
        return useRoot ? QPointer<QObject>(_presenter.rootContext()) : QPointer<QObject>(context);
    };
    QPointer<QObject> target = currentContext();
    // Without a place to show a dialog the check ends here, before any request is made.
    if (!target) co_return;

    const QPointer<PopupService> self(this);
    std::optional<AnnouncementPopup> popup = co_await fetchPending();
    if (!self || !popup) co_return;
    if (!popup->showEveryTime && _shownThisSession.contains(popup->id)) co_return;

    // The caller's navigator may have gone while the request ran.
    target = useRoot ? currentContext() : target;
    if (!target) co_return;

    // Recorded before the dialog opens, so an announcement whose dialog fails to open still counts
    // as shown for this session.
    _shownThisSession.insert(popup->id);
    const QString id = popup->id;
    PromptPresenter::DismissCallback onDismiss = [this, id](std::optional<int> snoozeDays) {
        // The dismissal is sent detached because the callback returns nothing, whereas the vote
        // callback hands its task back so that the dialog can wait for the poll results.
        async::startDetached(dismiss(id, snoozeDays), QStringLiteral("PopupService dismiss"));
    };
    PromptPresenter::VoteCallback onVote = [this, id](int optionIndex) { return vote(id, optionIndex); };
    co_await _presenter.showAnnouncement(target.data(), *popup, std::move(onDismiss),
                                                          std::move(onVote));
}

QCoro::Task<std::optional<AnnouncementPopup>> PopupService::fetchPending() {
    if (!_api.isAuthenticated()) co_return std::nullopt;
    const QString path = QStringLiteral("/popups/pending");
    const QString member = QStringLiteral("popup");
    const ApiClient::LogTag log{lcNotifications, QStringLiteral("[PopupService fetchPending error]")};
    const QPointer<PopupService> self(this);
    // Taken before the request goes, so that the answer can be matched to the account that asked
    // for it.
    const ChangeClock::Ask asked = _sync.changes().asker();
    const std::optional<AnnouncementPopup> popup =
        co_await _api.getMember<AnnouncementPopup>(path, member, log, &AnnouncementPopup::fromJson);
    // Meant for an account that has gone since: never shown to the one signed in now.
    if (!self || !_sync.changes().stillAsking(asked)) co_return std::nullopt;
    // A dialog with neither a name nor a title would be an empty card with no way to report it back.
    if (popup && (popup->id.trimmed().isEmpty() || popup->title.trimmed().isEmpty())) {
        logx::line(lcNotifications(),
                   QStringLiteral("[PopupService fetchPending] A pop-up without an id or a title was ignored."));
        co_return std::nullopt;
    }
    std::optional<AnnouncementPopup> shown = popup;
    co_return shown;
}

QCoro::Task<std::optional<PollStats>> PopupService::vote(QString popupId, int optionIndex) {
    if (popupId.isEmpty()) co_return std::nullopt;
    try {
        Json body = Json::object();
        body["optionIndex"] = optionIndex;
        const Json answer = co_await _api.post(ApiConstants::popupVote(popupId), body);
        if (!answer.is_object()) co_return std::nullopt;
        const auto it = answer.find("pollResults");
        // An answer without a "pollResults" object yields none without logging an error, so a
        // caller cannot tell it from a failed vote.
        if (it == answer.end() || !it->is_object()) co_return std::nullopt;
        co_return PollStats::fromJson(*it);
    } catch (...) {
        logPopupError(QStringLiteral("[PopupService vote error]"));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> PopupService::dismiss(QString popupId, std::optional<int> snoozeDays) {
    if (popupId.isEmpty()) co_return false;
    try {
        Json body = Json::object();
        // Three days send {"snoozeDays": 3}; zero, a negative number or no value sends an empty
        // object, a dismissal without a snooze.
        if (snoozeDays && *snoozeDays > 0) body["snoozeDays"] = *snoozeDays;
        const Json answer = co_await _api.post(ApiConstants::popupDismiss(popupId), body);
        if (!answer.is_object()) co_return false;
        const auto it = answer.find("ok");
        // Only the boolean true confirms: a missing "ok", the text "true" or the number 1 all give
        // false.
        co_return it != answer.end() && it->is_boolean() && it->get<bool>();
    } catch (...) {
        logPopupError(QStringLiteral("[PopupService dismiss error]"));
    }
    co_return false;
}

void registerPopupSessionHooks(SessionHooks& hooks, PopupService& popups) {
    // The hooks may outlive the service, so they hold it weakly and do nothing once it is gone.
    const QPointer<PopupService> service(&popups);
    hooks.addStartHook(QStringLiteral("popups"), [service] {
        if (service) service->resetSession();
    });
    hooks.addEndHook(QStringLiteral("popups"), [service]() -> QCoro::Task<> {
        if (service) service->resetSession();
        co_return; // nothing awaited: the capture is read before the hook returns
    });
}
