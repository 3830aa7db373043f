#include "services/auth/AuthService.h"

#include "constants/AppEnv.h"
#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/Network.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ApiException.h"
#include "services/infra/ImageLoader.h"
#include "services/sync/IdSwaps.h"
#include "services/sync/MadeWithoutId.h"
#include "services/sync/WaitingChanges.h"
#include "store/DeviceDataOwner.h"
#include "store/LocalStorageService.h"
#include "store/MadeUpAccounts.h"
#include "store/Preferences.h"
#include "services/infra/SessionHooks.h"

#include <QCoro/QCoroNetworkReply>
#include "core/NextSignal.h"
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

namespace {

const QString kDefaultExam = QStringLiteral("SBI PO & SSC CGL 2026");
const QString kExpired = QStringLiteral("Your session has expired. Please sign in again.");
constexpr qint64 kAvatarTtlMs = 24LL * 60 * 60 * 1000;
const QString kNoToken = QStringLiteral("The answer holds no access token");

// The user record of a profile answer: its "user" member when it has one (which must then be an object), else
// the answer itself. Null when the answer holds no user that names its id: such an answer is a failed request,
// never an empty profile over the stored one.
const Json* userOfAnswer(const Json& answer) {
    if (!answer.is_object()) return nullptr;
    const Json* user = &answer;
    if (auto it = answer.find("user"); it != answer.end()) user = &*it;
    if (!user->is_object()) return nullptr;
    const Json* id = json::find(*user, {"id"});
    if (!id || json::idText(*id).isEmpty()) return nullptr;
    return user;
}

// Who a Google credential names, read only to match a later sign-in of the same person on this device, never to
// trust the token (the server checks it): the ID token's subject as an identifier ("google:" and "sub"), and its
// "email" trimmed and lower-cased; empty for anything else (an access token).
struct GoogleClaims {
    QString subject;
    QString email;
};

GoogleClaims googleClaimsOf(const QString& credential) {
    GoogleClaims out;
    const QStringList parts = credential.split(QLatin1Char('.'));
    if (parts.size() != 3) return out;
    const QByteArray payload = QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding);
    const std::optional<Json> claims = json::parse(payload);
    if (!claims || !claims->is_object()) return out;
    if (const Json* email = json::find(*claims, {"email"}); email && email->is_string())
        out.email = json::fromStd(email->get_ref<const std::string&>()).trimmed().toLower();
    if (const Json* sub = json::find(*claims, {"sub"}); sub && sub->is_string() && !sub->get_ref<const std::string&>().empty())
        out.subject = QStringLiteral("google:") + json::fromStd(sub->get_ref<const std::string&>());
    return out;
}

// The profile of a session whose sign-in answer named no user.
UserProfile madeUpProfile(const QString& name, const QString& email, const QString& targetExam) {
    UserProfile user;
    user.id = MadeUpAccounts::newId();
    user.name = name;
    user.email = email;
    user.targetExam = targetExam;
    return user;
}

QString errorTextOf(const std::exception& e) {
    if (const auto* api = dynamic_cast<const ApiException*>(&e)) return api->toString();
    return async::errorText(e);
}

void storeSafely(const QString& what, const std::function<void()>& write) {
    try {
        write();
    } catch (const std::exception& e) {
        logx::line(lcAuth(), QStringLiteral("[AuthService] Could not store ") + what + QStringLiteral(": ") +
                                 async::errorText(e));
    }
}

// True when url lies below the API base (same origin, path under the base path).
bool isUnderApiBase(const QUrl& url, const QString& base) {
    const QUrl b(base);
    if (!b.isValid() || !url.isValid()) return false;
    if (url.scheme().compare(b.scheme(), Qt::CaseInsensitive) != 0) return false;
    if (url.host().compare(b.host(), Qt::CaseInsensitive) != 0) return false;
    if (url.port(-1) != b.port(-1)) return false;
    QString basePath = b.path();
    if (basePath.endsWith(QLatin1Char('/'))) basePath.chop(1);
    const QString path = url.path();
    return basePath.isEmpty() || path == basePath || path.startsWith(basePath + QLatin1Char('/'));
}

} // namespace

// Completes when the session-end hooks are done or their time is up, whichever comes first.
class SessionEndWaiter : public QObject {
    Q_OBJECT
public:
    bool finished = false;
    void finish() {
        if (finished) return;
        finished = true;
        Q_EMIT done();
    }
Q_SIGNALS:
    void done();
};

struct AuthService::SessionAnswer {
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<UserProfile> user;
    Json record; // the user object as answered

    // Reads the tokens and the user; throws when the user record (or a token) holds the wrong kind of value.
    static SessionAnswer read(const Json& answer) {
        SessionAnswer s;
        // Anything but non-empty text is no token: the session would run without authorisation and be gone
        // after a restart (see hasAccessToken).
        if (const Json* t = json::find(answer, {"accessToken", "token"}); t && t->is_string())
            s.accessToken = json::fromStd(t->get_ref<const std::string&>());
        if (const Json* t = json::find(answer, {"refreshToken"})) {
            if (!t->is_string()) throw std::runtime_error("refresh token is not text");
            s.refreshToken = json::fromStd(t->get_ref<const std::string&>());
        }
        const Json* user = json::find(answer, {"user"});
        if (!user)
            if (const Json* data = json::find(answer, {"data"})) user = json::find(*data, {"user"});
        if (user) {
            s.user = UserProfile::fromJson(*user);
            s.record = *user;
        }
        return s;
    }

    [[nodiscard]] bool hasAccessToken() const { return accessToken && !accessToken->isEmpty(); }
};

struct AuthService::Impl {
    Impl(ApiClient& a, LocalStorageService& s, SessionHooks& h) : api(a), store(s), hooks(h), apiGuard(&a) {}
    ApiClient& api;
    LocalStorageService& store;
    SessionHooks& hooks;
    QPointer<ApiClient> apiGuard;
    bool authenticated = false;
    std::optional<UserProfile> user;
    std::optional<QString> lastError;
    int sessionEndTimeoutMs = 20000;
    int avatarTimeoutMs = 15000;
    // Bumped at every session start and end, so an answer that arrives for an earlier session is dropped.
    quint64 generation = 0;
    bool endingSession = false;
    FetchedUserRule fetchedUserRule;
    ChosenExamsKeeper chosenExamsKeeper;
    // The session's account id was made up here and no answer has named the account yet.
    bool idMadeUp = false;
};

AuthService::AuthService(ApiClient& api, LocalStorageService& store, SessionHooks& hooks)
    : d(std::make_unique<Impl>(api, store, hooks)) {
    api.onUnauthorized = [this] {
        async::startDetached(handleUnauthorizedSession(), QStringLiteral("AuthService.handleUnauthorizedSession"));
    };
    api.onTokenRefreshed = [this](const QString& accessToken) {
        storeSafely(QStringLiteral("the refreshed access token"), [&] { d->store.setAccessToken(accessToken); });
    };
    // A rotated refresh token must outlive a restart, or the next start sends the spent one and signs out.
    api.onRefreshTokenRotated = [this](const QString& refreshToken) {
        storeSafely(QStringLiteral("the rotated refresh token"), [&] { d->store.setRefreshToken(refreshToken); });
    };
}

AuthService::~AuthService() {
    if (ApiClient* api = d->apiGuard.data()) {
        api->onUnauthorized = nullptr;
        api->onTokenRefreshed = nullptr;
        api->onRefreshTokenRotated = nullptr;
    }
}

AuthService& AuthService::instance() { return ServiceRegistry::instance().get<AuthService>(); }

bool AuthService::isAuthenticated() const { return d->authenticated; }
const std::optional<UserProfile>& AuthService::currentUser() const { return d->user; }
const std::optional<QString>& AuthService::lastError() const { return d->lastError; }
void AuthService::setSessionEndTimeoutMs(int ms) { d->sessionEndTimeoutMs = ms; }
void AuthService::setAvatarTimeoutMs(int ms) { d->avatarTimeoutMs = ms; }

// ---- the session ----

bool AuthService::accountMadeUp() const { return d->authenticated && d->idMadeUp; }

std::optional<UserProfile> AuthService::keptUser(const UserProfile& user, const Json& record) {
    if (!d->authenticated) return user;
    const QString session = d->user ? d->user->id : QString();
    if (!user.id.isEmpty() && user.id == session) return user;
    if (d->idMadeUp) {
        // Whatever it proves, what the answer shows of the identifier is kept: with another account's later, it
        // proves nothing.
        storeSafely(QStringLiteral("what an answer shows of the sign-in"), [&] {
            SignerProof::noteShown(d->store, MadeUpAccounts::identifierOf(d->store, session), user, record);
        });
        switch (verdictFor(session, user, record)) {
        case SignerProof::Verdict::Signer:
            return user;
        case SignerProof::Verdict::Unproven: {
            // The session's own answer, as far as anything shows: shown under its made-up id, given to no account.
            UserProfile own = user;
            own.id = session;
            return own;
        }
        case SignerProof::Verdict::Other:
            break;
        }
    }
    // A cache that served another account, a server fault or a hostile answer: the signed-in user keeps their
    // session and data.
    logx::line(lcAuth(), QStringLiteral("[AuthService] An answer named another account than the signed-in one; "
                                        "nothing of it is kept."));
    return std::nullopt;
}

SignerProof::Verdict AuthService::verdictFor(const QString& madeUpId, const UserProfile& user, const Json& record) const {
    try {
        return SignerProof::judge(d->store, MadeUpAccounts::identifierOf(d->store, madeUpId), user, record);
    } catch (const std::exception& e) {
        logx::line(lcAuth(), QStringLiteral("[AuthService] Whose account an answer names cannot be told: ") +
                                 async::errorText(e));
    }
    return SignerProof::Verdict::Other;
}

QStringList AuthService::madeUpFor(const QString& identifier) { return MadeUpAccounts::idsOf(d->store, identifier); }

void AuthService::tellEarlierLeftovers(const QString& identifier) {
    if (SignerProof::identifierForm(identifier).isEmpty()) return;
    LocalStorageService& store = d->store;
    try {
        // Only where that version kept the id alone: one remembered with its identifier goes by that identifier.
        const QString earlier = MadeUpAccounts::earlierFormOf(identifier);
        if (!MadeUpAccounts::identifierOf(store, earlier).isEmpty()) return;
        const int waiting = DeviceDataOwner::waitingChanges(store, earlier);
        const bool notes = store.prefs().containsKey(StoreKeys::notesSetAsidePrefix + earlier);
        if (waiting == 0 && !notes) return;
        logx::line(lcAuth(), QStringLiteral("[AuthService] %1 changes%2 kept on this device by a session of an earlier "
                                            "version wait under its own id: no sign-in is stored with it, so they go "
                                            "to no account.")
                                 .arg(waiting)
                                 .arg(notes ? QStringLiteral(" and notes") : QString()));
    } catch (const std::exception& e) {
        logx::line(lcAuth(), QStringLiteral("[AuthService] The waiting changes cannot be read: ") + async::errorText(e));
    }
}

void AuthService::handOver(const QStringList& madeUpIds, const QString& userId) {
    LocalStorageService& store = d->store;
    Preferences& prefs = store.prefs();
    int changes = 0;
    prefs.beginChange();
    try {
        for (const QString& id : madeUpIds) {
            if (id.isEmpty() || id == userId) continue;
            changes += DeviceDataOwner::waitingChanges(store, id);
            DeviceDataOwner::adopt(store, id, userId);
            IdSwaps(store).giveTo(id, userId);
            MadeWithoutId(store).giveTo(id, userId);
            MadeUpAccounts::forget(store, id);
        }
        // The session is the named account's from now on, after a restart too.
        prefs.setString(StoreKeys::sessionIdMadeUp, QString());
    } catch (...) {
        prefs.rollbackChange();
        throw;
    }
    prefs.commitChange();
    for (const QString& id : madeUpIds)
        if (!id.isEmpty() && id != userId) Q_EMIT madeUpSessionHandedOver(id, userId);
    if (changes > 0)
        logx::line(lcAuth(), QStringLiteral("[AuthService] %1 changes made before the account was named go with it.")
                                 .arg(changes));
}

std::optional<UserProfile> AuthService::adoptUser(const UserProfile& profile, const Json& record) {
    const std::optional<UserProfile> kept = keptUser(profile, record);
    if (!kept) return std::nullopt;
    const QString oldId = d->user ? d->user->id : QString();
    if (d->authenticated && kept->id != oldId) {
        // The made-up session is this account's: what it and the earlier made-up sessions of the same sign-in
        // identifier left goes with it. Should the store fail, the session stays as it was and a later answer
        // tries again.
        QStringList ids{oldId};
        ids << madeUpFor(MadeUpAccounts::identifierOf(d->store, oldId));
        ids.removeDuplicates();
        try {
            handOver(ids, kept->id);
        } catch (const std::exception& e) {
            logx::line(lcAuth(), QStringLiteral("[AuthService] Could not store the data owner: ") + async::errorText(e));
            return std::nullopt;
        }
        d->idMadeUp = false;
        d->user = *kept;
        Q_EMIT sessionUserChanged(kept->id);
        return kept;
    }
    d->user = *kept;
    return kept;
}

bool AuthService::updateUserFromSync(const UserProfile& profile, const Json& record) {
    if (!adoptUser(profile, record)) return false;
    Q_EMIT changed();
    async::startDetached(syncAvatarToLocalStorage(), QStringLiteral("AuthService.syncAvatarToLocalStorage"));
    return true;
}

void AuthService::setFetchedUserRule(FetchedUserRule rule) { d->fetchedUserRule = std::move(rule); }
void AuthService::setChosenExamsKeeper(ChosenExamsKeeper keeper) { d->chosenExamsKeeper = std::move(keeper); }

void AuthService::restoreCachedSession() {
    LocalStorageService& store = d->store;
    const std::optional<QString> token = store.getAccessToken();
    std::optional<Json> userMap = store.getUserData();
    if (!token || !userMap) return;

    const std::optional<QString> avatar = store.getCustomAvatarData();
    if (avatar && !avatar->isEmpty()) (*userMap)["avatar"] = json::toStd(*avatar);
    UserProfile profile;
    try {
        profile = UserProfile::fromJson(*userMap);
    } catch (const std::exception& e) {
        // An unreadable stored user counts as absent: the app starts signed out.
        logx::line(lcAuth(), QStringLiteral("[AuthService] Stored user unreadable: ") + async::errorText(e));
        return;
    }
    d->api.setTokens(*token, store.getRefreshToken());
    try {
        DeviceDataOwner::claim(d->store, profile.id);
    } catch (const std::exception& e) {
        logx::line(lcAuth(), QStringLiteral("[AuthService] Could not check the data owner: ") + async::errorText(e));
    }
    d->idMadeUp = restoredIdMadeUp(profile);
    d->user = profile;
    d->authenticated = true;
    ++d->generation;
    Q_EMIT sessionUserChanged(profile.id);
    Q_EMIT changed();
    d->hooks.runStart();
    async::startDetached(fetchCurrentUser(), QStringLiteral("AuthService.fetchCurrentUser"));
    async::startDetached(syncAvatarToLocalStorage(), QStringLiteral("AuthService.syncAvatarToLocalStorage"));
}

bool AuthService::restoredIdMadeUp(const UserProfile& stored) {
    LocalStorageService& store = d->store;
    try {
        if (const std::optional<QString> madeUpId = store.prefs().getString(StoreKeys::sessionIdMadeUp))
            return !madeUpId->isEmpty() && *madeUpId == stored.id;
        // Stored by an earlier version, which kept no word of it. Made up only where stored data says so: that
        // version remembered the id with its sign-in, or the id is one it made up for the stored e-mail (a sign-in's
        // hash of it, a registration's time), which an answer must then name. Kept from now on, never guessed again.
        bool madeUp = !stored.id.isEmpty() && !MadeUpAccounts::identifierOf(store, stored.id).isEmpty();
        if (!madeUp && !SignerProof::identifierForm(stored.email).isEmpty() &&
            MadeUpAccounts::isEarlierForm(stored.id, stored.email)) {
            MadeUpAccounts::remember(store, stored.id, stored.email);
            madeUp = true;
        }
        store.prefs().setString(StoreKeys::sessionIdMadeUp, madeUp ? stored.id : QString());
        return madeUp;
    } catch (const std::exception& e) {
        // Whose session it is cannot be read: it is taken as named, so no answer hands another account's data in.
        logx::line(lcAuth(), QStringLiteral("[AuthService] Could not read how the session began: ") + async::errorText(e));
    }
    return false;
}

QCoro::Task<> AuthService::fetchCurrentUser() {
    // The services may go while a request is out (the process ends, or a test resets them): check after each wait.
    const QPointer<AuthService> self(this);
    const QPointer<ApiClient> api(&d->api);
    const quint64 generation = d->generation;
    try {
        // Asked before the request goes: what the device changed after this is newer than the answer.
        const FetchedUser keep = d->fetchedUserRule ? d->fetchedUserRule() : FetchedUser();
        std::optional<Json> answer;
        try {
            answer = co_await api->get(QStringLiteral("/user/profile"));
        } catch (...) {
        }
        if (!self || !api) co_return;
        if (!answer) answer = co_await api->get(QStringLiteral("/auth/me"));
        if (!self) co_return;
        // A sign-out (or another sign-in) while this was on its way: the answer belongs to a session that is gone.
        if (generation != d->generation) co_return;

        const Json* answered = userOfAnswer(*answer);
        if (!answered) throw std::runtime_error("The profile answer holds no user");
        Json userMap = *answered;
        QString serverPicture;
        if (const Json* pic = json::find(userMap, {"avatar", "avatarUrl"}); pic && pic->is_string())
            serverPicture = json::fromStd(pic->get_ref<const std::string&>());
        QString devicePicture;
        if (d->user && !d->user->avatarUrl.isEmpty())
            devicePicture = d->user->avatarUrl;
        else
            devicePicture = d->store.getCustomAvatarData().value_or(QString());
        // A picture still going up is kept by the profile's own rule (fetchedUserRule); here only a server that
        // names none leaves the device's.
        const QString shown = WaitingChanges::pictureShown(serverPicture, devicePicture, false);
        if (shown != serverPicture && userMap.is_object()) userMap["avatar"] = json::toStd(shown);

        // Whose it is first: what a made-up session keeps as its own is weighed against the device's record under
        // its own id.
        const std::optional<UserProfile> own = keptUser(UserProfile::fromJson(userMap), userMap);
        if (!own) co_return;
        const std::optional<UserProfile> kept = keep ? keep(*own, d->user) : own;
        if (!kept) co_return;
        const std::optional<UserProfile> profile = adoptUser(*kept, userMap);
        if (!profile) co_return;
        d->store.setUserData(profile->toJson());
        Q_EMIT changed();
        async::startDetached(syncAvatarToLocalStorage(), QStringLiteral("AuthService.syncAvatarToLocalStorage"));
    } catch (const std::exception& e) {
        logx::line(lcAuth(), QStringLiteral("[AuthService fetchCurrentUser]: ") + errorTextOf(e));
    }
}

QCoro::Task<> AuthService::runSessionEndHooks() {
    // The hooks run while the client still holds its tokens (the push-device removal must be authorised),
    // but a sign-out never waits on the network longer than one request may take.
    auto waiter = std::make_unique<SessionEndWaiter>();
    async::startDetached(
        [](QPointer<SessionEndWaiter> w, SessionHooks* hooks) -> QCoro::Task<> {
            co_await hooks->runEnd();
            if (w) w->finish();
        }(QPointer<SessionEndWaiter>(waiter.get()), &d->hooks),
        QStringLiteral("SessionHooks.runEnd"));
    if (waiter->finished) co_return;
    ClockTimer* timer = Clock::current().createTimer(waiter.get());
    timer->setSingleShot(true);
    connect(timer, &ClockTimer::timeout, waiter.get(), &SessionEndWaiter::finish);
    timer->start(d->sessionEndTimeoutMs);
    co_await async::nextSignal(waiter.get(), &SessionEndWaiter::done);
}

std::optional<QString> AuthService::waitingNotice() {
    if (!d->authenticated || !d->idMadeUp || !d->user) return std::nullopt;
    int waiting = 0;
    try {
        waiting = DeviceDataOwner::waitingChanges(d->store, d->user->id);
    } catch (const std::exception& e) {
        logx::line(lcAuth(), QStringLiteral("[AuthService] The waiting changes cannot be read: ") + async::errorText(e));
    }
    if (waiting == 0) return std::nullopt;
    logx::line(lcAuth(), QStringLiteral("[AuthService] %1 changes made before the account was named wait on this "
                                        "device for its next sign-in.").arg(waiting));
    const QString identifier = MadeUpAccounts::identifierOf(d->store, d->user->id);
    // Shown to name two accounts, the identifier hands them to neither: no sign-in can send them.
    bool namesTwo = false;
    try {
        namesTwo = SignerProof::namesTwo(d->store, identifier);
    } catch (const std::exception& e) {
        logx::line(lcAuth(), QStringLiteral("[AuthService] Whose account the sign-in names cannot be read: ") +
                                 async::errorText(e));
    }
    if (namesTwo)
        return QStringLiteral("Changes from your last session are kept on this device: %1 signs in to more than one "
                              "account, so they cannot be sent.").arg(identifier);
    const QString who = identifier.isEmpty() || SignerProof::isGoogleSubject(identifier)
                            ? QStringLiteral("the same account")
                            : identifier;
    return QStringLiteral("Changes from your last session are still on this device. Sign in again with %1 to "
                          "send them.").arg(who);
}

void AuthService::endSession(const std::optional<QString>& error) {
    // Changes of a session whose account was never named cannot go until the same person signs in again: say so.
    const std::optional<QString> notice = waitingNotice();
    // The device copy of the picture goes with the session; one that has not reached the server stays the account's.
    storeSafely(QStringLiteral("the picture not uploaded yet"), [this] { DeviceDataOwner::keepUnsentPicture(d->store); });
    storeSafely(QStringLiteral("the signed-out state"), [this] { d->store.clearAuth(); });
    d->api.clearTokens();
    d->authenticated = false;
    d->idMadeUp = false;
    d->user.reset();
    d->lastError = error;
    if (notice) d->lastError = error ? *error + QLatin1Char('\n') + *notice : *notice;
    ++d->generation;
    Q_EMIT sessionUserChanged(QString());
    Q_EMIT changed();
}

QCoro::Task<> AuthService::logout() {
    // The services may go while the sign-out waits (the process ends): it then ends with them.
    const QPointer<AuthService> self(this);
    try {
        co_await d->api.post(QStringLiteral("/auth/logout"));
    } catch (...) {
    }
    if (!self) co_return;
    d->endingSession = true;
    co_await runSessionEndHooks();
    if (!self) co_return;
    d->endingSession = false;
    endSession(std::nullopt);
}

QCoro::Task<> AuthService::handleUnauthorizedSession() {
    if (!d->authenticated && !d->user) co_return;
    // Already ending (a 401 of the push-device removal itself, or two 401s at once).
    if (d->endingSession) co_return;
    logx::line(lcAuth(),
               QStringLiteral("[AuthService]: Invalid or expired token. Clearing session and redirecting to login."));
    const QPointer<AuthService> self(this);
    d->endingSession = true;
    co_await runSessionEndHooks();
    if (!self) co_return;
    d->endingSession = false;
    endSession(kExpired);
}

// ---- the picture copy ----

QCoro::Task<> AuthService::syncAvatarToLocalStorage() {
    const QString picture = d->user ? d->user->avatarUrl : QString();
    if (picture.isEmpty()) co_return;
    try {
        LocalStorageService& store = d->store;
        if (picture.startsWith(QLatin1String("data:image"))) {
            store.setCustomAvatarData(picture, picture, Clock::current().now());
            co_return;
        }
        if (!picture.startsWith(QLatin1String("http")) && !picture.startsWith(QLatin1Char('/'))) co_return;

        const QString copy = store.getCustomAvatarData().value_or(QString());
        const QString source = store.getAvatarSourceUrl().value_or(QString());
        const std::optional<QDateTime> at = store.getAvatarLastSyncTime();
        const qint64 now = Clock::current().nowMs();
        const bool fresh = at && now - at->toMSecsSinceEpoch() < kAvatarTtlMs;
        if (!copy.isEmpty() && source == picture && fresh) co_return;

        ApiClient& api = d->api;
        const QUrl url(picture.startsWith(QLatin1Char('/')) ? api.baseUrl() + picture : picture);
        QNetworkRequest request(url);
        const QString token = api.accessToken().value_or(QString());
        if (isUnderApiBase(url, api.baseUrl()) && !token.isEmpty()) {
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
            // The bearer token must not follow a redirect to another host.
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
        }
        const quint64 generation = d->generation;
        const int timeoutMs = d->avatarTimeoutMs;
        // The manager outlives the services, so the reply may finish after they went (the process ends, or a
        // restart opens the store afresh): then nothing of this service, its store included, may be touched.
        const QPointer<AuthService> self(this);
        network::ReplyPtr reply(network::manager().get(request));
        // The copy is kept in the store: never a picture larger than the image loader would show.
        network::limitReply(reply.get(), ImageLoader::kDefaultMaxBytes);
        const bool timedOut = co_await network::finishWithin(reply.get(), timeoutMs);
        if (!self) co_return;
        if (network::exceededLimit(reply.get())) {
            logx::line(lcAuth(), QStringLiteral("[AuthService] Avatar background sync offline/failed: The picture is "
                                                "larger than %1 bytes").arg(ImageLoader::kDefaultMaxBytes));
            co_return;
        }

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (timedOut || !status.isValid()) {
            const QString why = timedOut ? QStringLiteral("Picture request timed out after %1 ms").arg(timeoutMs)
                                         : reply->errorString();
            logx::line(lcAuth(), QStringLiteral("[AuthService] Avatar background sync offline/failed: ") + why);
            co_return;
        }
        const int code = status.toInt();
        if (code < 200 || code > 299) co_return;
        // A picture whose body broke off (a connection cut, a stream that would not inflate) is not the picture.
        if (reply->error() != QNetworkReply::NoError) {
            logx::line(lcAuth(), QStringLiteral("[AuthService] Avatar background sync offline/failed: Request failed "
                                                "with status %1").arg(code));
            co_return;
        }
        const QByteArray body = reply->readAll();
        if (body.isEmpty()) co_return;
        if (generation != d->generation) co_return; // signed out meanwhile: keep nothing of that user

        QString mime = QStringLiteral("image/jpeg");
        if (reply->hasRawHeader("Content-Type"))
            mime = QString::fromUtf8(reply->rawHeader("Content-Type")).section(QLatin1Char(';'), 0, 0).trimmed();
        const QString dataUri =
            QStringLiteral("data:") + mime + QStringLiteral(";base64,") + QString::fromLatin1(body.toBase64());
        // The device's picture moved on while this was on its way (a new one picked, waiting to go up): the older
        // picture downloaded never takes its place.
        if (store.getCustomAvatarData().value_or(QString()) != copy || !d->user || d->user->avatarUrl != picture)
            co_return;
        store.setCustomAvatarData(dataUri, picture, Clock::current().now());
        Q_EMIT changed();
        logx::line(lcAuth(), QStringLiteral("[AuthService] Profile picture cached locally (24h TTL policy active)."));
    } catch (const std::exception& e) {
        logx::line(lcAuth(), QStringLiteral("[AuthService] Avatar background sync offline/failed: ") + async::errorText(e));
    }
}

// ---- opening a session ----

void AuthService::storeTokens(const SessionAnswer& answer) {
    if (!answer.accessToken) return;
    LocalStorageService& store = d->store;
    store.setAccessToken(*answer.accessToken);
    if (answer.refreshToken) store.setRefreshToken(*answer.refreshToken);
    d->api.setTokens(*answer.accessToken, answer.refreshToken);
}

void AuthService::openSession(const UserProfile& user, const Json& record, bool madeUp, const QStringList& identifiers,
                              const QString& googleSignIn) {
    LocalStorageService& store = d->store;
    const QString userId = user.id;
    const QString identifier = identifiers.value(0);
    if (madeUp) {
        // Typed (not a Google sign-in's subject) in the form a Google subject is remembered by, the identifier names
        // no one this device can prove: the session keeps what it leaves, and no Google sign-in may take it.
        const bool typedAsSubject = SignerProof::isGoogleSubject(SignerProof::identifierForm(identifier)) &&
                                    SignerProof::identifierForm(identifier) != SignerProof::identifierForm(googleSignIn);
        MadeUpAccounts::remember(store, userId, typedAsSubject ? QString() : identifier);
    } else {
        // Only where the answer shows the account is that identifier's person; otherwise they keep waiting.
        // What the answer shows of each identifier is kept first: an identifier shown to name two accounts proves
        // nothing for either.
        for (const QString& signer : identifiers)
            SignerProof::noteShown(store, signer, user, record, googleSignIn);
        QStringList ids;
        for (const QString& signer : identifiers)
            if (SignerProof::proves(store, signer, user, record, googleSignIn)) ids << madeUpFor(signer);
        ids.removeDuplicates();
        handOver(ids, userId);
    }
    // Kept with the session, so that a restart reads whether its id was made up instead of guessing it.
    store.prefs().setString(StoreKeys::sessionIdMadeUp, madeUp ? userId : QString());
    tellEarlierLeftovers(identifier);
    // Whose data may be shown: another account's stores and caches go before anything of them is visible.
    DeviceDataOwner::claim(store, userId);
    d->user = user;
    store.setUserData(user.toJson());
    d->idMadeUp = madeUp;
    int othersWaiting = 0;
    for (const QString& id : MadeUpAccounts::all(store))
        if (id != userId) othersWaiting += DeviceDataOwner::waitingChanges(store, id);
    if (othersWaiting > 0)
        logx::line(lcAuth(), QStringLiteral("[AuthService] %1 changes made on this device before another account was "
                                            "named still wait for its sign-in.").arg(othersWaiting));
    d->authenticated = true;
    d->lastError.reset();
    ++d->generation;
    Q_EMIT sessionUserChanged(userId);
    Q_EMIT changed();
    d->hooks.runStart();
}

void AuthService::failStep(const QString& tag, const QString& message, const QString& errorText) {
    logx::line(lcAuth(), tag + errorText);
    d->lastError = message;
}

void AuthService::failSession(const QString& tag, const QString& message, const QString& errorText) {
    failStep(tag, message, errorText);
    d->authenticated = false;
    Q_EMIT changed();
}

void AuthService::failSessionOn(const std::exception_ptr& error, const QString& tag, const QString& fixed) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        failSession(tag, e.message(), e.toString());
    } catch (const std::exception& e) {
        failSession(tag, fixed, async::errorText(e));
    }
}

std::optional<AuthService::SessionAnswer> AuthService::sessionOf(const Json& answer, const QString& tag,
                                                                const QString& noTokenMessage) {
    if (!answer.is_object()) {
        d->authenticated = false;
        Q_EMIT changed();
        return std::nullopt;
    }
    SessionAnswer s = SessionAnswer::read(answer);
    if (!s.hasAccessToken()) {
        failSession(tag, noTokenMessage, kNoToken);
        return std::nullopt;
    }
    return s;
}

QCoro::Task<bool> AuthService::login(const QString& identifier, const QString& password) {
    static const QString tag = QStringLiteral("[AuthService API Login Error]: ");
    static const QString fixed =
        QStringLiteral("Unable to connect to authentication server. Please check your internet connection.");
    d->lastError.reset();
    const QString id = identifier.trimmed().toLower();
    Json body = Json::object();
    body["email"] = json::toStd(id);
    body["username"] = json::toStd(id);
    body["password"] = json::toStd(password.trimmed());
    try {
        const Json answer = co_await d->api.post(QStringLiteral("/auth/login"), body);
        const std::optional<SessionAnswer> opened = sessionOf(answer, tag, QStringLiteral("Invalid email or password."));
        if (!opened) co_return false;
        const SessionAnswer& s = *opened;
        const UserProfile user =
            s.user ? *s.user
                   : madeUpProfile(id.startsWith(QLatin1String("admin")) ? QStringLiteral("Admin Aspirant")
                                                                         : QStringLiteral("Aspirant"),
                                   id, kDefaultExam);
        storeTokens(s);
        openSession(user, s.record, !s.user, {id});
        async::startDetached(syncAvatarToLocalStorage(), QStringLiteral("AuthService.syncAvatarToLocalStorage"));
        co_return true;
    } catch (const std::exception&) {
        failSessionOn(std::current_exception(), tag, fixed);
    }
    co_return false;
}

QCoro::Task<bool> AuthService::registerUser(const QString& email, const QString& name, const QString& password,
                                            const QString& phone, const QString& referralCode,
                                            const QString& targetExam) {
    static const QString tag = QStringLiteral("[AuthService Register Error]: ");
    static const QString fixed = QStringLiteral("Registration failed. Could not connect to authentication server.");
    d->lastError.reset();
    const QString mail = email.trimmed().toLower();
    const QString trimmedName = name.trimmed();
    Json body = Json::object();
    body["name"] = json::toStd(trimmedName);
    body["email"] = json::toStd(mail);
    body["phone"] = json::toStd(phone.trimmed());
    body["password"] = json::toStd(password.trimmed());
    body["role"] = "STUDENT";
    if (!referralCode.trimmed().isEmpty()) body["referralCode"] = json::toStd(referralCode.trimmed());
    const bool examChosen = !targetExam.trimmed().isEmpty();
    try {
        ApiClient& api = d->api;
        const Json answer = co_await api.post(QStringLiteral("/auth/register"), body);
        const std::optional<SessionAnswer> opened = sessionOf(answer, tag, QStringLiteral("Registration failed. Please check your details."));
        if (!opened) co_return false;
        const SessionAnswer& s = *opened;
        storeTokens(s);
        const UserProfile user =
            s.user ? *s.user
                   : madeUpProfile(trimmedName.isEmpty() ? QStringLiteral("Aspirant") : trimmedName, mail,
                                   examChosen ? targetExam : kDefaultExam);
        openSession(user, s.record, !s.user, {mail});
    } catch (const std::exception&) {
        failSessionOn(std::current_exception(), tag, fixed);
        co_return false;
    }
    // The new account's change of its profile, kept until the server has it; registration stands either way.
    if (examChosen && d->chosenExamsKeeper) {
        QStringList exams;
        exams << targetExam;
        const ChosenExamsKeeper keeper = d->chosenExamsKeeper;
        co_await keeper(std::move(exams));
    }
    co_return true;
}

QCoro::Task<bool> AuthService::loginWithGoogle(const QString& credential, const std::optional<QString>& referralCode) {
    static const QString tag = QStringLiteral("[AuthService Google Auth Error]: ");
    d->lastError.reset();
    Json body = Json::object();
    body["credential"] = json::toStd(credential);
    if (referralCode) body["referralCode"] = json::toStd(*referralCode);
    try {
        const Json answer = co_await d->api.post(QStringLiteral("/auth/google"), body);
        const std::optional<SessionAnswer> opened = sessionOf(answer, tag, QStringLiteral("Google sign-in failed."));
        if (!opened) co_return false;
        const SessionAnswer& s = *opened;
        storeTokens(s);
        // An answer without a user still opens the session of an account: one made up here, remembered with the
        // Google subject, until a named Google sign-in of that subject. A named one also takes what sessions of the
        // e-mail it answers left (an e-mail remembered by an earlier version's Google session among them).
        const GoogleClaims claims = googleClaimsOf(credential);
        const UserProfile user = s.user ? *s.user : madeUpProfile(QStringLiteral("Aspirant"), claims.email, kDefaultExam);
        QStringList identifiers{claims.subject};
        if (!claims.email.isEmpty()) identifiers << claims.email;
        openSession(user, s.record, !s.user, identifiers, claims.subject);
        co_return true;
    } catch (const ApiException& e) {
        failSession(tag, e.message(), e.toString());
    } catch (const std::exception& e) {
        const QString text = async::errorText(e);
        failSession(tag, QStringLiteral("Google Sign-In failed: ") + text, text);
    }
    co_return false;
}

// ---- password reset ----

QCoro::Task<bool> AuthService::sendPasswordResetCode(const QString& email) {
    d->lastError.reset();
    Json body = Json::object();
    body["email"] = json::toStd(email.trimmed().toLower());
    try {
        co_await d->api.post(QStringLiteral("/auth/forgot-password"), body);
        co_return true;
    } catch (const ApiException& e) {
        failStep(QStringLiteral("[Forgot password error]: "), e.message(), e.toString());
    } catch (const std::exception& e) {
        failStep(QStringLiteral("[Forgot password error]: "),
                 QStringLiteral("Could not reach the server. Check your connection and try again."),
                 async::errorText(e));
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> AuthService::verifyPasswordResetCode(const QString& email, const QString& code) {
    d->lastError.reset();
    Json body = Json::object();
    body["email"] = json::toStd(email.trimmed().toLower());
    body["purpose"] = "PASSWORD_RESET";
    body["code"] = json::toStd(code.trimmed());
    try {
        const Json answer = co_await d->api.post(QStringLiteral("/auth/otp/verify"), body);
        if (const Json* t = json::find(answer, {"resetToken"})) {
            const QString token = json::textForm(*t);
            if (!token.isEmpty()) co_return token;
        }
        d->lastError = QStringLiteral("Invalid code. Please try again.");
    } catch (const ApiException& e) {
        failStep(QStringLiteral("[Verify reset code error]: "), e.message(), e.toString());
    } catch (const std::exception& e) {
        failStep(QStringLiteral("[Verify reset code error]: "), QStringLiteral("Could not verify the code."),
                 async::errorText(e));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> AuthService::resetPassword(const QString& resetToken, const QString& newPassword) {
    d->lastError.reset();
    Json body = Json::object();
    body["resetToken"] = json::toStd(resetToken);
    // Trimmed exactly as sign-in trims it: a stray space kept here could never be typed again at sign-in.
    body["newPassword"] = json::toStd(newPassword.trimmed());
    try {
        co_await d->api.post(QStringLiteral("/auth/reset-password"), body);
        co_return true;
    } catch (const ApiException& e) {
        failStep(QStringLiteral("[Reset password error]: "), e.message(), e.toString());
    } catch (const std::exception& e) {
        failStep(QStringLiteral("[Reset password error]: "), QStringLiteral("Could not reset your password."),
                 async::errorText(e));
    }
    co_return false;
}

// ---- phone ----

QCoro::Task<Json> AuthService::sendPhoneVerificationOtp(const QString& phone) {
    Json body = Json::object();
    body["phone"] = json::toStd(phone.trimmed());
    body["purpose"] = "PHONE_VERIFY";
    const Json answer = co_await d->api.post(QStringLiteral("/auth/whatsapp/otp/send"), body);
    if (!answer.is_object()) co_return Json{{"ok", true}};
    Json copy = answer;
    // A code echoed by a test server is for development builds only; a production build never shows it.
    if (AppEnv::isProduction()) copy.erase("devCode");
    co_return copy;
}

QCoro::Task<UserProfile> AuthService::verifyAndAttachPhone(const QString& code, const QString& phone) {
    Json body = Json::object();
    body["phone"] = json::toStd(phone.trimmed());
    body["code"] = json::toStd(code.trimmed());
    // Asked before the request goes, as a refresh is: a change of the profile made here and not answered yet is
    // not written over by the user this answer carries.
    const FetchedUser keep = d->fetchedUserRule ? d->fetchedUserRule() : FetchedUser();
    const Json answer = co_await d->api.post(QStringLiteral("/auth/whatsapp/phone/attach"), body);
    // A "user" that names no one is no user: the profile is fetched instead of an empty one taking its place.
    if (const Json* user = json::find(answer, {"user"}) ? userOfAnswer(answer) : nullptr) {
        const UserProfile answered = UserProfile::fromJson(*user);
        const auto current = [this]() -> UserProfile {
            if (!d->user) throw std::runtime_error("Could not load the updated profile.");
            return *d->user;
        };
        // Another session now: the phone is attached on the server, and nothing of this answer is kept here.
        if (keep && !keep(answered, d->user)) {
            UserProfile now = current();
            co_return now;
        }
        // Attached for another account than the signed-in one: nothing of the answer is kept, and the sheet says
        // the attach failed. What a made-up session keeps as its own is weighed against the device's record under
        // its own id.
        const std::optional<UserProfile> own = keptUser(answered, *user);
        if (!own) throw std::runtime_error("The answer named another account.");
        const std::optional<UserProfile> kept = keep ? keep(*own, d->user) : own;
        if (!kept) {
            UserProfile now = current();
            co_return now;
        }
        const std::optional<UserProfile> adopted = adoptUser(*kept, *user);
        if (!adopted) throw std::runtime_error("The answer named another account.");
        const UserProfile profile = *adopted;
        d->store.setUserData(profile.toJson());
        Q_EMIT changed();
        co_return profile;
    }
    co_await fetchCurrentUser();
    if (!d->user) throw std::runtime_error("Could not load the updated profile.");
    // A copy: co_return may move from what it is given, and the current user must stay.
    UserProfile current = *d->user;
    co_return current;
}

#include "AuthService.moc"
