#pragma once
// Awaiting the next emission of a signal: `co_await async::nextSignal(sender, &Sender::signal[, timeout])`.
//
// Why not QCoro's own signal awaiter: the QCoro this app builds on queues each delivery with the awaiter itself
// as the callee, and disconnecting does not withdraw a delivery that is already queued. A signal emitted twice
// before the event loop runs resumes the coroutine with the first delivery, the coroutine goes on and frees the
// awaiter, and the second delivery then runs on freed memory.
//
// Here every delivery goes to a small receiver object owned by the wait. The receiver is the connection's
// context: once it is gone Qt drops whatever is still queued for it, and while it lives (it outlives its own
// delivery, going with the event loop's next turn) it ignores all but the first delivery. So the waiting
// coroutine resumes at most once, always from the event loop (never inside the emitter), and:
//  - a signal without arguments gives true when it was emitted, false on the time-out or when the sender was
//    destroyed meanwhile;
//  - a signal with one argument gives std::optional of it, with several std::optional of a tuple of them;
//    nullopt on the time-out or when the sender was destroyed (never a hang on a sender that is gone).
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace async {

namespace signal_wait {

// What a wait for a signal with these arguments gives.
template <typename... Args>
struct Result {
    using Value = std::tuple<std::decay_t<Args>...>;
    using Type = std::optional<Value>;
    static Type from(std::optional<Value>&& value) { return std::move(value); }
};
template <typename Arg>
struct Result<Arg> {
    using Value = std::tuple<std::decay_t<Arg>>;
    using Type = std::optional<std::decay_t<Arg>>;
    static Type from(std::optional<Value>&& value) {
        if (!value) return std::nullopt;
        return std::move(std::get<0>(*value));
    }
};
template <>
struct Result<> {
    using Value = std::tuple<>;
    using Type = bool;
    static Type from(std::optional<Value>&& value) { return value.has_value(); }
};

// The connection's context: holds the first delivery and resumes the waiting coroutine once.
template <typename Value>
class Receiver : public QObject {
public:
    void deliver(std::optional<Value> value) {
        if (_resumed || !_handle) return;
        _resumed = true;
        _value = std::move(value);
        _stopListening();
        const std::coroutine_handle<> handle = std::exchange(_handle, nullptr);
        // The coroutine may end the wait (and so ask for this receiver's end) before resume() returns.
        _delivering = true;
        handle.resume();
        _delivering = false;
        if (_orphaned) deleteLater();
    }

    // The wait is over: a delivery that is queued still runs against this object, which ignores it.
    void release() {
        _stopListening();
        _handle = nullptr;
        if (_delivering) {
            _orphaned = true; // deleted once its own delivery has returned
            return;
        }
        delete this;
    }

    std::coroutine_handle<> _handle;
    std::optional<Value> _value;
    QList<QMetaObject::Connection> _connections;
    QTimer* _timer = nullptr;

private:
    void _stopListening() {
        for (const QMetaObject::Connection& connection : std::as_const(_connections)) QObject::disconnect(connection);
        _connections.clear();
        if (_timer) _timer->stop();
    }

    bool _resumed = false;
    bool _delivering = false;
    bool _orphaned = false;
};

template <typename Signal>
struct Traits;
template <typename Class, typename... Args>
struct Traits<void (Class::*)(Args...)> {
    using Owner = Class;
    using Out = Result<Args...>;
    using Value = typename Out::Value;

    template <typename Sender>
    static QMetaObject::Connection connect(Sender* sender, void (Class::*signal)(Args...), Receiver<Value>* receiver) {
        return QObject::connect(
            sender, signal, receiver,
            [receiver](std::decay_t<Args>... args) {
                receiver->deliver(std::optional<Value>(std::in_place, std::move(args)...));
            },
            Qt::QueuedConnection);
    }
};

// The wait's state, a named local of the waiting coroutine: it lives exactly as long as the wait.
template <typename Signal>
class Wait {
    using T = Traits<Signal>;
    using Value = typename T::Value;

public:
    template <typename Sender>
    Wait(Sender* sender, Signal signal, std::chrono::milliseconds timeout) : _receiver(new Receiver<Value>) {
        if (!sender) {
            _ready = true; // nothing to wait for: resumes with nothing
            return;
        }
        // Connected at once, so an emission between this call and the suspension is not missed.
        Receiver<Value>* receiver = _receiver;
        receiver->_connections << T::connect(sender, signal, receiver);
        receiver->_connections << QObject::connect(
            sender, &QObject::destroyed, receiver, [receiver] { receiver->deliver(std::nullopt); },
            Qt::QueuedConnection);
        if (timeout.count() >= 0) {
            receiver->_timer = new QTimer(receiver);
            receiver->_timer->setSingleShot(true);
            receiver->_timer->setInterval(timeout);
            QObject::connect(receiver->_timer, &QTimer::timeout, receiver,
                             [receiver] { receiver->deliver(std::nullopt); });
        }
    }
    ~Wait() { _receiver->release(); }
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;

    // What co_await takes: a small copy that refers to the wait (g++ 12 copies an awaited lvalue).
    struct Awaiter {
        Wait* wait;
        bool await_ready() const noexcept { return wait->_ready; }
        void await_suspend(std::coroutine_handle<> handle) {
            wait->_receiver->_handle = handle;
            if (wait->_receiver->_timer) wait->_receiver->_timer->start();
        }
        typename T::Out::Type await_resume() { return T::Out::from(std::move(wait->_receiver->_value)); }
    };
    Awaiter awaiter() { return Awaiter{this}; }

private:
    Receiver<Value>* _receiver;
    bool _ready = false;
};

} // namespace signal_wait

// The next emission of signal by sender (see the top of this file for what it gives). A negative timeout waits
// without a limit.
template <typename Sender, typename Signal>
auto nextSignal(Sender* sender, Signal signal, std::chrono::milliseconds timeout = std::chrono::milliseconds(-1))
    -> QCoro::Task<typename signal_wait::Traits<Signal>::Out::Type> {
    static_assert(std::is_base_of_v<typename signal_wait::Traits<Signal>::Owner, Sender>,
                  "the signal must belong to the sender's class");
    signal_wait::Wait<Signal> wait(sender, signal, timeout);
    auto awaiter = wait.awaiter();
    co_return co_await awaiter;
}

template <typename Sender, typename Signal>
auto nextSignal(const QPointer<Sender>& sender, Signal signal,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(-1)) {
    return nextSignal(sender.data(), signal, timeout);
}

} // namespace async
