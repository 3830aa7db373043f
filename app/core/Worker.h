#pragma once
// Work whose cost grows with a photo's or an answer's bytes, run off the interface's thread:
//
//   QCoro::Task<Parsed> parsing = worker::run([bytes] { return parse(bytes); });
//   Parsed parsed = co_await std::move(parsing);
//
// The function runs on a small pool of worker threads and must touch nothing of the app's state (no service,
// store or widget): it is given copies (Qt's containers share their data, so a copy costs nothing) and returns
// its result, which the awaiting coroutine receives back on its own thread. An exception it throws is thrown to
// the awaiting coroutine. The pool holds two threads, so the rest of the app keeps its cores; quitting waits
// only for the jobs already running, each bounded by the size of what it was given.
#include "core/NextSignal.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace worker {

namespace detail {

// Told on the awaiting thread when a job has ended.
class Done : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void finished();
};

// Runs job on the pool, then emits done's finished() on done's thread. done outlives the job: the waiting
// coroutine holds it until finished() reaches it.
void start(std::function<void()> job, Done* done);
// The same on a thread of the job's own, which ends with it.
void startAlone(std::function<void()> job, Done* done);

template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

// Waits for the job's end on the calling thread. (Given named values only: a temporary handed straight to a
// coroutine may be destroyed twice with g++ 12.)
template <typename T>
QCoro::Task<T> awaitJob(std::shared_ptr<Outcome<T>> outcome, std::unique_ptr<Done> done) {
    const bool ended = co_await async::nextSignal(done.get(), &Done::finished);
    if (outcome->error) std::rethrow_exception(outcome->error);
    if (!ended || !outcome->value) throw std::runtime_error("A worker's job did not end");
    T value = std::move(*outcome->value);
    co_return value;
}

template <typename F>
QCoro::Task<std::invoke_result_t<F&>> runWith(F&& job, void (*starter)(std::function<void()>, Done*)) {
    using T = std::invoke_result_t<F&>;
    auto outcome = std::make_shared<Outcome<T>>();
    auto done = std::make_unique<Done>();
    starter(
        [outcome, job = std::forward<F>(job)]() mutable {
            try {
                outcome->value.emplace(job());
            } catch (...) {
                outcome->error = std::current_exception();
            }
        },
        done.get());
    return awaitJob<T>(std::move(outcome), std::move(done));
}

} // namespace detail

// Not a coroutine itself, so a lambda written in place is taken safely.
template <typename F>
QCoro::Task<std::invoke_result_t<F&>> run(F&& job) {
    return detail::runWith(std::forward<F>(job), &detail::start);
}

// The same on a thread of its own, for a job that may wait on something outside the app for as long as that
// takes (a read of a file the user named, which may be a stalled network mount): it never holds a thread of the
// shared pool. Quitting does not wait for it. Throws std::system_error when no thread can be started.
template <typename F>
QCoro::Task<std::invoke_result_t<F&>> runAlone(F&& job) {
    return detail::runWith(std::forward<F>(job), &detail::startAlone);
}

} // namespace worker
