#include "ScreensFixture.h"

#include "widgets/common/BusyButton.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

namespace screens_test {
namespace {

class AuthScreenTest : public ScreensFixture {
protected:
    // The base fixture has to be set up before a screen can be opened on it. Tests therefore start
    // with an open screen in Sign In mode, and those about registration switch modes themselves.
    void SetUp() override {
        ScreensFixture::SetUp();
        openAuthScreen();
    }

    // A registration whose defaults pass all the form's checks. A test changes just the fields it
    // is about, so the message it gets can be traced to that change.
    struct Registration {
        QString name = QStringLiteral("Asha Rao");
        QString phone = QStringLiteral("+91 98765 43210");
        QString email = QStringLiteral("asha@example.test");
        QString password = QStringLiteral("Abcdef1!");
        QString confirmation = QStringLiteral("Abcdef1!");
        bool terms = true;
    };

    // Types all the text fields anew, so nothing from an earlier row survives. The fields belong
    // to Create Account mode, which callers select first. The exam and the referral code are left
    // as they are.
    void fill(const Registration& r) {
        type(QStringLiteral("fullNameField"), r.name);
        type(QStringLiteral("phoneField"), r.phone);
        type(QStringLiteral("emailField"), r.email);
        type(QStringLiteral("passwordField"), r.password);
        type(QStringLiteral("confirmPasswordField"), r.confirmation);
        auto* terms = find<QCheckBox>(QStringLiteral("termsCheckbox"));
        // A click toggles the box, so it is clicked only when its state differs from the wanted
        // one. Clicking without the test would untick a box that an earlier row had ticked.
        if (terms->isChecked() != r.terms) click(terms);
        // A failed ASSERT leaves this helper only. The calling test carries on, with the failure
        // recorded.
        ASSERT_EQ(terms->isChecked(), r.terms);
    }

    // The meter's lit bars and label after typing password in Create Account mode.
    std::pair<int, QString> meterFor(const QString& password) {
        type(QStringLiteral("passwordField"), password);
        QWidget* meter = find(QStringLiteral("passwordStrengthMeter"));
        // The score is read from the widget's dynamic property and the label from its text, so the
        // two can be compared with the expected pair separately.
        return {meter->property("score").toInt(),
                find<QLabel>(QStringLiteral("passwordStrengthLabel"))->text()};
    }
};

TEST_F(AuthScreenTest, OpensInSignInModeWithTheFormOfThatMode) {
    EXPECT_FALSE(screen->isCreateAccountMode());
    EXPECT_EQ(banner(), "(hidden)");
    for (const char* shown :
         {"emailField", "passwordField", "forgotPasswordButton", "primaryButton", "googleButton"})
        EXPECT_TRUE(find(QString::fromLatin1(shown))->isVisible()) << shown;
    // These widgets exist in Sign In mode too, merely hidden. That is why find() can look them up
    // here and why their contents can survive a switch of modes.
    for (const char* hidden : {"fullNameField", "targetExamField", "phoneField", "confirmPasswordField",
                               "passwordStrengthMeter", "referralLink", "termsCheckbox"})
        EXPECT_FALSE(find(QString::fromLatin1(hidden))->isVisible()) << hidden;
    EXPECT_EQ(find<BusyButton>(QStringLiteral("primaryButton"))->label(), "Sign In to Strivora");
    EXPECT_EQ(button(QStringLiteral("googleButton"))->accessibleName(), "Continue with Google");
    EXPECT_EQ(field(QStringLiteral("passwordField"))->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field(QStringLiteral("passwordField"))->placeholderText(), QString(12, QChar(0x2022)));

    setCreateMode(true);
    EXPECT_EQ(find<BusyButton>(QStringLiteral("primaryButton"))->label(), "Create Aspirant Account");
    EXPECT_EQ(button(QStringLiteral("googleButton"))->accessibleName(), "Sign up with Google");
    EXPECT_FALSE(find(QStringLiteral("forgotPasswordButton"))->isVisible());
    // The phone field starts with the country code filled in. The registration checks treat this
    // untouched text as no phone number at all.
    EXPECT_EQ(field(QStringLiteral("phoneField"))->text(), "+91 ");
    EXPECT_EQ(field(QStringLiteral("phoneField"))->placeholderText(), "+91 00000 00000");
    EXPECT_EQ(field(QStringLiteral("fullNameField"))->placeholderText(), "e.g. Ravel Kintar");
    EXPECT_EQ(field(QStringLiteral("confirmPasswordField"))->placeholderText(), "Re-enter password");
    auto* exams = find<QComboBox>(QStringLiteral("targetExamField"));
    ASSERT_EQ(exams->count(), 8);
    EXPECT_EQ(exams->currentText(), "SSC CGL & CHSL 2026");
    // Index 7 is the last of the eight entries.
    EXPECT_EQ(exams->itemText(7), "Custom Target Exam");
    EXPECT_EQ(find<QLabel>(QStringLiteral("termsText"))->text(),
              "I agree to Strivora Terms of Service and Privacy Policy.");
    EXPECT_EQ(find<QLabel>(QStringLiteral("passwordStrengthLabel"))->text(),
              "Min. 8 chars, upper + lower + special character");
}

// The check for missing input comes before the one for the address pattern: an empty address with
// a good password gets the "both" message, not the "valid email" one. Text made of spaces counts
// as missing.
TEST_F(AuthScreenTest, SignInChecksTheInputInOrderBeforeAnyRequest) {
    struct Case {
        const char* email;
        const char* password;
        const char* message;
    };
    const Case cases[] = {
        {"", "", "Please enter both email and password."},
        {"asha@example.test", "", "Please enter both email and password."},
        {"", "Secret1!", "Please enter both email and password."},
        {"   ", "   ", "Please enter both email and password."},
        {"asha@example", "Secret1!", "Please enter a valid email address."},
        {"asha @example.test", "Secret1!", "Please enter a valid email address."},
        {"asha@@example.test", "Secret1!", "Please enter a valid email address."},
        {"@example.test", "Secret1!", "Please enter a valid email address."},
        {"asha@example.", "Secret1!", "Please enter a valid email address."},
    };
    for (const Case& c : cases) {
        type(QStringLiteral("emailField"), QString::fromUtf8(c.email));
        type(QStringLiteral("passwordField"), QString::fromUtf8(c.password));
        click(QStringLiteral("primaryButton"));
        // The banner is read right after the click with no wait, so these checks have to run
        // synchronously.
        EXPECT_EQ(banner(), QString::fromUtf8(c.message)) << c.email << " / " << c.password;
        EXPECT_FALSE(screen->isBusy());
    }
    // Gives a request that was started by mistake time to reach the server, so that the empty list
    // below means something.
    QTest::qWait(20);
    EXPECT_TRUE(calls().isEmpty());
    EXPECT_EQ(authenticated, 0);
}

// Fixes the order of the checks: missing e-mail or password, e-mail pattern, name, phone, password
// rules, confirmation, terms. Several rows break two or more rules at once and expect the message
// of the earlier one, so reordering the checks makes them fail.
TEST_F(AuthScreenTest, CreateAccountChecksTheInputInOrderFirstFailureWins) {
    struct Case {
        const char* what;
        Registration input;
        const char* message;
    };
    // Builds a row's input by applying one change to a fresh valid Registration, so the rows do
    // not influence one another.
    auto with = [](auto change) {
        Registration r;
        change(r);
        return r;
    };
    const Case cases[] = {
        {"no e-mail", with([](Registration& r) { r.email.clear(); }),
         "Please enter both email and password."},
        {"no password", with([](Registration& r) { r.password.clear(); }),
         "Please enter both email and password."},
        {"bad e-mail before name", with([](Registration& r) {
             // Both the address and the name are wrong here, and the address wins because it is
             // checked first.
             r.email = "asha.example.test";
             r.name.clear();
         }),
         "Please enter a valid email address."},
        {"name before everything else", with([](Registration& r) {
             // Name, phone, password and terms all fail in this row. The name is two spaces, so it
             // also shows that blanks do not count as a name.
             r.name = "  ";
             r.phone = "+91 ";
             r.password = "weak";
             r.terms = false;
         }),
         "Please enter your full name."},
        {"untouched phone", with([](Registration& r) { r.phone = "+91 "; }),
         "Please enter your phone number."},
        {"empty phone", with([](Registration& r) { r.phone.clear(); }), "Please enter your phone number."},
        {"country code only", with([](Registration& r) { r.phone = "+91"; }),
         "Please enter your phone number."},
        {"no digits", with([](Registration& r) { r.phone = "call me"; }), "Please enter your phone number."},
        {"nine digits in all", with([](Registration& r) { r.phone = "+91 9876543"; }),
         "Please enter a valid 10-digit phone number."},
        {"phone before password", with([](Registration& r) {
             // Five digits are too few and the password is weak as well. In the row before, "+91
             // 9876543" has 2 + 7 = 9 digits, one short of ten, because the country code is
             // counted.
             r.phone = "12345";
             r.password = "weak";
         }),
         "Please enter a valid 10-digit phone number."},
        {"short password", with([](Registration& r) {
             // Four characters with upper case, lower case and a special character, so length is
             // the one password rule broken. The confirmation differs too, but is compared later.
             r.password = "Ab1!";
             r.confirmation = "x";
         }),
         "Password must be at least 8 characters long."},
        {"no lower-case", with([](Registration& r) { r.password = "ABCDEFG!"; }),
         "Password must include a lowercase letter."},
        {"eight lower-case letters", with([](Registration& r) { r.password = "abcdefgh"; }),
         "Password must include an uppercase letter."},
        {"non-ASCII upper-case does not count", with([](Registration& r) { r.password = "\u00C4bcdefg!"; }),
         "Password must include an uppercase letter."},
        {"no special", with([](Registration& r) { r.password = "Abcdefgh1"; }),
         "Password must include a special character."},
        {"tilde and space are not special", with([](Registration& r) { r.password = "Abcd efg~"; }),
         "Password must include a special character."},
        {"three in a row", with([](Registration& r) { r.password = r.confirmation = "Abcd!!!e"; }),
         "Password cannot repeat the same character 3 times in a row."},
        {"password rule before confirmation", with([](Registration& r) {
             // The password has its eight characters but no upper-case letter, and that message
             // must come before the one about the differing confirmation.
             r.password = "abcdefgh";
             r.confirmation = "zz";
         }),
         "Password must include an uppercase letter."},
        {"confirmation differs", with([](Registration& r) { r.confirmation = "Abcdef1?"; }),
         "Passwords do not match."},
        {"confirmation before terms", with([](Registration& r) {
             // The confirmation is wrong and the terms are not accepted. The terms are checked
             // last, so their message must not appear yet.
             r.confirmation = "nope";
             r.terms = false;
         }),
         "Passwords do not match."},
        {"terms not accepted", with([](Registration& r) { r.terms = false; }),
         "Please agree to the Terms of Service to continue."},
    };
    setCreateMode(true);
    for (const Case& c : cases) {
        // Refills the whole form on the same screen, which also puts back the fields that the
        // previous row had spoiled.
        fill(c.input);
        click(QStringLiteral("primaryButton"));
        EXPECT_EQ(banner(), QString::fromUtf8(c.message)) << c.what;
        EXPECT_FALSE(screen->isBusy()) << c.what;
    }
    QTest::qWait(20);
    EXPECT_TRUE(calls().isEmpty());
}

// A short window scrolls the long registration form; a failed check brings its banner back into view.
TEST_F(AuthScreenTest, AFailedCheckScrollsTheBannerIntoView) {
    // At a height of 300 the registration form does not fit, which gives the scroll area something
    // to scroll.
    navigator->resize(900, 300);
    settle();
    setCreateMode(true);
    Registration r;
    // A differing confirmation is enough to make the check fail without any request being sent.
    r.confirmation = QStringLiteral("Abcdef1?");
    fill(r);
    auto* scroll = find<QScrollArea>(QStringLiteral("authScroll"));
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    // Proves that the form really is scrolled down before the click. With a form that fits the
    // window the banner would be in view anyway and the test would show nothing.
    ASSERT_GT(scroll->verticalScrollBar()->value(), 0);
    click(QStringLiteral("primaryButton"));
    ASSERT_EQ(banner(), QStringLiteral("Passwords do not match."));
    QWidget* bannerFrame = find(QStringLiteral("errorBanner"));
    // The scrolling may take effect after the click has returned, so the position is polled for up
    // to two seconds.
    ASSERT_TRUE(waitUntil([&] {
        // mapTo() needs an ancestor of the widget as its target, so the banner has to live inside
        // the scroll area. The whole frame must lie within the viewport, not just a part of it.
        const QRect inView(bannerFrame->mapTo(scroll->viewport(), QPoint(0, 0)), bannerFrame->size());
        return scroll->viewport()->rect().contains(inView);
    }, 2000));
}

// The typed values pass through some clean-up before they are sent: outer spaces go from the
// e-mail, the password and the referral code, and the e-mail is put in lower case. The space
// inside the phone number stays.
TEST_F(AuthScreenTest, ARegistrationThatPassesTheChecksSendsTheFormAsTyped) {
    server->route(
        "POST", "/auth/register",
        ScriptedResponse::json(201, {{"accessToken", "a1"}, {"user", {{"id", "u1"}, {"name", "Asha Rao"}}}}));
    // The chosen exam is not looked for in the registration body. It travels in this second
    // request, which therefore needs a route of its own.
    server->route("PATCH", "/user/profile", ScriptedResponse::json(200, Json::object()));
    setCreateMode(true);
    Registration r;
    r.email = QStringLiteral("  Asha@Example.test "); // a pasted address with spaces is accepted
    r.phone = QStringLiteral("+91 98765432");         // ten digits, the country code included
    // The outer spaces are dropped from the password, so "Abcdef1!" is what has to arrive.
    r.password = r.confirmation = QStringLiteral(" Abcdef1! ");
    fill(r);
    // Index 3 is the entry "JEE Mains & Advanced", expected below in the profile request.
    find<QComboBox>(QStringLiteral("targetExamField"))->setCurrentIndex(3);
    click(QStringLiteral("referralLink"));
    type(QStringLiteral("referralCodeField"), QStringLiteral(" SVO2026 "));
    click(QStringLiteral("primaryButton"));
    ASSERT_TRUE(waitUntil([&] { return authenticated == 1; }));
    EXPECT_FALSE(screen->isBusy());
    const Json body = server->requestsTo("/auth/register").constFirst().json();
    EXPECT_EQ(body["name"], "Asha Rao");
    EXPECT_EQ(body["email"], "asha@example.test");
    EXPECT_EQ(body["phone"], "+91 98765432");
    EXPECT_EQ(body["password"], "Abcdef1!");
    EXPECT_EQ(body["referralCode"], "SVO2026");
    // The callback may run before the profile request has arrived, so that request is waited for
    // separately.
    ASSERT_TRUE(waitUntil([&] { return !server->requestsTo("/user/profile").isEmpty(); }));
    EXPECT_EQ(server->requestsTo("/user/profile").constFirst().json()["preparingExams"],
              Json::array({"JEE Mains & Advanced"}));
}

// A message from the server is shown as it came, whether under "message" or "error". When the
// answer yields no error text, the screen falls back on its own wording, which differs between
// signing in and registering.
TEST_F(AuthScreenTest, ServerFailuresShowLastErrorOrTheScreensOwnText) {
    struct Case {
        bool create;
        ScriptedResponse answer;
        const char* message;
    };
    const Case cases[] = {
        {false, ScriptedResponse::json(401, {{"message", "Wrong password for this account."}}),
         "Wrong password for this account."},
        // An answer that is not an object leaves no lastError.
        {false, ScriptedResponse::json(200, Json::array()), "Invalid email or password."},
        {false, ScriptedResponse::dropped(),
         "Unable to connect to authentication server. Please check your internet connection."},
        {true, ScriptedResponse::json(409, {{"error", "Email already registered"}}),
         "Email already registered"},
        {true, ScriptedResponse::json(200, Json::array()), "Registration failed. Please check your details."},
    };
    for (const Case& c : cases) {
        // The route is replaced before the click, so the request of this row meets this row's
        // answer.
        server->route("POST", c.create ? "/auth/register" : "/auth/login", c.answer);
        setCreateMode(c.create);
        if (c.create)
            fill(Registration{});
        else {
            type(QStringLiteral("emailField"), QStringLiteral("asha@example.test"));
            type(QStringLiteral("passwordField"), QStringLiteral("Secret1!"));
        }
        // Taken before the click, so the wait below needs a new answer. Without it, the answer of
        // an earlier row could satisfy the condition.
        const int before = answered;
        click(QStringLiteral("primaryButton"));
        ASSERT_TRUE(waitUntil([&] { return !screen->isBusy() && answered > before; })) << c.message;
        QTest::qWait(10);
        EXPECT_EQ(banner(), QString::fromUtf8(c.message));
        // A failure must leave the form ready for another try.
        EXPECT_TRUE(button(QStringLiteral("primaryButton"))->isEnabled());
    }
    EXPECT_EQ(authenticated, 0);
}

// Covers the path by the Enter key in place of the button. The spaces around the password are
// typed on purpose and must be missing from the request.
TEST_F(AuthScreenTest, SignInSendsTrimmedInputAndCallsOnAuthenticatedOnce) {
    server->route(
        "POST", "/auth/login",
        ScriptedResponse::json(200, {{"accessToken", "a1"}, {"user", {{"id", "u1"}, {"name", "Asha"}}}}));
    type(QStringLiteral("emailField"), QStringLiteral(" asha@example.test "));
    type(QStringLiteral("passwordField"), QStringLiteral(" Secret1! "));
    // Enter in the password field signs in (Sign In mode).
    QTest::keyClick(field(QStringLiteral("passwordField")), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return authenticated == 1; }));
    // Leaves time for a second callback or request, which the counts below would then show.
    QTest::qWait(20);
    EXPECT_EQ(authenticated, 1);
    EXPECT_EQ(server->requestsTo("/auth/login").size(), 1);
    EXPECT_EQ(server->requestsTo("/auth/login").constFirst().json()["password"], "Secret1!");
    EXPECT_TRUE(auth().isAuthenticated());
    EXPECT_EQ(banner(), "(hidden)");
}

// Checks the meter, the scoring function and the password rules against one another, so that the
// meter cannot call a password strong that registration would refuse.
TEST_F(AuthScreenTest, PasswordStrengthScoresAndLabels) {
    struct Case {
        const char* password;
        int score;
        const char* label;
    };
    const Case cases[] = {
        {"", 0, "Min. 8 chars, upper + lower + special character"},
        {"abc", 0, "Min. 8 chars, upper + lower + special character"},
        {"abcdefgh", 1, "Weak password"},
        {"abc!", 1, "Weak password"},
        {"Abcdefgh", 2, "Moderate password"},
        {"Ab!", 2, "Moderate password"},
        {"Abcd!!!e", 2, "Moderate password"},      // meets every rule but the repetition
        {"\u00C4bcdefg!", 2, "Moderate password"}, // only ASCII letters count
        {"Abcd efg~", 2, "Moderate password"},     // neither the space nor the tilde is special
        {"Abcdef1!", 3, "Strong password"},
        {"Zz\"\\Zz\\\"", 3, "Strong password"}, // the quote and the backslash are special
    };
    setCreateMode(true);
    for (const Case& c : cases) {
        const QString password = QString::fromUtf8(c.password);
        // Reads the result by way of the widgets, while the call to _getPasswordStrength below
        // asks for the score directly. Both must give the same number.
        const auto [score, label] = meterFor(password);
        EXPECT_EQ(score, c.score) << c.password;
        EXPECT_EQ(label, QString::fromUtf8(c.label)) << c.password;
        EXPECT_EQ(AuthScreen::_getPasswordStrength(password), c.score) << c.password;
        // Strong exactly when the rules accept the password.
        EXPECT_EQ(score == 3, !AuthScreen::_validatePassword(password).has_value()) << c.password;
    }
}

// The e-mail and password fields serve both modes, and the fields of Create Account mode keep
// their contents while hidden. A banner belongs to the attempt that raised it, so a switch in
// either direction removes it.
TEST_F(AuthScreenTest, SwitchingModesKeepsTheInputAndClearsTheBanner) {
    server->route("POST", "/auth/login", ScriptedResponse::json(401, {{"message", "Invalid credentials"}}));
    type(QStringLiteral("emailField"), QStringLiteral("asha@example.test"));
    type(QStringLiteral("passwordField"), QStringLiteral("Secret1!"));
    click(QStringLiteral("primaryButton"));
    // This banner comes from the server's answer and has to be waited for, unlike the one from the
    // phone check further down.
    ASSERT_TRUE(waitUntil([&] { return banner() == u"Invalid credentials"; }));

    setCreateMode(true);
    EXPECT_TRUE(screen->isCreateAccountMode());
    EXPECT_EQ(banner(), "(hidden)");
    EXPECT_EQ(field(QStringLiteral("emailField"))->text(), "asha@example.test");
    EXPECT_EQ(field(QStringLiteral("passwordField"))->text(), "Secret1!");

    type(QStringLiteral("fullNameField"), QStringLiteral("Asha"));
    click(QStringLiteral("termsCheckbox"));
    click(QStringLiteral("passwordVisibilityButton"));
    click(QStringLiteral("referralLink"));
    // Index 2 is "SBI PO & IBPS PO 2026", which must still be selected after the round trip.
    find<QComboBox>(QStringLiteral("targetExamField"))->setCurrentIndex(2);
    click(QStringLiteral("primaryButton")); // a check fails: the phone
    EXPECT_EQ(banner(), "Please enter your phone number.");

    // Leaving and re-entering the mode is what puts the fields below to the test.
    setCreateMode(false);
    EXPECT_EQ(banner(), "(hidden)");
    setCreateMode(true);
    EXPECT_EQ(field(QStringLiteral("fullNameField"))->text(), "Asha");
    EXPECT_TRUE(find<QCheckBox>(QStringLiteral("termsCheckbox"))->isChecked());
    // The visibility button unmasks the password field alone, and the confirmation stays masked.
    // The choice survives the switch of modes.
    EXPECT_EQ(field(QStringLiteral("passwordField"))->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(field(QStringLiteral("confirmPasswordField"))->echoMode(), QLineEdit::Password);
    // Once opened, the referral field takes the place of its link, and it stays open after the
    // switch.
    EXPECT_TRUE(field(QStringLiteral("referralCodeField"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("referralLink"))->isVisible());
    EXPECT_EQ(find<QComboBox>(QStringLiteral("targetExamField"))->currentText(), "SBI PO & IBPS PO 2026");
}

TEST_F(AuthScreenTest, WhileARequestRunsTheButtonsAreDisabledButTheFormStaysUsable) {
    ScriptedResponse slow = ScriptedResponse::json(401, {{"message", "Invalid credentials"}});
    // Holds the answer back for 400 ms, so that the checks below run while the request is still
    // under way.
    slow.delayMs = 400;
    server->route("POST", "/auth/login", slow);
    type(QStringLiteral("emailField"), QStringLiteral("asha@example.test"));
    type(QStringLiteral("passwordField"), QStringLiteral("Secret1!"));
    click(QStringLiteral("primaryButton"));

    // There is no wait after the click, so the screen has to become busy before the click returns.
    ASSERT_TRUE(screen->isBusy());
    auto* primary = find<BusyButton>(QStringLiteral("primaryButton"));
    EXPECT_TRUE(primary->isBusy());
    EXPECT_FALSE(primary->isEnabled());
    EXPECT_FALSE(button(QStringLiteral("googleButton"))->isEnabled());
    EXPECT_FALSE(button(QStringLiteral("forgotPasswordButton"))->isEnabled());
    EXPECT_TRUE(field(QStringLiteral("emailField"))->isEnabled());
    EXPECT_TRUE(button(QStringLiteral("createAccountTab"))->isEnabled());
    // Enter in the password field does not send a second request.
    QTest::keyClick(field(QStringLiteral("passwordField")), Qt::Key_Return);
    // The tab still switches while the request runs.
    setCreateMode(true);
    EXPECT_TRUE(screen->isCreateAccountMode());
    // Goes back before the answer arrives. A switch clears the banner, so one made after the
    // answer would wipe the message expected below.
    setCreateMode(false);

    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    EXPECT_FALSE(primary->isBusy());
    EXPECT_TRUE(primary->isEnabled());
    EXPECT_TRUE(button(QStringLiteral("googleButton"))->isEnabled());
    EXPECT_TRUE(button(QStringLiteral("forgotPasswordButton"))->isEnabled());
    EXPECT_EQ(banner(), "Invalid credentials");
    // One request in all: the Enter key pressed while the screen was busy must not have added
    // another.
    EXPECT_EQ(server->requestsTo("/auth/login").size(), 1);
}

// Visibility is read straight after the flags are applied, without running the event loop, so an
// open screen has to react within that call.
TEST_F(AuthScreenTest, TheGoogleBlockFollowsTheFlagAtOnce) {
    QWidget* block = find(QStringLiteral("googleBlock"));
    ASSERT_TRUE(block->isVisible());
    EXPECT_TRUE(find(QStringLiteral("orDivider"))->isVisible());
    FeatureFlagService::instance().applyServerFlags(
        Json::parse(R"({"flags":{"google_auth_enabled":false}})"));
    EXPECT_FALSE(block->isVisible());
    // Switching modes updates what is visible and must not bring the block back while the flag is
    // off.
    setCreateMode(true);
    EXPECT_FALSE(block->isVisible());
    FeatureFlagService::instance().applyServerFlags(Json::parse(R"({"flags":{"google_auth_enabled":true}})"));
    EXPECT_TRUE(block->isVisible());
}

// The other half of the flag's behaviour: the state has to be read when a screen is opened, not
// just when the flag changes.
TEST_F(AuthScreenTest, AScreenOpenedWhileTheFlagIsOffHasNoGoogleBlock) {
    FeatureFlagService::instance().applyServerFlags(
        Json::parse(R"({"flags":{"google_auth_enabled":false}})"));
    // SetUp opened its screen before the flag was turned off, so another one is opened here to
    // start with the flag already off.
    openAuthScreen();
    EXPECT_FALSE(find(QStringLiteral("googleBlock"))->isVisible());
}

TEST_F(AuthScreenTest, GoogleSignInOutcomes) {
    // An account without a failure plays a finished Google dialog, and neither of the two plays a
    // cancelled one. An empty answer means that no route is set, and an empty credential means
    // that no request may reach the server.
    struct Case {
        const char* what;
        std::optional<GoogleSignInTokens> account;
        std::optional<std::string> failure;
        std::optional<ScriptedResponse> answer;
        const char* banner;
        std::optional<QString> credential; // what reached "/auth/google"
        int authenticated;
    };
    const Json session = {{"accessToken", "a1"}, {"user", {{"id", "g1"}, {"name", "Asha"}}}};
    // The ID token is preferred: from "id-1" and "acc-1" the server gets "id-1", while the access
    // token "acc-3" is sent when the ID token is empty. With both empty nothing is sent. The
    // leading "Exception: " is cut from a platform failure. The last row follows a failed one, so
    // its hidden banner also shows that the old message was cleared.
    const Case cases[] = {
        {"cancelled", std::nullopt, std::nullopt, std::nullopt, "(hidden)", std::nullopt, 0},
        {"no token", GoogleSignInTokens{"", ""}, std::nullopt, std::nullopt,
         "Google Sign-In: Unable to obtain Google verification token.", std::nullopt, 0},
        {"platform failure", std::nullopt, "Exception: browser could not be opened", std::nullopt,
         "Google Sign-In: browser could not be opened", std::nullopt, 0},
        {"server message", GoogleSignInTokens{"id-1", "acc-1"}, std::nullopt,
         ScriptedResponse::json(401, {{"message", "Google account not allowed"}}),
         "Google account not allowed", QStringLiteral("id-1"), 0},
        {"no lastError", GoogleSignInTokens{"id-2", ""}, std::nullopt,
         ScriptedResponse::json(200, Json::array()), "Google sign-in failed.", QStringLiteral("id-2"), 0},
        {"access token only", GoogleSignInTokens{"", "acc-3"}, std::nullopt,
         ScriptedResponse::json(200, session), "(hidden)", QStringLiteral("acc-3"), 1},
    };
    for (const Case& c : cases) {
        // The count and the recorded requests start afresh, so constFirst() below is this row's
        // request.
        authenticated = 0;
        server->clearRequests();
        // Both are assigned even when empty, since a value left from the previous row would change
        // the outcome.
        google->account = c.account;
        google->failure = c.failure;
        if (c.answer) server->route("POST", "/auth/google", *c.answer);
        click(QStringLiteral("googleButton"));
        ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); })) << c.what;
        if (c.credential) {
            ASSERT_TRUE(waitUntil([&] { return !server->requestsTo("/auth/google").isEmpty(); })) << c.what;
            EXPECT_EQ(server->requestsTo("/auth/google").constFirst().json()["credential"],
                      c.credential->toStdString())
                << c.what;
        } else {
            // Allows an unwanted request to arrive before the list is expected to be empty.
            QTest::qWait(20);
            EXPECT_TRUE(server->requestsTo("/auth/google").isEmpty()) << c.what;
        }
        EXPECT_EQ(banner(), QString::fromUtf8(c.banner)) << c.what;
        EXPECT_EQ(authenticated, c.authenticated) << c.what;
    }
}

// The referral field is hidden in Sign In mode, yet its text still goes along with a Google
// sign-in, trimmed to "SVO2026".
TEST_F(AuthScreenTest, GoogleSignInCarriesAReferralTypedInCreateAccountModeAlsoFromSignInMode) {
    server->route("POST", "/auth/google", ScriptedResponse::json(200, {{"accessToken", "a1"}}));
    google->account = GoogleSignInTokens{QStringLiteral("id-1"), QString()};
    setCreateMode(true);
    click(QStringLiteral("referralLink"));
    type(QStringLiteral("referralCodeField"), QStringLiteral("  SVO2026 "));
    setCreateMode(false);
    click(QStringLiteral("googleButton"));
    ASSERT_TRUE(waitUntil([&] { return authenticated == 1; }));
    // Compares the whole body, so a missing, additional or untrimmed entry fails the test.
    EXPECT_EQ(server->requestsTo("/auth/google").constFirst().json(),
              Json::parse(R"({"credential":"id-1","referralCode":"SVO2026"})"));

    // A blank field sends no referral code.
    setCreateMode(true);
    // Three spaces trim to nothing, and the key must then be left out altogether, not sent with an
    // empty value.
    type(QStringLiteral("referralCodeField"), QStringLiteral("   "));
    click(QStringLiteral("googleButton"));
    ASSERT_TRUE(waitUntil([&] { return authenticated == 2; }));
    // The server has recorded both sign-ins by now, so the second is the last in the list.
    EXPECT_EQ(server->requestsTo("/auth/google").constLast().json(), Json::parse(R"({"credential":"id-1"})"));
}

TEST_F(AuthScreenTest, TheBannerOpensWithTheLastErrorOfTheSession) {
    server->route("POST", "/auth/login",
                 ScriptedResponse::json(401, {{"message", "Your session has ended."}}));
    // Signs in through the service, not the screen, so the error is already there when the new
    // screen opens. ASSERT_FALSE holds because the refused login yields false.
    ASSERT_FALSE(runTask(auth().login(QStringLiteral("a@b.co"), QStringLiteral("x"))));
    openAuthScreen();
    EXPECT_EQ(banner(), "Your session has ended.");
}

TEST_F(AuthScreenTest, ARequestThatEndsAfterTheScreenWentChangesNothing) {
    ScriptedResponse slow = ScriptedResponse::json(200, {{"accessToken", "a1"}});
    // The delay keeps the request open long enough for the screen to be destroyed first.
    slow.delayMs = 200;
    server->route("POST", "/auth/login", slow);
    type(QStringLiteral("emailField"), QStringLiteral("asha@example.test"));
    type(QStringLiteral("passwordField"), QStringLiteral("Secret1!"));
    click(QStringLiteral("primaryButton"));
    navigator->setRoot(new QWidget); // the screen goes
    // A widget released with deleteLater() is destroyed only when its deferred delete event is
    // handled. Sending these events now ensures that the screen is gone before the answer comes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(screen.isNull());
    // The service outlives the screen and still completes the sign-in. What must not happen is the
    // callback of the destroyed screen, hence the count of 0 below.
    ASSERT_TRUE(waitUntil([&] { return answered >= 1 && auth().isAuthenticated(); }));
    QTest::qWait(30);
    EXPECT_EQ(authenticated, 0);
}

TEST_F(AuthScreenTest, CompactLayoutFollowsTheWindowSize) {
    struct Case {
        QSize window;
        bool compact;
    };
    // The rows sit on both sides of the limits: height 719 or width 379 is compact, while 380 x
    // 720 is not. One dimension below its limit is enough.
    for (const Case c : {Case{{900, 1000}, false}, Case{{900, 719}, true}, Case{{379, 900}, true},
                         Case{{380, 720}, false}}) {
        // Checks the rule by itself first, then whether the open screen applies it after a real
        // resize.
        EXPECT_EQ(AuthScreen::isCompactWindow(c.window), c.compact)
            << c.window.width() << "x" << c.window.height();
        navigator->resize(c.window);
        // Lets pending resize and layout events run before the screen's state is read.
        QApplication::processEvents();
        EXPECT_EQ(screen->isCompact(), c.compact) << c.window.width() << "x" << c.window.height();
        // The same fields in both layouts.
        EXPECT_TRUE(field(QStringLiteral("emailField"))->isVisible());
    }
}

// The text is matched as it is, without trimming. The row ending in a line break matters because a
// plain "$" in a regular expression also matches just before a final newline.
TEST_F(AuthScreenTest, TheEmailPatternMatchesWholeTextsOnly) {
    struct Case {
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"a@b.c", true},         {"first.last@mail.example.org", true},
        {"a@b.c.d", true},       {"a@b", false},
        {"a@.c", false},         {"a@b.", false},
        {"a@b.c\n", false},      {"a b@c.d", false},
        {"a\u00A0b@c.d", false}, {"a@b@c.d", false},
        {"a@b.c d", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AuthScreen::matchesEmailPattern(QString::fromUtf8(c.text)), c.matches) << c.text;
}

} // namespace
} // namespace screens_test
