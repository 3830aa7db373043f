/*
 * Checks the push service between a fake provider, a recorder of local notifications, a manual
 * clock and the scripted server. Setting up asks the provider for permission, installs the
 * listeners and, if granted, registers the device token with the server. From then on, foreground
 * messages become local notifications and refresh the unread count, while taps end in a
 * tabRequested signal carrying a tab index. Unregistering goes the other way: the server is told
 * first, then the provider deletes its token. Many tests set the permission to Denied before
 * initialize(), so that no automatic registration disturbs their request counts.
 */
#include "NotificationFixture.h"

#include "platform/AppVersion.h"

#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>

namespace notify_test {
namespace {

using testing_support::pushMessage;

class PushNotificationsServiceTest : public NotificationFixture {
protected:
    void SetUp() override {
        // Has to come first, since the routes below are set on the server the base fixture
        // provides.
        NotificationFixture::SetUp();
        server->route("POST", "/push/devices", ScriptedResponse::json(201, Json::parse(R"({"ok":true})")));
        server->route("DELETE", "/push/devices", ScriptedResponse::json(200, Json::parse(R"({"ok":true})")));
        server->route("GET", "/notifications/unread-count",
                     ScriptedResponse::json(200, Json::parse(R"({"count":3})")));
        // Pins the version, so the registration body can be compared exactly: version and build
        // are joined as "2.4.0+57".
        AppVersion::instance().setForTesting(AppVersion::Info{QStringLiteral("2.4.0"), QStringLiteral("57")});
    }
};

TEST_F(PushNotificationsServiceTest, InitializeSetsUpInOrderAndRegistersTheTokenWhenGranted) {
    LogCapture log;
    runTask(pushService().initialize());
    EXPECT_TRUE(pushService().isInitialized());
    // Compares the first five calls and leaves out what follows, because fetching the token comes
    // after the set-up. The order counts: the background handler is installed before the user is
    // asked for permission.
    EXPECT_EQ(push->calls.mid(0, 5),
              QStringList({"initializeApp", "setBackgroundMessageHandler", "requestPermission",
                           "setForegroundPresentationOptions(1,1,1)", "getInitialMessage"}));
    // The request is optional and is dereferenced below, so its absence has to end the test here.
    ASSERT_TRUE(push->permissionRequest);
    EXPECT_TRUE(push->permissionRequest->alert && push->permissionRequest->badge &&
                push->permissionRequest->sound);
    EXPECT_FALSE(push->permissionRequest->provisional || push->permissionRequest->criticalAlert ||
                 push->permissionRequest->announcement || push->permissionRequest->carDisplay);
    EXPECT_TRUE(log.contains("[PushNotificationsService] Authorization status: authorized"));
    EXPECT_TRUE(log.contains("[PushNotificationsService] Initialized successfully."));

    // Registration may still be under way when initialize() returns, so the test waits for the
    // request, and then for the log line that follows the server's answer.
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/push/devices") == 1; }));
    ASSERT_TRUE(waitUntil(
        [&] { return log.contains("[PushNotificationsService] Device token registered on backend."); }));
    const RecordedRequest r = server->requestsTo("/push/devices").constFirst();
    EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer access-1"));
    Json expected = Json::object();
    expected["token"] = "push-token-1";
    expected["platform"] = "WEB";
    expected["appVersion"] = "2.4.0+57";
    expected["osVersion"] = json::toStd(QSysInfo::prettyProductName());
    expected["deviceName"] = json::toStd(QSysInfo::machineHostName());
    EXPECT_EQ(r.json(), expected);
    EXPECT_EQ(r.json().dump(), expected.dump()); // member order as well
    EXPECT_TRUE(pushService().hasPushToken());
    EXPECT_TRUE(log.contains("[PushNotificationsService] FCM Token obtained"));
    // The token is a credential for this device: the log may say that one was obtained but must
    // not show its value.
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains("push-token-1")) << line.toStdString();

    // A second call does nothing.
    push->calls.clear();
    runTask(pushService().initialize());
    EXPECT_TRUE(push->calls.isEmpty());
}

TEST_F(PushNotificationsServiceTest, RegistrationDependsOnThePermission) {
    // Provisional permission counts as granted and leads to one registration. A refusal and a
    // question not yet answered both lead to none.
    const std::pair<PushAuthorizationStatus, int> cases[] = {
        {PushAuthorizationStatus::Provisional, 1},
        {PushAuthorizationStatus::Denied, 0},
        {PushAuthorizationStatus::NotDetermined, 0},
    };
    for (const auto& [status, posts] : cases) {
        SCOPED_TRACE(pushAuthorizationStatusText(status).toStdString());
        // initialize() does its work once per instance, so each status needs a new service.
        ServiceRegistry::instance().set<PushNotificationsService>(
            std::make_unique<PushNotificationsService>(ApiClient::instance()));
        // With the testing flag on, initialize() would skip the provider and the case would check
        // nothing.
        pushService().setTesting(false);
        server->clearRequests();
        push->status = status;
        runTask(pushService().initialize());
        EXPECT_TRUE(pushService().isInitialized());
        // Two of the cases expect no request, and an absence cannot be waited for. Letting the
        // server settle first gives a late registration the chance to be counted.
        ASSERT_TRUE(server->waitIdle());
        EXPECT_EQ(requestsTo("/push/devices"), posts);
        // A refused permission still installs the listeners.
        QSignalSpy tabs(&pushService(), &PushNotificationsService::tabRequested);
        push->deliverTap(pushMessage(Json::parse(R"({"screen":"timer"})")));
        EXPECT_EQ(tabs.count(), 1);
    }
}

TEST_F(PushNotificationsServiceTest, TheDefaultProviderGrantsNothingAndYieldsNoToken) {
    // Replaces the fake with the default provider, which refuses permission and has no token.
    // Set-up and sync both end normally, with log lines in place of a registration.
    ServiceRegistry::instance().set<PushMessaging>(PushMessaging::createDefault());
    LogCapture log;
    runTask(pushService().initialize());
    runTask(pushService().syncDeviceToken());
    EXPECT_TRUE(log.contains("[PushNotificationsService] Authorization status: denied"));
    EXPECT_TRUE(log.contains("[PushNotificationsService] FCM token is null or empty."));
    EXPECT_EQ(requestsTo("/push/devices"), 0);
    EXPECT_FALSE(pushService().hasPushToken());
}

TEST_F(PushNotificationsServiceTest, AFailedSetUpIsLoggedAndTheNextSyncRunsItAgain) {
    push->failInitializeApp = true;
    LogCapture log;
    // The failure ends inside the service: the task completes, the error is logged and the service
    // stays uninitialised, which is what allows another try.
    runTask(pushService().initialize());
    EXPECT_FALSE(pushService().isInitialized());
    EXPECT_TRUE(log.containsPart("[PushNotificationsService Init Error]: push provider is not configured\n"));

    push->failInitializeApp = false;
    // Denied keeps the repeated set-up from registering on its own, so the one request counted
    // below comes from the sync call itself.
    push->status = PushAuthorizationStatus::Denied;
    // Finds the service uninitialised, runs the set-up again and then goes on to send the token.
    // An explicit sync does not depend on the permission.
    runTask(pushService().syncDeviceToken());
    EXPECT_TRUE(pushService().isInitialized());
    EXPECT_EQ(requestsTo("/push/devices"), 1);
}

TEST_F(PushNotificationsServiceTest, SyncHandlesAnEmptyTokenAnUnreadableVersionAndAServerFailure) {
    push->status = PushAuthorizationStatus::Denied;
    runTask(pushService().initialize());
    LogCapture log;

    // An empty token is treated like a missing one: it is logged and nothing is sent.
    push->token = QString();
    runTask(pushService().syncDeviceToken());
    EXPECT_TRUE(log.contains("[PushNotificationsService] FCM token is null or empty."));
    EXPECT_EQ(requestsTo("/push/devices"), 0);

    push->token = QStringLiteral("tok-2");
    // Without version information the registration still goes out, carrying the fixed text "1.0.5"
    // instead of a version and build.
    AppVersion::instance().setForTesting(std::nullopt, true);
    runTask(pushService().syncDeviceToken());
    ASSERT_EQ(requestsTo("/push/devices"), 1);
    EXPECT_EQ(server->requestsTo("/push/devices").constFirst().json()["appVersion"], "1.0.5");

    server->route("POST", "/push/devices",
                 ScriptedResponse::json(500, Json::parse(R"({"message":"db down"})")));
    // A server error does not leave the call as an exception; it is logged together with the
    // message from the answer, here "db down".
    runTask(pushService().syncDeviceToken());
    EXPECT_TRUE(log.containsPart("[PushNotificationsService syncDeviceToken Error]: "));
    EXPECT_TRUE(log.containsPart("db down"));
}

TEST_F(PushNotificationsServiceTest, ATokenRefreshIsKeptAndRegistered) {
    push->status = PushAuthorizationStatus::Denied;
    runTask(pushService().initialize());
    LogCapture log;
    // The provider reports the new token by itself. The service sends it on without a sync call
    // and although permission was denied; the log mentions the refresh but not the token.
    push->refreshToken(QStringLiteral("fresh-token"));
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/push/devices") == 1; }));
    EXPECT_EQ(server->requestsTo("/push/devices").constFirst().json()["token"], "fresh-token");
    EXPECT_TRUE(log.contains("[FCM Token Refreshed]"));
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains("fresh-token")) << line.toStdString();
}

TEST_F(PushNotificationsServiceTest, AForegroundMessageIsShownLocallyAndRefreshesTheCount) {
    push->status = PushAuthorizationStatus::Denied;
    runTask(pushService().initialize());
    LogCapture log;

    // The message carries both a url and a link, and the url becomes the payload of the local
    // notification. The next one has just a link, which is then used.
    push->deliverForeground(
        pushMessage(Json::parse(R"({"link":"/exam-alerts","url":"https://example.test/a"})"),
                    QStringLiteral("Mock result"), QStringLiteral("You scored 142")));
    push->deliverForeground(pushMessage(Json::parse(R"({"link":"/profile"})"), QStringLiteral("Only title")));
    // With neither title nor body there is nothing to show, so two notifications come from three
    // messages. It still refreshes the count and is logged as "null - null".
    push->deliverForeground(pushMessage(Json::parse(R"({"screen":"timer"})"))); // data only
    // One count request per message, three in all. The 3 expected on the next line is something
    // else: the count the server was scripted to answer.
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/notifications/unread-count") == 3; }));
    ASSERT_TRUE(waitUntil([&] { return NotificationsService::instance().unreadCount() == 3; }));

    ASSERT_EQ(local->shown.size(), 2);
    EXPECT_EQ(local->shown[0].content.title, "Mock result");
    EXPECT_EQ(local->shown[0].content.body, "You scored 142");
    EXPECT_EQ(local->shown[0].content.payload, QStringLiteral("https://example.test/a"));
    EXPECT_EQ(local->shown[1].content.payload, QStringLiteral("/profile"));
    // Separate ids let both notifications stand side by side; with a shared id the later one could
    // replace the earlier.
    EXPECT_NE(local->shown[0].id, local->shown[1].id);
    for (const auto& s : local->shown) {
        EXPECT_NE(s.id, 8881);
        EXPECT_NE(s.id, 8882);
    }
    EXPECT_TRUE(log.contains("[FCM Foreground Message]: Mock result - You scored 142"));
    EXPECT_TRUE(log.contains("[FCM Foreground Message]: null - null"));
}

TEST_F(PushNotificationsServiceTest, TapsRouteToTheScreenTheMessageNames) {
    struct Case {
        const char* data;
        int index;
    };
    // The screen name is matched without regard to case ("TiMeR" gives 1), but a link is taken as
    // written: "/profile" gives 7 and "/Profile" falls through to 0. Paths match on a part, so
    // "/exam-alerts/9" inside a full address gives 24. A null url makes way for the link. Where
    // the screen says exams and the link says timer, exams wins. Whatever matches nothing ends at
    // 0.
    const Case cases[] = {
        {R"({"screen":"TiMeR"})", 1},
        {R"({"url":"https://strivora.app/exam-alerts/9"})", 24},
        {R"({"link":"/exam-notifications"})", 24},
        {R"({"screen":"exams","link":"/timer"})", 24},
        {R"({"link":"/pomodoro"})", 1},
        {R"({"screen":"reports"})", 7},
        {R"({"url":"/my/reports"})", 7},
        {R"({"link":"/Profile"})", 0},
        {R"({"url":null,"link":"/profile"})", 7},
        {R"({})", 0},
        {R"({"screen":"unknown","url":"https://strivora.app/news"})", 0},
    };
    QSignalSpy tabs(&pushService(), &PushNotificationsService::tabRequested);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        // Emptied for each case, so that entry 0 below belongs to the tap just handled.
        tabs.clear();
        pushService()._handleNotificationTap(pushMessage(Json::parse(c.data)));
        // Each tap gives exactly one signal, also when the message names no known screen.
        ASSERT_EQ(tabs.count(), 1);
        EXPECT_EQ(tabs.at(0).at(0).toInt(), c.index);
    }
    LogCapture log;
    // Shows the values after preparation: the screen name is lowercased to "profile" while the url
    // keeps its capital letter.
    pushService()._handleNotificationTap(pushMessage(Json::parse(R"({"url":"/Exam","screen":"Profile"})")));
    EXPECT_TRUE(log.contains("[PushNotificationsService DeepLink] url=/Exam screen=profile"));
}

TEST_F(PushNotificationsServiceTest, TheLaunchMessageIsRouted600msLaterAndTapsWhileRunningAtOnce) {
    push->status = PushAuthorizationStatus::Denied;
    // Must be set before initialize(), which asks the provider for the launch message once during
    // set-up.
    push->initialMessage = pushMessage(Json::parse(R"({"screen":"profile"})"), QStringLiteral("Opened"));
    QSignalSpy tabs(&pushService(), &PushNotificationsService::tabRequested);
    runTask(pushService().initialize());
    // The clock moves by hand: at 599 ms nothing may have happened, and one more millisecond
    // reaches the 600 ms delay.
    clock->advance(599);
    EXPECT_EQ(tabs.count(), 0);
    clock->advance(1);
    ASSERT_EQ(tabs.count(), 1);
    EXPECT_EQ(tabs.at(0).at(0).toInt(), 7);

    // A tap while the app runs needs no clock step; the signal is there as soon as the message is
    // delivered.
    push->deliverTap(pushMessage(Json::parse(R"({"url":"/exam-alerts"})")));
    ASSERT_EQ(tabs.count(), 2);
    EXPECT_EQ(tabs.at(1).at(0).toInt(), 24);
}

TEST_F(PushNotificationsServiceTest, UnregisterRemovesTheTokenFromServerAndProvider) {
    runTask(pushService().initialize());
    // Waits for both the held token and the POST, so the registration is already recorded when the
    // removal is sent.
    ASSERT_TRUE(waitUntil([&] { return pushService().hasPushToken() && requestsTo("/push/devices") == 1; }));
    LogCapture log;
    runTask(pushService().unregisterDeviceToken());

    const auto deletes = server->requestsTo("/push/devices");
    // Requests are collected by path whatever their method: entry 0 is the POST from the
    // registration, entry 1 the DELETE.
    ASSERT_EQ(deletes.size(), 2);
    EXPECT_EQ(deletes[1].method, "DELETE");
    EXPECT_EQ(deletes[1].json(), Json::parse(R"({"token":"push-token-1"})"));
    EXPECT_EQ(deletes[1].header("Authorization"), QByteArray("Bearer access-1"));
    // The provider deletes its token as well, and the service forgets its own copy.
    EXPECT_TRUE(push->tokenDeleted);
    EXPECT_FALSE(pushService().hasPushToken());
    EXPECT_TRUE(log.contains("[PushNotificationsService] Device token unregistered from backend."));
}

TEST_F(PushNotificationsServiceTest, UnregisterWithoutAHeldTokenAsksTheProvider) {
    push->status = PushAuthorizationStatus::Denied;
    runTask(pushService().initialize());
    // Denied permission means that no token was fetched during set-up. The service therefore has
    // to ask the provider for the one to remove.
    ASSERT_FALSE(pushService().hasPushToken());
    runTask(pushService().unregisterDeviceToken());
    ASSERT_EQ(requestsTo("/push/devices"), 1);
    EXPECT_EQ(server->requestsTo("/push/devices").constFirst().json()["token"], "push-token-1");

    // No token anywhere: nothing is sent, the provider is still told.
    push->calls.clear();
    // The first call made the provider delete its token, so this one finds none. The request count
    // stays at 1, while deleteToken is still called.
    runTask(pushService().unregisterDeviceToken());
    EXPECT_EQ(requestsTo("/push/devices"), 1);
    EXPECT_TRUE(push->calls.contains("deleteToken"));
}

TEST_F(PushNotificationsServiceTest, ARefusedRemovalKeepsTheProviderTokenButForgetsTheSessionsToken) {
    runTask(pushService().initialize());
    ASSERT_TRUE(waitUntil([&] { return pushService().hasPushToken(); }));
    // Replaces the 200 answer from SetUp, so that the server refuses the removal.
    server->route("DELETE", "/push/devices",
                 ScriptedResponse::json(403, Json::parse(R"({"message":"forbidden"})")));
    LogCapture log;
    runTask(pushService().unregisterDeviceToken());
    EXPECT_TRUE(log.containsPart("[PushNotificationsService unregisterDeviceToken Error]: "));
    // The provider is told after the server has agreed, so a refusal leaves its token in place.
    // The service's own copy is dropped either way, and the error is logged instead of thrown.
    EXPECT_FALSE(push->tokenDeleted);
    EXPECT_FALSE(push->calls.contains("deleteToken"));
    EXPECT_FALSE(pushService().hasPushToken());
}

TEST_F(PushNotificationsServiceTest, UnderTheTestHarnessNothingReachesProviderOrServer) {
    // With the flag set, all three calls below return without touching provider or server.
    // initialize() still marks the service as initialised.
    pushService().setTesting(true);
    LogCapture log;
    runTask(pushService().initialize());
    runTask(pushService().syncDeviceToken());
    runTask(pushService().unregisterDeviceToken());
    EXPECT_TRUE(pushService().isInitialized());
    EXPECT_TRUE(push->calls.isEmpty());
    EXPECT_EQ(server->requestCount(), 0);
    EXPECT_TRUE(log.contains(
        "[PushNotificationsService] Running inside test harness; skipping native FCM initialization."));
}

TEST_F(PushNotificationsServiceTest, TheBackgroundHandlerOnlyLogs) {
    runTask(pushService().initialize());
    ASSERT_TRUE(push->backgroundHandler);
    LogCapture log;
    // Clears the set-up calls, so the list compared below holds what the handler itself caused.
    push->calls.clear();
    runTask(push->backgroundHandler(pushMessage(Json::object(), QStringLiteral("Later"))));
    EXPECT_TRUE(log.contains("[FCM Background Message]: msg-1 - Later"));
    // The handler calls initializeApp itself instead of relying on the earlier set-up. Beyond that
    // it writes a log line and shows no local notification.
    EXPECT_EQ(push->calls, QStringList({"initializeApp"}));
    EXPECT_TRUE(local->shown.isEmpty());
}

} // namespace
} // namespace notify_test
