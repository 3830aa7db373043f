/*
 * Runs a task nobody awaits inside a wrapper coroutine that logs whatever exception escapes it.
 */
#include "core/Async.h"

#include "core/Log.h"

namespace async {

QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

QString errorText(const std::exception_ptr& error) {
    try {
        // A null pointer throws nothing and falls through to the empty text at the end.
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
    return {};
}

namespace {
// Both parameters are taken by value, so they live in the coroutine's frame after startDetached
// has returned.
QCoro::Task<> guard(QCoro::Task<> task, QString what) {
    try {
        co_await std::move(task);
    } catch (...) {
        logx::warn(lcCore(), QStringLiteral("[Unhandled async error] ") + what + QStringLiteral(": ") +
                                 errorText(std::current_exception()));
    }
}
} // namespace

void startDetached(QCoro::Task<> task, const QString& what) { guard(std::move(task), what); }

} // namespace async
