#include "store/KeyringSecretStore.h"

#include "constants/StoreKeys.h"
#include "core/Log.h"
#include "store/KeyringCall.h"
#include "store/Preferences.h"
#include "store/SecretBackend.h"

namespace {
QString keyringLabel(const QString& name) {
    if (name == StoreKeys::accessToken) return QStringLiteral("access token");
    if (name == StoreKeys::refreshToken) return QStringLiteral("refresh token");
    return name;
}

void writeToFile(Preferences& prefs, const QString& name, const std::optional<QString>& value) {
    try {
        if (value)
            prefs.setString(name, *value);
        else if (prefs.containsKey(name))
            prefs.remove(name);
    } catch (const StoreError& e) {
        logx::warn(lcStore(), QString::fromUtf8(e.what()));
    }
}
} // namespace

KeyringSecretStore::KeyringSecretStore(Preferences& prefs, SecretBackend& backend, QHash<QString, QString> loaded)
    : _prefs(prefs), _backend(backend), _values(std::move(loaded)) {}

KeyringSecretStore::~KeyringSecretStore() = default;

SecretStore::Kind KeyringSecretStore::kind() const { return _fellBack ? Kind::Preferences : Kind::Keyring; }

std::optional<QString> KeyringSecretStore::get(const QString& name) const {
    if (auto it = _values.constFind(name); it != _values.constEnd()) return *it;
    return std::nullopt;
}

void KeyringSecretStore::set(const QString& name, const QString& value) {
    _values.insert(name, value);
    if (_fellBack) {
        writeToFile(_prefs, name, value);
        return;
    }
    const keyring::Start write = [this, name, value](SecretBackend::Callback done) {
        _backend.write(name, value, std::move(done));
    };
    keyring::call(_context.get(), write, keyringAnswerTimeoutMs, [this, name, value](const SecretBackend::Reply& reply) {
        if (_fellBack) return;
        if (reply.status != SecretBackend::Status::Ok) {
            fallBack(name, reply.error);
            return;
        }
        if (get(name) == value) dropFileCopy(name);
    });
}

void KeyringSecretStore::remove(const QString& name) {
    _values.remove(name);
    dropFileCopy(name);
    // Also after a fall-back: a token left in the keyring must not outlive the sign-out that removed it.
    const keyring::Start removal = [this, name](SecretBackend::Callback done) { _backend.remove(name, std::move(done)); };
    keyring::call(_context.get(), removal, keyringAnswerTimeoutMs, [name](const SecretBackend::Reply& reply) {
        if (reply.status == SecretBackend::Status::Unavailable)
            logx::warn(lcStore(),
                       QStringLiteral("Could not remove the %1 from the keyring: %2").arg(keyringLabel(name), reply.error));
    });
}

void KeyringSecretStore::fallBack(const QString& name, const QString& why) {
    _fellBack = true;
    logx::warn(lcStore(), QStringLiteral("Could not save the %1 in the keyring (%2); the tokens are kept in the "
                                         "owner-only store file from now on.")
                              .arg(keyringLabel(name), why));
    for (const QString& each : {StoreKeys::accessToken, StoreKeys::refreshToken}) writeToFile(_prefs, each, get(each));
}

// A copy left in the file must not outlive a newer value that the keyring has taken.
void KeyringSecretStore::dropFileCopy(const QString& name) { writeToFile(_prefs, name, std::nullopt); }
