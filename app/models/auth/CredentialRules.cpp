#include "models/auth/CredentialRules.h"

#include <algorithm>

namespace {

const QString kSpecialCharacters = QStringLiteral("!@#$%^&*()_+-=[]{};':\",./<>?|\\");

bool isAsciiLower(QChar c) {
    return c >= u'a' && c <= u'z';
}
bool isAsciiUpper(QChar c) {
    return c >= u'A' && c <= u'Z';
}
bool isSpecial(QChar c) {
    return kSpecialCharacters.contains(c);
}
bool isLineTerminator(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
}

// "(.)\1{2,}" over UTF-16 code units: one unit (not a line terminator) three or more times in a row.
bool hasTripleRepeat(const QString& text) {
    for (qsizetype i = 0; i + 2 < text.size(); ++i)
        if (!isLineTerminator(text[i]) && text[i] == text[i + 1] && text[i] == text[i + 2]) return true;
    return false;
}

} // namespace

const QRegularExpression& CredentialRules::emailPattern() {
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

bool CredentialRules::matchesEmailPattern(const QString& text) {
    const QRegularExpressionMatch match = emailPattern().match(text);
    // "$" also matches before a final line break; the whole text must match.
    return match.hasMatch() && match.capturedLength() == text.size();
}

std::optional<QString> CredentialRules::validatePassword(const QString& password) {
    if (password.size() < 8) return QStringLiteral("Password must be at least 8 characters long.");
    if (std::none_of(password.begin(), password.end(), isAsciiLower))
        return QStringLiteral("Password must include a lowercase letter.");
    if (std::none_of(password.begin(), password.end(), isAsciiUpper))
        return QStringLiteral("Password must include an uppercase letter.");
    if (std::none_of(password.begin(), password.end(), isSpecial))
        return QStringLiteral("Password must include a special character.");
    if (hasTripleRepeat(password)) return QStringLiteral("Password cannot repeat the same character 3 times in a row.");
    return std::nullopt;
}

int CredentialRules::passwordStrength(const QString& password) {
    if (password.isEmpty()) return 0;
    int score = 0;
    if (password.size() >= 8) ++score;
    if (std::any_of(password.begin(), password.end(), isAsciiLower) &&
        std::any_of(password.begin(), password.end(), isAsciiUpper))
        ++score;
    if (std::any_of(password.begin(), password.end(), isSpecial) && !hasTripleRepeat(password)) ++score;
    return score;
}

QString CredentialRules::strengthLabel(int score) {
    switch (std::clamp(score, 0, 3)) {
    case 1:
        return QStringLiteral("Weak password");
    case 2:
        return QStringLiteral("Moderate password");
    case 3:
        return QStringLiteral("Strong password");
    default:
        return QStringLiteral("Min. 8 chars, upper + lower + special character");
    }
}

std::optional<QString> CredentialRules::firstError(const Form& form) {
    const QString email = form.email.trimmed();
    const QString password = form.password.trimmed();
    if (email.isEmpty() || password.isEmpty()) return QStringLiteral("Please enter both email and password.");
    if (!matchesEmailPattern(email)) return QStringLiteral("Please enter a valid email address.");
    if (!form.createAccount) return std::nullopt;

    if (form.name.trimmed().isEmpty()) return QStringLiteral("Please enter your full name.");
    const QString phone = form.phone.trimmed();
    QString digits;
    for (QChar c : phone)
        if (c >= u'0' && c <= u'9') digits += c;
    // The field starts as "+91 ": the country code alone is no number.
    if (phone.isEmpty() || digits.isEmpty() || digits == u"91") return QStringLiteral("Please enter your phone number.");
    if (digits.size() < 10) return QStringLiteral("Please enter a valid 10-digit phone number.");
    if (const auto rule = validatePassword(password)) return rule;
    if (form.confirmation.trimmed() != password) return QStringLiteral("Passwords do not match.");
    if (!form.termsAccepted) return QStringLiteral("Please agree to the Terms of Service to continue.");
    return std::nullopt;
}

std::optional<QString> CredentialRules::resetEmailError(const QString& email) {
    if (!matchesEmailPattern(email.trimmed())) return QStringLiteral("Enter a valid email address.");
    return std::nullopt;
}

std::optional<QString> CredentialRules::newPasswordError(const QString& password, const QString& confirmation) {
    // The reset stores the new password trimmed, as sign-in trims what is typed there, so the rules and the
    // match are checked on the trimmed texts: a rule must not pass on spaces that are never stored.
    const QString trimmed = password.trimmed();
    if (const auto rule = validatePassword(trimmed)) return rule;
    if (trimmed != confirmation.trimmed()) return QStringLiteral("Passwords do not match.");
    return std::nullopt;
}
