#pragma once
// One published value of the focus timer. Immutable: every change is a new value, and there is deliberately no
// equality operator, because every publication must reach every listener even when nothing differs.
#include <QDateTime>
#include <QString>
#include <optional>

class TimerState {
public:
    inline static const QString stopwatchMode = QStringLiteral("Stopwatch");
    static constexpr int defaultTotalSeconds = 1500;

    // Why an idle state is built: a stop and a completion repair a total of 0 or less, a restore keeps it.
    enum class IdleReason { Stopped, Completed, Restored };

    // The initial state: idle, 25 minutes of "Pomodoro" on "Mathematics".
    TimerState() = default;
    TimerState(bool isRunning, bool isPaused, bool isBreak, QString subject, QString mode, int totalSeconds,
               int remainingSeconds, int stopwatchSeconds, std::optional<QDateTime> targetEndTime,
               std::optional<QDateTime> stopwatchStartTime);

    // The idle state that follows `before`.
    [[nodiscard]] static TimerState idle(const TimerState& before, IdleReason reason);

    struct Changes {
        std::optional<bool> isPaused;
        std::optional<int> remainingSeconds;
        std::optional<int> stopwatchSeconds;
        std::optional<QDateTime> stopwatchStartTime;
        std::optional<QDateTime> targetEndTime;
        bool clearTargetEndTime = false;      // wins over a targetEndTime given in the same call
        bool clearStopwatchStartTime = false; // wins over a stopwatchStartTime given in the same call
    };
    // Use with designated initialisers: state.copyWith({.isPaused = true, .clearTargetEndTime = true}).
    [[nodiscard]] TimerState copyWith(const Changes& changes) const;

    [[nodiscard]] bool isRunning() const { return _isRunning; }
    [[nodiscard]] bool isPaused() const { return _isPaused; }
    [[nodiscard]] bool isBreak() const { return _isBreak; }
    [[nodiscard]] const QString& subject() const { return _subject; }
    [[nodiscard]] const QString& mode() const { return _mode; }
    [[nodiscard]] int totalSeconds() const { return _totalSeconds; }
    [[nodiscard]] int remainingSeconds() const { return _remainingSeconds; }
    [[nodiscard]] int stopwatchSeconds() const { return _stopwatchSeconds; }
    [[nodiscard]] const std::optional<QDateTime>& targetEndTime() const { return _targetEndTime; }
    [[nodiscard]] const std::optional<QDateTime>& stopwatchStartTime() const { return _stopwatchStartTime; }

    // Every mode other than exactly "Stopwatch" counts down.
    [[nodiscard]] bool isStopwatch() const { return _mode == stopwatchMode; }

private:
    bool _isRunning = false;
    bool _isPaused = false;
    bool _isBreak = false;
    QString _subject = QStringLiteral("Mathematics");
    QString _mode = QStringLiteral("Pomodoro");
    int _totalSeconds = defaultTotalSeconds;
    int _remainingSeconds = defaultTotalSeconds;
    int _stopwatchSeconds = 0;
    std::optional<QDateTime> _targetEndTime;
    std::optional<QDateTime> _stopwatchStartTime;
};
