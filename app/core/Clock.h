#pragma once
// Everything that reads "now" or waits asks the Clock of the service registry, so tests can move time.
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QTimeZone>
#include <QTimer>
#include <memory>

// A timer bound to a clock. With the system clock it is a QTimer; with a test clock it fires when the test
// moves time past its due point.
class ClockTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start(int intervalMs) = 0;
    virtual void stop() = 0;
    [[nodiscard]] virtual bool isActive() const = 0;
    virtual void setSingleShot(bool singleShot) = 0;
    [[nodiscard]] virtual int interval() const = 0;
Q_SIGNALS:
    void timeout();
};

class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual qint64 nowMs() const = 0;
    [[nodiscard]] QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }
    [[nodiscard]] QDateTime nowUtc() const { return QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC); }
    // A new, stopped timer owned by parent (or by the caller when parent is null).
    [[nodiscard]] virtual ClockTimer* createTimer(QObject* parent = nullptr) = 0;
    // Completes after ms of this clock's time.
    QCoro::Task<> sleep(int ms);

    // The registry's clock.
    static Clock& current();
};

class SystemClock final : public Clock {
public:
    qint64 nowMs() const override;
    ClockTimer* createTimer(QObject* parent = nullptr) override;
};

// Names the system's zone file in TZ when nothing is set there. With TZ unset, the C library checks
// /etc/localtime again on every local-time conversion, and a stored history converts thousands of dates; named
// once, the zone is read a single time. Called before the application object exists.
void pinLocalTimeZoneFile();
