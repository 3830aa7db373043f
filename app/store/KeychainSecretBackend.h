#pragma once
// The Secret Service keyring of the desktop (GNOME Keyring, KWallet) through QtKeychain, under the service
// name "Strivora". Never falls back to QtKeychain's plain-text store: without a keyring every call answers
// Unavailable and the secret store keeps the tokens in the owner-only preferences file instead.
#include "store/SecretBackend.h"

#include <QObject>

class KeychainSecretBackend final : public QObject, public SecretBackend {
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("Strivora");

    explicit KeychainSecretBackend(QObject* parent = nullptr);
    ~KeychainSecretBackend() override;

    void read(const QString& name, Callback done) override;
    void write(const QString& name, const QString& value, Callback done) override;
    void remove(const QString& name, Callback done) override;
    // Asks the Secret Service for its "default" alias (a read: the desktop shows nothing).
    void defaultCollection(CollectionCallback done) override;
};
