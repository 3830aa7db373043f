#pragma once
// The observable that holds the timer's current state. Every publication notifies, synchronously and even when
// the new value equals the old one: listeners count on seeing each step (a completion is "running at 0" and
// then "idle").
#include "models/timer/TimerState.h"

#include <QObject>

class TimerStateNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    [[nodiscard]] const TimerState& value() const { return _value; }
    void publish(TimerState next) {
        _value = std::move(next);
        emit changed(_value);
    }
Q_SIGNALS:
    void changed(const TimerState& state);

private:
    TimerState _value;
};
