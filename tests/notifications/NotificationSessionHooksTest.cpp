/*
 * Checks that the start and the end of a session drive the notification services through the
 * registered hooks. SetUp scripts the endpoints and registers the hooks; restoreSession then
 * stores tokens and a user and lets AuthService restore them, which opens the stream, fetches the
 * unread count and posts the push token. Signing out goes through AuthService as well and must
 * undo this. The work started by a session start goes on after the call returns, so the tests wait
 * for requests and state instead of checking at once.
 */
#include "NotificationFixture.h"

#include "services/notifications/NotificationSessionHooks.h"

#include "services/auth/AuthService.h"
#include "services/infra/SessionHooks.h"

#include <QTest>

namespace notify_test {
namespace {

class NotificationSessionHooksTest : public NotificationFixture {
protected:
    void SetUp() override {
        NotificationFixture::SetUp();
        // POST and DELETE on the same path are routed separately, so a test can refuse the removal
        // and still let the registration succeed.
        server->route("POST", "/push/devices", ScriptedResponse::json(201, Json::parse(R"({"ok":true})")));
        server->route("DELETE", "/push/devices", ScriptedResponse::json(200, Json::parse(R"({"ok":true})")));
        server->route("POST", "/auth/logout", ScriptedResponse::json(200, Json::parse(R"({"ok":true})")));
        server->route("GET", "/notifications/unread-count",
                     ScriptedResponse::json(200, Json::parse(R"({"count":2})")));
        server->route("GET", "/user/profile",
                     ScriptedResponse::json(
                         200, Json::parse(R"({"id":"u1","name":"Asha","email":"asha@example.test"})")));
        registerNotificationSessionHooks(SessionHooks::instance(), service(), pushService());
    }

    void TearDown() override {
        // The profile refresh that a session start begins must not outlive the test's services.
        waitUntil([&] { return profileAnswered; });
        // Lets the other requests of the session finish too, before the fixture takes the server
        // away.
        server->waitIdle();
        NotificationFixture::TearDown();
    }

    // Set by the connection made in restoreSession. A test that never calls restoreSession would
    // leave this false and make TearDown wait until its time limit.
    bool profileAnswered = false;

    // A stored session, restored as at start-up (after the push set-up, here without permission so that only
    // the session start registers the token): this runs the session start hooks.
    void restoreSession() {
        push->status = PushAuthorizationStatus::Denied;
        runTask(pushService().initialize());
        // Connected before the session is restored, so the answer to the profile request cannot be
        // missed.
        QObject::connect(server.get(), &TestServer::requestAnswered, server.get(),
                         [this](const RecordedRequest& r, int) {
                             if (r.apiPath == "/user/profile") profileAnswered = true;
                         });
        // The base SetUp has already given the client tokens. They are cleared so that the ones
        // used from here on must come from the store.
        ApiClient::instance().clearTokens();
        auto& store = LocalStorageService::instance();
        store.setAccessToken(QStringLiteral("access-1"));
        store.setRefreshToken(QStringLiteral("refresh-1"));
        store.setUserData(Json::parse(R"({"id":"u1","name":"Asha","email":"asha@example.test"})"));
        AuthService::instance().restoreCachedSession();
        ASSERT_TRUE(AuthService::instance().isAuthenticated());
    }
};

TEST_F(NotificationSessionHooksTest, ASessionStartOpensTheStreamRefreshesTheCountAndRegistersThePushToken) {
    restoreSession();
    ASSERT_TRUE(waitUntil([&] { return server->openStreamCount(kStreamPath) == 1; }));
    // The 2 is the count scripted in SetUp. Stream, count and token are waited for one by one,
    // since their order is not fixed.
    ASSERT_TRUE(waitUntil([&] { return service().unreadCount() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/push/devices") == 1; }));
    EXPECT_EQ(server->requestsTo("/push/devices").constFirst().method, "POST");
    EXPECT_TRUE(pushService().hasPushToken());
}

// Signing out has to remove the push token while the access token can still authorise the request,
// and must leave nothing of this account behind.
TEST_F(NotificationSessionHooksTest, SignOutStopsTheStreamAndUnregistersThePushTokenWithAuthorisation) {
    restoreSession();
    ASSERT_TRUE(waitUntil([&] { return stream().isOpen() && pushService().hasPushToken(); }));
    // Puts an unread notification into the feed, so that the empty feed and the zero count checked
    // after the sign-out mean something.
    service()._onNewNotification(AppNotification::fromJson(item("mine", "Private to this account")));
    LogCapture log;

    runTask(AuthService::instance().logout());

    EXPECT_FALSE(AuthService::instance().isAuthenticated());
    EXPECT_FALSE(stream().hasConnection());
    ASSERT_TRUE(waitUntil([&] { return server->openStreamCount(kStreamPath) == 0; }));
    const auto removals = server->requestsTo("/push/devices");
    // The first is the POST from the session start, the second the DELETE from the sign-out.
    ASSERT_EQ(removals.size(), 2);
    EXPECT_EQ(removals[1].method, "DELETE");
    EXPECT_EQ(removals[1].json(), Json::parse(R"({"token":"push-token-1"})"));
    // The old access token on this request shows that it was sent before the client's tokens were
    // cleared.
    EXPECT_EQ(removals[1].header("Authorization"), QByteArray("Bearer access-1"));
    EXPECT_TRUE(push->tokenDeleted);
    EXPECT_FALSE(pushService().hasPushToken());
    // The next account starts from an empty feed.
    EXPECT_TRUE(service().notifications().isEmpty());
    EXPECT_EQ(service().unreadCount(), 0);
    EXPECT_TRUE(LocalStorageService::instance().getEntityList(kCacheKey).empty());

    // Nothing comes back by itself.
    const int streams = requestsTo(kStreamPath);
    // Two minutes are four times the longest reconnect delay of 30 seconds, so a timer left behind
    // would have fired.
    clock->advance(120'000);
    ASSERT_TRUE(server->waitIdle());
    EXPECT_EQ(requestsTo(kStreamPath), streams);
    EXPECT_FALSE(log.containsPart("Reconnecting in"));
}

TEST_F(NotificationSessionHooksTest, ARefusedRemovalStillEndsTheSessionAndForgetsTheToken) {
    restoreSession();
    ASSERT_TRUE(waitUntil([&] { return pushService().hasPushToken(); }));
    server->route("DELETE", "/push/devices",
                 ScriptedResponse::json(500, Json::parse(R"({"message":"oops"})")));
    runTask(AuthService::instance().logout());
    EXPECT_FALSE(AuthService::instance().isAuthenticated());
    EXPECT_FALSE(pushService().hasPushToken());
    // After the server's refusal the provider's own token is not deleted, although the push
    // service no longer holds it.
    EXPECT_FALSE(push->tokenDeleted);
    EXPECT_FALSE(stream().hasConnection());
}

TEST_F(NotificationSessionHooksTest, RegisteringTwiceKeepsOneHookOfEachKind) {
    // SetUp has registered the hooks once already. If this call added a second set, the session
    // start would send two POSTs and two count requests.
    registerNotificationSessionHooks(SessionHooks::instance(), service(), pushService());
    restoreSession();
    // The wait accepts one or more registrations, so a duplicate does not make it time out; the
    // exact count is checked below, once the server is idle.
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/push/devices") >= 1 && requestsTo(kStreamPath) == 1; }));
    ASSERT_TRUE(server->waitIdle());
    EXPECT_EQ(requestsTo("/push/devices"), 1);
    EXPECT_EQ(requestsTo("/notifications/unread-count"), 1);
}

} // namespace
} // namespace notify_test
