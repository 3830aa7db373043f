#pragma once
// "Started, not awaited": QCoro tasks run eagerly and keep running when dropped, but an exception escaping a
// dropped task vanishes silently. Start such work only through startDetached, which logs what escapes.
#include <QCoro/QCoroTask>
#include <QString>
#include <exception>

namespace async {

// Text of any exception (what() for std::exception, a fixed text otherwise).
QString errorText(const std::exception_ptr& error);
QString errorText(const std::exception& error);

void startDetached(QCoro::Task<> task, const QString& what);

template <typename T>
void startDetached(QCoro::Task<T> task, const QString& what) {
    startDetached([](QCoro::Task<T> t) -> QCoro::Task<> { co_await std::move(t); }(std::move(task)), what);
}

} // namespace async
