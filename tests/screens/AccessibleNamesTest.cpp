/*
 * Collects the visible buttons, line edits and combo boxes of a widget tree that lack an
 * accessible name or an objectName, and expects that list to be empty. The test walks the sign-in
 * screen, then its Create Account mode with the referral field open, then the three steps of the
 * password reset sheet. Hidden controls are skipped, so the screen has to be brought into a state
 * before the controls of that state are checked.
 */
#include "ScreensFixture.h"

#include <QAbstractButton>

namespace screens_test {
namespace {

// Every control a user can reach carries a name for the accessibility bus (its visible label) and an
// objectName.
class AccessibleNamesTest : public ScreensFixture {
protected:
    // Returns one text per offending control, with its class, objectName and accessible name, so
    // that a failed comparison with the empty list prints which control is at fault.
    static QStringList unnamedControls(const QWidget* root) {
        QStringList missing;
        for (QWidget* w : root->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                 qobject_cast<QComboBox*>(w);
            // isVisibleTo(root) asks whether the control would show if root were shown, so the
            // result does not depend on root itself being on screen.
            if (!control || !w->isVisibleTo(root)) continue;
            if (w->accessibleName().isEmpty() || w->objectName().isEmpty())
                missing << QStringLiteral("%1 '%2' '%3'")
                               .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
                                    w->accessibleName());
        }
        return missing;
    }
};

TEST_F(AccessibleNamesTest, EveryControlOfTheSignInScreenAndTheResetSheetIsNamed) {
    openAuthScreen();
    EXPECT_EQ(unnamedControls(screen.data()), QStringList());
    setCreateMode(true);
    // The link reveals the referral code field, which the second walk would otherwise skip as
    // hidden.
    click(QStringLiteral("referralLink"));
    EXPECT_EQ(unnamedControls(screen.data()), QStringList());

    // Inputs are named by the label shown above them.
    const std::pair<const char*, const char*> labelled[] = {
        {"fullNameField", "Full Name"},
        {"targetExamField", "Target Competitive Exam"},
        {"phoneField", "Phone Number *"},
        {"emailField", "Email Address"},
        {"passwordField", "Password"},
        {"confirmPasswordField", "Confirm Password"},
        {"referralCodeField", "Referral Code (Optional)"},
    };
    for (const auto& [name, label] : labelled)
        EXPECT_EQ(find(QString::fromLatin1(name))->accessibleName(), QString::fromUtf8(label)) << name;
    EXPECT_EQ(button(QStringLiteral("termsCheckbox"))->accessibleName(),
              "I agree to Strivora Terms of Service and Privacy Policy.");
    EXPECT_EQ(button(QStringLiteral("passwordVisibilityButton"))->accessibleName(), "Show password");

    setCreateMode(false);
    server->route("POST", "/auth/forgot-password", ScriptedResponse::json(200, {{"ok", true}}));
    server->route("POST", "/auth/otp/verify", ScriptedResponse::json(200, {{"resetToken", "t"}}));
    type(QStringLiteral("emailField"), QStringLiteral("asha@example.test"));
    click(QStringLiteral("forgotPasswordButton"));
    ASSERT_TRUE(waitUntil([this] { return sheet() != nullptr; }));
    // Submitting takes the sheet from step 0 to 1 and from 1 to 2. Step 2 is checked but not
    // submitted, so the sheet is still there for the last expectation.
    for (int step = 0; step < 3; ++step) {
        EXPECT_EQ(unnamedControls(sheet()), QStringList()) << "step " << step;
        if (step == 1) sheet()->findChild<QLineEdit*>(QStringLiteral("forgot_code_field"))->setText("123456");
        if (step < 2) {
            sheet()->submit();
            ASSERT_TRUE(waitUntil([&] { return sheet()->step() == step + 1; }));
        }
    }
    EXPECT_EQ(sheet()->findChild<QLineEdit*>(QStringLiteral("forgot_password_field"))->accessibleName(),
              "New password");
}

} // namespace
} // namespace screens_test
