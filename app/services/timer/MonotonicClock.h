#pragma once
// The elapsed-time source of the running timer. Unlike the wall clock (Clock), it never jumps when the user or
// the network changes the system time, so a running countdown keeps its pace. Tests install their own.
#include <QtGlobal>
#include <memory>

class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    // Milliseconds since an arbitrary fixed point; never decreases.
    [[nodiscard]] virtual qint64 elapsedMs() const = 0;

    static std::unique_ptr<MonotonicClock> createDefault();
};
