/*
 * Runs timers against a time that moves only on request. A started timer turns its interval into
 * an absolute due time, and advance() repeatedly picks the earliest active one due by its target,
 * moves the time there, emits the timeout and lets the event loop run. A timer started by a
 * handler can therefore still fire within the same call.
 */
#include "FakeClock.h"

#include <QCoreApplication>
#include <algorithm>
#include <limits>

namespace testing_support {

class FakeTimer final : public ClockTimer {
public:
    FakeTimer(FakeClock& clock, QObject* parent) : ClockTimer(parent), _clock(clock) {}
    void start(int intervalMs) override {
        _interval = intervalMs;
        _due = _clock.nowMs() + intervalMs;
        _active = true;
    }
    void stop() override { _active = false; }
    bool isActive() const override { return _active; }
    void setSingleShot(bool singleShot) override { _singleShot = singleShot; }
    int interval() const override { return _interval; }

    FakeClock& _clock;
    qint64 _due = 0;
    int _interval = 0;
    bool _active = false;
    bool _singleShot = false;
};

FakeClock::FakeClock(qint64 startMs) : _now(startMs) {}

ClockTimer* FakeClock::createTimer(QObject* parent) {
    auto* t = new FakeTimer(*this, parent);
    _timers.emplace_back(t);
    return t;
}

int FakeClock::activeTimerCount() const {
    return int(std::count_if(_timers.begin(), _timers.end(), [](const QPointer<ClockTimer>& t) { return t && t->isActive(); }));
}

void FakeClock::advance(qint64 ms) {
    const qint64 target = _now + ms;
    QCoreApplication::processEvents();
    for (;;) {
        FakeTimer* next = nullptr;
        qint64 due = std::numeric_limits<qint64>::max();
        for (auto& p : _timers) {
            auto* t = static_cast<FakeTimer*>(p.data());
            // The strict comparison lets the timer created first win when two fall due together.
            if (t && t->_active && t->_due <= target && t->_due < due) {
                due = t->_due;
                next = t;
            }
        }
        if (!next) break;
        // After setNow() has jumped past a due time, the late timer fires at the present: due at
        // 100 with the time at 500, it fires at 500.
        _now = std::max(_now, due);
        // The timer's state is settled before the signal, so a handler that stops or restarts it
        // has the last word. A repeating interval of 0 counts as 1 ms; otherwise the due time
        // would never pass the target and the loop would not end.
        if (next->_singleShot)
            next->_active = false;
        else
            next->_due = _now + std::max(1, next->_interval);
        QPointer<ClockTimer> guard(next);
        emit next->timeout();
        QCoreApplication::processEvents();
        _timers.erase(std::remove_if(_timers.begin(), _timers.end(), [](const QPointer<ClockTimer>& t) { return t.isNull(); }),
                      _timers.end());
    }
    _now = target;
    QCoreApplication::processEvents();
}

} // namespace testing_support
