/*
 * Runs one timer, a countdown or a stopwatch, and mirrors it to the menu bar, the notifications
 * and the preferences. Starting, pausing, resuming and stopping publish a new TimerState; ticks
 * then advance it from a base in seconds plus a monotonic clock, while wall-clock instants are
 * kept beside it for the alarm and for a restart. The start operations compare _generation after
 * their later waits, so one overtaken by a newer operation gives up. Notification actions and
 * links, live or stored, end in the same pause, resume and stop methods.
 */
#include "services/timer/BackgroundTimerService.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "platform/DeepLinks.h"
#include "platform/LocalNotifications.h"
#include "platform/MethodChannel.h"
#include "services/timer/MacMenuBarService.h"
#include "services/timer/MonotonicClock.h"
#include "services/timer/TimerLog.h"
#include "store/LocalStorageService.h"

#include <QPointer>
#include <QTimeZone>

namespace {

const QString kActionPause = QStringLiteral("timer_pause");
const QString kActionResume = QStringLiteral("timer_resume");
const QString kActionStop = QStringLiteral("timer_stop");

// Whole seconds left in ms milliseconds, rounded up; 0 once nothing is left.
int ceilSeconds(qint64 ms) { return ms <= 0 ? 0 : int((ms + 999) / 1000); }

// Whole seconds from `from` to `to`, truncated; 0 when `to` lies before `from`.
int wholeSecondsBetween(const QDateTime& from, const QDateTime& to) {
    const qint64 ms = from.msecsTo(to);
    return ms <= 0 ? 0 : int(ms / 1000);
}

QString twoDigits(qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// The scheduled alarm and the alert shown at completion both take their texts from here, so they
// read alike.
LocalNotificationContent alarmContent(bool isBreak, const QString& subject) {
    LocalNotificationContent content;
    if (isBreak) {
        content.title = QStringLiteral("🎉 Break Finished!");
        content.body = QStringLiteral("Ready for your next deep focus sprint? Let's go!");
    } else {
        content.title = QStringLiteral("🏆 Focus Session Complete!");
        content.body = QStringLiteral("Great job! You crushed your session for ") + subject +
                       QStringLiteral(". Time for a well-deserved break.");
    }
    content.payload = QString();
    return content;
}

// These are the keys _clearStateFromPrefs() removes. A key added to _saveStateToPrefs() belongs
// here too, or it would outlive a stopped timer. The pending action and the launch link are not
// listed, so clearing the timer leaves them to be replayed.
const QStringList& timerKeys() {
    static const QStringList keys{StoreKeys::timerIsRunning,        StoreKeys::timerIsPaused,
                                  StoreKeys::timerIsBreak,          StoreKeys::timerSubject,
                                  StoreKeys::timerMode,             StoreKeys::timerTotalSeconds,
                                  StoreKeys::timerRemainingSeconds, StoreKeys::timerStopwatchSeconds,
                                  StoreKeys::timerTargetEndMs,      StoreKeys::timerStopwatchStartMs,
                                  StoreKeys::timerActivityId};
    return keys;
}

// An instant stored as milliseconds since the epoch (an integer; a floating-point number is accepted too).
std::optional<QDateTime> readInstant(const Preferences& prefs, const QString& key) {
    const auto value = prefs.get(key);
    if (!value) return std::nullopt;
    if (const auto* ms = std::get_if<qint64>(&*value)) return QDateTime::fromMSecsSinceEpoch(*ms);
    if (const auto* ms = std::get_if<double>(&*value)) return QDateTime::fromMSecsSinceEpoch(qint64(*ms));
    logx::line(lcTimer(), QStringLiteral("[Timer Prefs Restore Error]: ") + key + QStringLiteral(" is not a time"));
    return std::nullopt;
}

// A missing value or one of another type gives the fallback. Numbers beyond the range of int are
// clamped before the conversion, and a fraction is cut off, so 12.9 reads as 12.
int readSeconds(const Preferences& prefs, const QString& key, int fallback) {
    const auto value = prefs.get(key);
    if (!value) return fallback;
    if (const auto* v = std::get_if<qint64>(&*value)) return int(std::clamp<qint64>(*v, INT_MIN, INT_MAX));
    if (const auto* v = std::get_if<double>(&*value)) return int(std::clamp<double>(*v, INT_MIN, INT_MAX));
    return fallback;
}

// A number stored as an integer or a floating-point number.
std::optional<double> readNumber(const Preferences& prefs, const QString& key) {
    const auto value = prefs.get(key);
    if (!value) return std::nullopt;
    if (const auto* v = std::get_if<qint64>(&*value)) return double(*v);
    if (const auto* v = std::get_if<double>(&*value)) return *v;
    return std::nullopt;
}

} // namespace

BackgroundTimerService::BackgroundTimerService(LocalStorageService& store, MacMenuBarService& menuBar,
                                               MonotonicClock& monotonic)
    : _store(store), _menuBar(menuBar), _monotonic(monotonic) {}

BackgroundTimerService::~BackgroundTimerService() { _cancelTicker(); }

BackgroundTimerService& BackgroundTimerService::instance() {
    return ServiceRegistry::instance().get<BackgroundTimerService>();
}

// Minutes are not folded into hours: 3725 seconds show as 62:05. A negative value shows as 00:00.
QString BackgroundTimerService::menuBarText(int seconds, const QString& subject) {
    const qint64 value = std::max(seconds, 0);
    return twoDigits(value / 60) + QLatin1Char(':') + twoDigits(value % 60) + QStringLiteral(" • ") + subject;
}

// ---- the monotonic clock and the ticker ----

qint64 BackgroundTimerService::_elapsedMs() const {
    return _clockRunning ? _monotonic.elapsedMs() - _clockStartedAt : 0;
}

// Makes the present monotonic reading the zero point. The base seconds must belong to the same
// moment, because the shown value is that base minus (countdown) or plus (stopwatch) the time
// since.
void BackgroundTimerService::_restartClock() {
    _clockStartedAt = _monotonic.elapsedMs();
    _clockRunning = true;
}

// From here _elapsedMs() gives 0, so a value needed from the running clock has to be read before
// this call.
void BackgroundTimerService::_stopClock() {
    _clockRunning = false;
    _clockStartedAt = 0;
}

// Rounds up, so 0 appears only once the whole time has passed: with a base of 1500, 400 ms in
// still gives 1500 and 1000 ms in gives 1499. The 64-bit product keeps long durations from
// overflowing.
int BackgroundTimerService::_countdownFromClock() const {
    return ceilSeconds(qint64(_countdownBaseSeconds) * 1000 - _elapsedMs());
}

// Rounds down, unlike the countdown: a base of 10 with 2900 ms elapsed gives 12.
int BackgroundTimerService::_stopwatchFromClock() const {
    return int((qint64(_stopwatchBaseSeconds) * 1000 + _elapsedMs()) / 1000);
}

void BackgroundTimerService::_startTicker(void (BackgroundTimerService::*tick)()) {
    // The old ticker goes first, so a countdown and a stopwatch tick cannot run side by side.
    _cancelTicker();
    _ticker = Clock::current().createTimer(this);
    connect(_ticker, &ClockTimer::timeout, this, tick);
    _ticker->start(tickIntervalMs);
}

void BackgroundTimerService::_cancelTicker() {
    if (!_ticker) return;
    _ticker->stop();
    // deleteLater() leaves the object alive until the event loop gets to it, so it is cut off from
    // this service now and the pointer is cleared at once.
    disconnect(_ticker, nullptr, this, nullptr);
    _ticker->deleteLater();
    _ticker = nullptr;
}

void BackgroundTimerService::_publish(TimerState next) { _stateNotifier.publish(std::move(next)); }

void BackgroundTimerService::_sendMenuBarText(int seconds, bool isPaused) {
    // The subject comes from the published state, so callers publish a change before they send its
    // text.
    QString text = menuBarText(seconds, state().subject());
    _startDetached(_menuBar.update(std::move(text), isPaused), QStringLiteral("menu-bar text"));
}

void BackgroundTimerService::_startDetached(QCoro::Task<> task, const QString& what) {
    async::startDetached(std::move(task), what);
}

// ---- operations ----

QCoro::Task<> BackgroundTimerService::startCountdown(int totalSeconds, bool isBreak, QString mode, QString subject) {
    // The pointer turns null when the service is destroyed during a wait, so it is checked after
    // each co_await before a member is touched.
    QPointer<BackgroundTimerService> self(this);
    co_await initialize();
    if (!self) co_return;
    // Taken after initialize(), which may replay a stored pause or stop and raise _generation
    // itself; a number taken earlier could already be out of date.
    const quint64 generation = ++_generation;
    _cancelTicker();
    _countdownBaseSeconds = totalSeconds;
    _restartClock();
    // The ticks follow the monotonic clock. This wall-clock end is for what must work without it:
    // the alarm and the restoring of the timer at a later start.
    const QDateTime now = Clock::current().now();
    const QDateTime end = now.addMSecs(qint64(totalSeconds) * 1000);
    _publish(TimerState(true, false, isBreak, subject, mode, totalSeconds, totalSeconds, 0, end, std::nullopt));
    co_await _saveStateToPrefs();
    // A pause, a stop or another start during the save has raised _generation. Going on would
    // schedule an alarm and start a ticker for a timer that has been replaced.
    if (!self || generation != _generation) co_return;
    co_await _scheduleCompletionAlarm(isBreak, subject, end);
    if (!self || generation != _generation) co_return;
    _updateOngoingNotification();
    _startTicker(&BackgroundTimerService::_tickCountdown);
    // The first tick runs at once instead of after an interval, so a countdown of 0 seconds
    // completes here.
    _tickCountdown();
}

QCoro::Task<> BackgroundTimerService::startStopwatch(int initialSeconds, QString subject) {
    QPointer<BackgroundTimerService> self(this);
    co_await initialize();
    if (!self) co_return;
    const quint64 generation = ++_generation;
    // The old ticker stops before the wait below, so a countdown being replaced cannot tick to its
    // end in the meantime. Its alarm is then cancelled, as a stopwatch has no end to announce.
    _cancelTicker();
    co_await _cancelScheduledAlarm();
    if (!self || generation != _generation) co_return;
    _stopwatchBaseSeconds = initialSeconds;
    _restartClock();
    // The start is moved back by the seconds already counted, so that now minus start is the
    // reading: 90 seconds at 12:00:00 give a start of 11:58:30.
    const QDateTime start = Clock::current().now().addMSecs(-qint64(initialSeconds) * 1000);
    _publish(TimerState(true, false, false, subject, TimerState::stopwatchMode, TimerState::defaultTotalSeconds,
                        TimerState::defaultTotalSeconds, initialSeconds, std::nullopt, start));
    co_await _saveStateToPrefs();
    if (!self || generation != _generation) co_return;
    _updateOngoingNotification();
    _startTicker(&BackgroundTimerService::_tickStopwatch);
    _tickStopwatch();
}

void BackgroundTimerService::_tickCountdown() {
    const TimerState& s = state();
    if (!s.isRunning() || s.isPaused()) return;
    int r = s.remainingSeconds();
    // While the monotonic clock runs it wins over the stored end, so a change of the system time
    // does not shift the countdown. The end instant serves only when that clock is not running.
    if (_clockRunning)
        r = _countdownFromClock();
    else if (s.targetEndTime())
        r = ceilSeconds(Clock::current().now().msecsTo(*s.targetEndTime()));
    // An unchanged value needs no publishing, but 0 must pass even when it was already published,
    // or a countdown standing at 0 would not complete.
    if (r == s.remainingSeconds() && r >= 1) return;
    _publish(s.copyWith({.remainingSeconds = r}));
    _sendMenuBarText(r);
    // The notification is refreshed at multiples of five and at every new value from 10 down, less
    // often than the menu-bar text.
    if (r % 5 == 0 || r <= 10) _updateOngoingNotification();
    if (r <= 0) {
        _cancelTicker();
        _startDetached(_onTimerCompleted(), QStringLiteral("timer completion"));
    }
}

void BackgroundTimerService::_tickStopwatch() {
    const TimerState& s = state();
    if (!s.isRunning() || s.isPaused()) return;
    int e = s.stopwatchSeconds();
    if (_clockRunning)
        e = _stopwatchFromClock();
    else if (s.stopwatchStartTime())
        e = wholeSecondsBetween(*s.stopwatchStartTime(), Clock::current().now());
    // The stopwatch has no end of its own; ticks that fall within the same second stop here.
    if (e == s.stopwatchSeconds()) return;
    _publish(s.copyWith({.stopwatchSeconds = e}));
    _sendMenuBarText(e);
    if (e % 5 == 0) _updateOngoingNotification();
}

// Freezes the timer at the present value, or at occurredAt when the pause was asked for earlier
// and is applied late. With an end at 10:25:00 and occurredAt 10:10:00, 900 seconds remain,
// however late the call comes.
void BackgroundTimerService::pauseTimer(std::optional<QDateTime> occurredAt) {
    // A copy, since the state is published anew further down while these values are still needed.
    const TimerState s = state();
    if (!s.isRunning() || s.isPaused()) return;
    // A start still waiting for its save or alarm sees the new number and gives up, so it cannot
    // set the ticker going again after the pause.
    ++_generation;
    _cancelTicker();
    _startDetached(_cancelScheduledAlarm(), QStringLiteral("alarm cancel"));
    int r = s.remainingSeconds();
    int e = s.stopwatchSeconds();
    const bool stopwatch = s.isStopwatch();
    // Without a given moment the running clock is the first choice. With one, only the wall-clock
    // instants can say what the timer showed then.
    if (!occurredAt) {
        if (_clockRunning) {
            if (stopwatch)
                e = _stopwatchFromClock();
            else
                r = _countdownFromClock();
        } else if (stopwatch && s.stopwatchStartTime()) {
            e = wholeSecondsBetween(*s.stopwatchStartTime(), Clock::current().now());
        } else if (s.targetEndTime()) {
            r = ceilSeconds(Clock::current().now().msecsTo(*s.targetEndTime()));
        }
    } else if (stopwatch && s.stopwatchStartTime()) {
        e = wholeSecondsBetween(*s.stopwatchStartTime(), *occurredAt);
    } else if (s.targetEndTime()) {
        r = ceilSeconds(occurredAt->msecsTo(*s.targetEndTime()));
    }
    // Stopped only after the values above were read, because stopping resets the elapsed time to
    // 0.
    _stopClock();
    // The start or end instant is cleared with the pause: a paused timer has no moment at which it
    // ends, and resumeTimer() works out a new one.
    if (stopwatch)
        _publish(s.copyWith({.isPaused = true, .stopwatchSeconds = e, .clearStopwatchStartTime = true}));
    else
        _publish(s.copyWith({.isPaused = true, .remainingSeconds = r < 1 ? 0 : r, .clearTargetEndTime = true}));
    // Saved after publishing, as the save writes whatever state() holds.
    _startDetached(_saveStateToPrefs(), QStringLiteral("timer save"));
    _updateOngoingNotification();
    // The host keeps the last text it was sent; a paused timer must show as paused there, with Resume offered.
    _sendMenuBarText(stopwatch ? e : state().remainingSeconds(), true);
}

void BackgroundTimerService::resumeTimer() {
    const TimerState s = state();
    if (!s.isRunning() || !s.isPaused()) return;
    ++_generation;
    if (s.isStopwatch()) {
        _stopwatchBaseSeconds = s.stopwatchSeconds();
        _restartClock();
        // The start is set anew from the frozen reading, so the pause is not counted: paused at 90
        // seconds and resumed an hour later, the stopwatch goes on from 90.
        const QDateTime start = Clock::current().now().addMSecs(-qint64(s.stopwatchSeconds()) * 1000);
        _publish(s.copyWith({.isPaused = false, .stopwatchStartTime = start}));
        _startTicker(&BackgroundTimerService::_tickStopwatch);
        _tickStopwatch();
    } else {
        // A countdown frozen at 0 starts again at its full length, or at the default when that is
        // below 1 too: remaining 0 of 1500 resumes with 1500.
        const int seconds = s.remainingSeconds() >= 1 ? s.remainingSeconds()
                            : s.totalSeconds() >= 1   ? s.totalSeconds()
                                                      : TimerState::defaultTotalSeconds;
        _countdownBaseSeconds = seconds;
        _restartClock();
        const QDateTime end = Clock::current().now().addMSecs(qint64(seconds) * 1000);
        _publish(s.copyWith({.isPaused = false, .remainingSeconds = seconds, .targetEndTime = end}));
        // Pausing cancelled the alarm, so the new end needs one of its own.
        _startDetached(_scheduleCompletionAlarm(s.isBreak(), s.subject(), end), QStringLiteral("alarm schedule"));
        _startTicker(&BackgroundTimerService::_tickCountdown);
        _tickCountdown();
    }
    _startDetached(_saveStateToPrefs(), QStringLiteral("timer save"));
    _updateOngoingNotification();
    // The paused text is replaced at once, so the host offers Pause again without waiting for the next second.
    const TimerState& now = state();
    // Asked again because the tick above may have moved or ended the timer since.
    if (now.isRunning() && !now.isPaused())
        _sendMenuBarText(now.isStopwatch() ? now.stopwatchSeconds() : now.remainingSeconds());
}

// Ends the counting without publishing anything; the caller publishes the idle state itself. The
// raised _generation makes a start that is still waiting give up.
void BackgroundTimerService::_haltTicking() {
    ++_generation;
    _cancelTicker();
    _stopClock();
    _countdownBaseSeconds = 0;
    _stopwatchBaseSeconds = 0;
}

QCoro::Task<> BackgroundTimerService::stopTimer() {
    QPointer<BackgroundTimerService> self(this);
    _haltTicking();
    // The idle state is published before the waits, so the timer shows as stopped without waiting
    // for the notifications and the store.
    _publish(TimerState::idle(state(), TimerState::IdleReason::Stopped));
    co_await _cancelScheduledAlarm();
    if (!self) co_return;
    co_await _cancelOngoingNotification();
    if (!self) co_return;
    co_await _clearStateFromPrefs();
}

QCoro::Task<> BackgroundTimerService::_onTimerCompleted() {
    QPointer<BackgroundTimerService> self(this);
    _haltTicking();
    // Copied before the idle state replaces it, as the alert at the end still needs to know
    // whether it was a break and its subject.
    const TimerState ended = state();
    _publish(TimerState::idle(ended, TimerState::IdleReason::Completed));
    // The saved state goes before the other waits, so an app closed during them does not find the
    // finished countdown at its next start.
    co_await _clearStateFromPrefs();
    if (!self) co_return;
    co_await _cancelOngoingNotification();
    if (!self) co_return;
    co_await showCompletionAlert(ended.isBreak(), ended.subject());
}

// Only a pause uses occurredAt; a resume or a stop takes effect when it is handled. An unknown id
// does nothing.
void BackgroundTimerService::handleTimerAction(const QString& actionId, std::optional<QDateTime> occurredAt) {
    if (actionId == kActionPause)
        pauseTimer(occurredAt);
    else if (actionId == kActionResume)
        resumeTimer();
    else if (actionId == kActionStop)
        _startDetached(stopTimer(), QStringLiteral("timer stop"));
}

// Brings the shown value up to date outside the ticks. A running monotonic clock is simply read;
// otherwise the wall-clock instants give the value, which becomes the new base for a restarted
// clock. A paused or idle timer is left alone.
void BackgroundTimerService::_resyncClock() {
    const TimerState s = state();
    if (!s.isRunning() || s.isPaused()) return;
    if (_clockRunning) {
        if (!s.isStopwatch()) {
            const int r = _countdownFromClock();
            _publish(s.copyWith({.remainingSeconds = r}));
            // A countdown that ran out in the meantime completes here without waiting for a tick.
            if (r > 0) {
                _updateOngoingNotification();
            } else {
                _cancelTicker();
                _startDetached(_onTimerCompleted(), QStringLiteral("timer completion"));
            }
        } else {
            _publish(s.copyWith({.stopwatchSeconds = _stopwatchFromClock()}));
            _updateOngoingNotification();
        }
        return;
    }
    const QDateTime now = Clock::current().now();
    if (s.isStopwatch() && s.stopwatchStartTime()) {
        const int e = wholeSecondsBetween(*s.stopwatchStartTime(), now);
        _stopwatchBaseSeconds = e;
        _restartClock();
        _publish(s.copyWith({.stopwatchSeconds = e}));
        _updateOngoingNotification();
        return;
    }
    // With neither a running clock nor an end there is nothing to work the value out from, so the
    // state stays as it is.
    if (!s.targetEndTime()) return;
    const int r = ceilSeconds(now.msecsTo(*s.targetEndTime()));
    if (r < 1) {
        _cancelTicker();
        _startDetached(_onTimerCompleted(), QStringLiteral("timer completion"));
        return;
    }
    _countdownBaseSeconds = r;
    _restartClock();
    _publish(s.copyWith({.remainingSeconds = r}));
    _updateOngoingNotification();
}

void BackgroundTimerService::syncOnResume() {
    ++_resumeCount;
    // The value is corrected at once, then again after the stored action was applied, since
    // reading and applying it happens in a separate task.
    _resyncClock();
    QPointer<BackgroundTimerService> self(this);
    // The pointer is handed over as a parameter and not captured: parameters are copied into the
    // coroutine's frame, while captures live in the lambda object, which is gone after this
    // statement.
    _startDetached(
        [](QPointer<BackgroundTimerService> service) -> QCoro::Task<> {
            if (!service) co_return;
            co_await service->applyPendingNotificationAction();
            if (service) service->_resyncClock();
        }(self),
        QStringLiteral("timer resume sync"));
}

// ---- set-up, persistence, pending actions and deep links ----

QCoro::Task<> BackgroundTimerService::initialize() {
    // The flag is set only at the very end, so after a failure, which is logged and not passed on,
    // the next call tries again.
    if (_initialized) co_return;
    QPointer<BackgroundTimerService> self(this);
    try {
        // The completion alarm is kept as an absolute instant; the system's time-zone data needs no loading.
        auto& notifications = LocalNotifications::instance();
        QList<LocalNotificationCategory> categories{LocalNotificationCategory{
            QStringLiteral("focus_timer_controls"),
            {LocalNotificationAction{kActionPause, QStringLiteral("Pause"), false},
             LocalNotificationAction{kActionResume, QStringLiteral("Resume"), false},
             LocalNotificationAction{kActionStop, QStringLiteral("Stop"), true}}}};
        // The callback holds the guarded pointer, so a tap that arrives after the service is gone
        // does nothing.
        LocalNotifications::TapCallback onTap = [self](const LocalNotificationResponse& response) {
            if (self) self->_onNotificationTapped(response);
        };
        co_await notifications.initialize(std::move(categories), std::move(onTap));
        if (!self) co_return;
        co_await LocalNotifications::instance().requestPermission();
        if (!self) co_return;
        // This has a flag of its own, so another attempt after a failure further down does not
        // install the handler twice.
        if (!_deepLinkHandlerInstalled) {
            _deepLinkHandlerInstalled = true;
            MethodChannel(DeepLinks::channelName(), ChannelEnd::App)
                .setMethodCallHandler([self](const MethodCall& call) {
                    if (!self) return MethodResult::success();
                    return self->_handleDeepLinkCall(call);
                });
        }
        // The saved timer must be back before the stored action is applied: a pause or resume acts
        // only on a running state and would be lost on an idle one.
        co_await _restorePersistedState();
        if (!self) co_return;
        co_await applyPendingNotificationAction();
        if (!self) co_return;
        _initialized = true;
    } catch (const std::exception& e) {
        logx::line(lcTimer(), QStringLiteral("[BackgroundTimerService init error]: ") + async::errorText(e));
    }
}

QCoro::Task<> BackgroundTimerService::_saveStateToPrefs() {
    try {
        Preferences& prefs = _store.prefs();
        const TimerState s = state();
        // When the timer is no longer running, its keys are cleared instead, so a late save cannot
        // bring a stopped timer back at the next start.
        if (!s.isRunning()) {
            co_await _clearStateFromPrefs();
            co_return;
        }
        prefs.setBool(StoreKeys::timerIsRunning, true);
        prefs.setBool(StoreKeys::timerIsPaused, s.isPaused());
        prefs.setBool(StoreKeys::timerIsBreak, s.isBreak());
        prefs.setString(StoreKeys::timerSubject, s.subject());
        prefs.setString(StoreKeys::timerMode, s.mode());
        prefs.setInt(StoreKeys::timerTotalSeconds, s.totalSeconds());
        prefs.setInt(StoreKeys::timerRemainingSeconds, s.remainingSeconds());
        prefs.setInt(StoreKeys::timerStopwatchSeconds, s.stopwatchSeconds());
        // An absent instant is removed, not skipped: an end left over from before a pause would
        // otherwise stay beside the paused state. The stopwatch's start is treated the same way.
        if (s.targetEndTime())
            prefs.setInt(StoreKeys::timerTargetEndMs, s.targetEndTime()->toMSecsSinceEpoch());
        else
            prefs.remove(StoreKeys::timerTargetEndMs);
        if (s.stopwatchStartTime())
            prefs.setInt(StoreKeys::timerStopwatchStartMs, s.stopwatchStartTime()->toMSecsSinceEpoch());
        else
            prefs.remove(StoreKeys::timerStopwatchStartMs);
        if (_activityId) prefs.setString(StoreKeys::timerActivityId, *_activityId);
    } catch (const std::exception& e) {
        logx::line(lcTimer(), QStringLiteral("[Timer Prefs Save Error]: ") + async::errorText(e));
    }
}

QCoro::Task<> BackgroundTimerService::_clearStateFromPrefs() {
    try {
        Preferences& prefs = _store.prefs();
        for (const QString& key : timerKeys()) prefs.remove(key);
    } catch (const std::exception& e) {
        logx::line(lcTimer(), QStringLiteral("[Timer Prefs Clear Error]: ") + async::errorText(e));
    }
    // Nothing is awaited here; this statement makes the function a coroutine, so callers can await
    // it like the other steps.
    co_return;
}

QCoro::Task<> BackgroundTimerService::_restorePersistedState() {
    QPointer<BackgroundTimerService> self(this);
    try {
        const Preferences& prefs = _store.prefs();
        // A missing flag and a stored false both end here and leave the state as it is.
        if (prefs.getBool(StoreKeys::timerIsRunning) != std::optional<bool>(true)) co_return;
        const bool paused = prefs.getBool(StoreKeys::timerIsPaused).value_or(false);
        const bool isBreak = prefs.getBool(StoreKeys::timerIsBreak).value_or(false);
        const QString subject = prefs.getString(StoreKeys::timerSubject).value_or(QStringLiteral("Mathematics"));
        const QString mode = prefs.getString(StoreKeys::timerMode).value_or(QStringLiteral("Pomodoro"));
        const int total = readSeconds(prefs, StoreKeys::timerTotalSeconds, TimerState::defaultTotalSeconds);
        const int remaining = readSeconds(prefs, StoreKeys::timerRemainingSeconds, total);
        const int stopwatchSeconds = readSeconds(prefs, StoreKeys::timerStopwatchSeconds, 0);
        _activityId = prefs.getString(StoreKeys::timerActivityId);
        const QDateTime now = Clock::current().now();
        const auto end = readInstant(prefs, StoreKeys::timerTargetEndMs);
        const auto start = readInstant(prefs, StoreKeys::timerStopwatchStartMs);

        if (mode == TimerState::stopwatchMode) {
            if (paused) {
                _cancelTicker();
                _publish(TimerState(true, true, isBreak, subject, mode, 0, 0, stopwatchSeconds, std::nullopt,
                                    std::nullopt));
                _sendMenuBarText(stopwatchSeconds, true);
            } else if (start) {
                // The time the app was closed counts for a running stopwatch: started at 09:00:00
                // and restored at 09:10:30, it shows 630 seconds.
                const int e = wholeSecondsBetween(*start, now);
                _publish(TimerState(true, false, isBreak, subject, mode, 0, 0, e, std::nullopt, start));
                _stopwatchBaseSeconds = e;
                _restartClock();
                _startTicker(&BackgroundTimerService::_tickStopwatch);
            }
            co_return;
        }
        if (paused) {
            _cancelTicker();
            // A paused countdown returns with its frozen seconds, or with its total when those are
            // below 1, and without a ticker or a running clock.
            const int frozen = remaining >= 1 ? remaining : total;
            _publish(TimerState(true, true, isBreak, subject, mode, total, frozen, 0, std::nullopt, std::nullopt));
            _sendMenuBarText(frozen, true);
            co_return;
        }
        // A running countdown without a stored end cannot be placed in time, so nothing is
        // published for it.
        if (!end) co_return;
        const qint64 msLeft = now.msecsTo(*end);
        // Any time left, even 1 ms, restores a running countdown, rounded up: 1500 ms left show as
        // 2 seconds. No alarm is scheduled here.
        if (msLeft >= 1) {
            const int r = ceilSeconds(msLeft);
            _publish(TimerState(true, false, isBreak, subject, mode, total, r, 0, end, std::nullopt));
            _countdownBaseSeconds = r;
            _restartClock();
            _startTicker(&BackgroundTimerService::_tickCountdown);
            co_return;
        }
        // Its end passed while the app was closed: its notification rang then; only the state is reset.
        const TimerState stored(true, false, isBreak, subject, mode, total, remaining, 0, end, std::nullopt);
        // The Restored reason tells this end apart from a completion just reached, and no
        // completion alert is shown on this path.
        _publish(TimerState::idle(stored, TimerState::IdleReason::Restored));
        co_await _clearStateFromPrefs();
    } catch (const std::exception& e) {
        logx::line(lcTimer(), QStringLiteral("[Timer Prefs Restore Error]: ") + async::errorText(e));
    }
}

QCoro::Task<> BackgroundTimerService::applyPendingNotificationAction() {
    try {
        Preferences& prefs = _store.prefs();
        // The reload picks up what was written to the store since it was last read. When it fails,
        // the values already held are used.
        try {
            prefs.reload();
        } catch (...) {
        }
        const auto link = prefs.getString(StoreKeys::lastLaunchUrl);
        if (link && !link->isEmpty()) {
            // A link without a stored time counts as stored at 0, which makes it far older than
            // the limit below, so it is dropped.
            const double storedAt = readNumber(prefs, StoreKeys::lastLaunchUrlAt).value_or(0.0);
            // Both entries are removed before the link is used, so it is acted on at most once,
            // even when handling it throws.
            prefs.remove(StoreKeys::lastLaunchUrl);
            prefs.remove(StoreKeys::lastLaunchUrlAt);
            const double nowSeconds = double(Clock::current().nowMs()) / 1000.0;
            // Only a fresh link is followed: stored at 1000.0, it still acts at 1059.9 and is
            // dropped from 1060.0 on.
            if (nowSeconds - storedAt < 60.0) _processDeepLinkUrl(*link);
        }
        const auto action = prefs.getString(StoreKeys::pendingTimerAction);
        if (!action || action->isEmpty()) co_return;
        // Unlike the link, an action has no age limit. Its time goes along, so that a pause
        // replayed later freezes the value of the moment it was chosen.
        const auto atMs = readNumber(prefs, StoreKeys::pendingTimerActionAt);
        prefs.remove(StoreKeys::pendingTimerAction);
        prefs.remove(StoreKeys::pendingTimerActionAt);
        std::optional<QDateTime> occurredAt;
        if (atMs) occurredAt = QDateTime::fromMSecsSinceEpoch(qint64(*atMs));
        handleTimerAction(*action, occurredAt);
    } catch (const std::exception& e) {
        logx::line(lcTimer(), QStringLiteral("[Pending timer action replay failed]: ") + async::errorText(e));
    }
}

MethodResult BackgroundTimerService::_handleDeepLinkCall(const MethodCall& call) {
    if (call.method != QLatin1String("onDeepLink")) return MethodResult::success();
    const QVariant& argument = call.arguments;
    // A call without a link is answered with success and ignored, as is an unknown method above;
    // only an argument of another type is an error.
    if (!argument.isValid() || argument.isNull()) return MethodResult::success();
    if (argument.typeId() != QMetaType::QString)
        return MethodResult::error(QStringLiteral("invalid-argument"), QStringLiteral("The link must be a text."));
    const QString link = argument.toString();
    if (!link.isEmpty()) _processDeepLinkUrl(link);
    return MethodResult::success();
}

void BackgroundTimerService::_processDeepLinkUrl(const QString& url) {
    const auto action = DeepLinks::parseTimerLink(url);
    if (!action) {
        logx::line(lcTimer(), QStringLiteral("[SVO Deep Link Ignored]: ") + DeepLinks::loggable(url));
        return;
    }
    logx::line(lcTimer(), QStringLiteral("[SVO Deep Link Received]: ") + DeepLinks::loggable(url));
    // Sent before the action is carried out, and for every link understood, even when the action
    // then changes nothing.
    emit timerScreenRequested();
    switch (*action) {
    case DeepLinks::TimerLinkAction::Pause:
        pauseTimer();
        break;
    case DeepLinks::TimerLinkAction::Resume:
        resumeTimer();
        break;
    case DeepLinks::TimerLinkAction::Stop:
        _startDetached(stopTimer(), QStringLiteral("timer stop"));
        break;
    case DeepLinks::TimerLinkAction::Toggle:
        // With no timer running this goes to pauseTimer(), which returns at once, so a toggle does
        // not start anything.
        if (state().isPaused())
            resumeTimer();
        else
            pauseTimer();
        break;
    }
}

// ---- notifications ----

QCoro::Task<> BackgroundTimerService::_scheduleCompletionAlarm(bool isBreak, QString subject, QDateTime end) {
    try {
        // The earlier alarm is cancelled first, so each new end replaces the one before it. An
        // error from scheduling is only logged, and the timer runs on without an alarm.
        co_await _cancelScheduledAlarm();
        const QDateTime zoned = end.toTimeZone(QTimeZone::systemTimeZone());
        LocalNotificationContent content = alarmContent(isBreak, subject);
        co_await LocalNotifications::instance().schedule(completionNotificationId, std::move(content), zoned);
    } catch (const std::exception& e) {
        logx::line(lcTimer(), QStringLiteral("[Schedule Alarm Error]: ") + async::errorText(e));
    }
}

QCoro::Task<> BackgroundTimerService::_cancelScheduledAlarm() {
    // A failed cancel is swallowed, so the starting or stopping that waits for it still goes
    // through.
    try {
        co_await LocalNotifications::instance().cancel(completionNotificationId);
    } catch (...) {
    }
}

QCoro::Task<> BackgroundTimerService::_cancelOngoingNotification() {
    // Read before the wait: the engine may be gone when it ends, the menu bar outlives it.
    MacMenuBarService& menuBar = _menuBar;
    try {
        co_await LocalNotifications::instance().cancel(ongoingNotificationId);
    } catch (...) {
    }
    co_await menuBar.clear();
}

QCoro::Task<> BackgroundTimerService::showCompletionAlert(bool isBreak, QString subject) {
    try {
        LocalNotificationContent content = alarmContent(isBreak, subject);
        // This has the same id as the scheduled alarm, so cancelling that id covers both.
        co_await LocalNotifications::instance().show(completionNotificationId, std::move(content));
    } catch (...) {
    }
}

void BackgroundTimerService::_onNotificationTapped(const LocalNotificationResponse& response) {
    // An action id means that a button was pressed; it is handled as of now, with no earlier
    // moment given. A tap without one is only logged.
    if (!response.actionId.isEmpty()) {
        handleTimerAction(response.actionId);
        return;
    }
    // The payload of a push message is its link; only its scheme and path may be written down.
    logx::line(lcTimer(), QStringLiteral("[Notification Clicked]: ") +
                              (response.payload && !response.payload->isEmpty() ? DeepLinks::loggable(*response.payload)
                                                                                : QStringLiteral("(no payload)")));
}

// Leaves the timer state alone and stores the action with its time;
// applyPendingNotificationAction() carries it out later. Storing a second action before that
// replaces the first.
QCoro::Task<> BackgroundTimerService::timerNotificationBackgroundHandler(QString actionId) {
    if (actionId.isEmpty()) co_return;
    try {
        Preferences& prefs = _store.prefs();
        prefs.setString(StoreKeys::pendingTimerAction, actionId);
        prefs.setInt(StoreKeys::pendingTimerActionAt, Clock::current().nowMs());
    } catch (const std::exception& e) {
        logx::line(lcTimer(), QStringLiteral("[Pending timer action store failed]: ") + async::errorText(e));
        // When the action could not be stored, the alarm is left in place, since the timer will
        // not be paused or stopped by it.
        co_return;
    }
    try {
        // The alarm is cancelled now and not at the replay, because it could ring in between for a
        // timer already paused or stopped. The ongoing notification goes only with a stop.
        if (actionId == kActionPause || actionId == kActionStop)
            co_await LocalNotifications::instance().cancel(completionNotificationId);
        if (actionId == kActionStop) co_await LocalNotifications::instance().cancel(ongoingNotificationId);
    } catch (...) {
    }
}
