// The phone verification sheet offscreen against the loopback server: the number step, the code step with its
// six boxes, the resend countdown on the fake clock, the error texts and the closing.
#include "ProfileScreenFixture.h"

#include "constants/AppEnv.h"
#include "screens/profile/ProfileWidgets.h"
#include "screens/profile/VerifyWhatsAppPhoneModal.h"

namespace profile_test {
namespace {

// Runs the sheet over an empty page for a signed-in Riya, whose stored phone is empty. A test
// opens the sheet, scripts the server's answers by route and then drives the widgets by object
// name; the clock moves only when a test advances it.
class PhoneSheetTest : public ProfileScreenFixture {
protected:
    void SetUp() override {
        ProfileScreenFixture::SetUp();
        signIn();
        showPage(new QWidget());
    }
    // The callback handed to the sheet just counts, so a test can tell a completed link from a
    // closed sheet. Pending events are run before the sheet is returned so that its widgets can be
    // used at once.
    VerifyWhatsAppPhoneModal* openSheet() {
        sheet = VerifyWhatsAppPhoneModal::open(navigator.get(), [this] { ++verifiedCalls; });
        QApplication::processEvents();
        return sheet.data();
    }
    QLineEdit* number() const { return find<QLineEdit>("verifyPhoneNumber"); }
    QLineEdit* box(int i) const { return find<QLineEdit>(QStringLiteral("verifyPhoneOtp%1").arg(i)); }
    // Focus is set by hand because the sheet moves it between boxes itself; the digit thus lands
    // in box i wherever the focus was left. Boxes count from 0, so box 5 takes the sixth digit.
    void typeDigit(int i, char digit) {
        box(i)->setFocus();
        QTest::keyClick(box(i), digit);
    }
    // Waits for the request to end, not for it to succeed, so it serves failing sends too and the
    // caller checks the step. A timeout fails the test but returns from this helper alone.
    void sendCode(const char* typed = "98765 43210") {
        number()->setText(QString::fromUtf8(typed));
        click("verifyPhoneSend");
        ASSERT_TRUE(waitUntil([&] { return !sheet->isSending(); }));
    }
    // A missing or hidden banner reads as an empty string, so a text left in a hidden banner does
    // not count as shown.
    QString errorShown() const {
        auto* banner = find<MessageBanner>("verifyPhoneError");
        return banner && !banner->isHidden() ? banner->message() : QString();
    }

    // Becomes null when the sheet is deleted. After a close the sheet may be gone or merely
    // closed, so a test has to check for null before it uses the pointer.
    QPointer<VerifyWhatsAppPhoneModal> sheet;
    int verifiedCalls = 0;
};

TEST_F(PhoneSheetTest, AnInvalidNumberIsRefusedWithoutARequest) {
    openSheet();
    EXPECT_EQ(number()->text(), "+91 ");
    EXPECT_EQ(labelText("verifyPhoneTitle"), "Link WhatsApp Number");
    EXPECT_EQ(labelText("verifyPhoneSubtitle"), "Receive instant exam notifications & study alerts");
    // Four ways to be invalid: the bare prefix, nine digits, a letter among the digits, and
    // sixteen digits, one more than the fifteen allowed.
    for (const char* typed : {"+91 ", "987654321", "98765x3210", "+1234567890123456"}) {
        number()->setText(QString::fromUtf8(typed));
        click("verifyPhoneSend");
        EXPECT_EQ(errorShown(), "Please enter a valid 10-digit mobile number (e.g. +91 0000000000).")
            << typed;
        EXPECT_EQ(sheet->step(), 0);
    }
    // Gives a request started in the background time to reach the server; without the wait, an
    // empty list could just mean that it had not arrived yet.
    settle();
    EXPECT_TRUE(requests("POST", "/auth/whatsapp/otp/send").isEmpty());
}

TEST_F(PhoneSheetTest, ASendMovesToTheCodeStepAndTheResendWaitsSixtySeconds) {
    // Precondition for the code checks below: the scripted answer carries a devCode, and it is in
    // production mode that the sheet has to keep it hidden.
    ASSERT_TRUE(AppEnv::isProduction());
    server->route("POST", "/auth/whatsapp/otp/send",
                  ScriptedResponse::json(200, {{"success", true}, {"devCode", "123456"}}));
    openSheet();
    sendCode("(987) 654-3210");
    // The typed brackets, blank and dash are gone and +91 stands in front. The body is compared
    // byte for byte, so the order of the keys counts as well.
    EXPECT_EQ(requests("POST", "/auth/whatsapp/otp/send").constLast().body,
              QByteArray(R"({"phone":"+919876543210","purpose":"PHONE_VERIFY"})"));
    EXPECT_EQ(sheet->step(), 1);
    EXPECT_EQ(labelText("verifyPhoneTitle"), "Verify WhatsApp OTP");
    EXPECT_EQ(labelText("verifyPhoneSubtitle"), "Enter the 6-digit code sent to +919876543210");
    // A production build never shows the server's code.
    EXPECT_FALSE(sheet->devCode().has_value());
    EXPECT_TRUE(find<QWidget>("verifyPhoneDevCode")->isHidden());

    EXPECT_EQ(labelText("verifyPhoneCooldown"), "Resend code in 60s");
    EXPECT_FALSE(find<QWidget>("verifyPhoneResend")->isVisibleTo(navigator.get()));
    // The countdown follows the fake clock in milliseconds: 60 s less 1 s shows 59, less another
    // 58 s shows 1, and the last second brings it to 0, where the label gives way to the resend
    // button.
    clock->advance(1000);
    EXPECT_EQ(labelText("verifyPhoneCooldown"), "Resend code in 59s");
    clock->advance(58'000);
    EXPECT_EQ(labelText("verifyPhoneCooldown"), "Resend code in 1s");
    clock->advance(1000);
    EXPECT_EQ(sheet->resendCooldown(), 0);
    EXPECT_TRUE(find<QWidget>("verifyPhoneCooldown")->isHidden());
    EXPECT_TRUE(find<QWidget>("verifyPhoneResend")->isVisibleTo(navigator.get()));

    // "Change number" keeps the boxes and the countdown; a new send restarts it at 60.
    click("verifyPhoneResend");
    ASSERT_TRUE(waitUntil([&] { return !sheet->isSending(); }));
    EXPECT_EQ(requests("POST", "/auth/whatsapp/otp/send").size(), 2);
    // Five seconds into the restarted countdown leaves 60 - 5 = 55. It goes on to 54 on the number
    // step, so going back does not win the user an earlier resend.
    clock->advance(5000);
    click("verifyPhoneChangeNumber");
    EXPECT_EQ(sheet->step(), 0);
    EXPECT_EQ(sheet->resendCooldown(), 55);
    clock->advance(1000);
    EXPECT_EQ(sheet->resendCooldown(), 54);
    sendCode();
    EXPECT_EQ(sheet->resendCooldown(), 60);
}

TEST_F(PhoneSheetTest, FailedSendsShowTheirTexts) {
    // Pairs a server answer with the text the user sees: a plain server message is shown as it is,
    // a database text is replaced, and a dropped connection, which has no message, gets the
    // sheet's own wording.
    struct Case {
        ScriptedResponse answer;
        const char* shown;
    } cases[] = {
        {ScriptedResponse::json(429, {{"message", "Too many requests"}}), "Too many requests"},
        {ScriptedResponse::json(500, {{"message", "Invalid `prisma.otp.create()` invocation"}}),
         "Server is currently updating. Please try again in 1-2 minutes."},
        {ScriptedResponse::dropped(), "Failed to send WhatsApp verification code."},
    };
    openSheet();
    for (const Case& c : cases) {
        server->route("POST", "/auth/whatsapp/otp/send", c.answer);
        sendCode();
        EXPECT_EQ(errorShown(), QString::fromUtf8(c.shown));
        EXPECT_EQ(sheet->step(), 0);
    }
    // A failed resend stays on the code step.
    server->route("POST", "/auth/whatsapp/otp/send", ScriptedResponse::json(200, {{"success", true}}));
    // The banner still holds the last failure from the loop, so its being empty afterwards shows
    // that a successful send clears it.
    sendCode();
    EXPECT_TRUE(errorShown().isEmpty());
    server->route("POST", "/auth/whatsapp/otp/send", ScriptedResponse::json(429, {{"message", "Slow down"}}));
    // The resend button stays hidden until the countdown reaches 0, so the full minute has to pass
    // before the click.
    clock->advance(60'000);
    click("verifyPhoneResend");
    ASSERT_TRUE(waitUntil([&] { return !sheet->isSending(); }));
    EXPECT_EQ(sheet->step(), 1);
    EXPECT_EQ(errorShown(), "Slow down");
}

TEST_F(PhoneSheetTest, TypingTheSixthDigitSubmitsAndALinkClosesTheSheet) {
    server->route("POST", "/auth/whatsapp/otp/send", ScriptedResponse::json(200, {{"success", true}}));
    // Riya's own phone is empty, so the number found in the session at the end must have come from
    // the user in the attach answer.
    Json linked = riya();
    linked["phone"] = "+919876543210";
    server->route("POST", "/auth/whatsapp/phone/attach",
                  ScriptedResponse::json(400, {{"message", "Invalid or expired code."}}));
    openSheet();
    sendCode();

    // The sixth box alone does not submit; a wrong code keeps the digits and the step.
    typeDigit(5, '6');
    // One digit in the last box is not a full code: nothing is sent and the Verify button stays
    // disabled.
    EXPECT_FALSE(sheet->isVerifying());
    EXPECT_FALSE(find<QWidget>("verifyPhoneVerify")->isEnabled());
    for (int i = 0; i < 5; ++i)
        typeDigit(i, char('1' + i));
    // '1' to '5' went in before the '6' already in the last box. The code was completed from the
    // fifth box, not the sixth, so the test presses Verify itself.
    EXPECT_EQ(sheet->enteredOtp(), "123456");
    click("verifyPhoneVerify");
    ASSERT_TRUE(waitUntil([&] { return !sheet->isVerifying(); }));
    EXPECT_EQ(errorShown(), "Invalid or expired code.");
    EXPECT_EQ(sheet->enteredOtp(), "123456");
    EXPECT_EQ(sheet->step(), 1);

    // Deleting a digit moves back a box; typing the sixth submits at once.
    box(3)->setFocus();
    QTest::keyClick(box(3), Qt::Key_Backspace);
    EXPECT_TRUE(box(2)->hasFocus());
    // Backspace emptied box 3 and left box 2 its digit. The entered code joins the boxes and skips
    // the empty one: 1, 2, 3, 5, 6.
    EXPECT_EQ(sheet->enteredOtp(), "12356");
    server->route("POST", "/auth/whatsapp/phone/attach", ScriptedResponse::json(200, {{"user", linked}}));
    // The last box is emptied so that the 4 typed next completes only 12345; the 6 typed after it
    // is then the digit that both completes and submits the code.
    box(5)->clear();
    typeDigit(3, '4');
    EXPECT_TRUE(box(4)->hasFocus());
    typeDigit(5, '6');
    // Success may delete the sheet or just mark it closed, and either ends the wait. The null
    // check has to come first.
    ASSERT_TRUE(waitUntil([&] { return sheet.isNull() || sheet->isClosed(); }));
    // The refused attempt was recorded under the same path, so the last request is the one that
    // linked the number.
    EXPECT_EQ(requests("POST", "/auth/whatsapp/phone/attach").constLast().body,
              QByteArray(R"({"phone":"+919876543210","code":"123456"})"));
    EXPECT_EQ(verifiedCalls, 1);
    EXPECT_EQ(snack(), "Mobile number verified & linked to your profile! ✨");
    EXPECT_EQ(auth().currentUser()->phone, "+919876543210");
}

TEST_F(PhoneSheetTest, FillOtpFillsFromTheFirstBoxWithoutSubmitting) {
    server->route("POST", "/auth/whatsapp/otp/send", ScriptedResponse::json(200, Json("sent")));
    openSheet();
    sendCode();
    EXPECT_EQ(sheet->step(), 1); // an answer that is not a map still moves on
    // A short code fills boxes 0 to 3 and leaves the rest empty, so Verify stays disabled. The
    // eight digits that follow are cut to the six boxes: 99887766 becomes 998877.
    sheet->fillOtp(QStringLiteral("4821"));
    EXPECT_EQ(sheet->enteredOtp(), "4821");
    EXPECT_TRUE(box(4)->text().isEmpty());
    EXPECT_FALSE(find<QWidget>("verifyPhoneVerify")->isEnabled());
    sheet->fillOtp(QStringLiteral("99887766"));
    EXPECT_EQ(sheet->enteredOtp(), "998877");
    EXPECT_FALSE(sheet->isVerifying());
    // A digit typed into a filled box replaces it.
    box(1)->setFocus();
    QApplication::processEvents();
    // Box 1 held the second 9 of 998877, so the result is 958877, not a longer code. All six boxes
    // are full, yet a digit typed outside the last box does not submit.
    QTest::keyClick(box(1), '5');
    EXPECT_EQ(sheet->enteredOtp(), "958877");
    settle();
    EXPECT_TRUE(requests("POST", "/auth/whatsapp/phone/attach").isEmpty());
    EXPECT_TRUE(find<QWidget>("verifyPhoneVerify")->isEnabled());
}

TEST_F(PhoneSheetTest, ClosingDuringARequestLeavesNoTrace) {
    Json linked = riya();
    linked["phone"] = "+919876543210";
    ScriptedResponse slow = ScriptedResponse::json(200, {{"user", linked}});
    // Holds the answer back for 200 ms, so that the sheet can be closed while the request is still
    // running; the isVerifying check before the close confirms the overlap.
    slow.delayMs = 200;
    server->route("POST", "/auth/whatsapp/otp/send", ScriptedResponse::json(200, {{"success", true}}));
    server->route("POST", "/auth/whatsapp/phone/attach", slow);
    openSheet();
    sendCode();
    sheet->fillOtp(QStringLiteral("123456"));
    click("verifyPhoneVerify");
    ASSERT_TRUE(sheet->isVerifying());
    click("verifyPhoneClose");
    // The link itself completes (the session takes the number); the closed sheet says and runs nothing.
    ASSERT_TRUE(waitUntil([] { return AuthService::instance().currentUser()->phone == "+919876543210"; }));
    // The session changes first and the sheet's reaction could follow it, so the event loop gets a
    // little more time before the absence of callback and snack is checked.
    QTest::qWait(20);
    EXPECT_TRUE(sheet.isNull() || sheet->isClosed());
    EXPECT_EQ(verifiedCalls, 0);
    EXPECT_TRUE(snack().isEmpty());
}

} // namespace
} // namespace profile_test
