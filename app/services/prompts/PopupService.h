#pragma once
// The pending announcement of the signed-in user: fetched from the server, shown at most once per sign-in
// session (unless it asks to be shown every time), with the user's vote and dismissal reported back.
// Nothing about announcements is stored on the device. An announcement that arrives after another account signed
// in (or the user signed out) is the earlier account's: it is not shown.
#include "models/prompts/AnnouncementPopup.h"
#include "models/prompts/PollStats.h"
#include "services/sync/ChangeClock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

class ApiClient;
class PromptPresenter;
class SessionHooks;
class SyncService;

class PopupService : public QObject {
    Q_OBJECT
public:
    PopupService(ApiClient& api, PromptPresenter& presenter, SyncService& sync);
    static PopupService& instance();

    // Completes when the check has ended (after the dialog closed, when one opened). Never fails.
    // context: the navigator to show the dialog in; null means the root navigator.
    QCoro::Task<> checkAndPrompt(QObject* context = nullptr);
    // None when nothing waits, the answer cannot be shown, or the account that asked has gone since.
    QCoro::Task<std::optional<AnnouncementPopup>> fetchPending();
    QCoro::Task<std::optional<PollStats>> vote(QString popupId, int optionIndex);
    // True only when the server confirmed with "ok": true. snoozeDays is sent only when greater than 0.
    QCoro::Task<bool> dismiss(QString popupId, std::optional<int> snoozeDays = std::nullopt);
    // Forgets which announcements were shown, at the start and end of a sign-in session.
    void resetSession();

    [[nodiscard]] bool isShowing() const { return _isShowing; }
    [[nodiscard]] const QSet<QString>& shownThisSession() const { return _shownThisSession; }

private:
    QCoro::Task<> runCheck(QObject* context);

    ApiClient& _api;
    PromptPresenter& _presenter;
    SyncService& _sync;

    QSet<QString> _shownThisSession;
    // Taken by a check when it starts and cleared only by that check, so overlapping checks never show two
    // dialogs and a check that showed nothing never frees the flag of one that is showing.
    bool _isShowing = false;
};

// Adds to SessionHooks: resetSession when a sign-in session starts and when it ends. The start-up code calls it.
void registerPopupSessionHooks(SessionHooks& hooks, PopupService& popups);
