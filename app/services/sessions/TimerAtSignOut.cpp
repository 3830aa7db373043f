/*
 * Turns a running or paused focus run into a study session and stops the timer when an account's
 * session ends. registerHooks adds the end hook, which calls endForAccount; that takes one copy of
 * the timer's state, builds the session from it, starts the save and then awaits the stop.
 */
#include "services/sessions/TimerAtSignOut.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "models/sessions/StudySessionModel.h"
#include "services/infra/SessionHooks.h"
#include "services/sessions/FocusTimerService.h"
#include "services/timer/BackgroundTimerService.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace timer_at_sign_out {

namespace {

// The focus time the timer has counted: a stopwatch's count, a countdown's length less what is left; a break
// counts none.
int focusSecondsOf(const TimerState& state) {
    if (state.isBreak()) return 0;
    if (state.isStopwatch()) return std::max(0, state.stopwatchSeconds());
    if (state.totalSeconds() <= 0) return 0;
    // A countdown of 1500 seconds with 600 left gives 900. A negative remainder counts as 0, so
    // the result is at most the full length.
    return std::max(0, state.totalSeconds() - std::max(0, state.remainingSeconds()));
}

StudySessionModel sessionOf(const TimerState& state, int seconds) {
    const QDateTime now = Clock::current().now();
    StudySessionModel session;
    session.id = QStringLiteral("s_") + QString::number(now.toMSecsSinceEpoch());
    session.subject = state.subject();
    session.topic = state.subject();
    session.durationSeconds = seconds;
    // Nearest minute, at least 1: 20 seconds give 1 minute and 2 xp, 90 seconds give 2 minutes and
    // 4 xp.
    session.durationMinutes = std::max(1, int(std::lround(seconds / 60.0)));
    session.type = state.mode().toUpper();
    session.mood = QStringLiteral("Great");
    session.distractions = 0;
    session.completedAt = now;
    session.createdAt = now;
    session.xpEarned = session.durationMinutes * 2;
    return session;
}

} // namespace

QCoro::Task<> endForAccount(BackgroundTimerService& engine, FocusTimerService& sessions) {
    // Copied before the stop, so the seconds saved are those of the run as it stood here.
    const TimerState state = engine.state();
    if (!state.isRunning() && !state.isPaused()) co_return;
    const int seconds = focusSecondsOf(state);
    // Queued for the account signed in now before anything is awaited: the session end goes on meanwhile.
    if (seconds >= 1)
        async::startDetached(sessions.logSession(sessionOf(state, seconds)),
                             QStringLiteral("the focus run of an account whose session ended"));
    co_await engine.stopTimer();
}

void registerHooks(SessionHooks& hooks, BackgroundTimerService& engine, FocusTimerService& sessions) {
    const QPointer<BackgroundTimerService> timer(&engine);
    const QPointer<FocusTimerService> log(&sessions);
    hooks.addEndHook(QStringLiteral("timer"), [timer, log]() -> QCoro::Task<> {
        // With either service gone the hook returns a task that ends at once. This lambda is no
        // coroutine itself, so its captures need not outlive the call; the tasks it returns do not
        // refer to them.
        if (!timer || !log) return []() -> QCoro::Task<> { co_return; }();
        return endForAccount(*timer, *log);
    });
}

} // namespace timer_at_sign_out
