// The stored timer: what a start, pause and resume write, the restore table, the replay of a pending
// notification action and of a recent launch link, and the deep-link channel.
#include "TimerFixture.h"

#include "platform/DeepLinks.h"

namespace timer_test {
namespace {

// The timer keys an earlier run is made to leave behind. An optional that stays empty writes no
// key at all, which is how the table describes a timer that lost its end or start time. The two
// offsets become absolute times when they are stored: endInMs = 600'000 is an end ten minutes
// ahead, startInMs = -120'000 a start two minutes ago.
struct StoredTimer {
    bool paused = false;
    QString mode = QStringLiteral("Pomodoro");
    int total = 1500;
    std::optional<int> remaining;
    int stopwatch = 0;
    std::optional<qint64> endInMs;   // relative to now
    std::optional<qint64> startInMs; // relative to now
};

class TimerPersistenceTest : public TimerFixture {
protected:
    // Writes the keys an earlier run would have left, then starts the engine as a restart of the app does.
    void restartWith(const StoredTimer& t) {
        // Taken before the restart, because installFakes() puts in a new clock. The stored times
        // and the restarted clock then share this one moment, so the offsets still hold when the
        // engine reads them.
        const qint64 now = clock->nowMs();
        // A paused timer is stored as running too; the paused flag only qualifies it.
        prefs().setBool(StoreKeys::timerIsRunning, true);
        prefs().setBool(StoreKeys::timerIsPaused, t.paused);
        prefs().setBool(StoreKeys::timerIsBreak, false);
        prefs().setString(StoreKeys::timerSubject, QStringLiteral("English"));
        prefs().setString(StoreKeys::timerMode, t.mode);
        prefs().setInt(StoreKeys::timerTotalSeconds, t.total);
        if (t.remaining) prefs().setInt(StoreKeys::timerRemainingSeconds, *t.remaining);
        prefs().setInt(StoreKeys::timerStopwatchSeconds, t.stopwatch);
        if (t.endInMs) prefs().setInt(StoreKeys::timerTargetEndMs, now + *t.endInMs);
        if (t.startInMs) prefs().setInt(StoreKeys::timerStopwatchStartMs, now + *t.startInMs);
        restart(now);
    }

    // The order matters: reopenStore() replaces the registry, so the fakes go in after it, and the
    // new clock gets its time before initialize() compares the stored times with it.
    void restart(qint64 nowMs) {
        reopenStore();
        installFakes();
        clock->setNow(nowMs);
        runTask(engine().initialize());
    }
};

// While a countdown runs, the stored end time carries its progress; a pause swaps that for a fixed
// remainder. Here 1500 s gives an end 1'500'000 ms ahead, and a pause after 60 s stores 1440 and
// removes the end.
TEST_F(TimerPersistenceTest, AStartWritesTheTimerKeysAndAPauseRewritesThem) {
    runTask(engine().startCountdown(1500, true, QStringLiteral("Pomodoro"), QStringLiteral("Reasoning")));
    EXPECT_EQ(prefs().getBool(StoreKeys::timerIsRunning), true);
    EXPECT_EQ(prefs().getBool(StoreKeys::timerIsPaused), false);
    EXPECT_EQ(prefs().getBool(StoreKeys::timerIsBreak), true);
    EXPECT_EQ(prefs().getString(StoreKeys::timerSubject), QStringLiteral("Reasoning"));
    EXPECT_EQ(prefs().getString(StoreKeys::timerMode), QStringLiteral("Pomodoro"));
    EXPECT_EQ(prefs().getInt(StoreKeys::timerTotalSeconds), 1500);
    EXPECT_EQ(prefs().getInt(StoreKeys::timerRemainingSeconds), 1500);
    EXPECT_EQ(prefs().getInt(StoreKeys::timerStopwatchSeconds), 0);
    EXPECT_EQ(prefs().getInt(StoreKeys::timerTargetEndMs), clock->nowMs() + 1'500'000);
    // A countdown leaves no stopwatch start, so a restore cannot mistake one kind of timer for the
    // other.
    EXPECT_FALSE(prefs().containsKey(StoreKeys::timerStopwatchStartMs));
    EXPECT_FALSE(prefs().containsKey(StoreKeys::timerActivityId));

    clock->advance(60'000);
    EXPECT_EQ(prefs().getInt(StoreKeys::timerRemainingSeconds), 1500); // ticks do not write
    engine().pauseTimer();
    EXPECT_EQ(prefs().getBool(StoreKeys::timerIsPaused), true);
    EXPECT_EQ(prefs().getInt(StoreKeys::timerRemainingSeconds), 1440);
    EXPECT_FALSE(prefs().containsKey(StoreKeys::timerTargetEndMs));
}

// Each row is one state of the store and what the engine makes of it. A row with published = false
// reports no state and shows the idle defaults, 1500 s and Mathematics, yet its keys stay in the
// store. An end that has passed is reported as an idle state and its keys are removed.
TEST_F(TimerPersistenceTest, TheRestoreTable) {
    struct Row {
        const char* name;
        StoredTimer stored;
        bool published;
        bool running;
        bool paused;
        int remaining;
        int stopwatch;
        bool keysKept;
        bool ticking;
    };
    // For a running timer the stored times decide, not the stored seconds: the first row stores
    // 1500 s remaining but an end 600 s ahead, and gives 600. Part seconds round up, so 1.5 s
    // shows as 2. A pause stored at 0 comes back with the full length, 900 s.
    const Row rows[] = {
        // Started 10 minutes before the app closed, reopened 5 minutes later.
        {"running countdown, end ahead", {.remaining = 1500, .endInMs = 600'000}, true, true, false, 600, 0, true, true},
        {"running countdown, end 1.5 s ahead", {.endInMs = 1500}, true, true, false, 2, 0, true, true},
        {"running countdown, end passed", {.remaining = 900, .endInMs = -1}, true, false, false, 1500, 0, false, false},
        {"running countdown, no end", {.remaining = 900}, false, false, false, 1500, 0, true, false},
        {"paused countdown", {.paused = true, .remaining = 420}, true, true, true, 420, 0, true, false},
        {"paused countdown at 0", {.paused = true, .total = 900, .remaining = 0}, true, true, true, 900, 0, true, false},
        {"paused stopwatch",
         {.paused = true, .mode = QStringLiteral("Stopwatch"), .stopwatch = 75},
         true, true, true, 0, 75, true, false},
        {"running stopwatch",
         {.mode = QStringLiteral("Stopwatch"), .startInMs = -120'000},
         true, true, false, 0, 120, true, true},
        {"running stopwatch, no start", {.mode = QStringLiteral("Stopwatch")}, false, false, false, 1500, 0, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // installFakes() empties the recorded states on the way, so what is counted below comes
        // from this row's restore alone.
        restartWith(row.stored);
        const TimerState& s = engine().state();
        EXPECT_EQ(!states.empty(), row.published);
        EXPECT_EQ(s.isRunning(), row.running);
        EXPECT_EQ(s.isPaused(), row.paused);
        EXPECT_EQ(s.remainingSeconds(), row.remaining);
        EXPECT_EQ(s.stopwatchSeconds(), row.stopwatch);
        // The subject tells a restored state from an untouched one: the store says English, the
        // idle default is Mathematics.
        EXPECT_EQ(s.subject(), row.published ? QStringLiteral("English") : QStringLiteral("Mathematics"));
        EXPECT_EQ(!storedTimerKeys().isEmpty(), row.keysKept);
        EXPECT_TRUE(notifications->shown.isEmpty()); // a restore never alerts
        EXPECT_TRUE(notifications->scheduled.isEmpty()); // and keeps the alarm scheduled before
        // A paused or idle engine must leave no timer active on the fake clock.
        EXPECT_EQ(clock->activeTimerCount() > 0, row.ticking);
        // The store holds a total of 1500 for these rows as well; a restored stopwatch drops it,
        // since it has no length to count down from.
        if (row.stored.mode == QLatin1String("Stopwatch") && row.published) {
            EXPECT_EQ(s.totalSeconds(), 0);
        }
        // The stored end is taken over to the millisecond rather than rebuilt from the rounded
        // seconds, so repeated restarts cannot make the countdown drift.
        if (row.stored.endInMs && row.running) {
            EXPECT_EQ(s.targetEndTime(), clock->now().addMSecs(*row.stored.endInMs));
        }
        if (row.ticking) {
            // Kept as a number, with the state fetched again after the tick, so the comparison
            // works whether state() hands out a copy or a reference. The difference is absolute
            // because a countdown falls while a stopwatch rises.
            const int before = s.isStopwatch() ? s.stopwatchSeconds() : s.remainingSeconds();
            clock->advance(1000);
            const int after = engine().state().isStopwatch() ? engine().state().stopwatchSeconds()
                                                             : engine().state().remainingSeconds();
            EXPECT_EQ(std::abs(after - before), 1);
        }
        // Clears the store for the next row, since restartWith() does not remove the keys a row
        // leaves out. The last row depends on it: the stopwatch before it stored a start time that
        // must be gone by then.
        runTask(engine().stopTimer());
    }
}

// A paused timer does not tick, so the restore itself has to send the text. 600 s reads as 10:00.
TEST_F(TimerPersistenceTest, APausedRestoreShowsPausedInTheMenuBar) {
    restartWith({.paused = true, .remaining = 600});
    ASSERT_EQ(menuCalls.size(), 1u);
    EXPECT_EQ(menuCalls[0].method, QStringLiteral("updateMenuBar"));
    EXPECT_EQ(menuCalls[0].text, QStringLiteral("10:00 • English"));
    EXPECT_TRUE(menuCalls[0].isPaused);
}

// Here the first tick brings the menu bar up to date: one second after a restore at 600 s it gets
// 09:59.
TEST_F(TimerPersistenceTest, ARunningRestoreSendsNothingUntilTheValueChanges) {
    restartWith({.endInMs = 600'000});
    EXPECT_TRUE(menuCalls.empty());
    clock->advance(1000);
    ASSERT_EQ(menuCalls.size(), 1u);
    EXPECT_EQ(menuCalls[0].text, QStringLiteral("09:59 • English"));
}

// A paused flag without the running flag counts for nothing. Finding no timer to restore is still
// a completed set-up, so isInitialized() is true.
TEST_F(TimerPersistenceTest, RunningFalseOrMissingRestoresNothing) {
    prefs().setBool(StoreKeys::timerIsRunning, false);
    prefs().setBool(StoreKeys::timerIsPaused, true);
    restart(clock->nowMs());
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(engine().state().remainingSeconds(), 1500);
    EXPECT_TRUE(engine().isInitialized());
}

// Notifications whose set-up fails once, as a broken notification service would.
class FailingOnceNotifications final : public LocalNotifications {
public:
    int attempts = 0;
    QCoro::Task<bool> initialize(QList<LocalNotificationCategory>, TapCallback) override {
        // The method is a coroutine, so the exception is kept in its task and surfaces where the
        // engine awaits it, not at the call.
        if (++attempts == 1) throw std::runtime_error("notification service gone");
        co_return true;
    }
    QCoro::Task<bool> requestPermission() override { co_return true; }
    QCoro::Task<> show(int, LocalNotificationContent) override { co_return; }
    QCoro::Task<> schedule(int, LocalNotificationContent, QDateTime) override { co_return; }
    QCoro::Task<> cancel(int) override { co_return; }
};

// The keys are written by hand because restartWith() would install the ordinary fake over the
// failing one. initialize() has to catch the exception, log it and stay uninitialized, so that a
// later call runs the whole sequence again.
TEST_F(TimerPersistenceTest, AFailedSetUpIsLoggedAndTriedAgain) {
    prefs().setBool(StoreKeys::timerIsRunning, true);
    prefs().setBool(StoreKeys::timerIsPaused, true);
    prefs().setInt(StoreKeys::timerRemainingSeconds, 300);
    auto failing = std::make_unique<FailingOnceNotifications>();
    // The registry takes ownership below; this pointer is kept only to read the attempt count.
    FailingOnceNotifications* raw = failing.get();
    ServiceRegistry::instance().set<LocalNotifications>(std::move(failing));
    LogCapture log;

    runTask(engine().initialize());
    EXPECT_TRUE(log.contains(QStringLiteral("[BackgroundTimerService init error]: notification service gone")));
    EXPECT_FALSE(engine().isInitialized());
    EXPECT_FALSE(engine().state().isRunning()); // the later steps were skipped

    runTask(engine().initialize());
    EXPECT_EQ(raw->attempts, 2);
    EXPECT_TRUE(engine().isInitialized());
    EXPECT_TRUE(engine().state().isPaused());
    EXPECT_EQ(engine().state().remainingSeconds(), 300);
}

// The pause counts from the moment it was tapped, not from the restart. The end is 600 s ahead and
// the tap was 180 s ago, so 600 + 180 = 780 s were left. Both pending keys are used up, or the
// next start would pause again.
TEST_F(TimerPersistenceTest, APendingPauseIsReplayedWithItsTime) {
    const qint64 now = clock->nowMs();
    prefs().setString(StoreKeys::pendingTimerAction, QStringLiteral("timer_pause"));
    prefs().setInt(StoreKeys::pendingTimerActionAt, now - 180'000);
    restartWith({.endInMs = 600'000});
    EXPECT_TRUE(engine().state().isPaused());
    EXPECT_EQ(engine().state().remainingSeconds(), 780);
    EXPECT_FALSE(prefs().containsKey(StoreKeys::pendingTimerAction));
    EXPECT_FALSE(prefs().containsKey(StoreKeys::pendingTimerActionAt));
}

TEST_F(TimerPersistenceTest, APendingActionWrittenByAnotherProcessIsSeen) {
    runTask(engine().startCountdown(600, false, QStringLiteral("Pomodoro"), QStringLiteral("Mathematics")));
    {
        // A second handle on the same folder stands for the other process. The engine's own store
        // is already open, so it has to notice a value it did not write.
        auto other = Preferences::open(storeFolder());
        other->setString(StoreKeys::pendingTimerAction, QStringLiteral("timer_stop"));
        other->setInt(StoreKeys::pendingTimerActionAt, clock->nowMs());
    }
    runTask(engine().applyPendingNotificationAction());
    // Delivers queued events first, so that a stop finishing through the event loop is counted.
    QCoreApplication::processEvents();
    EXPECT_FALSE(engine().state().isRunning());
    EXPECT_FALSE(prefs().containsKey(StoreKeys::pendingTimerAction));
}

// The limit is exclusive: 59 s acts, exactly 60 s does not. A stamp 5 s in the future, as after
// the clock was set back, counts as young. The link's keys are removed either way, so an old link
// cannot fire later.
TEST_F(TimerPersistenceTest, ALaunchLinkActsOnlyWhileYoungerThanAMinute) {
    struct Case {
        qint64 ageMs;
        bool acted;
    };
    for (const Case c : {Case{59'000, true}, Case{60'000, false}, Case{-5'000, true}}) {
        SCOPED_TRACE(c.ageMs);
        runTask(engine().startCountdown(600, false, QStringLiteral("Pomodoro"), QStringLiteral("Mathematics")));
        prefs().setString(StoreKeys::lastLaunchUrl, QStringLiteral("strivora://timer/pause"));
        // This stamp is in seconds with a fraction, unlike the other stored times, which are whole
        // milliseconds.
        prefs().setDouble(StoreKeys::lastLaunchUrlAt, double(clock->nowMs() - c.ageMs) / 1000.0);
        int screenRequests = 0;
        auto connection = QObject::connect(&engine(), &BackgroundTimerService::timerScreenRequested,
                                           [&] { ++screenRequests; });
        runTask(engine().applyPendingNotificationAction());
        // The slot refers to a counter that ends with this pass of the loop, so it must not
        // outlive it.
        QObject::disconnect(connection);
        EXPECT_EQ(engine().state().isPaused(), c.acted);
        EXPECT_EQ(screenRequests, c.acted ? 1 : 0);
        EXPECT_FALSE(prefs().containsKey(StoreKeys::lastLaunchUrl));
        EXPECT_FALSE(prefs().containsKey(StoreKeys::lastLaunchUrlAt));
        runTask(engine().stopTimer());
    }
}

TEST_F(TimerPersistenceTest, DeepLinksActOnlyOnTheAppsOwnExactPaths) {
    runTask(engine().initialize());
    struct Case {
        const char* link;
        const char* expected; // "paused", "running" or "stopped" after the link, from a running timer
    };
    // Case, a closing slash and the query make no difference, but scheme, host and the whole path
    // must match: stopwatch is not stop, and pause/now is not pause. Resume leaves a running timer
    // as it is.
    const Case cases[] = {
        {"strivora://timer/pause", "paused"},
        {"STRIVORA://Timer/PAUSE/", "paused"},
        {"strivora://timer/pause?from=widget", "paused"},
        {"strivora://timer/toggle", "paused"},
        {"strivora://timer/stop", "stopped"},
        {"strivora://timer/resume", "running"},
        {"strivora://timer/stopwatch", "running"},
        {"strivora://timer/togglePause", "running"},
        {"strivora://timer/pause/now", "running"},
        {"strivora://timers/stop", "running"},
        {"https://example.com/timer/stop", "running"},
        {"https://example.com/?next=strivora://timer/stop", "running"},
        {"stop", "running"},
    };
    const MethodChannel host(DeepLinks::channelName(), ChannelEnd::Host);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        // A fresh countdown for each link, because the one before may have paused or stopped the
        // timer.
        runTask(engine().startCountdown(600, false, QStringLiteral("Pomodoro"), QStringLiteral("Mathematics")));
        const MethodResult result = host.call(QStringLiteral("onDeepLink"), QString::fromUtf8(c.link));
        QCoreApplication::processEvents();
        // An ignored link is still answered with success; the host is not told that nothing
        // happened.
        EXPECT_EQ(result.kind, MethodResult::Kind::Success);
        const TimerState& s = engine().state();
        // Running is tested first because a paused timer also reports isRunning().
        const QString state = !s.isRunning() ? QStringLiteral("stopped")
                              : s.isPaused() ? QStringLiteral("paused")
                                             : QStringLiteral("running");
        EXPECT_EQ(state, QString::fromUtf8(c.expected));
    }

    // From a paused timer, toggle and resume resume it.
    for (const char* link : {"strivora://timer/toggle", "strivora://timer/resume"}) {
        runTask(engine().startCountdown(600, false, QStringLiteral("Pomodoro"), QStringLiteral("Mathematics")));
        engine().pauseTimer();
        host.call(QStringLiteral("onDeepLink"), QString::fromUtf8(link));
        EXPECT_FALSE(engine().state().isPaused()) << link;
    }
}

TEST_F(TimerPersistenceTest, TheDeepLinkChannelOpensTheTimerScreenAndLogsNoQuery) {
    runTask(engine().initialize());
    runTask(engine().startCountdown(600, false, QStringLiteral("Pomodoro"), QStringLiteral("Mathematics")));
    int screenRequests = 0;
    QObject::connect(&engine(), &BackgroundTimerService::timerScreenRequested, [&] { ++screenRequests; });
    const MethodChannel host(DeepLinks::channelName(), ChannelEnd::Host);
    LogCapture log;

    // A null string and a missing argument are both accepted and do nothing, while a number,
    // below, is an error.
    EXPECT_EQ(host.call(QStringLiteral("onDeepLink"), QString()).kind, MethodResult::Kind::Success);
    EXPECT_EQ(host.call(QStringLiteral("onDeepLink")).kind, MethodResult::Kind::Success);
    EXPECT_EQ(screenRequests, 0);
    EXPECT_EQ(host.call(QStringLiteral("onDeepLink"), 42).kind, MethodResult::Kind::Error);
    // An unknown method must not act even when its argument is a valid stop link.
    EXPECT_EQ(host.call(QStringLiteral("somethingElse"), QStringLiteral("strivora://timer/stop")).kind,
              MethodResult::Kind::Success);
    EXPECT_TRUE(engine().state().isRunning());

    // The query may carry private values, so the log line ends at the path, for a link that acts
    // and for one that is ignored.
    host.call(QStringLiteral("onDeepLink"), QStringLiteral("strivora://timer/pause?token=abc123"));
    EXPECT_EQ(screenRequests, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[SVO Deep Link Received]: strivora://timer/pause")));
    host.call(QStringLiteral("onDeepLink"), QStringLiteral("https://evil.example/stop?session=abc123"));
    EXPECT_TRUE(log.contains(QStringLiteral("[SVO Deep Link Ignored]: https://evil.example/stop")));
    EXPECT_EQ(screenRequests, 1);
    EXPECT_FALSE(log.containsPart(QStringLiteral("abc123")));
}

} // namespace
} // namespace timer_test
