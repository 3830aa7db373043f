/*
 * Brings a typed phone number into one international form and judges validity on that form, not on
 * the typed text. It also holds the messages for the phone steps and replaces error texts that
 * expose server internals.
 */
#include "models/profile/PhoneNumberRules.h"

const QString PhoneNumberRules::invalidNumberMessage =
    QStringLiteral("Please enter a valid 10-digit mobile number (e.g. +91 0000000000).");
const QString PhoneNumberRules::incompleteCodeMessage =
    QStringLiteral("Please enter the complete 6-digit verification code.");
const QString PhoneNumberRules::sendFailedMessage =
    QStringLiteral("Failed to send WhatsApp verification code.");
const QString PhoneNumberRules::verifyFailedMessage = QStringLiteral("Invalid or expired verification code.");
const QString PhoneNumberRules::serverUpdatingMessage =
    QStringLiteral("Server is currently updating. Please try again in 1-2 minutes.");

namespace {
// Accepts ASCII digits only, so digits of other scripts fail, and so does an empty text.
bool allDigits(const QString& text) {
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return !text.isEmpty();
}
} // namespace

QString PhoneNumberRules::cleanPhoneNumber(const QString& text) {
    QString cleaned;
    for (const QChar c : text.trimmed()) {
        if (c.isSpace() || c == QLatin1Char('-') || c == QLatin1Char('(') || c == QLatin1Char(')')) continue;
        cleaned.append(c);
    }
    if (cleaned.startsWith(QLatin1Char('+'))) return cleaned;
    // The length decides before the prefix does: a ten-digit number that itself starts with 91 is
    // caught here and gets "+91", so the next test sees only longer texts.
    if (cleaned.size() == 10 && allDigits(cleaned)) return QStringLiteral("+91") + cleaned;
    if (cleaned.startsWith(QLatin1String("91")) && cleaned.size() == 12) return QLatin1Char('+') + cleaned;
    if (cleaned.startsWith(QLatin1Char('0')) && cleaned.size() == 11)
        return QStringLiteral("+91") + cleaned.mid(1);
    return QLatin1Char('+') + cleaned;
}

bool PhoneNumberRules::isValidPhone(const QString& text) {
    int digits = 0;
    // The added country code counts too: ten typed digits become twelve and pass, while "12345678"
    // becomes "+12345678" with eight and fails.
    for (const QChar c : cleanPhoneNumber(text))
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ++digits;
    return digits >= 10 && digits <= 15;
}

QString PhoneNumberRules::userFacingError(const QString& message) {
    const QString lower = message.toLower();
    if (lower.contains(QLatin1String("prisma")) || lower.contains(QLatin1String("invocation")))
        return serverUpdatingMessage;
    return message;
}
