/*
 * Races a keyring request against a clock timer and gives the winner's reply either to a callback
 * or to an awaiting coroutine. Both forms go through one starter, which returns an object that may
 * already hold its reply, so each looks for a reply before waiting on the signal. The probe chains
 * three awaited requests under a single deadline and stops at the first that fails.
 */
#include "store/KeyringCall.h"

#include "core/Clock.h"

#include "core/NextSignal.h"
#include <QPointer>
#include <QUuid>

namespace keyring {

namespace {

// The first of the answer and the time limit; a later one of the two is dropped.
class Pending : public QObject {
    Q_OBJECT
public:
    std::optional<SecretBackend::Reply> reply;
    void finish(const SecretBackend::Reply& r) {
        // The reply is stored before the signal goes out, so whoever is woken by it can read the
        // reply at once.
        if (reply) return;
        reply = r;
        Q_EMIT finished();
    }
Q_SIGNALS:
    void finished();
};

SecretBackend::Reply timedOut(int timeoutMs) {
    return {SecretBackend::Status::Unavailable, {},
            QStringLiteral("the keyring did not answer within %1 ms").arg(timeoutMs)};
}

// With no time left, start is never run and the time-out is the reply. Without a parent, the
// caller has to delete the result.
Pending* startPending(QObject* parent, const Start& start, int timeoutMs) {
    auto* pending = new Pending;
    if (parent) pending->setParent(parent);
    // The backend may still hold its callback after the pending object is deleted; the guard turns
    // such a late answer into nothing.
    const QPointer<Pending> guard(pending);
    if (timeoutMs <= 0) {
        pending->finish(timedOut(0));
        return pending;
    }
    // Armed before start runs, so an answer given inside start already finds a timer to stop.
    ClockTimer* timer = Clock::current().createTimer(pending);
    timer->setSingleShot(true);
    QObject::connect(timer, &ClockTimer::timeout, pending, [pending, timeoutMs] { pending->finish(timedOut(timeoutMs)); });
    QObject::connect(pending, &Pending::finished, timer, &ClockTimer::stop);
    timer->start(timeoutMs);
    start([guard](const SecretBackend::Reply& r) {
        if (guard) guard->finish(r);
    });
    return pending;
}

} // namespace

void call(QObject* context, const Start& start, int timeoutMs, std::function<void(const SecretBackend::Reply&)> done) {
    Pending* pending = startPending(context, start, timeoutMs);
    auto deliver = [pending, done = std::move(done)] {
        const SecretBackend::Reply reply = *pending->reply;
        pending->deleteLater();
        if (done) done(reply);
    };
    if (pending->reply)
        deliver();
    else
        QObject::connect(pending, &Pending::finished, pending, deliver, Qt::SingleShotConnection);
}

QCoro::Task<SecretBackend::Reply> ask(Start start, int timeoutMs) {
    Pending* pending = startPending(nullptr, start, timeoutMs);
    // An answer given during the start has already emitted the signal, and waiting for it now
    // would never end.
    if (!pending->reply) co_await async::nextSignal(pending, &Pending::finished);
    SecretBackend::Reply result = *pending->reply;
    pending->deleteLater();
    co_return result;
}

QCoro::Task<std::optional<QString>> probe(SecretBackend& backend, int timeoutMs) {
    // The steps share this limit: of 120000 ms, a write that takes 90000 leaves 30000 for the read
    // and removal together.
    const qint64 deadline = Clock::current().nowMs() + timeoutMs;
    const auto remaining = [deadline] { return int(qMax<qint64>(0, deadline - Clock::current().nowMs())); };
    // A fresh value keeps an item left by an earlier probe from passing as this one's.
    const QString value = QUuid::createUuid().toString(QUuid::WithoutBraces);

    const Start write = [&backend, value](SecretBackend::Callback done) {
        backend.write(probeName, value, std::move(done));
    };
    const SecretBackend::Reply written = co_await ask(write, remaining());
    if (written.status != SecretBackend::Status::Ok)
        co_return QStringLiteral("the probe item could not be written: %1").arg(written.error);

    const Start read = [&backend](SecretBackend::Callback done) { backend.read(probeName, std::move(done)); };
    const SecretBackend::Reply readBack = co_await ask(read, remaining());
    if (readBack.status == SecretBackend::Status::NotFound)
        co_return QStringLiteral("the probe item was not kept");
    if (readBack.status != SecretBackend::Status::Ok)
        co_return QStringLiteral("the probe item could not be read back: %1").arg(readBack.error);
    if (readBack.value != value) co_return QStringLiteral("the probe item came back changed");

    const Start remove = [&backend](SecretBackend::Callback done) { backend.remove(probeName, std::move(done)); };
    const SecretBackend::Reply removed = co_await ask(remove, remaining());
    // NotFound fails here too, since the item was read back just before.
    if (removed.status != SecretBackend::Status::Ok)
        co_return QStringLiteral("the probe item could not be removed: %1")
            .arg(removed.status == SecretBackend::Status::NotFound ? QStringLiteral("it was gone") : removed.error);
    co_return std::nullopt;
}

} // namespace keyring

#include "KeyringCall.moc"
