// The timer engine on a fake clock: countdown, stopwatch, pause and resume, stop, completion, the menu-bar text
// and the completion notification.
#include "TimerFixture.h"

namespace timer_test {
namespace {

class TimerEngineTest : public TimerFixture {};

TEST_F(TimerEngineTest, AFocusCountdownRunsToItsCompletion) {
    runTask(engine().startCountdown(1500, false, QStringLiteral("Pomodoro"), QStringLiteral("Mathematics")));
    ASSERT_EQ(states.size(), 1u); // the tick right after the start finds the value unchanged
    EXPECT_TRUE(states[0].isRunning());
    EXPECT_EQ(states[0].remainingSeconds(), 1500);
    EXPECT_EQ(states[0].targetEndTime(), clock->now().addSecs(1500));
    // The alarm is scheduled at the start for the moment the countdown will end, so it does not
    // depend on the ticks.
    ASSERT_EQ(notifications->scheduled.size(), 1);
    EXPECT_EQ(notifications->scheduled[0].id, 8882);
    EXPECT_EQ(notifications->scheduled[0].at, clock->now().addSecs(1500));
    EXPECT_TRUE(prefs().getBool(StoreKeys::timerIsRunning).value_or(false));

    // The whole 1500 seconds pass in one call, yet every tick on the way is delivered, which the
    // count of publications below relies on.
    clock->advance(1500 * 1000);

    // One publication per whole second, then running at 0, then idle.
    ASSERT_EQ(states.size(), 1u + 1500u + 1u);
    // Entry 0 is the start, so entry i is the state i seconds later: 1499 at entry 1 and 0 at
    // entry 1500, still running. The idle state follows as entry 1501.
    for (int i = 1; i <= 1500; ++i) {
        ASSERT_TRUE(states[i].isRunning());
        ASSERT_EQ(states[i].remainingSeconds(), 1500 - i);
    }
    const TimerState& idle = states.back();
    EXPECT_FALSE(idle.isRunning());
    // A completed countdown stays at 0 and keeps its total, unlike a stopped one, which goes back
    // to its full length.
    EXPECT_EQ(idle.remainingSeconds(), 0);
    EXPECT_EQ(idle.totalSeconds(), 1500);
    EXPECT_FALSE(idle.isBreak());

    const auto texts = menuTexts();
    // The start sends no text of its own, so the first one is 24:59 after a second and the last is
    // the 00:00 of the final tick.
    ASSERT_EQ(texts.size(), 1500u);
    EXPECT_EQ(texts.front(), QStringLiteral("24:59 • Mathematics"));
    EXPECT_EQ(texts.back(), QStringLiteral("00:00 • Mathematics"));
    for (const auto& call : menuCalls) {
        // Only the updates carry a text and flags; the clearing call at the end is passed over.
        if (call.method != QLatin1String("updateMenuBar")) continue;
        EXPECT_TRUE(call.isRunning);
        EXPECT_FALSE(call.isPaused);
    }
    EXPECT_EQ(menuCalls.back().method, QStringLiteral("clearMenuBar"));

    ASSERT_EQ(notifications->shown.size(), 1);
    // The alert shown on completion has the same id as the alarm scheduled at the start.
    EXPECT_EQ(notifications->shown[0].id, 8882);
    EXPECT_EQ(notifications->shown[0].content.title, QStringLiteral("🏆 Focus Session Complete!"));
    EXPECT_EQ(notifications->shown[0].content.body,
              QStringLiteral("Great job! You crushed your session for Mathematics. Time for a well-deserved break."));
    EXPECT_TRUE(notifications->cancelled.contains(8881));
    EXPECT_TRUE(storedTimerKeys().isEmpty());
    // Completion also ends the ticking, so no timer is left on the clock.
    EXPECT_EQ(clock->activeTimerCount(), 0);
}

// The break flag chooses the texts of the alert, and the idle state after completion still has it
// set.
TEST_F(TimerEngineTest, ACompletedBreakShowsTheBreakTexts) {
    runTask(engine().startCountdown(3, true, QStringLiteral("Pomodoro"), QStringLiteral("English")));
    clock->advance(3000);
    ASSERT_EQ(notifications->shown.size(), 1);
    EXPECT_EQ(notifications->shown[0].content.title, QStringLiteral("🎉 Break Finished!"));
    EXPECT_EQ(notifications->shown[0].content.body, QStringLiteral("Ready for your next deep focus sprint? Let's go!"));
    EXPECT_TRUE(states.back().isBreak());
}

TEST_F(TimerEngineTest, StoppingWithTwoSecondsLeftGoesIdleWithTheFullLength) {
    runTask(engine().startCountdown(5, false, QStringLiteral("Timed"), QStringLiteral("Physics")));
    clock->advance(3000);
    ASSERT_EQ(engine().state().remainingSeconds(), 2);
    // Empties both records, so what follows shows the effects of the stop alone and not those of
    // the start or the ticks.
    notifications->cancelled.clear();
    menuCalls.clear();

    runTask(engine().stopTimer());

    const TimerState& idle = engine().state();
    EXPECT_FALSE(idle.isRunning());
    EXPECT_FALSE(idle.isPaused());
    // The 2 seconds that were left are given up for the full length of 5, ready for another start.
    EXPECT_EQ(idle.remainingSeconds(), 5);
    EXPECT_EQ(idle.totalSeconds(), 5);
    EXPECT_EQ(idle.mode(), QStringLiteral("Timed"));
    EXPECT_FALSE(idle.targetEndTime().has_value());
    // The list is compared in order: the completion alarm is cancelled first, then the other id.
    EXPECT_EQ(notifications->cancelled, (QList<int>{8882, 8881}));
    ASSERT_EQ(menuCalls.size(), 1u);
    EXPECT_EQ(menuCalls[0].method, QStringLiteral("clearMenuBar"));
    EXPECT_TRUE(storedTimerKeys().isEmpty());
    EXPECT_TRUE(notifications->shown.isEmpty());
    clock->advance(10'000);
    EXPECT_EQ(engine().state().remainingSeconds(), 5); // nothing counts any more
}

// A stop does not return early on an idle timer. Each call publishes a state and cancels both
// notifications again, and the length stays at the default of 1500.
TEST_F(TimerEngineTest, StoppingAnIdleTimerRepeatsTheCleanUp) {
    runTask(engine().stopTimer());
    runTask(engine().stopTimer());
    EXPECT_EQ(states.size(), 2u);
    EXPECT_EQ(states.back().remainingSeconds(), 1500);
    EXPECT_EQ(notifications->cancelled, (QList<int>{8882, 8881, 8882, 8881}));
}

TEST_F(TimerEngineTest, AStopwatchCountsUpAndShowsMinutesWithoutHours) {
    runTask(engine().startStopwatch(0, QStringLiteral("Physics")));
    EXPECT_EQ(engine().state().mode(), QStringLiteral("Stopwatch"));
    // The start time is the origin from which the seconds are counted, so a stopwatch from 0
    // starts now.
    EXPECT_EQ(engine().state().stopwatchStartTime(), clock->now());
    clock->advance(3000);
    EXPECT_EQ(engine().state().stopwatchSeconds(), 3);
    EXPECT_EQ(menuTexts(), (std::vector<QString>{QStringLiteral("00:01 • Physics"), QStringLiteral("00:02 • Physics"),
                                                 QStringLiteral("00:03 • Physics")}));

    // 5999 seconds is 99:59, and the start time is dated back by that much. One second later it is
    // 6000, shown as 100:00: the minutes grow past two digits and never turn into hours.
    runTask(engine().startStopwatch(5999, QStringLiteral("Physics")));
    EXPECT_EQ(engine().state().stopwatchStartTime(), clock->now().addSecs(-5999));
    clock->advance(1000);
    EXPECT_EQ(menuTexts().back(), QStringLiteral("100:00 • Physics"));
}

// The old alarm has to go when the mode changes, or it would announce the end of a countdown that
// no longer exists.
TEST_F(TimerEngineTest, StartingAStopwatchCancelsTheCountdownsAlarm) {
    runTask(engine().startCountdown(600, false, QStringLiteral("Pomodoro"), QStringLiteral("Mathematics")));
    ASSERT_EQ(notifications->scheduled.size(), 1);
    runTask(engine().startStopwatch(0, QStringLiteral("Mathematics")));
    EXPECT_TRUE(notifications->scheduled.isEmpty());
    // One second past the old countdown's end, to show that neither its alert nor its completion
    // reaches the stopwatch.
    clock->advance(601'000);
    EXPECT_TRUE(engine().state().isRunning());
    EXPECT_TRUE(notifications->shown.isEmpty());
}

TEST_F(TimerEngineTest, PauseFreezesTheRoundedUpRemainderAndResumeRenewsTheEnd) {
    runTask(engine().startCountdown(600, false, QStringLiteral("Pomodoro"), QStringLiteral("Mathematics")));
    // Half a second past a tick, so that the rounding at the pause can be seen.
    clock->advance(10'500);
    menuCalls.clear();
    const size_t before = states.size();

    engine().pauseTimer();

    ASSERT_EQ(states.size(), before + 1);
    const TimerState paused = engine().state();
    EXPECT_TRUE(paused.isRunning());
    EXPECT_TRUE(paused.isPaused());
    EXPECT_EQ(paused.remainingSeconds(), 590); // 589.5 s left, rounded up
    // A paused countdown has no end time, either in the state or in the store. What is kept
    // instead is the remaining seconds, from which a new end is worked out on resuming.
    EXPECT_FALSE(paused.targetEndTime().has_value());
    EXPECT_TRUE(notifications->scheduled.isEmpty());
    EXPECT_TRUE(prefs().getBool(StoreKeys::timerIsPaused).value_or(false));
    EXPECT_EQ(prefs().getInt(StoreKeys::timerRemainingSeconds), 590);
    EXPECT_FALSE(prefs().containsKey(StoreKeys::timerTargetEndMs));
    // The host is told, so that its menus offer Resume.
    ASSERT_EQ(menuCalls.size(), 1u);
    // 590 seconds is 9 × 60 + 50.
    EXPECT_EQ(menuCalls[0].text, QStringLiteral("09:50 • Mathematics"));
    EXPECT_TRUE(menuCalls[0].isPaused);

    // A minute of pause neither publishes nor counts.
    clock->advance(60'000);
    EXPECT_EQ(states.size(), before + 1);
    EXPECT_EQ(engine().state().remainingSeconds(), 590);

    menuCalls.clear();
    engine().resumeTimer();
    const TimerState resumed = engine().state();
    EXPECT_FALSE(resumed.isPaused());
    EXPECT_EQ(resumed.remainingSeconds(), 590);
    // The new end is 590 seconds from now, not the old one, so the paused minute is not lost. The
    // alarm and the stored end time must move with it.
    EXPECT_EQ(resumed.targetEndTime(), clock->now().addSecs(590));
    ASSERT_EQ(notifications->scheduled.size(), 1);
    EXPECT_EQ(notifications->scheduled[0].at, clock->now().addSecs(590));
    EXPECT_EQ(prefs().getInt(StoreKeys::timerTargetEndMs), clock->now().addSecs(590).toMSecsSinceEpoch());
    ASSERT_FALSE(menuCalls.empty());
    // Only the last call is examined, as resuming may send more than one.
    EXPECT_FALSE(menuCalls.back().isPaused);

    clock->advance(1000);
    EXPECT_EQ(engine().state().remainingSeconds(), 589);
}

// Both calls do nothing when the timer is already in the wanted state. Of the three calls here
// only the first pause publishes, hence one more state.
TEST_F(TimerEngineTest, PausingAPausedTimerOrResumingARunningOnePublishesNothing) {
    runTask(engine().startCountdown(60, false, QStringLiteral("Pomodoro"), QStringLiteral("Mathematics")));
    const size_t before = states.size();
    engine().resumeTimer();
    EXPECT_EQ(states.size(), before);
    engine().pauseTimer();
    engine().pauseTimer();
    EXPECT_EQ(states.size(), before + 1);
}

TEST_F(TimerEngineTest, AStopwatchPausesAndResumesWhereItStood) {
    runTask(engine().startStopwatch(100, QStringLiteral("Reasoning")));
    // 100 + 4.9 seconds is 104.9, and the stopwatch rounds down to 104, whereas a countdown rounds
    // its remainder up.
    clock->advance(4900);
    engine().pauseTimer();
    EXPECT_EQ(engine().state().stopwatchSeconds(), 104);
    EXPECT_FALSE(engine().state().stopwatchStartTime().has_value());
    clock->advance(30'000);
    engine().resumeTimer();
    // The start is dated back by the whole seconds shown. The 30 seconds of pause and the lost 0.9
    // are not counted, so the next full second gives 105.
    EXPECT_EQ(engine().state().stopwatchStartTime(), clock->now().addSecs(-104));
    clock->advance(1000);
    EXPECT_EQ(engine().state().stopwatchSeconds(), 105);
}

TEST_F(TimerEngineTest, ACountdownPausedAtZeroRestartsItsFullLength) {
    runTask(engine().startCountdown(120, false, QStringLiteral("Pomodoro"), QStringLiteral("Mathematics")));
    clock->advance(119'900);
    // 0.1 seconds are left, and the pause is dated a second ahead, past the end. The remainder
    // stops at 0 instead of going negative, and the timer is paused rather than completed.
    engine().handleTimerAction(QStringLiteral("timer_pause"), clock->now().addSecs(1));
    ASSERT_EQ(engine().state().remainingSeconds(), 0);
    // Nothing is left to continue, so resuming begins again with the total of 120.
    engine().resumeTimer();
    EXPECT_EQ(engine().state().remainingSeconds(), 120);

    // A length of 0 or less cannot be paused while it runs (it completes at once); a stored one can be restored.
    for (const int total : {0, -5}) {
        // Writes a paused timer straight into the store; initialize then restores it. With a total
        // of 0 or -5 there is no length to restart with either, so resuming falls back to 1500.
        prefs().setBool(StoreKeys::timerIsRunning, true);
        prefs().setBool(StoreKeys::timerIsPaused, true);
        prefs().setInt(StoreKeys::timerTotalSeconds, total);
        prefs().setInt(StoreKeys::timerRemainingSeconds, 0);
        reopenStore();
        installFakes();
        runTask(engine().initialize());
        ASSERT_TRUE(engine().state().isPaused());
        engine().resumeTimer();
        EXPECT_EQ(engine().state().remainingSeconds(), 1500) << total;
    }
}

TEST_F(TimerEngineTest, APauseWithItsTimeFreezesTheValueOfThatInstant) {
    runTask(engine().startCountdown(1500, false, QStringLiteral("Pomodoro"), QStringLiteral("Mathematics")));
    clock->advance(200'000);
    // 200 seconds have passed, but the pause was made 90 seconds ago, when 110 had. So 1500 - 110
    // = 1390 are left, not 1300.
    engine().handleTimerAction(QStringLiteral("timer_pause"), clock->now().addSecs(-90));
    EXPECT_EQ(engine().state().remainingSeconds(), 1390);

    runTask(engine().startStopwatch(0, QStringLiteral("Mathematics")));
    clock->advance(200'000);
    // 200 - 90.5 is 109.5 seconds, rounded down to 109.
    engine().pauseTimer(clock->now().addMSecs(-90'500));
    EXPECT_EQ(engine().state().stopwatchSeconds(), 109);
}

TEST_F(TimerEngineTest, AChangeOfTheSystemTimeDoesNotDisturbARunningCountdown) {
    runTask(engine().startCountdown(600, false, QStringLiteral("Pomodoro"), QStringLiteral("Mathematics")));
    clock->advance(10'000);
    // The system time leaps ahead by an hour, far beyond the countdown's end. Counting goes by the
    // time that really passed, 10 + 1 seconds, so 589 are left and the countdown does not
    // complete.
    jumpWallClock(3'600'000);
    clock->advance(1000);
    EXPECT_EQ(engine().state().remainingSeconds(), 589);
    EXPECT_TRUE(engine().state().isRunning());
}

TEST_F(TimerEngineTest, ResumingTheAppPublishesTheCurrentValueAndReplaysAPendingAction) {
    runTask(engine().startCountdown(600, false, QStringLiteral("Pomodoro"), QStringLiteral("Mathematics")));
    clock->advance(100'000);
    // Sets up an action that was stored 30 seconds ago and is still waiting to be carried out.
    prefs().setString(StoreKeys::pendingTimerAction, QStringLiteral("timer_pause"));
    prefs().setInt(StoreKeys::pendingTimerActionAt, clock->nowMs() - 30'000);
    const size_t before = states.size();

    engine().syncOnResume();
    QCoreApplication::processEvents();

    ASSERT_GT(states.size(), before);
    // The current value, 600 - 100 = 500, is published first. The pause is replayed afterwards as
    // of its own time, when 30 seconds more were left, hence 530 below.
    EXPECT_EQ(states[before].remainingSeconds(), 500);
    EXPECT_TRUE(engine().state().isPaused());
    EXPECT_EQ(engine().state().remainingSeconds(), 530);
    // The action is removed once it has been replayed, so the next return to the app does not
    // repeat it.
    EXPECT_FALSE(prefs().containsKey(StoreKeys::pendingTimerAction));
    EXPECT_EQ(engine().resumeCount(), 1);
}

// An end that is not in the future cannot be scheduled. That failure is only logged, and the
// countdown still completes at once with its alert. The idle state takes the default length of
// 1500 in place of 0.
TEST_F(TimerEngineTest, ACountdownOfZeroSecondsLogsTheScheduleErrorAndStillAlerts) {
    LogCapture log;
    runTask(engine().startCountdown(0, false, QStringLiteral("Pomodoro"), QStringLiteral("Mathematics")));
    EXPECT_TRUE(log.containsPart(QStringLiteral("[Schedule Alarm Error]: ")));
    EXPECT_FALSE(engine().state().isRunning());
    EXPECT_EQ(engine().state().totalSeconds(), 1500);
    EXPECT_EQ(engine().state().remainingSeconds(), 0);
    ASSERT_EQ(notifications->shown.size(), 1);
    EXPECT_EQ(notifications->shown[0].content.title, QStringLiteral("🏆 Focus Session Complete!"));
}

TEST_F(TimerEngineTest, HandleTimerActionActsOnlyOnTheThreeTimerTexts) {
    struct Case {
        const char* action;
        bool startPaused;
        bool publishes;
        bool pausedAfter;
        bool runningAfter;
    };
    // The texts must match exactly, including case and the "timer_" prefix. The plain "pause" and
    // "stop" that the host channels use do nothing here.
    const Case cases[] = {
        {"timer_pause", false, true, true, true},   {"timer_pause", true, false, true, true},
        {"timer_resume", true, true, false, true},  {"timer_resume", false, false, false, true},
        {"timer_stop", false, true, false, false},  {"pause", false, false, false, true},
        {"TIMER_PAUSE", false, false, false, true}, {"", false, false, false, true},
        {"stop", true, false, true, true},
    };
    for (const Case& c : cases) {
        // Each case starts its own countdown, so the rows do not depend on each other.
        runTask(engine().startCountdown(600, false, QStringLiteral("Pomodoro"), QStringLiteral("Mathematics")));
        if (c.startPaused) engine().pauseTimer();
        // Taken after the optional pause, so that its publication is not put down to the action
        // under test.
        const size_t before = states.size();
        engine().handleTimerAction(QString::fromUtf8(c.action));
        // A stop finishes in the event loop, so the state is read only after that has run.
        QCoreApplication::processEvents();
        EXPECT_EQ(states.size() > before, c.publishes) << c.action;
        EXPECT_EQ(engine().state().isPaused(), c.pausedAfter) << c.action;
        EXPECT_EQ(engine().state().isRunning(), c.runningAfter) << c.action;
    }
}

TEST_F(TimerEngineTest, ATappedActionButtonDrivesTheTimerAndAPlainTapOnlyLogs) {
    // Initialising registers the buttons with the notifications and sets the tap handler that is
    // called below.
    runTask(engine().initialize());
    ASSERT_EQ(notifications->categories.size(), 1);
    EXPECT_EQ(notifications->categories[0].id, QStringLiteral("focus_timer_controls"));
    ASSERT_EQ(notifications->categories[0].actions.size(), 3);
    EXPECT_EQ(notifications->categories[0].actions[2].id, QStringLiteral("timer_stop"));
    EXPECT_TRUE(notifications->categories[0].actions[2].destructive);

    runTask(engine().startCountdown(600, false, QStringLiteral("Pomodoro"), QStringLiteral("Mathematics")));
    ASSERT_TRUE(notifications->onTap);
    // The second field is the id of the button that was pressed, and it is handled like the same
    // text given to handleTimerAction.
    notifications->onTap(LocalNotificationResponse{8882, QStringLiteral("timer_pause"), QString()});
    EXPECT_TRUE(engine().state().isPaused());

    LogCapture log;
    const size_t before = states.size();
    // An empty button id means the notification itself was tapped. The timer is left alone and the
    // payload is logged without its query, so the token never reaches the log.
    notifications->onTap(
        LocalNotificationResponse{5, QString(), QStringLiteral("https://strivora.app/notes/7?token=secret")});
    EXPECT_EQ(states.size(), before);
    EXPECT_TRUE(log.contains(QStringLiteral("[Notification Clicked]: https://strivora.app/notes/7")));
    EXPECT_FALSE(log.containsPart(QStringLiteral("secret")));
}

TEST_F(TimerEngineTest, TheBackgroundHandlerStoresTheActionForTheNextReplay) {
    // The handler does not touch the engine's state. It stores the action with the current time,
    // from which a later replay can work out the value of that instant, and cancels both
    // notifications.
    runTask(engine().timerNotificationBackgroundHandler(QStringLiteral("timer_stop")));
    EXPECT_EQ(prefs().getString(StoreKeys::pendingTimerAction), QStringLiteral("timer_stop"));
    EXPECT_EQ(prefs().getInt(StoreKeys::pendingTimerActionAt), clock->nowMs());
    EXPECT_EQ(notifications->cancelled, (QList<int>{8882, 8881}));

    // The key is removed first, so finding it absent afterwards proves that an empty action stores
    // nothing.
    prefs().remove(StoreKeys::pendingTimerAction);
    runTask(engine().timerNotificationBackgroundHandler(QString()));
    EXPECT_FALSE(prefs().containsKey(StoreKeys::pendingTimerAction));
}

} // namespace
} // namespace timer_test
