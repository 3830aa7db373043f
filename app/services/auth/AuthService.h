#pragma once
// The sign-in session: whether a user is signed in, the signed-in user's record and the last user-facing error.
// Sign-in operations report failure through their result and lastError(); the two phone operations raise.
#include "core/Json.h"
#include "models/auth/UserProfile.h"
#include "services/sync/SignerProof.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <exception>
#include <functional>
#include <optional>

class ApiClient;
class LocalStorageService;
class SessionHooks;

class AuthService : public QObject {
    Q_OBJECT
public:
    AuthService(ApiClient& api, LocalStorageService& store, SessionHooks& hooks);
    ~AuthService() override;
    static AuthService& instance();

    [[nodiscard]] bool isAuthenticated() const;
    [[nodiscard]] const std::optional<UserProfile>& currentUser() const;
    [[nodiscard]] const std::optional<QString>& lastError() const;

    // Replaces the current user, notifies, and starts the avatar copy without awaiting it. False, and nothing
    // changed, when the profile names another account than the signed-in one (keptUser). record is the user
    // object as answered, when there is one (read for the user name it names).
    bool updateUserFromSync(const UserProfile& profile, const Json& record = Json());

    // Whether this session's account id was made up on this device (its sign-in named no user) and no answer has
    // named the account yet.
    [[nodiscard]] bool accountMadeUp() const;
    // What of an answer naming user may be kept (record: the user object as answered, when there is one): user
    // itself when it is the signed-in account, or when the session's id was made up and the answer proves user is
    // the account of the person who signed in (SignerProof; the session then becomes that account's, once); user
    // under the session's made-up id when nothing shows whose account it is (the session's own, moved to no
    // account); nothing when it is another account's, which this logs. Signed out, what is answered is kept as is.
    // What the answer shows of the made-up session's sign-in identifier is remembered (SignerProof::noteShown).
    [[nodiscard]] std::optional<UserProfile> keptUser(const UserProfile& user, const Json& record = Json());

    // A refresh of the user calls the rule before its request goes; what the rule gives back turns the user the
    // server sent (and the one the device holds then) into the user to keep, or nullopt to keep nothing. The
    // profile's owner installs it (a change of the profile made here and not answered yet is not written over);
    // with none installed the server's user is kept as sent.
    using FetchedUser = std::function<std::optional<UserProfile>(const UserProfile& fetched,
                                                                 const std::optional<UserProfile>& device)>;
    using FetchedUserRule = std::function<FetchedUser()>;
    void setFetchedUserRule(FetchedUserRule rule);
    // Keeps the exams chosen at registration until the server has them (the profile's change through the outbox,
    // for the account just signed in). Set by the composition root; without one the choice stays on the device.
    using ChosenExamsKeeper = std::function<QCoro::Task<>(QStringList exams)>;
    void setChosenExamsKeeper(ChosenExamsKeeper keeper);

    // Start-up: with a stored access token and user, signs in from them alone (no request is awaited).
    void restoreCachedSession();
    // GET "/user/profile" (falling back to "/auth/me") into currentUser and the store, as the fetched-user rule
    // allows. Never fails.
    QCoro::Task<> fetchCurrentUser();
    QCoro::Task<> logout();
    // A 401 that survived the token refresh: ends the session with the expiry message. Never fails.
    QCoro::Task<> handleUnauthorizedSession();
    // Keeps the user's picture on the device as a data URI, refreshed at most once a day. Never fails.
    QCoro::Task<> syncAvatarToLocalStorage();

    QCoro::Task<bool> login(const QString& identifier, const QString& password);
    // ("register" is a reserved word in C++.)
    QCoro::Task<bool> registerUser(const QString& email, const QString& name, const QString& password,
                                   const QString& phone, const QString& referralCode, const QString& targetExam);
    QCoro::Task<bool> loginWithGoogle(const QString& credential,
                                      const std::optional<QString>& referralCode = std::nullopt);
    QCoro::Task<bool> sendPasswordResetCode(const QString& email);
    // The reset token, or nullopt (with lastError set).
    QCoro::Task<std::optional<QString>> verifyPasswordResetCode(const QString& email, const QString& code);
    QCoro::Task<bool> resetPassword(const QString& resetToken, const QString& newPassword);
    // The server's answer object ({"ok": true} when it sent none). Raises ApiException or transport errors.
    // A "devCode" in the answer is kept only in development builds.
    QCoro::Task<Json> sendPhoneVerificationOtp(const QString& phone);
    // The updated user. Raises ApiException or transport errors.
    QCoro::Task<UserProfile> verifyAndAttachPhone(const QString& code, const QString& phone);

    // How long a session end waits for its hooks (the push-device removal) before it clears the tokens anyway.
    void setSessionEndTimeoutMs(int ms); // default 20000, the request time-out
    // The total limit of the picture download.
    void setAvatarTimeoutMs(int ms);     // default 15000

Q_SIGNALS:
    // Every change of the session state (signed in/out, user, last error).
    void changed();
    // The signed-in account's user id, empty when nobody is signed in; sent before changed(). The outbox
    // follows it (whose queued actions replay), connected by the composition root.
    void sessionUserChanged(const QString& userId);
    // What the made-up session `from` left is the account `to`'s now (sent before sessionUserChanged names it).
    void madeUpSessionHandedOver(const QString& from, const QString& to);

private:
    struct Impl;
    std::unique_ptr<Impl> d;

    struct SessionAnswer;
    // Opens the session of user (record: its object as answered): madeUp when its id was made up here for the
    // sign-in of identifiers' first (remembered with it); otherwise what sessions under ids made up for one of
    // identifiers left becomes user's first, where the answer proves user is the person of that identifier
    // (SignerProof::proves, with googleSignIn for the answer of a Google sign-in).
    void openSession(const UserProfile& user, const Json& record, bool madeUp, const QStringList& identifiers,
                     const QString& googleSignIn = {});
    void storeTokens(const SessionAnswer& answer);
    // The session a sign-in answer opens; none (and the failure recorded) when the answer is no object or
    // carries no access token. Throws as SessionAnswer::read does.
    std::optional<SessionAnswer> sessionOf(const Json& answer, const QString& tag, const QString& noTokenMessage);
    void failSession(const QString& tag, const QString& message, const QString& errorText);
    // The same for a sign-in that threw: the server's own message for an error answer, `fixed` for anything else.
    void failSessionOn(const std::exception_ptr& error, const QString& tag, const QString& fixed);
    // A failed step that opens no session: the log line and the user-facing error only.
    void failStep(const QString& tag, const QString& message, const QString& errorText);
    QCoro::Task<> runSessionEndHooks();
    void endSession(const std::optional<QString>& error);
    // Makes what keptUser keeps of profile the current user, and gives it back; a made-up session becomes the
    // account an answer proves it is. Nothing, and nothing changed, for another account's answer.
    std::optional<UserProfile> adoptUser(const UserProfile& profile, const Json& record);
    // Whose the account user (record as answered) is for the session under the made-up id, by the identifier
    // remembered with it (SignerProof::judge). An id remembered with nothing names nobody; a store that cannot be
    // read makes it another's.
    [[nodiscard]] SignerProof::Verdict verdictFor(const QString& madeUpId, const UserProfile& user, const Json& record) const;
    // Whether the session restored from the store runs under an id made up on this device.
    [[nodiscard]] bool restoredIdMadeUp(const UserProfile& stored);
    // Logs what an earlier version left under the id it made up for identifier, when no identifier is stored
    // with that id: it waits, handed to nobody.
    void tellEarlierLeftovers(const QString& identifier);
    // What the sessions under the made-up ids left becomes userId's, in one commit. Throws StoreError.
    void handOver(const QStringList& madeUpIds, const QString& userId);
    // The made-up ids remembered with identifier: whose leftovers belong to it.
    [[nodiscard]] QStringList madeUpFor(const QString& identifier);
    // The text that tells a user ending a made-up session what waits on the device; none when nothing waits.
    [[nodiscard]] std::optional<QString> waitingNotice();
};
