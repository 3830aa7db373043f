#pragma once
// The focus timer's one engine. It owns the only copy of the timer's state and publishes every change as a new
// TimerState through stateNotifier(). Counting runs on a 200 ms ticker against a monotonic clock, so changing
// the system time does not disturb a running timer; the wall clock serves only to re-base after a restart of
// the app, after a stopped clock, or for an action that carries the time it happened.
//
// Around each change it stores or clears its state in the preferences store (so a timer survives a restart),
// schedules or cancels the completion notification, and sends the menu-bar text. None of those can fail into
// the engine: each logs or ignores its own errors.
#include "models/timer/TimerState.h"
#include "services/timer/TimerStateNotifier.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <optional>

class ClockTimer;
class LocalStorageService;
class MacMenuBarService;
class MonotonicClock;
struct LocalNotificationResponse;
struct MethodCall;
struct MethodResult;

class BackgroundTimerService : public QObject {
    Q_OBJECT
public:
    static constexpr int completionNotificationId = 8882;
    static constexpr int ongoingNotificationId = 8881;
    static constexpr int tickIntervalMs = 200;

    BackgroundTimerService(LocalStorageService& store, MacMenuBarService& menuBar, MonotonicClock& monotonic);
    ~BackgroundTimerService() override;
    static BackgroundTimerService& instance();

    [[nodiscard]] const TimerState& state() const { return _stateNotifier.value(); }
    [[nodiscard]] TimerStateNotifier& stateNotifier() { return _stateNotifier; }

    // One-time set-up: notification category and tap callback, permission, the deep-link channel, the restore
    // of a stored timer and the replay of a pending action. Does nothing once it has succeeded; a failure is
    // logged and the next call starts again.
    QCoro::Task<> initialize();

    QCoro::Task<> startCountdown(int totalSeconds, bool isBreak, QString mode, QString subject);
    QCoro::Task<> startStopwatch(int initialSeconds, QString subject);
    // With occurredAt, the frozen values are those the timer had at that instant.
    void pauseTimer(std::optional<QDateTime> occurredAt = std::nullopt);
    void resumeTimer();
    QCoro::Task<> stopTimer();
    // "timer_pause", "timer_resume" and "timer_stop"; every other text does nothing.
    void handleTimerAction(const QString& actionId, std::optional<QDateTime> occurredAt = std::nullopt);
    // Brings the published time up to date after the app returns to the foreground and replays a pending
    // notification action.
    void syncOnResume();

    // Acts on a recent launch link and on a pending notification action, then removes both.
    QCoro::Task<> applyPendingNotificationAction();
    QCoro::Task<> showCompletionAlert(bool isBreak, QString subject);

    // Where a notification action is received outside the running engine: stores it for the next replay.
    QCoro::Task<> timerNotificationBackgroundHandler(QString actionId);

    // "mm:ss • subject", minutes without an hours field ("100:00").
    [[nodiscard]] static QString menuBarText(int seconds, const QString& subject);

    [[nodiscard]] bool isInitialized() const { return _initialized; }
    // How often the app came back to the foreground (diagnostics).
    [[nodiscard]] int resumeCount() const { return _resumeCount; }

Q_SIGNALS:
    // A deep link asks for the timer screen; the start-up connects this to the navigation.
    void timerScreenRequested();

private:
    void _tickCountdown();
    void _tickStopwatch();
    QCoro::Task<> _onTimerCompleted();
    void _resyncClock();

    QCoro::Task<> _saveStateToPrefs();
    QCoro::Task<> _clearStateFromPrefs();
    QCoro::Task<> _restorePersistedState();
    void _processDeepLinkUrl(const QString& url);
    MethodResult _handleDeepLinkCall(const MethodCall& call);

    QCoro::Task<> _scheduleCompletionAlarm(bool isBreak, QString subject, QDateTime end);
    QCoro::Task<> _cancelScheduledAlarm();
    QCoro::Task<> _cancelOngoingNotification();
    // The ongoing notification and the live activity have no counterpart on this desktop.
    void _updateOngoingNotification() {}
    void _onNotificationTapped(const LocalNotificationResponse& response);

    void _publish(TimerState next);
    void _sendMenuBarText(int seconds, bool isPaused = false);
    void _startTicker(void (BackgroundTimerService::*tick)());
    void _cancelTicker();
    // Ends the running timer's ticking: a later tick of this run is ignored, the clock stops, the bases reset.
    void _haltTicking();
    void _restartClock();
    void _stopClock();
    [[nodiscard]] qint64 _elapsedMs() const;
    [[nodiscard]] int _countdownFromClock() const;
    [[nodiscard]] int _stopwatchFromClock() const;
    void _startDetached(QCoro::Task<> task, const QString& what);

    TimerStateNotifier _stateNotifier;
    LocalStorageService& _store;
    MacMenuBarService& _menuBar;
    MonotonicClock& _monotonic;
    ClockTimer* _ticker = nullptr;
    bool _clockRunning = false;
    qint64 _clockStartedAt = 0;
    int _countdownBaseSeconds = 0;
    int _stopwatchBaseSeconds = 0;
    std::optional<QString> _activityId;
    bool _initialized = false;
    bool _deepLinkHandlerInstalled = false;
    int _resumeCount = 0;
    // Bumped by every start, pause, resume, stop and completion: a start whose awaited set-up steps were
    // overtaken by a later operation leaves the alarm and the ticker to that operation.
    quint64 _generation = 0;
};
