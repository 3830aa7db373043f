/*
 * Pins down the messages and scores CredentialRules gives for sign-in, registration and password
 * reset. The form tests start from a registration that passes and spoil it in one or two places,
 * so the expected message shows which check comes first. The strength table ties the score to the
 * label and to acceptance by validatePassword. The rules are called directly on strings and Form
 * values, with no widget or server involved.
 */
#include "models/auth/CredentialRules.h"

#include <gtest/gtest.h>

namespace {

using Form = CredentialRules::Form;

// The password is exactly 8 characters, so the passing form sits right on the minimum length.
Form registration() {
    Form f;
    f.createAccount = true;
    f.name = QStringLiteral("Asha Rao");
    f.phone = QStringLiteral("+91 98765 43210");
    f.email = QStringLiteral("asha@example.test");
    f.password = f.confirmation = QStringLiteral("Abcdef1!");
    f.termsAccepted = true;
    return f;
}

// The form's first error, in the order the card shows its fields; nothing when it may be sent.
TEST(CredentialRulesTest, FirstErrorOfTheForm) {
    struct Case {
        const char* what;
        Form form;
        const char* error; // null: none
    };
    // The change runs last on a fresh form, so rows cannot affect one another; passing false turns
    // the same filled form into a sign-in.
    auto with = [](auto change, bool create = true) {
        Form f = registration();
        f.createAccount = create;
        change(f);
        return f;
    };
    // Two rows break two rules at once to prove the order: "name first" also clears the phone, and
    // "password rule" leaves the confirmation at "Abcdef1!", which no longer matches. "nine
    // digits" counts the country code: 91 and 9876543 make nine.
    const Case cases[] = {
        {"sign-in, all good", with([](Form&) {}, false), nullptr},
        {"sign-in ignores the registration fields", with([](Form& f) { f.name.clear(); f.termsAccepted = false; }, false),
         nullptr},
        {"blank input", with([](Form& f) { f.email = f.password = QStringLiteral("  "); }, false),
         "Please enter both email and password."},
        {"e-mail without a dot", with([](Form& f) { f.email = QStringLiteral("asha@example"); }, false),
         "Please enter a valid email address."},
        {"registration, all good", registration(), nullptr},
        {"padded input is trimmed", with([](Form& f) {
             f.email = QStringLiteral(" asha@example.test ");
             // The confirmation stays unpadded, so this row passes only if the password is trimmed
             // before the two are compared.
             f.password = QStringLiteral(" Abcdef1! ");
         }),
         nullptr},
        {"name first", with([](Form& f) { f.name = QStringLiteral(" "); f.phone.clear(); }), "Please enter your full name."},
        {"country code only", with([](Form& f) { f.phone = QStringLiteral("+91 "); }), "Please enter your phone number."},
        {"nine digits", with([](Form& f) { f.phone = QStringLiteral("+91 9876543"); }),
         "Please enter a valid 10-digit phone number."},
        {"password rule", with([](Form& f) { f.password = QStringLiteral("abcdefgh"); }),
         "Password must include an uppercase letter."},
        {"confirmation", with([](Form& f) { f.confirmation = QStringLiteral("Abcdef1?"); }), "Passwords do not match."},
        {"terms last", with([](Form& f) { f.termsAccepted = false; }),
         "Please agree to the Terms of Service to continue."},
    };
    for (const Case& c : cases) {
        const auto error = CredentialRules::firstError(c.form);
        if (c.error)
            EXPECT_EQ(error.value_or(QStringLiteral("(none)")).toStdString(), c.error) << c.what;
        else
            EXPECT_FALSE(error.has_value()) << c.what << ": " << error.value_or(QString()).toStdString();
    }
}

TEST(CredentialRulesTest, StrengthAndItsLabel) {
    struct Case {
        const char* password;
        int score;
        const char* label;
    };
    // "Abcd!!!e" has 8 characters with upper case, lower case and specials, yet stops at 2 because
    // of the three equal characters in a row.
    const Case cases[] = {
        {"", 0, "Min. 8 chars, upper + lower + special character"},
        {"abcdefgh", 1, "Weak password"},
        {"Abcd!!!e", 2, "Moderate password"},
        {"Abcdef1!", 3, "Strong password"},
    };
    for (const Case& c : cases) {
        const QString password = QString::fromUtf8(c.password);
        EXPECT_EQ(CredentialRules::passwordStrength(password), c.score) << c.password;
        EXPECT_EQ(CredentialRules::strengthLabel(c.score).toStdString(), c.label);
        // Holds both ways: a score of 3 must mean no validation error, and a lower score must mean
        // there is one.
        EXPECT_EQ(c.score == 3, !CredentialRules::validatePassword(password).has_value()) << c.password;
    }
}

TEST(CredentialRulesTest, TheResetSheetsChecks) {
    EXPECT_EQ(CredentialRules::resetEmailError(QStringLiteral(" asha@example.test ")), std::nullopt);
    EXPECT_EQ(CredentialRules::resetEmailError(QStringLiteral("asha@")), QStringLiteral("Enter a valid email address."));
    // Padding on one side only shows that both entries are compared trimmed.
    EXPECT_EQ(CredentialRules::newPasswordError(QStringLiteral(" Abcdef1! "), QStringLiteral("Abcdef1!")), std::nullopt);
    // A password that passes only thanks to a space that is never stored is refused.
    EXPECT_EQ(CredentialRules::newPasswordError(QStringLiteral("Abcdef1 "), QStringLiteral("Abcdef1 ")),
              QStringLiteral("Password must be at least 8 characters long."));
    EXPECT_EQ(CredentialRules::newPasswordError(QStringLiteral("Abcdef1!"), QStringLiteral("Abcdef1?")),
              QStringLiteral("Passwords do not match."));
}

} // namespace
