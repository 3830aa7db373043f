#pragma once
// A clock that only moves when the test says so; advance() fires every timer that falls due, in order.
#include "core/Clock.h"

#include <QPointer>
#include <vector>

namespace testing_support {

class FakeClock final : public Clock {
public:
    explicit FakeClock(qint64 startMs = 1'765'000'000'000); // a fixed day in December 2025
    qint64 nowMs() const override { return _now; }
    ClockTimer* createTimer(QObject* parent = nullptr) override;

    // Moves time forward by ms, firing due timers (and processing events after each so awaiting code runs).
    void advance(qint64 ms);
    void setNow(qint64 ms) { _now = ms; }
    [[nodiscard]] int activeTimerCount() const;

private:
    friend class FakeTimer;
    qint64 _now;
    std::vector<QPointer<ClockTimer>> _timers;
};

} // namespace testing_support
