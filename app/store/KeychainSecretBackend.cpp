#include "store/KeychainSecretBackend.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <qt6keychain/keychain.h>

namespace {

SecretBackend::Reply replyOf(QKeychain::Job* job, QString value = {}) {
    switch (job->error()) {
    case QKeychain::NoError:
        return {SecretBackend::Status::Ok, std::move(value), {}};
    case QKeychain::EntryNotFound:
        return {SecretBackend::Status::NotFound, {}, {}};
    default:
        return {SecretBackend::Status::Unavailable, {}, job->errorString()};
    }
}

// The reply is delivered with the backend as context, so a job that ends after the backend is gone calls
// nobody.
// The Secret Service is reached over the session bus; without one, asking would only spend start-up time on
// trying to launch a bus that cannot be there.
bool hasSessionBus() { return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"); }

void startJob(QObject* context, QKeychain::Job* job, SecretBackend::Callback done, bool isRead) {
    if (!hasSessionBus()) {
        delete job;
        if (done) done({SecretBackend::Status::Unavailable, {}, QStringLiteral("No D-Bus session bus")});
        return;
    }
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [done = std::move(done), isRead](QKeychain::Job* j) {
                         QString value;
                         if (isRead && j->error() == QKeychain::NoError)
                             value = static_cast<QKeychain::ReadPasswordJob*>(j)->textData();
                         if (done) done(replyOf(j, std::move(value)));
                     });
    job->start();
}

} // namespace

std::unique_ptr<SecretBackend> SecretBackend::createDefault() {
    return std::make_unique<KeychainSecretBackend>();
}

KeychainSecretBackend::KeychainSecretBackend(QObject* parent) : QObject(parent) {}

KeychainSecretBackend::~KeychainSecretBackend() = default;

void KeychainSecretBackend::read(const QString& name, Callback done) {
    auto* job = new QKeychain::ReadPasswordJob(serviceName);
    job->setKey(name);
    startJob(this, job, std::move(done), true);
}

void KeychainSecretBackend::write(const QString& name, const QString& value, Callback done) {
    auto* job = new QKeychain::WritePasswordJob(serviceName);
    job->setKey(name);
    job->setTextData(value);
    startJob(this, job, std::move(done), false);
}

void KeychainSecretBackend::remove(const QString& name, Callback done) {
    auto* job = new QKeychain::DeletePasswordJob(serviceName);
    job->setKey(name);
    startJob(this, job, std::move(done), false);
}

void KeychainSecretBackend::defaultCollection(CollectionCallback done) {
    if (!done) return;
    if (!hasSessionBus()) {
        done(Collection::Unknown);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    call << QStringLiteral("default");
    // Short: the answer only spares a prompt; without it the checked probe decides as before.
    constexpr int kAliasTimeoutMs = 2000;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kAliasTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done = std::move(done)](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            // KWallet and other keyrings without the alias call, or no Secret Service at all.
            done(Collection::Unknown);
            return;
        }
        // The service answers the root path when no collection carries the alias.
        done(reply.value().path() == QStringLiteral("/") ? Collection::Missing : Collection::Present);
    });
}
