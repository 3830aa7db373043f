#pragma once
// Tokens kept in the owner-only preferences file (mode 0600), under their own key names.
#include "store/SecretStore.h"

class PreferencesSecretStore final : public SecretStore {
public:
    explicit PreferencesSecretStore(Preferences& prefs);

    [[nodiscard]] Kind kind() const override { return Kind::Preferences; }
    [[nodiscard]] std::optional<QString> get(const QString& name) const override;
    void set(const QString& name, const QString& value) override;
    void remove(const QString& name) override;

private:
    Preferences& _prefs;
};
