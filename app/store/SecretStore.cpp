#include "store/SecretStore.h"

#include "constants/StoreKeys.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "store/KeyringCall.h"
#include "store/KeyringSecretStore.h"
#include "store/Preferences.h"
#include "store/PreferencesSecretStore.h"
#include "store/SecretBackend.h"

#include <QHash>

namespace {

QString label(const QString& name) {
    return name == StoreKeys::accessToken ? QStringLiteral("access token") : QStringLiteral("refresh token");
}

std::unique_ptr<SecretStore> fileStore(Preferences& prefs, const QString& why) {
    logx::line(lcStore(),
               QStringLiteral("No keyring available (%1); the tokens stay in the owner-only store file.").arg(why));
    return std::make_unique<PreferencesSecretStore>(prefs);
}

} // namespace

QCoro::Task<std::unique_ptr<SecretStore>> SecretStore::open(Preferences& prefs, SecretBackend& backend) {
    // One limit for the whole opening, so a keyring that answers slowly step by step still cannot hold up
    // start-up for longer than one that hangs.
    const qint64 deadline = Clock::current().nowMs() + keyringAnswerTimeoutMs;
    const auto remaining = [deadline] { return int(qMax<qint64>(0, deadline - Clock::current().nowMs())); };

    // Start-up only reads: a write into a keyring without a default collection makes the desktop ask the user
    // to create one, and nothing needs storing before there is a token to keep.
    const QString names[] = {StoreKeys::accessToken, StoreKeys::refreshToken};
    QHash<QString, QString> loaded;
    for (const QString& name : names) {
        // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
        const keyring::Start read = [&backend, name](SecretBackend::Callback done) { backend.read(name, std::move(done)); };
        const SecretBackend::Reply reply = co_await keyring::ask(read, remaining());
        if (reply.status == SecretBackend::Status::Unavailable) co_return fileStore(prefs, reply.error);
        if (reply.status == SecretBackend::Status::Ok) loaded.insert(name, reply.value);
    }

    if (loaded.isEmpty()) {
        // The keyring holds no token. Whether it can keep them is decided by the checked probe when the first
        // token has to be written; until then the file keeps what an earlier fall-back left in it.
        if (prefs.getBool(StoreKeys::keyringDeclined).value_or(false))
            co_return fileStore(prefs, QStringLiteral("the keyring refused to keep them before"));
        for (const QString& name : names)
            if (const std::optional<QString> inFile = prefs.getString(name)) loaded.insert(name, *inFile);
        co_return std::make_unique<KeyringSecretStore>(prefs, backend, std::move(loaded),
                                                       KeyringSecretStore::State::Undecided);
    }

    // The keyring holds the tokens, so it has a collection and keeps what it is given (the user may have
    // created one since an earlier refusal).
    if (prefs.containsKey(StoreKeys::keyringDeclined)) {
        try {
            prefs.remove(StoreKeys::keyringDeclined);
        } catch (const StoreError& e) {
            logx::warn(lcStore(), QString::fromUtf8(e.what()));
        }
    }

    // Tokens in the file were written while the keyring kept nothing (an earlier fall-back), so they are newer
    // than the keyring's. They leave the file only once the keyring has taken them.
    for (const QString& name : names) {
        const std::optional<QString> inFile = prefs.getString(name);
        if (!inFile) continue;
        loaded.insert(name, *inFile);
        const keyring::Start write = [&backend, name, value = *inFile](SecretBackend::Callback done) {
            backend.write(name, value, std::move(done));
        };
        const SecretBackend::Reply written = co_await keyring::ask(write, remaining());
        if (written.status != SecretBackend::Status::Ok) {
            logx::warn(lcStore(),
                       QStringLiteral("Could not move the %1 into the keyring (%2); the tokens stay in the store file.")
                           .arg(label(name), written.error));
            // The file keeps both tokens, including one that only the keyring held until now.
            try {
                for (const QString& each : names)
                    if (loaded.contains(each)) prefs.setString(each, loaded.value(each));
            } catch (const StoreError& e) {
                logx::warn(lcStore(), QString::fromUtf8(e.what()));
            }
            co_return std::make_unique<PreferencesSecretStore>(prefs);
        }
        try {
            prefs.remove(name);
        } catch (const StoreError& e) {
            logx::warn(lcStore(), QString::fromUtf8(e.what()));
        }
    }
    logx::line(lcStore(), QStringLiteral("The tokens are kept in the desktop keyring."));
    co_return std::make_unique<KeyringSecretStore>(prefs, backend, std::move(loaded), KeyringSecretStore::State::Keyring);
}
