#pragma once
// Runs a QCoro task to completion on the event loop and rethrows what escaped it (QCoro 0.8's waitFor
// swallows exceptions). For tests and benchmarks only.
#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <exception>
#include <optional>
#include <stdexcept>

namespace testing_support {

// Processes events until pred() holds or timeoutMs passes; returns pred(). The default leaves room for a
// machine running the test shards side by side on two cores; a passing wait returns as soon as pred() holds.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 10000);

template <typename T>
T runTask(QCoro::Task<T> task, int timeoutMs = 30000) {
    bool done = false;
    std::exception_ptr error;
    std::optional<T> result;
    [](QCoro::Task<T> t, bool& d, std::exception_ptr& e, std::optional<T>& r) -> QCoro::Task<> {
        try {
            r.emplace(co_await std::move(t));
        } catch (...) {
            e = std::current_exception();
        }
        d = true;
    }(std::move(task), done, error, result);
    if (!waitUntil([&] { return done; }, timeoutMs)) throw std::runtime_error("task did not finish in time");
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

inline void runTask(QCoro::Task<> task, int timeoutMs = 30000) {
    bool done = false;
    std::exception_ptr error;
    [](QCoro::Task<> t, bool& d, std::exception_ptr& e) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            e = std::current_exception();
        }
        d = true;
    }(std::move(task), done, error);
    if (!waitUntil([&] { return done; }, timeoutMs)) throw std::runtime_error("task did not finish in time");
    if (error) std::rethrow_exception(error);
}

} // namespace testing_support
