/*
 * Drives AuthService against the loopback server: restoring a cached session, refreshing the
 * profile, signing out, session expiry, token rotation, and then the device copy of the profile
 * picture. A typical test seeds the store, scripts the routes, calls restoreCachedSession() and
 * lets the background requests finish, then compares the service, ApiClient, the store, the
 * recorded hook events and the requests that arrived. Routes have to be set before the restore,
 * because it starts the profile request (and possibly a picture fetch) by itself. The services are
 * reached through their singletons, so tests that call reopenStore() look them up afresh
 * afterwards. Delayed answers and the fake clock place events at exact points, such as a reply
 * that lands after sign-out.
 */
#include "AuthFixture.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace auth_test {
namespace {

class SessionTest : public AuthFixture {};

TEST_F(SessionTest, RestoreNeedsBothTheTokenAndTheUser) {
    struct Case {
        bool token;
        bool user;
    };
    // The two halves are tried one at a time: a token with no user, then a user with no token.
    // Either alone must leave the client without a token and emit no change.
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        if (c.token) store().setAccessToken(QStringLiteral("access-1"));
        if (c.user) store().setUserData(userJson("u1"));
        QSignalSpy changed(&auth(), &AuthService::changed);
        auth().restoreCachedSession();
        EXPECT_FALSE(auth().isAuthenticated());
        EXPECT_FALSE(auth().currentUser().has_value());
        EXPECT_FALSE(api().isAuthenticated());
        EXPECT_EQ(changed.count(), 0);
        // Without this the token of the first case would still be stored in the second, which
        // would then hold both halves and restore a session.
        store().clearAuth();
    }
    // No start hook may have run in either case, and the empty request list shows that a refused
    // restore does not ask for the profile either.
    EXPECT_TRUE(hookEvents.isEmpty());
    ASSERT_TRUE(server->waitIdle());
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(SessionTest, RestoreWithTheServerUnreachableSignsInFromTheStoredUser) {
    storeSession(QStringLiteral("access-1"), QStringLiteral("refresh-1"), userJson("u1"));
    // The stored user JSON has no picture key, so the avatarUrl checked below can come from this
    // copy alone.
    store().setCustomAvatarData(QStringLiteral("data:image/png;base64,AAAA"), QStringLiteral("https://x.test/a.png"));
    // Both profile addresses are cut off, because the refresh tries /auth/me after /user/profile
    // has failed.
    server->route("GET", "/user/profile", ScriptedResponse::dropped());
    server->route("GET", "/auth/me", ScriptedResponse::dropped());
    LogCapture log;
    QSignalSpy changed(&auth(), &AuthService::changed);

    auth().restoreCachedSession();

    // Synchronous: the first frame already sees the session.
    ASSERT_TRUE(auth().isAuthenticated());
    EXPECT_EQ(auth().currentUser()->id, "u1");
    EXPECT_EQ(auth().currentUser()->avatarUrl, "data:image/png;base64,AAAA"); // the device copy wins
    EXPECT_EQ(api().accessToken(), QString("access-1"));
    EXPECT_EQ(api().refreshToken(), QString("refresh-1"));
    EXPECT_EQ(SyncService::instance().currentUserId(), "u1");
    // Counted before the event loop has run again, so the one signal belongs to the restore itself
    // and not to the refresh.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(hookEvents, QStringList{"start"});

    // The refresh fails some time after the restore returned. The log line marks that moment;
    // checking earlier would prove nothing about whether the failure leaves the session alone.
    ASSERT_TRUE(waitUntil([&] { return log.containsPart("[AuthService fetchCurrentUser]: "); }));
    EXPECT_TRUE(auth().isAuthenticated());
    EXPECT_EQ(auth().currentUser()->name, "Asha Rao");
    EXPECT_TRUE(calls().contains("GET /user/profile"));
    EXPECT_TRUE(calls().contains("GET /auth/me"));
}

TEST_F(SessionTest, ARestoredSessionRunsTheStartHooksOnceAndTheRefreshMergesAliasKeys) {
    storeSession(QStringLiteral("access-1"), std::nullopt, userJson("u1"));
    // A failed first address sends the refresh on to /auth/me, whose answer wraps the user in
    // "user" and uses other key names: fullName for the name and exam for the target exam.
    server->route("GET", "/user/profile", ScriptedResponse::json(500, {{"message", "down"}}));
    server->route("GET", "/auth/me", ScriptedResponse::json(200, Json::parse(R"({"user":{"id":"u1",
        "fullName":"Asha R","exam":"SSC CGL","avatarUrl":"","city":"Pune"}})")));
    QSignalSpy changed(&auth(), &AuthService::changed);

    auth().restoreCachedSession();
    // The stored name is "Asha Rao", so seeing "Asha R" means the server's answer has been merged.
    ASSERT_TRUE(waitUntil([&] { return auth().currentUser()->name == "Asha R"; }));

    const UserProfile& user = *auth().currentUser();
    EXPECT_EQ(user.targetExam, "SSC CGL");
    // The answer holds no list of exams; the single exam "SSC CGL" has to yield a list of one.
    EXPECT_EQ(user.preparingExams, QStringList{"SSC CGL"});
    EXPECT_EQ(user.city, "Pune");
    EXPECT_EQ(store().getUserData().value(), user.toJson());
    // One signal for the restore and one for the merged profile. The start hooks, in contrast, run
    // for the restore alone, so a refresh must not count as a new sign-in.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(hookEvents, QStringList{"start"});
    // The refresh carried the stored token.
    EXPECT_EQ(server->requestsTo("/auth/me").constFirst().header("Authorization"), QByteArray("Bearer access-1"));
}

TEST_F(SessionTest, AServerProfileWithoutAPictureKeepsTheDevicePicture) {
    const QString picture = QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
    storeSession(QStringLiteral("access-1"), std::nullopt, userJson("u1"));
    // The same data URI serves as copy and as source. The server then answers with an empty
    // "avatar", which must count as no news about the picture and not as its removal.
    store().setCustomAvatarData(picture, picture);
    server->route("GET", "/user/profile",
                  ScriptedResponse::json(200, Json::parse(R"({"id":"u1","name":"Asha","avatar":""})")));
    auth().restoreCachedSession();
    ASSERT_TRUE(waitUntil([&] { return auth().currentUser()->name == "Asha"; }));
    EXPECT_EQ(auth().currentUser()->avatarUrl, picture);
    // The stored user is checked as well as the live one, since the next restore starts from the
    // stored JSON.
    EXPECT_EQ(json::str(*store().getUserData(), {"avatarUrl"}), picture);
}

TEST_F(SessionTest, AnUnreadableProfileAnswerKeepsTheUser) {
    storeSession(QStringLiteral("access-1"), std::nullopt, userJson("u1"));
    // The id is fine but the name is a number, so reading the profile fails as a whole and no part
    // of it may be taken over.
    server->route("GET", "/user/profile", ScriptedResponse::json(200, Json::parse(R"({"user":{"id":"u1","name":7}})")));
    LogCapture log;
    auth().restoreCachedSession();
    ASSERT_TRUE(waitUntil([&] { return log.containsPart("[AuthService fetchCurrentUser]: "); }));
    EXPECT_EQ(auth().currentUser()->name, "Asha Rao");
    EXPECT_EQ(calls().count("GET /auth/me"), 0); // the answer came; only its content was bad
}

// An answer that holds no user naming its id is a failed request: the stored user and its name stay.
TEST_F(SessionTest, AProfileAnswerWithoutAUserKeepsTheStoredUser) {
    // Eight shapes without a usable id: null, missing, empty or non-object users, a null id, and
    // top-level values that are not objects. Each is served from both addresses, which gives 16
    // passes.
    const char* answers[] = {R"({"user":null})", R"({})", R"({"user":{}})", R"({"user":{"name":"Nobody"}})",
                             R"({"user":"u1"})", R"({"id":null,"name":"Nobody"})", R"([])", R"("text")"};
    storeSession(QStringLiteral("access-1"), std::nullopt, userJson("u1"));
    server->route("GET", "/user/profile", ScriptedResponse::json(500, {{"message", "down"}}));
    server->route("GET", "/auth/me", ScriptedResponse::json(500, {{"message", "down"}}));
    auth().restoreCachedSession();
    settle();
    // Taken after settle(), when the refresh started by the restore has already failed, so it is
    // the baseline that later passes must leave unchanged, down to the whole JSON.
    const Json stored = store().getUserData().value();
    for (const char* answer : answers) {
        for (const char* path : {"/user/profile", "/auth/me"}) {
            // The previous pass left the bad answer on /user/profile. Setting it back to 500 makes
            // the fetch move on to /auth/me, the address under test in this pass.
            if (QByteArray(path) == "/auth/me")
                server->route("GET", "/user/profile", ScriptedResponse::json(500, {{"message", "down"}}));
            server->route("GET", path, ScriptedResponse::json(200, Json::parse(answer)));
            // A new capture and a new spy per pass, so a log line or signal from an earlier pass
            // cannot satisfy or spoil the checks.
            LogCapture log;
            QSignalSpy changed(&auth(), &AuthService::changed);
            runTask(auth().fetchCurrentUser());
            EXPECT_EQ(auth().currentUser()->name, "Asha Rao") << path << ' ' << answer;
            EXPECT_EQ(auth().currentUser()->id, "u1") << path << ' ' << answer;
            EXPECT_EQ(store().getUserData().value(), stored) << path << ' ' << answer;
            EXPECT_EQ(changed.count(), 0) << path << ' ' << answer;
            EXPECT_TRUE(log.containsPart("[AuthService fetchCurrentUser]: ")) << path << ' ' << answer;
        }
    }
}

TEST_F(SessionTest, AProfileAnswerArrivingAfterSignOutIsDropped) {
    storeSession(QStringLiteral("access-1"), std::nullopt, userJson("u1"));
    server->route("POST", "/auth/logout", ScriptedResponse::json(200, {{"ok", true}}));
    ScriptedResponse slow = ScriptedResponse::json(200, userJson("u1", "Late Name"));
    // Long enough for the whole sign-out to finish while the profile request is still waiting for
    // its answer.
    slow.delayMs = 200;
    server->route("GET", "/user/profile", slow);
    auth().restoreCachedSession();
    runTask(auth().logout());
    // The logout answer is the first and the late profile the second. Checking after the first
    // would pass without the late answer ever having had a chance to bring the user back.
    ASSERT_TRUE(waitUntil([&] { return answered >= 2; }));
    ASSERT_TRUE(server->waitIdle());
    EXPECT_FALSE(auth().currentUser().has_value());
    EXPECT_FALSE(store().getUserData().has_value());
}

TEST_F(SessionTest, LogoutPostsClearsEverythingAndRunsTheEndHooksWhileStillAuthorised) {
    storeSession(QStringLiteral("access-1"), QStringLiteral("refresh-1"), userJson("u1"));
    store().setCustomAvatarData(QStringLiteral("data:image/png;base64,AAAA"), QStringLiteral("https://x.test/a"));
    server->route("GET", "/user/profile", ScriptedResponse::json(200, userJson("u1")));
    server->route("POST", "/auth/logout", ScriptedResponse::json(200, {{"ok", true}}));
    server->route("DELETE", "/push/devices", ScriptedResponse::json(200, {{"ok", true}}));
    // The push-device removal, as the notification services register it.
    SessionHooks::instance().addEndHook(QStringLiteral("push"), []() {
        // The empty continuation drops the JSON result, because an end hook has to return a task
        // without a value.
        return ApiClient::instance().del(QStringLiteral("/push/devices"), Json{{"token", "push-1"}}).then([](const Json&) {});
    });
    auth().restoreCachedSession();
    settle();
    // Removes the profile request made by the restore, so that calls() below lists what sign-out
    // sent and nothing else. The spy is likewise created after the restore's own signal.
    server->clearRequests();
    QSignalSpy changed(&auth(), &AuthService::changed);

    runTask(auth().logout());

    // The order is part of the contract: the logout request goes first, then the end hooks. Both
    // requests still carry the token, so it may be cleared only once the hooks are done.
    EXPECT_EQ(calls(), (QStringList{"POST /auth/logout", "DELETE /push/devices"}));
    EXPECT_EQ(server->requestsTo("/auth/logout").constFirst().header("Authorization"), QByteArray("Bearer access-1"));
    EXPECT_EQ(server->requestsTo("/push/devices").constFirst().header("Authorization"), QByteArray("Bearer access-1"));
    EXPECT_EQ(hookEvents, (QStringList{"start", "end:authorised"}));
    EXPECT_FALSE(auth().isAuthenticated());
    EXPECT_FALSE(auth().currentUser().has_value());
    // A sign-out the user asked for leaves no error message, unlike an expired session.
    EXPECT_FALSE(auth().lastError().has_value());
    EXPECT_FALSE(api().isAuthenticated());
    EXPECT_FALSE(api().refreshToken().has_value());
    EXPECT_FALSE(store().getAccessToken().has_value());
    EXPECT_FALSE(store().getRefreshToken().has_value());
    EXPECT_FALSE(store().getCustomAvatarData().has_value());
    EXPECT_FALSE(store().getAvatarSourceUrl().has_value());
    EXPECT_FALSE(store().getUserData().has_value());
    EXPECT_EQ(SyncService::instance().currentUserId(), "");
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(SessionTest, LogoutWithoutAConnectionStillSignsOut) {
    storeSession(QStringLiteral("access-1"), QStringLiteral("refresh-1"), userJson("u1"));
    server->route("GET", "/user/profile", ScriptedResponse::json(200, userJson("u1")));
    auth().restoreCachedSession();
    settle();
    // Set after settle() so that the restore is undisturbed and the logout request alone loses its
    // connection. The local sign-out must not depend on the server having heard of it, and the end
    // hooks still run.
    server->route("POST", "/auth/logout", ScriptedResponse::dropped());
    runTask(auth().logout());
    EXPECT_FALSE(auth().isAuthenticated());
    EXPECT_FALSE(store().getAccessToken().has_value());
    EXPECT_FALSE(store().getUserData().has_value());
    EXPECT_EQ(hookEvents.last(), "end:authorised");
}

TEST_F(SessionTest, SignOutWaitsForTheEndHooksNoLongerThanTheRequestTimeOut) {
    storeSession(QStringLiteral("access-1"), std::nullopt, userJson("u1"));
    server->route("GET", "/user/profile", ScriptedResponse::json(200, userJson("u1")));
    server->route("POST", "/auth/logout", ScriptedResponse::json(200, {{"ok", true}}));
    auth().restoreCachedSession();
    settle();
    // A hook that never completes (its request hangs).
    SessionHooks::instance().addEndHook(QStringLiteral("hang"), [this]() -> QCoro::Task<> {
        // Sleeps on the fake clock, so these 86,400,000 ms pass only if the test advances it that
        // far, which it does not.
        co_await clock->sleep(24 * 3600 * 1000);
    });
    bool done = false;
    // Starts the sign-out without waiting for it, so the test can move the clock meanwhile. The
    // flag is a reference parameter and not a capture: the lambda object is a temporary that is
    // gone after this statement, and captures would go with it while the coroutine is still
    // suspended.
    [](bool& d) -> QCoro::Task<> {
        co_await AuthService::instance().logout();
        d = true;
    }(done);
    // The sign-out must have reached its end hooks before the clock moves, so that the time
    // advanced below falls on the wait for them.
    ASSERT_TRUE(waitUntil([&] { return hookEvents.contains("end:authorised"); }));
    // At 19,000 ms the hooks are still being waited for and the session stays in place; the
    // further 1,000 ms reach the limit of 20,000 ms, and the sign-out completes although the hook
    // never does.
    clock->advance(19'000);
    EXPECT_FALSE(done);
    EXPECT_TRUE(auth().isAuthenticated());
    clock->advance(1'000);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(auth().isAuthenticated());
    EXPECT_FALSE(api().isAuthenticated());
}

TEST_F(SessionTest, AnExpiredSessionEndsWithTheMessageAndNoLogoutRequest) {
    storeSession(QStringLiteral("access-1"), std::nullopt, userJson("u1"));
    server->route("GET", "/user/profile", ScriptedResponse::json(200, userJson("u1")));
    auth().restoreCachedSession();
    settle();
    // No refresh token was stored, so this 401 cannot be answered with a new access token and ends
    // the session.
    server->route("GET", "/todos", ScriptedResponse::json(401, {{"message", "jwt expired"}}));
    server->clearRequests();
    LogCapture log;
    QSignalSpy changed(&auth(), &AuthService::changed);

    EXPECT_THROW(runTask(api().get(QStringLiteral("/todos"))), ApiException);
    // The caller gets its exception without waiting for the sign-out, which goes on through the
    // end hooks on its own; hence the wait.
    ASSERT_TRUE(waitUntil([&] { return !auth().isAuthenticated(); }));

    EXPECT_EQ(auth().lastError(), QString("Your session has expired. Please sign in again."));
    EXPECT_FALSE(auth().currentUser().has_value());
    EXPECT_FALSE(store().getAccessToken().has_value());
    EXPECT_FALSE(api().isAuthenticated());
    EXPECT_TRUE(log.contains("[AuthService]: Invalid or expired token. Clearing session and redirecting to login."));
    EXPECT_EQ(hookEvents, (QStringList{"start", "end:authorised"}));
    EXPECT_EQ(changed.count(), 1);
    // With the server already rejecting the token, a logout request would be pointless; the end
    // hooks run all the same, while the client still holds it.
    EXPECT_EQ(calls(), QStringList{"GET /todos"});
}

// The services may go while an expired session waits for its end hooks (the program ends meanwhile): the
// sign-out must then stop with them, touching neither what went nor the store opened after it.
TEST_F(SessionTest, AnExpiryStillEndingWhenTheServicesGoTouchesNothing) {
    storeSession(QStringLiteral("access-1"), std::nullopt, userJson("u1"));
    server->route("GET", "/user/profile", ScriptedResponse::json(200, userJson("u1")));
    ScriptedResponse slow = ScriptedResponse::json(200, {{"ok", true}});
    // Keeps the end hook, and with it the expiry, suspended long enough for the services to be
    // replaced underneath it.
    slow.delayMs = 300;
    server->route("DELETE", "/push/devices", slow);
    SessionHooks::instance().addEndHook(QStringLiteral("push"), []() {
        return ApiClient::instance().del(QStringLiteral("/push/devices"), Json{{"token", "push-1"}}).then([](const Json&) {});
    });
    auth().restoreCachedSession();
    settle();
    server->route("GET", "/todos", ScriptedResponse::json(401, {{"message", "jwt expired"}}));
    EXPECT_THROW(runTask(api().get(QStringLiteral("/todos"))), ApiException);
    // Once the removal request has arrived, the expiry is known to be in the middle of its end
    // hooks. Reopening earlier would miss the case under test.
    ASSERT_TRUE(waitUntil([&] { return !server->requestsTo("/push/devices").isEmpty(); }));

    reopenStore();
    // A marker in the new store: if the old expiry went on after its hook, it would clear this
    // token and set the error message checked below.
    store().setAccessToken(QStringLiteral("access-2"));
    settle();

    EXPECT_EQ(store().getAccessToken(), QString("access-2"));
    EXPECT_FALSE(AuthService::instance().lastError().has_value());
}

TEST_F(SessionTest, A401WhileSignedOutChangesNothing) {
    server->route("GET", "/todos", ScriptedResponse::json(401, {{"message", "no"}}));
    QSignalSpy changed(&auth(), &AuthService::changed);
    EXPECT_THROW(runTask(api().get(QStringLiteral("/todos"))), ApiException);
    // Calls the expiry handling directly too, so the result does not rest on whether the 401 above
    // led to it. With nobody signed in it must return without an error, a signal or a hook.
    runTask(auth().handleUnauthorizedSession());
    ASSERT_TRUE(server->waitIdle());
    EXPECT_FALSE(auth().lastError().has_value());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(hookEvents.isEmpty());
}

TEST_F(SessionTest, ARotatedRefreshTokenIsStoredAndUsedAfterARestart) {
    storeSession(QStringLiteral("access-1"), QStringLiteral("refresh-1"), userJson("u1"));
    server->route("GET", "/user/profile", ScriptedResponse::json(200, userJson("u1")));
    auth().restoreCachedSession();
    settle();
    // The queued answer is used once, before the standing route below it. The first GET therefore
    // gets 401, and the repeat after the token refresh gets the empty array.
    server->enqueue("GET", "/todos", ScriptedResponse::json(401, {{"message", "expired"}}));
    server->route("GET", "/todos", ScriptedResponse::json(200, Json::array()));
    // Accepts the first refresh token and no other, as a server that rotates tokens does. A
    // request that sent anything but "refresh-1" would get 401 and the GET would fail.
    server->route("POST", "/auth/refresh", [](const RecordedRequest& r) {
        if (r.json() != Json{{"refreshToken", "refresh-1"}}) return ScriptedResponse::json(401, {{"message", "spent"}});
        return ScriptedResponse::json(200, {{"accessToken", "access-2"}, {"refreshToken", "refresh-2"}});
    });

    EXPECT_EQ(runTask(api().get(QStringLiteral("/todos"))), Json::array());
    EXPECT_EQ(store().getAccessToken(), QString("access-2"));
    EXPECT_EQ(store().getRefreshToken(), QString("refresh-2"));

    // A restart restores the rotated pair.
    reopenStore();
    // The base address has to be given again before the restore, which sends its profile request
    // at once.
    ApiClient::instance().setBaseUrl(server->apiBase());
    AuthService::instance().restoreCachedSession();
    EXPECT_EQ(ApiClient::instance().accessToken(), QString("access-2"));
    EXPECT_EQ(ApiClient::instance().refreshToken(), QString("refresh-2"));
}

// ---- the device copy of the picture ----

class SessionAvatarTest : public AuthFixture {
protected:
    // Signs in from a stored user that carries the given picture and waits until the requests this
    // starts are over. Both profile addresses fail, so no server profile can replace the picture.
    // The route for the picture itself must be set by the caller beforehand.
    void signInWithPicture(const QString& picture) {
        Json user = userJson("u1");
        user["avatarUrl"] = json::toStd(picture);
        storeSession(QStringLiteral("access-1"), std::nullopt, user);
        server->route("GET", "/user/profile", ScriptedResponse::json(500, {{"message", "down"}}));
        server->route("GET", "/auth/me", ScriptedResponse::json(500, {{"message", "down"}}));
        auth().restoreCachedSession();
        settle();
    }
    int fetches(const QString& path) const { return int(server->requestsTo(path).size()); }
};

TEST_F(SessionAvatarTest, AnAddressIsFetchedOnceADayAsADataUri) {
    // The explicit length makes this four raw bytes, 89 50 4E 47 in hex, whose base64 form is the
    // "iVBORw==" expected below.
    ScriptedResponse image = ScriptedResponse::text(200, QByteArray("\x89PNG", 4));
    // The parameter after the semicolon must not end up in the data URI, which names plain
    // image/png.
    image.contentType = "image/png; charset=binary";
    server->route("GET", "/files/me.png", image);
    const QString url = server->origin() + QStringLiteral("/files/me.png");
    LogCapture log;
    signInWithPicture(url);

    EXPECT_EQ(fetches("/files/me.png"), 1);
    EXPECT_EQ(store().getCustomAvatarData(), QString("data:image/png;base64,iVBORw=="));
    EXPECT_EQ(store().getAvatarSourceUrl(), url);
    // The fake clock has not moved since sign-in, so the sync time must equal its present value
    // exactly.
    EXPECT_EQ(store().getAvatarLastSyncTime()->toMSecsSinceEpoch(), clock->nowMs());
    EXPECT_TRUE(log.contains("[AuthService] Profile picture cached locally (24h TTL policy active)."));
    // Outside the API: no token goes with it.
    EXPECT_FALSE(server->requestsTo("/files/me.png").constFirst().hasHeader("Authorization"));

    // One millisecond short of a day (86,399,999 ms) the copy still counts as fresh and no request
    // goes out. The next millisecond makes it 86,400,000 and the picture is fetched again.
    clock->advance(24LL * 3600 * 1000 - 1);
    runTask(auth().syncAvatarToLocalStorage());
    EXPECT_EQ(fetches("/files/me.png"), 1);
    clock->advance(1);
    runTask(auth().syncAvatarToLocalStorage());
    EXPECT_EQ(fetches("/files/me.png"), 2);
}

TEST_F(SessionAvatarTest, APathIsFetchedFromTheApiWithTheTokenAndDefaultsToJpeg) {
    ScriptedResponse image = ScriptedResponse::text(200, "jpegbytes");
    // With no content type in the answer, the data URI falls back to image/jpeg.
    image.contentType = QByteArray();
    server->route("GET", "/uploads/file", image);
    // A source that is a path and not a full address is resolved against the API, so the token
    // goes with it. Its query must arrive intact: "avatars%2Fu1.jpg" decodes to "avatars/u1.jpg",
    // with nothing encoded twice.
    signInWithPicture(QStringLiteral("/uploads/file?key=avatars%2Fu1.jpg"));
    const auto requests = server->requestsTo("/uploads/file");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.constFirst().header("Authorization"), QByteArray("Bearer access-1"));
    EXPECT_EQ(requests.constFirst().queryItem("key"), "avatars/u1.jpg");
    EXPECT_EQ(store().getCustomAvatarData(), "data:image/jpeg;base64," + QByteArray("jpegbytes").toBase64());
}

TEST_F(SessionAvatarTest, AnErrorOrEmptyAnswerKeepsTheOldCopy) {
    // The second case is a success by its status but has no body, and storing it would replace a
    // good picture with an empty one.
    for (const ScriptedResponse& answer : {ScriptedResponse::json(404, {{"message", "gone"}}), ScriptedResponse::empty(200)}) {
        server->route("GET", "/files/me.png", answer);
        store().setCustomAvatarData(QStringLiteral("data:image/png;base64,OLD="), QStringLiteral("https://old.test/a"));
        Json user = userJson("u1");
        user["avatar"] = json::toStd(server->origin() + QStringLiteral("/files/me.png"));
        // The picture sync is started here by a profile from the sync side, with no session
        // restored. The new address differs from the source of the old copy, so it is a changed
        // picture.
        auth().updateUserFromSync(UserProfile::fromJson(user));
        settle();
        EXPECT_EQ(store().getCustomAvatarData(), QString("data:image/png;base64,OLD="));
    }
}

// A 2xx answer whose body did not arrive whole is no picture: the earlier copy stays. The server here promises
// a body and closes the connection a part of the way into it, which the test server never does on its own.
TEST_F(SessionAvatarTest, APictureCutShortKeepsTheOldCopy) {
    QTcpServer cutting;
    ASSERT_TRUE(cutting.listen(QHostAddress::LocalHost));
    QObject::connect(&cutting, &QTcpServer::newConnection, &cutting, [&cutting] {
        // One newConnection signal may stand for several waiting connections, so the queue is
        // drained.
        while (QTcpSocket* socket = cutting.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                // The blank line ends the request head; answering before it would cut into a
                // request that is still being sent.
                if (!socket->readAll().contains("\r\n\r\n")) return;
                // Promises 65,536 bytes and sends 4,096, so the status and headers arrive in good
                // order and the fault lies in the body alone.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 65536\r\n\r\n" +
                              QByteArray(4096, 'p'));
                // Closes after the bytes already written have gone out. An abort could discard
                // them, and the client might then not even see the status line.
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    const QString old = QStringLiteral("data:image/png;base64,OLD=");
    store().setCustomAvatarData(old, QStringLiteral("https://old.test/a"));
    LogCapture log;
    Json user = userJson("u1");
    user["avatar"] = json::toStd(QStringLiteral("http://127.0.0.1:%1/me.png").arg(cutting.serverPort()));
    auth().updateUserFromSync(UserProfile::fromJson(user));
    // Waits for either outcome, so that a picture stored by mistake shows up in the checks below
    // and not as a time-out here.
    ASSERT_TRUE(waitUntil([&] {
        return log.containsPart("[AuthService] Avatar background sync offline/failed") ||
               log.containsPart("[AuthService] Profile picture cached locally");
    }));
    // The status in the message is 200: the transfer failed although the status line reported
    // success, so a check of the status alone would not catch it.
    EXPECT_TRUE(log.contains("[AuthService] Avatar background sync offline/failed: Request failed with status 200"));
    EXPECT_EQ(store().getCustomAvatarData(), old);
    EXPECT_EQ(store().getAvatarSourceUrl(), QStringLiteral("https://old.test/a"));
}

TEST_F(SessionAvatarTest, APictureOverTheImageCapIsNeverCopied) {
    constexpr qint64 kMiB = 1024 * 1024;
    // 8 MiB, which is the 8,388,608 bytes named in the log message below.
    constexpr qint64 kCap = 8 * kMiB;
    struct Case {
        const char* name;
        qint64 bytes;
        bool chunked;
        bool fits;
    };
    // The first case has 8,387,584 bytes, 1,024 under the cap; the others offer 256 MiB. A
    // declared length can be refused from the headers, but a chunked answer announces no size, so
    // the cap must also hold while the bytes come in.
    const std::vector<Case> cases{
        {"just under, declared", kCap - 1024, false, true},
        {"far over, declared", 32 * kCap, false, false},
        {"far over, chunked", 32 * kCap, true, false},
    };
    const QString old = QStringLiteral("data:image/png;base64,OLD=");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // The server's counter runs on through all cases, so the bytes of this one are the
        // difference from here.
        const qint64 before = server->generatedBytesWritten();
        server->route("GET", "/files/me.png", ScriptedResponse::generated(200, c.bytes, c.chunked));
        store().setCustomAvatarData(old, QStringLiteral("https://old.test/a"));
        Json user = userJson("u1");
        user["avatar"] = json::toStd(server->origin() + QStringLiteral("/files/me.png"));
        auth().updateUserFromSync(UserProfile::fromJson(user));
        settle();
        // The server may still be producing the body after the client has given up, and the byte
        // count is final only when it has stopped.
        EXPECT_TRUE(waitUntil([&] { return server->generatingCount() == 0; }));
        const qint64 written = server->generatedBytesWritten() - before;
        if (c.fits) {
            const QString copy = store().getCustomAvatarData().value_or(QString());
            // The whole copy is compared, so a body cut off at some point below the cap would fail
            // too. The media type is the one the generated answer carries.
            EXPECT_EQ(copy, QStringLiteral("data:text/plain;base64,") + QString::fromLatin1(QByteArray(c.bytes, 'x').toBase64()));
            continue;
        }
        EXPECT_EQ(store().getCustomAvatarData(), old);
        EXPECT_TRUE(log.contains("[AuthService] Avatar background sync offline/failed: The picture is larger than "
                                 "8388608 bytes"));
        // The bound is 4 * 8 + 16 = 48 MiB against 256 MiB offered, so the download has to be
        // broken off early and not merely thrown away at the end.
        EXPECT_LT(written, 4 * kCap + 16 * kMiB); // what the transport reads ahead and socket buffers hold
    }
}

// A picture that is already a data URI needs no request: it becomes both the copy and its source,
// and the sync time is set as for a fetched one.
TEST_F(SessionAvatarTest, ADataUriIsStoredAsItsOwnSource) {
    const QString picture = QStringLiteral("data:image/png;base64,AAAA");
    signInWithPicture(picture);
    EXPECT_EQ(store().getCustomAvatarData(), picture);
    EXPECT_EQ(store().getAvatarSourceUrl(), picture);
    EXPECT_EQ(store().getAvatarLastSyncTime()->toMSecsSinceEpoch(), clock->nowMs());
}

// The services may go while the picture is on its way (the program ends, or a restart): its late answer must
// find nothing of them to write into, neither the store that went nor the one opened after it.
TEST_F(SessionAvatarTest, APictureArrivingAfterTheServicesWentIsDropped) {
    ScriptedResponse slow = ScriptedResponse::text(200, QByteArray("\x89PNG", 4));
    slow.contentType = "image/png";
    slow.delayMs = 300;
    server->route("GET", "/files/me.png", slow);
    server->route("GET", "/user/profile", ScriptedResponse::json(500, {{"message", "down"}}));
    server->route("GET", "/auth/me", ScriptedResponse::json(500, {{"message", "down"}}));
    Json user = userJson("u1");
    user["avatarUrl"] = json::toStd(server->origin() + QStringLiteral("/files/me.png"));
    storeSession(QStringLiteral("access-1"), std::nullopt, user);
    LogCapture log;
    auth().restoreCachedSession();
    // The request has reached the server and its answer is held back for 300 ms, so the services
    // are replaced while the fetch is under way.
    ASSERT_TRUE(waitUntil([&] { return fetches("/files/me.png") == 1; }));

    reopenStore();
    settle();

    // The missing success line shows that the late answer was not processed, and the empty entry
    // below that nothing reached the new store.
    EXPECT_FALSE(log.contains("[AuthService] Profile picture cached locally (24h TTL policy active)."));
    EXPECT_FALSE(store().getCustomAvatarData().has_value());
}

// Here there is no earlier copy to fall back on, so a failed fetch must leave the entry absent and
// not store an empty picture.
TEST_F(SessionAvatarTest, AnUnreachablePictureIsLogged) {
    server->route("GET", "/files/me.png", ScriptedResponse::dropped());
    LogCapture log;
    signInWithPicture(server->origin() + QStringLiteral("/files/me.png"));
    ASSERT_TRUE(waitUntil([&] { return log.containsPart("[AuthService] Avatar background sync offline/failed: "); }));
    EXPECT_FALSE(store().getCustomAvatarData().has_value());
}

} // namespace
} // namespace auth_test
