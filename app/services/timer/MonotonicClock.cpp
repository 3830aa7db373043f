/*
 * Implements the default clock on a QElapsedTimer started at construction, so readings count from
 * the moment createDefault() ran.
 */
#include "services/timer/MonotonicClock.h"

#include <QElapsedTimer>

namespace {
class SteadyClock final : public MonotonicClock {
public:
    SteadyClock() { _timer.start(); }
    qint64 elapsedMs() const override { return _timer.elapsed(); }

private:
    QElapsedTimer _timer;
};
} // namespace

std::unique_ptr<MonotonicClock> MonotonicClock::createDefault() { return std::make_unique<SteadyClock>(); }
