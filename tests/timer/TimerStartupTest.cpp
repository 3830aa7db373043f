// The real start-up sequence on a store left by an earlier run of the engine.
#include "TestServer.h"
#include "TimerFixture.h"
#include "main.h"

#include "constants/AppEnv.h"
#include "platform/AppVersion.h"

#include <QWidget>
#include <memory>

namespace timer_test {
namespace {

using testing_support::TestServer;

// Starts the app through main() rather than initialize(), so the restore is checked in its place
// in the start-up sequence.
class TimerStartupTest : public TimerFixture {
protected:
    void SetUp() override {
        TimerFixture::SetUp();
        ASSERT_TRUE(server.start());
        AppEnv::setApiBaseUrlOverride(server.apiBase());
    }
    void TearDown() override {
        // The window goes before the fixture takes down the store and services it may still use.
        root.reset();
        // The override is static and would otherwise reach later tests.
        AppEnv::setApiBaseUrlOverride(std::nullopt);
        TimerFixture::TearDown();
    }

    // Runs a countdown in this "process", then restarts the app `laterMs` after it was started.
    void runEarlierEngine(qint64 laterMs) {
        runTask(engine().startCountdown(1500, false, QStringLiteral("Pomodoro"), QStringLiteral("Mathematics")));
        clock->advance(600'000); // ten minutes in, the app is closed
        // Read before installFakes() replaces the clock.
        const qint64 closedAt = clock->nowMs();
        reopenStore();
        installFakes();
        AppEnv::setApiBaseUrlOverride(server.apiBase());
        clock->setNow(closedAt + laterMs);
        AppVersion::instance().setForTesting(AppVersion::Info{QStringLiteral("1.0.0"), QStringLiteral("1")});
        root.reset(runTask(strivora::main()));
        // main() can return before the engine is ready. A failure here leaves only this helper,
        // not the calling test.
        ASSERT_TRUE(waitUntil([] { return BackgroundTimerService::instance().isInitialized(); }));
    }

    TestServer server;
    std::unique_ptr<QWidget> root;
};

// The time away counts: 1500 s less 600 s before closing and 300 s closed leaves 600.
TEST_F(TimerStartupTest, ACountdownResumesWithTheRightRemainingTime) {
    runEarlierEngine(300'000);
    const TimerState& s = engine().state();
    EXPECT_TRUE(s.isRunning());
    EXPECT_FALSE(s.isPaused());
    EXPECT_EQ(s.remainingSeconds(), 600);
    clock->advance(1000);
    EXPECT_EQ(engine().state().remainingSeconds(), 599);
    EXPECT_EQ(menuTexts().back(), QStringLiteral("09:59 • Mathematics"));
}

// 900 s were left at closing and 960 s pass, so the end is a minute old.
TEST_F(TimerStartupTest, ACountdownWhoseEndPassedIsIdleWithoutAnAlert) {
    runEarlierEngine(16 * 60'000);
    const TimerState& s = engine().state();
    EXPECT_FALSE(s.isRunning());
    EXPECT_EQ(s.remainingSeconds(), 1500);
    EXPECT_TRUE(storedTimerKeys().isEmpty());
    EXPECT_TRUE(notifications->shown.isEmpty());
}

} // namespace
} // namespace timer_test
