#include "store/SecretStore.h"

#include "constants/StoreKeys.h"
#include "core/Clock.h"
#include "store/KeyringSecretStore.h"
#include "core/Log.h"
#include "store/Preferences.h"
#include "store/PreferencesSecretStore.h"
#include "store/SecretBackend.h"

#include <QCoro/QCoroSignal>
#include <QHash>
#include <QPointer>

namespace {

// One keyring answer awaited with a time limit; the answer may come before the wait starts, later, or never.
class PendingReply : public QObject {
    Q_OBJECT
public:
    std::optional<SecretBackend::Reply> reply;
    void finish(const SecretBackend::Reply& r) {
        if (reply) return;
        reply = r;
        Q_EMIT finished();
    }
Q_SIGNALS:
    void finished();
};

QCoro::Task<SecretBackend::Reply> askWithin(const std::function<void(SecretBackend::Callback)>& start,
                                            int timeoutMs) {
    auto* pending = new PendingReply;
    QPointer<PendingReply> guard(pending);
    ClockTimer* timer = Clock::current().createTimer(pending);
    timer->setSingleShot(true);
    QObject::connect(timer, &ClockTimer::timeout, pending, [pending, timeoutMs] {
        pending->finish({SecretBackend::Status::Unavailable,
                         {},
                         QStringLiteral("the keyring did not answer within %1 ms").arg(timeoutMs)});
    });
    timer->start(timeoutMs);
    start([guard](const SecretBackend::Reply& r) {
        if (guard) guard->finish(r);
    });
    if (!pending->reply) co_await qCoro(pending, &PendingReply::finished);
    SecretBackend::Reply result = *pending->reply;
    timer->stop();
    pending->deleteLater();
    co_return result;
}

QString label(const QString& name) {
    return name == StoreKeys::accessToken ? QStringLiteral("access token") : QStringLiteral("refresh token");
}

} // namespace

QCoro::Task<std::unique_ptr<SecretStore>> SecretStore::open(Preferences& prefs, SecretBackend& backend) {
    const QString names[] = {StoreKeys::accessToken, StoreKeys::refreshToken};
    QHash<QString, QString> loaded;
    for (const QString& name : names) {
        // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
        const std::function<void(SecretBackend::Callback)> read =
            [&backend, name](SecretBackend::Callback done) { backend.read(name, std::move(done)); };
        const SecretBackend::Reply reply = co_await askWithin(read, keyringAnswerTimeoutMs);
        if (reply.status == SecretBackend::Status::Unavailable) {
            logx::line(
                lcStore(),
                QStringLiteral("No keyring available (%1); the tokens stay in the owner-only store file.")
                    .arg(reply.error));
            co_return std::make_unique<PreferencesSecretStore>(prefs);
        }
        if (reply.status == SecretBackend::Status::Ok) loaded.insert(name, reply.value);
    }

    // Tokens in the file were written while no keyring answered, so they are newer than the keyring's.
    for (const QString& name : names) {
        const std::optional<QString> inFile = prefs.getString(name);
        if (!inFile) continue;
        loaded.insert(name, *inFile);
        const std::function<void(SecretBackend::Callback)> write =
            [&backend, name, value = *inFile](SecretBackend::Callback done) {
                backend.write(name, value, std::move(done));
            };
        const SecretBackend::Reply written = co_await askWithin(write, keyringAnswerTimeoutMs);
        if (written.status != SecretBackend::Status::Ok) {
            logx::warn(
                lcStore(),
                QStringLiteral("Could not move the %1 into the keyring (%2); it stays in the store file.")
                    .arg(label(name), written.error));
            continue;
        }
        try {
            prefs.remove(name);
        } catch (const StoreError& e) {
            logx::warn(lcStore(), QString::fromUtf8(e.what()));
        }
    }
    logx::line(lcStore(), QStringLiteral("The tokens are kept in the desktop keyring."));
    co_return std::make_unique<KeyringSecretStore>(prefs, backend, std::move(loaded));
}

#include "SecretStore.moc"
