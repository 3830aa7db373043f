#pragma once
// Tokens kept in the desktop keyring, with a copy in memory for synchronous reads. Every keyring write is
// checked (its answer, within the keyring's time limit): the first one that fails moves all tokens into the
// owner-only preferences file at once, and the file keeps them for the rest of the process, so a keyring that
// stops keeping things never costs the session. The next start moves them back after a checked write.
//
// When the keyring held no token at start-up the store is Undecided: nothing is written to the keyring until
// the first token has to be kept. Then the keyring is asked whether it has a default collection (a read) and,
// unless it says it has none, the checked probe runs; a missing collection or a failed probe keeps the tokens
// in the file, and a failed probe is remembered so the desktop's "create a keyring" prompt comes at most once.
#include "store/SecretStore.h"

#include <QHash>
#include <QObject>
#include <optional>
#include <memory>

class KeyringSecretStore final : public SecretStore {
public:
    enum class State { Undecided, Keyring };

    KeyringSecretStore(Preferences& prefs, SecretBackend& backend, QHash<QString, QString> loaded,
                       State state = State::Keyring);
    ~KeyringSecretStore() override;

    // Keyring until a write or the probe fails, Preferences from then on; Undecided counts as Keyring.
    [[nodiscard]] Kind kind() const override;
    [[nodiscard]] std::optional<QString> get(const QString& name) const override;
    void set(const QString& name, const QString& value) override;
    void remove(const QString& name) override;

    // How long the first write's probe may take: it may wait for the user to answer the desktop's prompt.
    static constexpr int decisionTimeoutMs = 120000;

    // The end of the decision: failure says why the keyring is not used; remember keeps that for later starts.
    void probeFinished(const std::optional<QString>& failure, bool remember);

private:
    void decide();
    void writeToKeyring(const QString& name, const QString& value);
    void fallBack(const QString& why);
    void dropFileCopy(const QString& name);

    Preferences& _prefs;
    SecretBackend& _backend;
    QHash<QString, QString> _values;
    State _state;
    bool _deciding = false;
    bool _fellBack = false;
    // Keyring answers may arrive after this store is gone (the backend outlives it in the registry): they are
    // delivered through this object, which goes with the store.
    std::unique_ptr<QObject> _context = std::make_unique<QObject>();
};
