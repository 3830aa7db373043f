#pragma once
// Tokens kept in the desktop keyring, with a copy in memory for synchronous reads. A keyring write that fails
// later puts the token into the owner-only preferences file instead, so a sign-in is not lost; the next
// start moves it into the keyring again.
#include "store/SecretStore.h"

#include <QHash>

class KeyringSecretStore final : public SecretStore {
public:
    KeyringSecretStore(Preferences& prefs, SecretBackend& backend, QHash<QString, QString> loaded);
    ~KeyringSecretStore() override;

    [[nodiscard]] Kind kind() const override { return Kind::Keyring; }
    [[nodiscard]] std::optional<QString> get(const QString& name) const override;
    void set(const QString& name, const QString& value) override;
    void remove(const QString& name) override;

private:
    void dropFileCopy(const QString& name);

    Preferences& _prefs;
    SecretBackend& _backend;
    QHash<QString, QString> _values;
    // Keyring answers may arrive after this store is gone (the backend outlives it in the registry).
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};
