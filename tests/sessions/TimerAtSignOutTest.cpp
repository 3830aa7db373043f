// A focus timer running when its account's session ends stops, and what it counted is that account's session:
// the next account finds the timer idle (nothing to offer it), and the session reaches the server with the first
// account's token only.
#include "FakeLocalNotifications.h"
#include "SessionFixture.h"

#include "platform/LocalNotifications.h"
#include "services/infra/SessionHooks.h"
#include "services/sessions/TimerAtSignOut.h"
#include "services/timer/BackgroundTimerService.h"
#include "store/DeviceDataOwner.h"

namespace sessions_test {
namespace {

class TimerAtSignOutTest : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        ServiceRegistry::instance().set<LocalNotifications>(std::make_unique<testing_support::FakeLocalNotifications>());
    }
    static BackgroundTimerService& engine() { return BackgroundTimerService::instance(); }
    static void signInAs(const QString& account) {
        ApiClient::instance().setTokens(QStringLiteral("token-") + account);
        SyncService::instance().setCurrentUserId(account);
        DeviceDataOwner::claim(LocalStorageService::instance(), account);
    }
    void waitIdle() {
        ASSERT_TRUE(waitUntil(
            [] { return !SyncService::instance().isSyncing() && !SyncService::instance().pullInFlight(); }));
    }
};

TEST_F(TimerAtSignOutTest, ARunningTimerStopsAtItsAccountsSignOutAndItsSessionIsThatAccounts) {
    struct Case {
        const char* name;
        std::function<QCoro::Task<>()> start;
        int seconds; // what the saved session holds (0: nothing is saved)
    };
    const Case cases[] = {
        {"a stopwatch", [] { return engine().startStopwatch(600, QStringLiteral("Physics")); }, 600},
        {"a paused stopwatch",
         []() -> QCoro::Task<> {
             co_await engine().startStopwatch(420, QStringLiteral("Physics"));
             engine().pauseTimer();
         },
         420},
        {"a break", [] { return engine().startCountdown(300, true, QStringLiteral("Pomodoro"), QStringLiteral("Physics")); },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearRequests();
        signInAs(QStringLiteral("u1"));
        // The server is out of reach while the first account signs out: its session waits for its next sign-in.
        server->route("POST", "/study-sessions", ScriptedResponse::json(503, Json{{"message", "down"}}));
        runTask(c.start());
        ASSERT_TRUE(engine().state().isRunning());

        SessionHooks hooks;
        timer_at_sign_out::registerHooks(hooks, engine(), service());
        runTask(hooks.runEnd());
        ASSERT_TRUE(server->waitIdle());
        waitIdle();
        signInAs(QStringLiteral("u2"));

        // The next account finds the timer idle: no run of the first account's ends under it.
        EXPECT_FALSE(engine().state().isRunning());
        EXPECT_FALSE(engine().state().isPaused());
        runTask(SyncService::instance().syncNow());
        waitIdle();
        for (const RecordedRequest& r : server->requestsTo(QStringLiteral("/study-sessions")))
            EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer token-u1"));

        // Back, the first account's session goes with its own token.
        server->route("POST", "/study-sessions", ScriptedResponse::json(201, Json{{"data", {{"id", "ss_7"}}}}));
        server->route("PATCH", "/study-sessions/ss_7/complete",
                      ScriptedResponse::json(200, Json{{"data", {{"id", "ss_7"}, {"subject", "Physics"}}}}));
        server->clearRequests();
        signInAs(QStringLiteral("u1"));
        runTask(SyncService::instance().syncNow());
        waitIdle();
        const auto created = server->requestsTo(QStringLiteral("/study-sessions"));
        if (c.seconds == 0) {
            EXPECT_TRUE(created.isEmpty());
        } else {
            ASSERT_EQ(created.size(), 1);
            EXPECT_EQ(created.front().header("Authorization"), QByteArray("Bearer token-u1"));
            EXPECT_EQ(json::str(created.front().json(), {"subject"}), u"Physics");
            const auto completed = server->requestsTo(QStringLiteral("/study-sessions/ss_7/complete"));
            ASSERT_EQ(completed.size(), 1);
            // A running stopwatch may count on for a tick before the sign-out.
            EXPECT_NEAR(double(json::integer(completed.front().json(), {"duration"}, 0)), c.seconds, 2.0);
        }
        EXPECT_TRUE(outbox().empty());
        storeSessions({});
    }
}

} // namespace
} // namespace sessions_test
