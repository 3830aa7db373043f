/*
 * Builds the successive values of the focus timer: idle() gives the state after a session ends or
 * is restored, and copyWith() a changed copy. Both leave the state they start from untouched.
 */
#include "models/timer/TimerState.h"

TimerState::TimerState(bool isRunning, bool isPaused, bool isBreak, QString subject, QString mode, int totalSeconds,
                       int remainingSeconds, int stopwatchSeconds, std::optional<QDateTime> targetEndTime,
                       std::optional<QDateTime> stopwatchStartTime)
    : _isRunning(isRunning), _isPaused(isPaused), _isBreak(isBreak), _subject(std::move(subject)),
      _mode(std::move(mode)), _totalSeconds(totalSeconds), _remainingSeconds(remainingSeconds),
      _stopwatchSeconds(stopwatchSeconds), _targetEndTime(std::move(targetEndTime)),
      _stopwatchStartTime(std::move(stopwatchStartTime)) {}

TimerState TimerState::idle(const TimerState& before, IdleReason reason) {
    // With a total of 0, Stopped gives 1500 total and 1500 remaining, Completed 1500 and 0, and
    // Restored 0 and 0. Subject, mode and the break flag carry over, while both times are dropped.
    int total = before._totalSeconds;
    if (reason != IdleReason::Restored && total <= 0) total = defaultTotalSeconds;
    const int remaining = reason == IdleReason::Completed ? 0 : total;
    return TimerState(false, false, before._isBreak, before._subject, before._mode, total, remaining, 0, std::nullopt,
                      std::nullopt);
}

TimerState TimerState::copyWith(const Changes& changes) const {
    TimerState next = *this;
    if (changes.isPaused) next._isPaused = *changes.isPaused;
    if (changes.remainingSeconds) next._remainingSeconds = *changes.remainingSeconds;
    if (changes.stopwatchSeconds) next._stopwatchSeconds = *changes.stopwatchSeconds;
    // An empty optional means "keep", so it cannot clear a time; the two flags do that, and they
    // are applied last so that they win.
    if (changes.stopwatchStartTime) next._stopwatchStartTime = changes.stopwatchStartTime;
    if (changes.targetEndTime) next._targetEndTime = changes.targetEndTime;
    if (changes.clearTargetEndTime) next._targetEndTime.reset();
    if (changes.clearStopwatchStartTime) next._stopwatchStartTime.reset();
    return next;
}
