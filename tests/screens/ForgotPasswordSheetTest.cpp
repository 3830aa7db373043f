/*
 * Drives the password reset sheet through its widgets, from the sign-in form to the closing snack
 * bar, against a scripted server. The sheet moves from the e-mail step to the code step and then
 * to the password step, and each move needs a successful answer. The fixture's helpers look the
 * sheet up anew on each call, so a test has to open it before using them. The tests cover the
 * request bodies, local refusals, server errors, and a sheet or sign-in screen that goes away
 * while a request is running.
 */
#include "ScreensFixture.h"

#include "widgets/common/BusyButton.h"

namespace screens_test {
namespace {

class ForgotPasswordSheetTest : public ScreensFixture {
protected:
    // The base set-up comes first; the sign-in screen opened after it is where the tests find the
    // link to the sheet.
    void SetUp() override {
        ScreensFixture::SetUp();
        openAuthScreen();
    }

    // Opens the sheet from the sign-in form, with the form's e-mail field holding email.
    ForgotPasswordSheet* open(const QString& email) {
        type(QStringLiteral("emailField"), email);
        click(QStringLiteral("forgotPasswordButton"));
        // The result of the wait is not checked here: if no sheet appears within the 1000 ms, the
        // caller gets null and has to assert on it.
        waitUntil([this] { return sheet() != nullptr; }, 1000);
        return sheet();
    }

    QLineEdit* sheetField(const char* key) const {
        return sheet()->findChild<QLineEdit*>(QString::fromLatin1(key));
    }
    QString title() const { return sheet()->findChild<QLabel*>(QStringLiteral("forgotTitle"))->text(); }
    QString subtitle() const { return sheet()->findChild<QLabel*>(QStringLiteral("forgotSubtitle"))->text(); }
    // A hidden label counts as no error, whatever text it may still hold.
    QString error() const {
        auto* label = sheet()->findChild<QLabel*>(QStringLiteral("forgotError"));
        return label->isVisible() ? label->text() : QStringLiteral("(none)");
    }
    BusyButton* submitButton() const {
        return sheet()->findChild<BusyButton*>(QStringLiteral("forgotSubmitButton"));
    }

    void typeIn(const char* key, const QString& text) {
        QLineEdit* edit = sheetField(key);
        ASSERT_NE(edit, nullptr) << key;
        // The fields of the other steps exist but are hidden, so this catches typing into a step
        // that is not showing.
        ASSERT_TRUE(edit->isVisible()) << key;
        edit->setFocus();
        // Clearing first makes repeated calls replace the text, which lets the table test below
        // reuse one sheet.
        edit->selectAll();
        edit->del();
        QTest::keyClicks(edit, text);
    }

    // Presses the step's button and waits for the request (if any) to end.
    void submit() {
        ForgotPasswordSheet* s = sheet();
        ASSERT_NE(s, nullptr);
        // The last step closes and deletes the sheet when it succeeds, so the wait below must
        // notice that instead of calling isBusy() on a dead object.
        QPointer<ForgotPasswordSheet> alive(s);
        click(submitButton());
        // When the input is refused locally the sheet does not become busy, and the wait ends at
        // once.
        waitUntil([&] { return !alive || !alive->isBusy(); });
    }

    // Walks the sheet to step 2 with the token "rt-1".
    void reachPasswordStep() {
        // Both answers are set before the sheet opens, because the two submits below send their
        // requests straight away.
        server->route("POST", "/auth/forgot-password", ScriptedResponse::json(200, {{"ok", true}}));
        server->route("POST", "/auth/otp/verify", ScriptedResponse::json(200, {{"resetToken", "rt-1"}}));
        ASSERT_NE(open(QStringLiteral("asha@example.test")), nullptr);
        submit();
        typeIn("forgot_code_field", QStringLiteral("123456"));
        submit();
        ASSERT_EQ(sheet()->step(), ForgotPasswordSheet::PasswordStep);
    }
};

TEST_F(ForgotPasswordSheetTest, OpensAtTheEmailStepWithTheFormsAddressTrimmed) {
    ASSERT_NE(open(QStringLiteral("  asha@example.test  ")), nullptr);
    EXPECT_EQ(sheet()->step(), ForgotPasswordSheet::EmailStep);
    EXPECT_EQ(sheetField("forgot_email_field")->text(), "asha@example.test");
    EXPECT_EQ(title(), "Reset your password");
    EXPECT_EQ(subtitle(), "We'll email you a 6-digit verification code.");
    EXPECT_EQ(submitButton()->label(), "Send code");
    EXPECT_EQ(error(), "(none)");
    EXPECT_FALSE(sheetField("forgot_code_field")->isVisible());
    // A bottom sheet: it stands on the navigator's bottom edge.
    QWidget* s = sheet();
    // The sheet's lower edge is mapped into navigator coordinates: a sheet 300 high that starts at
    // y = 500 ends at 800, which must equal the navigator's height.
    EXPECT_EQ(s->mapTo(navigator.get(), QPoint(0, s->height())).y(), navigator->height());
}

TEST_F(ForgotPasswordSheetTest, AnInvalidAddressIsRefusedWithoutARequest) {
    // One address is empty and the other lacks a dot after the @; both get the same message.
    for (const QString& email : {QString(), QStringLiteral("asha@example")}) {
        ASSERT_NE(open(email), nullptr);
        submit();
        EXPECT_EQ(error(), "Enter a valid email address.");
        EXPECT_EQ(sheet()->step(), ForgotPasswordSheet::EmailStep);
        EXPECT_FALSE(sheet()->isBusy());
        // The sheet has to be gone before the next round, or open() would find the old one and
        // return it.
        navigator->topOverlay()->close();
        waitUntil([this] { return navigator->overlayCount() == 0; });
    }
    // A request sent by mistake would reach the server a little later, so the empty list means
    // something only after a short wait.
    QTest::qWait(20);
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(ForgotPasswordSheetTest, TheThreeStepsAgainstTheServer) {
    server->route("POST", "/auth/forgot-password", ScriptedResponse::json(200, {{"message", "Code sent"}}));
    // The three queued answers are used up in order, one for each press at the code step: a
    // refusal, a success with an empty token, then a usable token.
    server->enqueue("POST", "/auth/otp/verify", ScriptedResponse::json(400, {{"message", "Code expired"}}));
    server->enqueue("POST", "/auth/otp/verify", ScriptedResponse::json(200, {{"resetToken", ""}}));
    server->enqueue("POST", "/auth/otp/verify", ScriptedResponse::json(200, {{"resetToken", "rt-1"}}));
    server->route("POST", "/auth/reset-password", ScriptedResponse::json(200, {{"ok", true}}));

    ASSERT_NE(open(QStringLiteral("Asha@Example.test ")), nullptr);
    submit();
    ASSERT_EQ(sheet()->step(), ForgotPasswordSheet::CodeStep);
    EXPECT_EQ(server->requestsTo("/auth/forgot-password").constFirst().json(),
              Json::parse(R"({"email":"asha@example.test"})"));
    EXPECT_EQ(title(), "Enter the code we emailed");
    EXPECT_EQ(subtitle(), "Check Asha@Example.test for the code.");
    EXPECT_EQ(submitButton()->label(), "Verify code");
    // The limit of 6 counts spaces too; " 12a " is 5 characters and so fits in full.
    EXPECT_EQ(sheetField("forgot_code_field")->maxLength(), 6);

    // The code is sent as typed (trimmed), without a check of its own.
    typeIn("forgot_code_field", QStringLiteral(" 12a "));
    submit();
    EXPECT_EQ(sheet()->step(), ForgotPasswordSheet::CodeStep);
    EXPECT_EQ(error(), "Code expired");
    EXPECT_EQ(server->requestsTo("/auth/otp/verify").constFirst().json(),
              Json::parse(R"({"email":"asha@example.test","purpose":"PASSWORD_RESET","code":"12a"})"));
    EXPECT_EQ(sheetField("forgot_code_field")->text(), " 12a "); // kept as typed for a correction

    typeIn("forgot_code_field", QStringLiteral("654321"));
    submit();
    EXPECT_EQ(sheet()->step(), ForgotPasswordSheet::CodeStep);
    // Status 200 is not enough: without a token the sheet stays on this step and shows a message
    // of its own, since the server sent none.
    EXPECT_EQ(error(), "Invalid code. Please try again.");

    // The code is not typed again; the same 654321 goes out once more and meets the third queued
    // answer.
    submit();
    ASSERT_EQ(sheet()->step(), ForgotPasswordSheet::PasswordStep);
    EXPECT_EQ(title(), "Choose a new password");
    EXPECT_EQ(subtitle(), "Min. 8 chars, upper + lower + special character.");
    EXPECT_EQ(submitButton()->label(), "Save password");
    EXPECT_EQ(error(), "(none)");

    // Stored trimmed, as sign-in trims what is typed there.
    typeIn("forgot_password_field", QStringLiteral(" Abcdef1! "));
    typeIn("forgot_confirm_password_field", QStringLiteral("Abcdef1!"));
    submit();
    ASSERT_TRUE(waitUntil([this] { return navigator->overlayCount() == 0; }));
    // The token must be the one from the last verification, and the password must have lost its
    // outer spaces.
    EXPECT_EQ(server->requestsTo("/auth/reset-password").constFirst().json(),
              Json::parse(R"({"resetToken":"rt-1","newPassword":"Abcdef1!"})"));
    EXPECT_EQ(navigator->lastSnackBarText(), "Password reset. You can sign in now.");
    // Still signed out, on the sign-in screen, with the form as it was.
    EXPECT_FALSE(auth().isAuthenticated());
    EXPECT_EQ(authenticated, 0);
    EXPECT_EQ(navigator->currentPage(), screen.data());
    // The sheet trimmed its own copy of the address; the form keeps its trailing space.
    EXPECT_EQ(field(QStringLiteral("emailField"))->text(), "Asha@Example.test ");
}

TEST_F(ForgotPasswordSheetTest, TheNewPasswordIsCheckedByTheRulesFirstThenForAMatch) {
    reachPasswordStep();
    struct Case {
        const char* password;
        const char* confirmation;
        const char* message;
    };
    // In the first row the confirmation differs as well, so its message proves that the rules run
    // before the comparison. "Short1!" is 7 characters; " Abcd!f1 " is 9 as typed and 7 once
    // trimmed.
    const Case cases[] = {
        {"abcdefgh", "different", "Password must include an uppercase letter."},
        {"Short1!", "Short1!", "Password must be at least 8 characters long."},
        {"Abcd!!!e", "Abcd!!!e", "Password cannot repeat the same character 3 times in a row."},
        {"Abcdef1!", "Abcdef1?", "Passwords do not match."},
        // Spaces at the ends are never stored, so they cannot make a short password long enough.
        {" Abcd!f1 ", " Abcd!f1 ", "Password must be at least 8 characters long."},
    };
    for (const Case& c : cases) {
        typeIn("forgot_password_field", QString::fromUtf8(c.password));
        typeIn("forgot_confirm_password_field", QString::fromUtf8(c.confirmation));
        submit();
        EXPECT_EQ(error(), QString::fromUtf8(c.message)) << c.password;
        EXPECT_EQ(sheet()->step(), ForgotPasswordSheet::PasswordStep);
    }
    // Leaves time for a wrongly sent reset to show up before the request list is checked.
    QTest::qWait(20);
    EXPECT_TRUE(server->requestsTo("/auth/reset-password").isEmpty());
}

TEST_F(ForgotPasswordSheetTest, AFailedStepKeepsTheSheetThereWithTheServersMessage) {
    server->route("POST", "/auth/forgot-password",
                 ScriptedResponse::json(404, {{"message", "No account with that email"}}));
    ASSERT_NE(open(QStringLiteral("nobody@example.test")), nullptr);
    submit();
    EXPECT_EQ(sheet()->step(), ForgotPasswordSheet::EmailStep);
    EXPECT_EQ(error(), "No account with that email");
    // The button has to come back after the failure, so that the user can correct the address and
    // try again.
    EXPECT_TRUE(submitButton()->isEnabled());
}

TEST_F(ForgotPasswordSheetTest, AFailedResetShowsTheServersMessageAndStays) {
    reachPasswordStep();
    // This body carries its text under "error", where the refusals above use "message"; the sheet
    // has to show either one.
    server->route("POST", "/auth/reset-password",
                 ScriptedResponse::json(410, {{"error", "Reset token expired"}}));
    typeIn("forgot_password_field", QStringLiteral("Abcdef1!"));
    typeIn("forgot_confirm_password_field", QStringLiteral("Abcdef1!"));
    submit();
    EXPECT_EQ(error(), "Reset token expired");
    // Only a successful reset closes the sheet and shows a snack bar, so a refused one leaves the
    // overlay in place.
    EXPECT_EQ(navigator->overlayCount(), 1);
    EXPECT_TRUE(navigator->lastSnackBarText().isEmpty());
}

TEST_F(ForgotPasswordSheetTest, WhileARequestRunsTheButtonShowsTheSpinnerAndEnterSendsNothingMore) {
    ScriptedResponse slow = ScriptedResponse::json(200, {{"ok", true}});
    // The delay keeps the request open long enough to inspect the busy state.
    slow.delayMs = 300;
    server->route("POST", "/auth/forgot-password", slow);
    ASSERT_NE(open(QStringLiteral("asha@example.test")), nullptr);
    // A plain click, because submit() would wait until the sheet is no longer busy.
    click(submitButton());
    EXPECT_TRUE(sheet()->isBusy());
    EXPECT_TRUE(submitButton()->isBusy());
    EXPECT_FALSE(submitButton()->isEnabled());
    // Enter is a second way to submit besides the button, so a disabled button alone would not
    // prevent a second request.
    QTest::keyClick(sheetField("forgot_email_field"), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return sheet() && sheet()->step() == ForgotPasswordSheet::CodeStep; }));
    // Checked after the step has changed, when a second request from the Enter key would have been
    // recorded too.
    EXPECT_EQ(server->requestsTo("/auth/forgot-password").size(), 1);
}

TEST_F(ForgotPasswordSheetTest, ClosingWhileACodeIsVerifiedIgnoresTheAnswerAndReopeningStartsOver) {
    server->route("POST", "/auth/forgot-password", ScriptedResponse::json(200, {{"ok", true}}));
    ScriptedResponse slow = ScriptedResponse::json(200, {{"resetToken", "rt-1"}});
    slow.delayMs = 200;
    server->route("POST", "/auth/otp/verify", slow);
    ASSERT_NE(open(QStringLiteral("asha@example.test")), nullptr);
    submit();
    typeIn("forgot_code_field", QStringLiteral("123456"));
    // Clicked without waiting, so the sheet is closed while the 200 ms answer is still on its way.
    click(submitButton());
    navigator->topOverlay()->close();
    ASSERT_TRUE(waitUntil([this] { return navigator->overlayCount() == 0; }));
    // Two answers are due, one for the code request and one for the verification; the second
    // arrives when the sheet has already gone.
    ASSERT_TRUE(waitUntil([this] { return answered >= 2; }));
    QTest::qWait(30);
    EXPECT_EQ(navigator->overlayCount(), 0);
    EXPECT_TRUE(navigator->lastSnackBarText().isEmpty());

    ASSERT_NE(open(QStringLiteral("other@example.test")), nullptr);
    // The late token must not carry over: the new sheet is back at the first step with the newly
    // typed address.
    EXPECT_EQ(sheet()->step(), ForgotPasswordSheet::EmailStep);
    EXPECT_EQ(sheetField("forgot_email_field")->text(), "other@example.test");
}

TEST_F(ForgotPasswordSheetTest, ASuccessAfterTheSignInScreenWentShowsNoMessage) {
    reachPasswordStep();
    ScriptedResponse slow = ScriptedResponse::json(200, {{"ok", true}});
    slow.delayMs = 200;
    server->route("POST", "/auth/reset-password", slow);
    typeIn("forgot_password_field", QStringLiteral("Abcdef1!"));
    typeIn("forgot_confirm_password_field", QStringLiteral("Abcdef1!"));
    // Taken before the click, because the sheet deletes itself on success and the pointer turning
    // null is the sign of that.
    QPointer<ForgotPasswordSheet> open = sheet();
    click(submitButton());
    // The sign-in screen goes, the sheet stays (pushed above it on purpose for this case).
    navigator->push(new QWidget);
    // Deleted directly so that the screen is certainly gone before the delayed answer arrives.
    delete screen.data();
    screen = nullptr;
    // The reset still succeeds and ends the sheet even though the screen that opened it no longer
    // exists.
    ASSERT_TRUE(waitUntil([&] { return !open; }));
    EXPECT_TRUE(navigator->lastSnackBarText().isEmpty());
}

TEST_F(ForgotPasswordSheetTest, EyeButtonsShowAndHideEachPassword) {
    reachPasswordStep();
    auto* password = sheetField("forgot_password_field");
    auto* confirmation = sheetField("forgot_confirm_password_field");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(confirmation->echoMode(), QLineEdit::Password);
    click(sheet()->findChild<QAbstractButton*>(QStringLiteral("forgot_password_visibility")));
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    // Each eye button works on its own field, so the confirmation stays masked.
    EXPECT_EQ(confirmation->echoMode(), QLineEdit::Password);
    // Enter in the new password moves on to the confirmation.
    password->setFocus();
    QTest::keyClick(password, Qt::Key_Return);
    // The key press moves the focus and does not submit the half-filled step.
    EXPECT_TRUE(confirmation->hasFocus());
}

} // namespace
} // namespace screens_test
