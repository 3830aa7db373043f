#pragma once
// The focus-timer engine's entry points that the start-up sequence and the root flow call. The engine itself
// (modes, persistence, alarm) is not part of the app yet: initialize() only marks the set-up done and
// syncOnResume() has no clock to resynchronise.
#include <QCoro/QCoroTask>
#include <QObject>

class BackgroundTimerService : public QObject {
    Q_OBJECT
public:
    static BackgroundTimerService& instance();
    QCoro::Task<> initialize();
    void syncOnResume();
    [[nodiscard]] bool isInitialized() const { return _initialized; }
    [[nodiscard]] int resumeCount() const { return _resumeCount; }

private:
    bool _initialized = false;
    int _resumeCount = 0;
};
