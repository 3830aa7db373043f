#pragma once
// Where the access and refresh tokens live: the desktop keyring when it proves usable at start-up, else the
// owner-only preferences file. Reads are synchronous from a copy loaded by open(); writes update that copy at
// once (keyring writes are started, not awaited, and their answers checked). Token values never reach a log
// line.
#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

class Preferences;
class SecretBackend;

class SecretStore {
public:
    enum class Kind { Keyring, Preferences };

    // How long open() waits for the keyring before it settles for the preferences file, so that a machine
    // without a D-Bus session or with a hanging keyring never holds up start-up.
    static constexpr int keyringAnswerTimeoutMs = 3000;

    virtual ~SecretStore() = default;

    [[nodiscard]] virtual Kind kind() const = 0;
    // name is StoreKeys::accessToken or StoreKeys::refreshToken.
    [[nodiscard]] virtual std::optional<QString> get(const QString& name) const = 0;
    virtual void set(const QString& name, const QString& value) = 0;
    virtual void remove(const QString& name) = 0;

    // Probes the keyring (writes, reads back and removes an item, all within keyringAnswerTimeoutMs of the
    // registry clock). When it keeps what it is given, the tokens are read from it and any token found in the
    // preferences file is moved into it by a checked write; otherwise the preferences file keeps them. Both
    // tokens are loaded when the task completes.
    static QCoro::Task<std::unique_ptr<SecretStore>> open(Preferences& prefs, SecretBackend& backend);
};
