/*
 * Runs the checks in a fixed order and reports only the first that fails.
 */
#include "models/profile/PasswordChangeRules.h"

std::optional<QString> PasswordChangeRules::check(const QString& current, const QString& newPassword,
                                                  const QString& confirmation) {
    if (current.trimmed().isEmpty()) return QStringLiteral("Please enter your current password.");
    const QString fresh = newPassword.trimmed();
    // The length is taken after trimming, so " abc1234 " counts as 7 and is refused.
    if (fresh.size() < 8) return QStringLiteral("New password must be at least 8 characters long.");
    if (fresh != confirmation.trimmed())
        return QStringLiteral("New password and confirm password do not match.");
    return std::nullopt;
}
