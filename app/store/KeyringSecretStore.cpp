#include "store/KeyringSecretStore.h"

#include "constants/StoreKeys.h"
#include "core/Log.h"
#include "store/Preferences.h"
#include "store/SecretBackend.h"

namespace {
QString label(const QString& name) {
    if (name == StoreKeys::accessToken) return QStringLiteral("access token");
    if (name == StoreKeys::refreshToken) return QStringLiteral("refresh token");
    return name;
}
} // namespace

KeyringSecretStore::KeyringSecretStore(Preferences& prefs, SecretBackend& backend,
                                       QHash<QString, QString> loaded)
    : _prefs(prefs), _backend(backend), _values(std::move(loaded)) {}

KeyringSecretStore::~KeyringSecretStore() = default;

std::optional<QString> KeyringSecretStore::get(const QString& name) const {
    if (auto it = _values.constFind(name); it != _values.constEnd()) return *it;
    return std::nullopt;
}

void KeyringSecretStore::set(const QString& name, const QString& value) {
    _values.insert(name, value);
    dropFileCopy(name);
    std::weak_ptr<int> alive = _alive;
    _backend.write(name, value, [this, alive, name, value](const SecretBackend::Reply& reply) {
        if (reply.status == SecretBackend::Status::Ok || alive.expired()) return;
        // Only the newest value is worth keeping; an older write failing after a newer one changes nothing.
        if (get(name) != value) return;
        logx::warn(
            lcStore(),
            QStringLiteral("Could not save the %1 in the keyring (%2); keeping it in the store file instead.")
                .arg(label(name), reply.error));
        try {
            _prefs.setString(name, value);
        } catch (const StoreError& e) {
            logx::warn(lcStore(), QString::fromUtf8(e.what()));
        }
    });
}

void KeyringSecretStore::remove(const QString& name) {
    _values.remove(name);
    dropFileCopy(name);
    _backend.remove(name, [name](const SecretBackend::Reply& reply) {
        if (reply.status == SecretBackend::Status::Unavailable)
            logx::warn(
                lcStore(),
                QStringLiteral("Could not remove the %1 from the keyring: %2").arg(label(name), reply.error));
    });
}

// A copy left in the file (a failed move at start-up or a failed keyring write) must not outlive a newer
// value.
void KeyringSecretStore::dropFileCopy(const QString& name) {
    if (_prefs.containsKey(name)) _prefs.remove(name);
}
