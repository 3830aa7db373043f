#pragma once
// Tokens kept in the desktop keyring, with a copy in memory for synchronous reads. Every keyring write is
// checked (its answer, within the keyring's time limit): the first one that fails moves all tokens into the
// owner-only preferences file at once, and the file keeps them for the rest of the process, so a keyring that
// stops keeping things never costs the session. The next start moves them back after a checked write.
#include "store/SecretStore.h"

#include <QHash>
#include <QObject>
#include <memory>

class KeyringSecretStore final : public SecretStore {
public:
    KeyringSecretStore(Preferences& prefs, SecretBackend& backend, QHash<QString, QString> loaded);
    ~KeyringSecretStore() override;

    // Keyring until a write fails, Preferences from then on.
    [[nodiscard]] Kind kind() const override;
    [[nodiscard]] std::optional<QString> get(const QString& name) const override;
    void set(const QString& name, const QString& value) override;
    void remove(const QString& name) override;

private:
    void fallBack(const QString& name, const QString& why);
    void dropFileCopy(const QString& name);

    Preferences& _prefs;
    SecretBackend& _backend;
    QHash<QString, QString> _values;
    bool _fellBack = false;
    // Keyring answers may arrive after this store is gone (the backend outlives it in the registry): they are
    // delivered through this object, which goes with the store.
    std::unique_ptr<QObject> _context = std::make_unique<QObject>();
};
