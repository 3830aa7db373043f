/*
 * Supplies the real-time side of the clock: wall-clock milliseconds from Qt and timers that wrap a
 * QTimer. The sleep works through createTimer alone, so it follows whichever clock it is called
 * on.
 */
#include "core/Clock.h"

#include "core/ServiceRegistry.h"

#include "core/NextSignal.h"
#include <QFile>
#include <QPointer>

namespace {
class SystemTimer final : public ClockTimer {
public:
    explicit SystemTimer(QObject* parent) : ClockTimer(parent) {
        _timer.setTimerType(Qt::PreciseTimer);
        connect(&_timer, &QTimer::timeout, this, &ClockTimer::timeout);
    }
    void start(int intervalMs) override { _timer.start(intervalMs); }
    void stop() override { _timer.stop(); }
    bool isActive() const override { return _timer.isActive(); }
    void setSingleShot(bool singleShot) override { _timer.setSingleShot(singleShot); }
    int interval() const override { return _timer.interval(); }

private:
    QTimer _timer;
};
} // namespace

qint64 SystemClock::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }
ClockTimer* SystemClock::createTimer(QObject* parent) { return new SystemTimer(parent); }

QCoro::Task<> Clock::sleep(int ms) {
    // The timer has no parent; the coroutine's frame owns it and deletes it when the sleep ends.
    std::unique_ptr<ClockTimer> timer(createTimer(nullptr));
    timer->setSingleShot(true);
    timer->start(ms);
    co_await async::nextSignal(timer.get(), &ClockTimer::timeout);
}

Clock& Clock::current() { return ServiceRegistry::instance().clock(); }

void pinLocalTimeZoneFile() {
    // An empty TZ counts as unset. The leading colon makes the C library read the value as a file
    // name.
    if (qEnvironmentVariableIsEmpty("TZ") && QFile::exists(QStringLiteral("/etc/localtime")))
        qputenv("TZ", ":/etc/localtime");
}
