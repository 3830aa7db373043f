#pragma once
// The rules the sign-in form and the password-reset sheet check before they call the server: the e-mail
// pattern, the password rules and strength, and the first error of a form, in a fixed order with fixed
// messages. Plain code: the screens only show what these say.
#include <QRegularExpression>
#include <QString>
#include <optional>

class CredentialRules {
public:
    // What the sign-in card holds, as typed (the rules trim it).
    struct Form {
        bool createAccount = false;
        QString email;
        QString password;
        // Create Account only.
        QString name;
        QString phone;
        QString confirmation;
        bool termsAccepted = false;
    };

    // A whole text of three runs without "@" or white space: one before a single "@", one before a dot, one
    // after.
    [[nodiscard]] static const QRegularExpression& emailPattern();
    [[nodiscard]] static bool matchesEmailPattern(const QString& text);
    // The first rule the password breaks, as the message to show; nullopt when it meets them all.
    [[nodiscard]] static std::optional<QString> validatePassword(const QString& password);
    // 0..3: one point each for length >= 8, a lower- and an upper-case letter, a special character without a
    // character three times in a row. 3 exactly when validatePassword accepts.
    [[nodiscard]] static int passwordStrength(const QString& password);
    // The strength meter's text for a score (0..3).
    [[nodiscard]] static QString strengthLabel(int score);

    // The sign-in card's first error, checked in the order the form shows them; nullopt when it may be sent.
    [[nodiscard]] static std::optional<QString> firstError(const Form& form);
    // The reset sheet's checks: the e-mail step, and the new password with its confirmation.
    [[nodiscard]] static std::optional<QString> resetEmailError(const QString& email);
    [[nodiscard]] static std::optional<QString> newPasswordError(const QString& password, const QString& confirmation);
};
