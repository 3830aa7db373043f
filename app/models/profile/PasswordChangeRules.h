#pragma once
// The checks a password change makes on the device before it asks the server. The texts are taken trimmed,
// and the trimmed texts are what is sent.
#include <QString>
#include <optional>

class PasswordChangeRules {
public:
    // The first failing check's message, nullopt when the change may be sent.
    [[nodiscard]] static std::optional<QString> check(const QString& current, const QString& newPassword,
                                                      const QString& confirmation);
};
