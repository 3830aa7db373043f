#pragma once
// The phone sheet's rules for a typed number: the international form it is sent in, whether it can be a
// mobile number at all, and the user-facing form of a failure's text.
#include <QString>

class PhoneNumberRules {
public:
    // Blanks, "-", "(" and ")" go; then a leading "+" stands as typed, ten digits get "+91", "91" plus ten
    // digits get "+", "0" plus ten characters has the "0" replaced by "+91", and anything else gets "+".
    [[nodiscard]] static QString cleanPhoneNumber(const QString& text);
    // 10 to 15 digits once cleaned.
    [[nodiscard]] static bool isValidPhone(const QString& text);
    // A text that speaks of the server's database layer ("prisma", "invocation", any case) means the server
    // is being updated; the user is told so instead of the internal detail.
    [[nodiscard]] static QString userFacingError(const QString& message);

    static const QString invalidNumberMessage;
    static const QString incompleteCodeMessage;
    static const QString sendFailedMessage;
    static const QString verifyFailedMessage;
    static const QString serverUpdatingMessage;
};
