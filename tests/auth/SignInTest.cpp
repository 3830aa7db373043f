/*
 * Drives the sign-in service against a scripted HTTP server and checks what each call sends,
 * returns, stores and signals. A test first scripts the answer for a path, then runs one coroutine
 * to its end with runTask, and last compares the recorded requests with the state held by auth(),
 * store(), api() and SyncService. That state and the scripted routes carry over between the steps
 * of one test, so later steps either build on them or clear or replace them first. The order
 * matters: an answer has to be scripted before the call that needs it, and a signal spy counts
 * just what happens after it is built.
 */
#include "AuthFixture.h"

#include "store/MadeUpAccounts.h"

namespace auth_test {
namespace {

class SignInTest : public AuthFixture {
protected:
    // The default credentials are already trimmed and lower-cased, so tests that don't care about
    // normalising get them sent unchanged.
    bool login(const QString& identifier = QStringLiteral("asha@example.test"),
               const QString& password = QStringLiteral("secret-pass")) {
        return runTask(auth().login(identifier, password));
    }
    // Reads the newest request for the path, so a test that calls the same path repeatedly sees
    // its latest call. The path must have been requested at least once, because constLast needs a
    // list that isn't empty.
    Json lastBody(const QString& path) const { return server->requestsTo(path).constLast().json(); }
};

// The body is compared as bytes, which also fixes the key order and the absence of extra spaces.
// Only the outer blanks of the password go: "  pass word  " is sent as "pass word", with its inner
// space and case kept.
TEST_F(SignInTest, LoginSendsTheIdentifierTrimmedAndLowerCasedUnderBothKeys) {
    server->route("POST", "/auth/login", ScriptedResponse::json(200, {{"accessToken", "a1"}, {"user", userJson("u1")}}));
    ASSERT_TRUE(login(QStringLiteral("  Asha@Example.TEST "), QStringLiteral("  pass word  ")));
    EXPECT_EQ(server->requestsTo("/auth/login").constFirst().body,
              QByteArray(R"({"email":"asha@example.test","username":"asha@example.test","password":"pass word"})"));
}

// Runs one login per row and checks that the service, the store, the API client and the sync
// service all end up agreeing on the same session.
TEST_F(SignInTest, SessionAnswersAreReadUnderEitherTokenKeyAndWithTheUserUnderData) {
    struct Case {
        const char* answer;
        std::optional<QString> access;
        std::optional<QString> refresh; // what the client holds afterwards
        QString userId;
        QString name;
    };
    // The rows fix the order of preference. A usable "accessToken" wins over "token", but a null
    // one falls through to it, giving "a4". A top-level "user" wins over "data.user", so the third
    // row yields "u3" and not "other". "fullName" serves when "name" is missing, and with neither
    // the name becomes "Aspirant".
    const Case cases[] = {
        {R"({"accessToken":"a1","refreshToken":"r1","user":{"id":"u1","name":"Asha"}})", "a1", "r1", "u1", "Asha"},
        {R"({"token":"a2","data":{"user":{"id":"u2","fullName":"Ravi"}}})", "a2", "r-old", "u2", "Ravi"},
        {R"({"accessToken":"a3","token":"ignored","user":{"id":"u3"},"data":{"user":{"id":"other"}}})", "a3", "r-old",
         "u3", "Aspirant"},
        {R"({"accessToken":null,"token":"a4","user":{"id":"u4","name":"Null First"}})", "a4", "r-old", "u4",
         "Null First"},
    };
    for (const auto& c : cases) {
        store().clearAuth();
        // The client starts each round holding just the refresh token "r-old". Rows whose answer
        // brings no refresh token expect it to be still there afterwards, while the first row
        // expects "r1" in its place.
        api().setTokens(QString(), QStringLiteral("r-old"));
        // The events add up over the rounds, so without this the check for exactly one "start"
        // would fail from the second row on.
        hookEvents.clear();
        server->route("POST", "/auth/login", ScriptedResponse::json(200, Json::parse(c.answer)));
        QSignalSpy changed(&auth(), &AuthService::changed);
        ASSERT_TRUE(login()) << c.answer;
        EXPECT_TRUE(auth().isAuthenticated());
        EXPECT_FALSE(auth().lastError().has_value());
        EXPECT_EQ(auth().currentUser()->id, c.userId) << c.answer;
        EXPECT_EQ(auth().currentUser()->name, c.name) << c.answer;
        EXPECT_EQ(store().getAccessToken(), c.access) << c.answer;
        if (c.access) {
            EXPECT_EQ(api().accessToken(), c.access) << c.answer;
        }
        EXPECT_EQ(api().refreshToken(), c.refresh) << c.answer;
        // The store holds the profile as the service writes it, not the server's raw user object.
        // The second row shows the difference: its answer says "fullName", yet the stored data
        // must equal toJson().
        EXPECT_EQ(store().getUserData(), auth().currentUser()->toJson()) << c.answer;
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(hookEvents, QStringList{"start"});
        EXPECT_EQ(SyncService::instance().currentUserId(), c.userId);
    }
}

// A token alone is enough to sign in. The profile is then built locally from the normalised
// identifier, which serves as its email and also decides the display name.
TEST_F(SignInTest, AnAnswerWithoutAUserSignsInWithALocalProfile) {
    server->route("POST", "/auth/login", ScriptedResponse::json(200, {{"accessToken", "a1"}}));
    ASSERT_TRUE(login(QStringLiteral(" Admin.Lead@X.test ")));
    // A copy is taken because the later logins replace the current user, and the new ids are
    // compared with this one.
    const UserProfile first = *auth().currentUser();
    EXPECT_TRUE(MadeUpAccounts::isMadeUp(first.id));
    EXPECT_TRUE(auth().accountMadeUp());
    EXPECT_EQ(MadeUpAccounts::identifierOf(store(), first.id), QString("admin.lead@x.test"));
    EXPECT_EQ(first.name, "Admin Aspirant");
    EXPECT_EQ(first.email, "admin.lead@x.test");
    EXPECT_EQ(first.targetExam, "SBI PO & SSC CGL 2026");
    EXPECT_EQ(first.role, "STUDENT");
    // The target exam, a single string in the profile, is stored as a list with one entry under
    // "preparingExams".
    EXPECT_EQ(store().getUserData().value()["preparingExams"], Json::array({"SBI PO & SSC CGL 2026"}));

    // Each sign-in gets an id of its own, remembered with its identifier; another identifier gives "Aspirant".
    ASSERT_TRUE(login(QStringLiteral("admin.lead@x.test")));
    EXPECT_NE(auth().currentUser()->id, first.id);
    EXPECT_EQ(MadeUpAccounts::idsOf(store(), QStringLiteral("admin.lead@x.test")).size(), 2);
    ASSERT_TRUE(login(QStringLiteral("asha@x.test")));
    EXPECT_EQ(auth().currentUser()->name, "Aspirant");
    EXPECT_NE(auth().currentUser()->id, first.id);
}

// A 2xx answer without a usable access token would open a session that sends no authorisation and is gone
// after a restart: it is a failed sign-in with the screen's own fallback text, and nothing is stored.
TEST_F(SignInTest, AnAnswerWithoutAUsableAccessTokenIsAFailedSignIn) {
    // The five ways to lack a token: no key at all, null, an empty string, a number and an object.
    // Some rows carry the valid refresh token "r1", which must not be kept either, since the
    // checks below expect no refresh token in the store or the client.
    const char* answers[] = {
        R"({"data":{"user":{"id":"u1","name":"Asha"}}})",
        R"({"accessToken":null,"refreshToken":null,"user":{"id":"u1"}})",
        R"({"token":"","refreshToken":"r1","user":{"id":"u1"}})",
        R"({"accessToken":42,"refreshToken":"r1","user":{"id":"u1"}})",
        R"({"accessToken":{"value":"a1"},"user":{"id":"u1"}})",
    };
    struct Operation {
        const char* path;
        QString message;
        // Held as a function and not as a task, because every answer needs a newly started
        // coroutine. The three operations with five answers each make 15 runs.
        std::function<QCoro::Task<bool>()> run;
    };
    const Operation operations[] = {
        {"/auth/login", QStringLiteral("Invalid email or password."),
         [] { return auth().login(QStringLiteral("asha@example.test"), QStringLiteral("pw")); }},
        {"/auth/register", QStringLiteral("Registration failed. Please check your details."),
         [] {
             return auth().registerUser(QStringLiteral("asha@example.test"), QStringLiteral("Asha"),
                                        QStringLiteral("pw"), QString(), QString(), QStringLiteral("SSC CGL"));
         }},
        {"/auth/google", QStringLiteral("Google sign-in failed."),
         [] { return auth().loginWithGoogle(QStringLiteral("id-token")); }},
    };
    for (const Operation& op : operations) {
        for (const char* answer : answers) {
            const QString what = QString::fromLatin1(op.path) + u' ' + QString::fromLatin1(answer);
            server->route("POST", op.path, ScriptedResponse::json(200, Json::parse(answer)));
            LogCapture log;
            // Failure is announced too: listeners get exactly one change, which lets a screen pick
            // up the error text.
            QSignalSpy changed(&auth(), &AuthService::changed);
            EXPECT_FALSE(runTask(op.run())) << what.toStdString();
            EXPECT_FALSE(auth().isAuthenticated()) << what.toStdString();
            EXPECT_EQ(auth().lastError(), op.message) << what.toStdString();
            EXPECT_EQ(changed.count(), 1) << what.toStdString();
            EXPECT_FALSE(store().getAccessToken().has_value()) << what.toStdString();
            EXPECT_FALSE(store().getRefreshToken().has_value()) << what.toStdString();
            EXPECT_FALSE(store().getUserData().has_value()) << what.toStdString();
            EXPECT_FALSE(api().isAuthenticated()) << what.toStdString();
            EXPECT_FALSE(api().refreshToken().has_value()) << what.toStdString();
            EXPECT_TRUE(log.containsPart(QStringLiteral("The answer holds no access token"))) << what.toStdString();
        }
    }
    // Checked once after all the runs, since nothing in the loop clears the list: no failed
    // sign-in may have fired the start hook.
    EXPECT_TRUE(hookEvents.isEmpty());
    EXPECT_TRUE(server->requestsTo("/user/profile").isEmpty()); // no exam sent for a registration that failed
}

// Valid JSON of the wrong shape is handled apart from an object without a token. The call returns
// false and still signals one change, but sets no error text.
TEST_F(SignInTest, AnAnswerThatIsNotAnObjectSignsNothingInAndLeavesNoError) {
    server->route("POST", "/auth/login", ScriptedResponse::json(200, Json::array({1, 2})));
    QSignalSpy changed(&auth(), &AuthService::changed);
    EXPECT_FALSE(login());
    EXPECT_FALSE(auth().isAuthenticated());
    EXPECT_FALSE(auth().lastError().has_value());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(hookEvents.isEmpty());
    EXPECT_FALSE(store().getAccessToken().has_value());
}

TEST_F(SignInTest, A401FromLoginGivesTheServerMessageWithoutATokenRefresh) {
    // The client is given a refresh token, and the refresh path below would answer with success. A
    // refresh after the 401 would therefore be possible and would show up among the calls.
    api().setTokens(QStringLiteral("stale"), QStringLiteral("refresh-1"));
    server->route("POST", "/auth/login", ScriptedResponse::json(401, {{"message", "Invalid email or password."}}));
    server->route("POST", "/auth/refresh", ScriptedResponse::json(200, {{"accessToken", "new"}}));
    LogCapture log;
    EXPECT_FALSE(login());
    EXPECT_EQ(auth().lastError(), QString("Invalid email or password."));
    EXPECT_FALSE(auth().isAuthenticated());
    // Comparing the whole list rules out both a refresh and a second login attempt. A 401 here
    // means wrong credentials, not an expired session.
    EXPECT_EQ(calls(), QStringList{"POST /auth/login"});
    EXPECT_TRUE(log.contains("[AuthService API Login Error]: ApiException (401): Invalid email or password."));
}

// Two different failures end in the same text: a dropped connection, and a successful answer whose
// user can't be read.
TEST_F(SignInTest, FailuresWithoutAnAnswerOrWithAnUnreadableUserGiveTheFixedText) {
    const QString fixed =
        QStringLiteral("Unable to connect to authentication server. Please check your internet connection.");
    server->route("POST", "/auth/login", ScriptedResponse::dropped());
    EXPECT_FALSE(login());
    EXPECT_EQ(auth().lastError(), fixed);

    // The token is fine, but the email is a number, so reading the user fails. The checks below
    // require that the token of such an answer doesn't stay in the store, or a half-opened session
    // would be left behind.
    server->route("POST", "/auth/login",
                  ScriptedResponse::json(200, Json::parse(R"({"accessToken":"a1","user":{"id":"u1","email":42}})")));
    EXPECT_FALSE(login());
    EXPECT_EQ(auth().lastError(), fixed);
    EXPECT_FALSE(auth().isAuthenticated());
    EXPECT_FALSE(store().getAccessToken().has_value());

    // The next attempt starts from a clean error.
    server->route("POST", "/auth/login", ScriptedResponse::json(200, {{"accessToken", "a1"}, {"user", userJson("u1")}}));
    EXPECT_TRUE(login());
    EXPECT_FALSE(auth().lastError().has_value());
}

// Every text field is trimmed, but only the email is lower-cased: "FRIEND10" and "Secret#123" keep
// their case, and the phone keeps its inner spaces.
TEST_F(SignInTest, RegisterSendsItsBodyAndThePreparingExamWithTheNewToken) {
    server->route("POST", "/auth/register",
                  ScriptedResponse::json(201, {{"accessToken", "a1"}, {"refreshToken", "r1"}, {"user", userJson("u9")}}));
    server->route("PATCH", "/user/profile", ScriptedResponse::json(200, {{"user", userJson("u9")}}));
    ASSERT_TRUE(runTask(auth().registerUser(QStringLiteral(" New@Example.test "), QStringLiteral("  Asha Rao "),
                                            QStringLiteral(" Secret#123 "), QStringLiteral(" +91 98765 43210 "),
                                            QStringLiteral(" FRIEND10 "), QStringLiteral("SSC CGL"))));
    // The chosen exam is not part of this body. It follows in a separate PATCH once the account
    // exists.
    EXPECT_EQ(server->requestsTo("/auth/register").constFirst().body,
              QByteArray(R"({"name":"Asha Rao","email":"new@example.test","phone":"+91 98765 43210",)"
                         R"("password":"Secret#123","role":"STUDENT","referralCode":"FRIEND10"})"));
    const auto patches = server->requestsTo("/user/profile");
    ASSERT_EQ(patches.size(), 1);
    EXPECT_EQ(patches.constFirst().method, "PATCH");
    EXPECT_EQ(patches.constFirst().json(), Json::parse(R"({"preparingExams":["SSC CGL"]})"));
    // The PATCH has to carry the token from the registration answer, so the client must hold that
    // token before the request goes out.
    EXPECT_EQ(patches.constFirst().header("Authorization"), QByteArray("Bearer a1"));
    EXPECT_EQ(auth().currentUser()->id, "u9");
    EXPECT_EQ(store().getRefreshToken(), QString("r1"));
    EXPECT_EQ(hookEvents, QStringList{"start"});
}

// The exam chosen at registration is the new account's change of its profile: a first try that fails keeps it in
// the outbox for that account, and the replay brings it to the server with the account's token.
TEST_F(SignInTest, TheExamChosenAtRegistrationIsKeptUntilTheServerHasIt) {
    server->route("POST", "/auth/register",
                  ScriptedResponse::json(201, {{"accessToken", "a1"}, {"refreshToken", "r1"}, {"user", userJson("u9")}}));
    // The queued 503 answers the first PATCH, and the standing route on the next line answers
    // those after it. The first try thus fails and the replay succeeds.
    server->enqueue("PATCH", "/user/profile", ScriptedResponse::json(503, {{"message", "down"}}));
    server->route("PATCH", "/user/profile", ScriptedResponse::json(200, {{"user", userJson("u9")}}));
    ASSERT_TRUE(runTask(auth().registerUser(QStringLiteral("r@x.test"), QStringLiteral("Ravi"), QStringLiteral("pw"),
                                            QString(), QString(), QStringLiteral("UPSC CSE"))));
    // Lets work that is still running finish, so that the counts below are final and not a
    // snapshot taken midway.
    settle();
    // Counts only PATCH requests, because the same path also serves GET when the profile is
    // fetched. It reads the server anew on each call, so it can be used before and after the
    // replay.
    const auto patchesSent = [&] {
        QList<RecordedRequest> out;
        for (const auto& r : server->requestsTo("/user/profile"))
            if (r.method == "PATCH") out << r;
        return out;
    };
    ASSERT_EQ(patchesSent().size(), 1);
    // The failed change is waiting in the outbox. Registration itself has already returned true,
    // so this failure doesn't undo the sign-in.
    EXPECT_EQ(SyncService::instance().pendingCount(), 1);
    runTask(SyncService::instance().syncNow());
    settle();
    const auto patches = patchesSent();
    ASSERT_EQ(patches.size(), 2);
    // The replay must send the same exam under the same account's token, and the emptied outbox
    // below shows that it was accepted.
    EXPECT_EQ(patches.back().json(), Json::parse(R"({"preparingExams":["UPSC CSE"]})"));
    EXPECT_EQ(patches.back().header("Authorization"), QByteArray("Bearer a1"));
    EXPECT_EQ(SyncService::instance().pendingCount(), 0);
}

// The first half leaves the optional values blank, and the second gives an exam whose PATCH fails.
// Both must end in a signed-in session.
TEST_F(SignInTest, RegisterWithoutReferralOrExamAndAFailingPatchStillSignsIn) {
    server->route("POST", "/auth/register", ScriptedResponse::json(201, {{"accessToken", "a1"}}));
    ASSERT_TRUE(runTask(auth().registerUser(QStringLiteral("n@x.test"), QStringLiteral("  "), QStringLiteral("pw"),
                                            QString(), QStringLiteral("   "), QString())));
    // A referral code of blanks counts as none after trimming, so the key is left out instead of
    // being sent empty. The missing exam likewise means no PATCH at all.
    EXPECT_FALSE(json::has(lastBody("/auth/register"), "referralCode"));
    EXPECT_TRUE(server->requestsTo("/user/profile").isEmpty());
    // The local profile after registration.
    EXPECT_TRUE(MadeUpAccounts::isMadeUp(auth().currentUser()->id));
    EXPECT_EQ(MadeUpAccounts::identifierOf(store(), auth().currentUser()->id), QString("n@x.test"));
    // The name was given as two blanks, which trim to nothing, so the default name is used.
    EXPECT_EQ(auth().currentUser()->name, "Aspirant");
    EXPECT_EQ(auth().currentUser()->targetExam, "SBI PO & SSC CGL 2026");

    // The registration route from above still applies, so this answer has no user either. The
    // local profile must take the name and exam from the call's own arguments, whatever becomes of
    // the PATCH.
    server->route("PATCH", "/user/profile", ScriptedResponse::json(500, {{"message", "down"}}));
    ASSERT_TRUE(runTask(auth().registerUser(QStringLiteral("m@x.test"), QStringLiteral("Ravi"), QStringLiteral("pw"),
                                            QString(), QString(), QStringLiteral("UPSC CSE"))));
    // The first registration sent nothing to this path, so the single request belongs to the
    // second one.
    EXPECT_EQ(server->requestsTo("/user/profile").size(), 1);
    EXPECT_TRUE(auth().isAuthenticated());
    EXPECT_EQ(auth().currentUser()->targetExam, "UPSC CSE");
    EXPECT_EQ(auth().currentUser()->name, "Ravi");
}

// When the server lists several errors, they are joined with line breaks. An entry may be an
// object with "msg" or a plain string, and both forms appear in the same list here.
TEST_F(SignInTest, RegisterFailuresUseTheServerMessageOrTheFixedText) {
    server->route("POST", "/auth/register",
                  ScriptedResponse::json(409, Json::parse(R"({"errors":[{"msg":"Email taken"},"Weak password"]})")));
    EXPECT_FALSE(runTask(auth().registerUser("a@x.test", "A", "p", "", "", "")));
    EXPECT_EQ(auth().lastError(), QString("Email taken\nWeak password"));
    server->route("POST", "/auth/register", ScriptedResponse::dropped());
    EXPECT_FALSE(runTask(auth().registerUser("a@x.test", "A", "p", "", "", "")));
    EXPECT_EQ(auth().lastError(), QString("Registration failed. Could not connect to authentication server."));
}

// First an answer with a user, then one without. The second half checks that the session made up
// for it reaches the store and the sync service like any other.
TEST_F(SignInTest, GoogleSignInSendsTheCredentialAndKeepsTheUserWhenTheAnswerHasNone) {
    server->route("POST", "/auth/google",
                  ScriptedResponse::json(200, {{"accessToken", "g1"}, {"user", userJson("g-user", "Google User")}}));
    ASSERT_TRUE(runTask(auth().loginWithGoogle(QStringLiteral("id-token"), QStringLiteral("REF1"))));
    EXPECT_EQ(lastBody("/auth/google"), Json::parse(R"({"credential":"id-token","referralCode":"REF1"})"));
    EXPECT_EQ(auth().currentUser()->name, "Google User");
    EXPECT_EQ(json::str(*store().getUserData(), {"id"}), "g-user");

    // Without a user in the answer the session is that of an account made up for it, stored as a login's is.
    store().clearAuth();
    runTask(auth().logout());
    server->route("POST", "/auth/google", ScriptedResponse::json(200, {{"accessToken", "g2"}}));
    ASSERT_TRUE(runTask(auth().loginWithGoogle(QStringLiteral("id-token"))));
    // This looks at the second request, where the referral argument was left at its default and so
    // its key must be missing.
    EXPECT_FALSE(json::has(lastBody("/auth/google"), "referralCode"));
    EXPECT_TRUE(auth().isAuthenticated());
    ASSERT_TRUE(auth().currentUser().has_value());
    EXPECT_TRUE(MadeUpAccounts::isMadeUp(auth().currentUser()->id));
    EXPECT_EQ(store().getUserData(), auth().currentUser()->toJson());
    EXPECT_EQ(SyncService::instance().currentUserId(), auth().currentUser()->id);
    EXPECT_EQ(store().getAccessToken(), QString("g2"));
}

TEST_F(SignInTest, GoogleSignInFailures) {
    // The message stands under "error" here, not under "message" as in the other tests, and must
    // be found all the same.
    server->route("POST", "/auth/google", ScriptedResponse::json(401, {{"error", "Invalid Google credential"}}));
    LogCapture log;
    EXPECT_FALSE(runTask(auth().loginWithGoogle(QStringLiteral("bad"))));
    EXPECT_EQ(auth().lastError(), QString("Invalid Google credential"));
    EXPECT_TRUE(log.containsPart("[AuthService Google Auth Error]: "));
    server->route("POST", "/auth/google", ScriptedResponse::dropped());
    EXPECT_FALSE(runTask(auth().loginWithGoogle(QStringLiteral("bad"))));
    // The text after the prefix depends on the network error, so its wording isn't fixed. The next
    // check only requires that something follows the prefix.
    EXPECT_TRUE(auth().lastError()->startsWith("Google Sign-In failed: "));
    EXPECT_GT(auth().lastError()->size(), QString("Google Sign-In failed: ").size());
}

// ---- password reset ----

TEST_F(SignInTest, PasswordResetRequestsAndTheirFailures) {
    // An empty 204 counts as success, so this step must not depend on a body.
    server->route("POST", "/auth/forgot-password", ScriptedResponse::empty(204));
    EXPECT_TRUE(runTask(auth().sendPasswordResetCode(QStringLiteral(" Asha@X.test "))));
    EXPECT_EQ(lastBody("/auth/forgot-password"), Json::parse(R"({"email":"asha@x.test"})"));
    EXPECT_FALSE(auth().lastError().has_value());

    server->route("POST", "/auth/otp/verify", ScriptedResponse::json(200, {{"resetToken", "rt-1"}}));
    EXPECT_EQ(runTask(auth().verifyPasswordResetCode(QStringLiteral("ASHA@x.test"), QStringLiteral(" 123456 "))),
              QString("rt-1"));
    EXPECT_EQ(lastBody("/auth/otp/verify"),
              Json::parse(R"({"email":"asha@x.test","purpose":"PASSWORD_RESET","code":"123456"})"));

    // A 2xx answer without a usable reset token is treated as a wrong code: an empty token, a
    // missing key, and a bare JSON string in place of an object.
    for (const char* answer : {R"({"resetToken":""})", R"({"ok":true})", R"("rt")"}) {
        server->route("POST", "/auth/otp/verify", ScriptedResponse::json(200, Json::parse(answer)));
        EXPECT_FALSE(runTask(auth().verifyPasswordResetCode("a@x.test", "1")).has_value()) << answer;
        EXPECT_EQ(auth().lastError(), QString("Invalid code. Please try again.")) << answer;
    }

    struct Failure {
        const char* path;
        QString fixed;
    };
    for (const auto& f : {Failure{"/auth/forgot-password", "Could not reach the server. Check your connection and try again."},
                          Failure{"/auth/otp/verify", "Could not verify the code."},
                          Failure{"/auth/reset-password", "Could not reset your password."}}) {
        // Brings the three operations down to one bool, so the loop can treat them alike. The
        // verify step returns an optional string, hence has_value().
        const auto call = [&] {
            const QString path = QString::fromLatin1(f.path);
            if (path == "/auth/forgot-password") return runTask(auth().sendPasswordResetCode("a@x.test"));
            if (path == "/auth/otp/verify") return runTask(auth().verifyPasswordResetCode("a@x.test", "1")).has_value();
            return runTask(auth().resetPassword("rt", "NewPass#1"));
        };
        // With an answer from the server, its message is shown. With the dropped connection
        // further down there is none, so each operation falls back to a text of its own.
        server->route("POST", QString::fromLatin1(f.path), ScriptedResponse::json(400, {{"message", "Code expired"}}));
        EXPECT_FALSE(call());
        EXPECT_EQ(auth().lastError(), QString("Code expired")) << f.path;
        server->route("POST", QString::fromLatin1(f.path), ScriptedResponse::dropped());
        EXPECT_FALSE(call());
        EXPECT_EQ(auth().lastError(), f.fixed) << f.path;
    }
    // None of them touched the session.
    EXPECT_FALSE(auth().isAuthenticated());
    EXPECT_TRUE(hookEvents.isEmpty());
}

// Login trims what is typed, so a new password saved with its outer blanks could never be matched
// again. Both sides have to trim in the same way.
TEST_F(SignInTest, TheNewPasswordIsTrimmedAsSignInTrimsIt) {
    server->route("POST", "/auth/reset-password", ScriptedResponse::json(200, {{"message", "ok"}}));
    EXPECT_TRUE(runTask(auth().resetPassword(QStringLiteral("rt-1"), QStringLiteral("  NewPass#1 "))));
    EXPECT_EQ(server->requestsTo("/auth/reset-password").constFirst().body,
              QByteArray(R"({"resetToken":"rt-1","newPassword":"NewPass#1"})"));
}

// ---- phone ----

TEST_F(SignInTest, SendingAPhoneCodeReturnsTheAnswerWithoutTheDevCodeInAProductionBuild) {
    // The removal of "devCode" checked below is tied to a production build, so the test stops here
    // if it runs in another environment.
    ASSERT_TRUE(AppEnv::isProduction());
    server->route("POST", "/auth/whatsapp/otp/send",
                  ScriptedResponse::json(200, {{"success", true}, {"expiresInSeconds", 300}, {"devCode", "654321"}}));
    const Json answer = runTask(auth().sendPhoneVerificationOtp(QStringLiteral(" +919876543210 ")));
    EXPECT_EQ(answer, Json::parse(R"({"success":true,"expiresInSeconds":300})"));
    EXPECT_EQ(lastBody("/auth/whatsapp/otp/send"), Json::parse(R"({"phone":"+919876543210","purpose":"PHONE_VERIFY"})"));

    // An empty body with status 200 is turned into {"ok":true}, so the caller still gets an object
    // to read.
    server->route("POST", "/auth/whatsapp/otp/send", ScriptedResponse::empty(200));
    EXPECT_EQ(runTask(auth().sendPhoneVerificationOtp("+919876543210")), Json::parse(R"({"ok":true})"));

    // Unlike the sign-in calls, this one passes the failure on as an exception. The caller has to
    // catch it, and lastError() stays unset.
    server->route("POST", "/auth/whatsapp/otp/send", ScriptedResponse::json(429, {{"message", "Too many requests"}}));
    try {
        runTask(auth().sendPhoneVerificationOtp("+919876543210"));
        // Reached only if nothing was thrown. Without it, a call that swallowed the error would
        // let the test pass.
        ADD_FAILURE() << "expected ApiException";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.statusCode(), 429);
        EXPECT_EQ(e.message(), "Too many requests");
    }
    EXPECT_FALSE(auth().lastError().has_value());
}

TEST_F(SignInTest, AttachingAPhoneTakesTheAnswersUserOrRefreshesTheProfile) {
    // Signs in first so that there is a current user whose phone can change. The spy below is
    // built afterwards and so leaves out the change from this login.
    server->route("POST", "/auth/login", ScriptedResponse::json(200, {{"accessToken", "a1"}, {"user", userJson("u1")}}));
    ASSERT_TRUE(login());
    Json withPhone = userJson("u1");
    withPhone["phone"] = "+919876543210";
    server->route("POST", "/auth/whatsapp/phone/attach", ScriptedResponse::json(200, {{"user", withPhone}}));
    QSignalSpy changed(&auth(), &AuthService::changed);
    const UserProfile attached = runTask(auth().verifyAndAttachPhone(QStringLiteral(" 123456 "), QStringLiteral(" +919876543210")));
    EXPECT_EQ(lastBody("/auth/whatsapp/phone/attach"), Json::parse(R"({"phone":"+919876543210","code":"123456"})"));
    EXPECT_EQ(attached.phone, "+919876543210");
    EXPECT_EQ(auth().currentUser()->phone, "+919876543210");
    EXPECT_EQ(json::str(*store().getUserData(), {"phone"}), "+919876543210");
    EXPECT_EQ(changed.count(), 1);

    // A second number, so the result can't be left over from the first attach. This answer holds
    // no user, and the new phone can only come from the GET of the profile.
    withPhone["phone"] = "+911111111111";
    server->route("POST", "/auth/whatsapp/phone/attach", ScriptedResponse::json(200, {{"success", true}}));
    server->route("GET", "/user/profile", ScriptedResponse::json(200, {{"user", withPhone}}));
    EXPECT_EQ(runTask(auth().verifyAndAttachPhone("1", "+911111111111")).phone, "+911111111111");

    server->route("POST", "/auth/whatsapp/phone/attach", ScriptedResponse::json(400, {{"message", "Invalid code"}}));
    EXPECT_THROW(runTask(auth().verifyAndAttachPhone("1", "+911111111111")), ApiException);
    // A rejected code throws and leaves the profile as it was, with the number from the previous
    // step.
    EXPECT_EQ(auth().currentUser()->phone, "+911111111111");
}

// Walks through failing and succeeding calls with secrets in them, then searches the captured log
// for each secret. The calls' results are mostly ignored, because only what gets logged matters
// here.
TEST_F(SignInTest, PasswordsCodesAndTokensNeverReachALogLine) {
    LogCapture log;
    // This value and the others below are distinctive on purpose, so a match in the log can only
    // mean that the secret itself was written.
    const QString password = QStringLiteral("Pa55-word-xyz");
    server->route("POST", "/auth/login", ScriptedResponse::json(401, {{"message", "Invalid email or password."}}));
    login(QStringLiteral("asha@x.test"), password);
    server->route("POST", "/auth/login", ScriptedResponse::dropped());
    login(QStringLiteral("asha@x.test"), password);
    server->route("POST", "/auth/login",
                  ScriptedResponse::json(200, {{"accessToken", "tok-access-777"}, {"refreshToken", "tok-refresh-777"},
                                               {"user", userJson("u1")}}));
    login(QStringLiteral("asha@x.test"), password);
    server->route("POST", "/auth/otp/verify", ScriptedResponse::json(500, {{"message", "down"}}));
    runTask(auth().verifyPasswordResetCode("asha@x.test", "918273"));
    server->route("POST", "/auth/reset-password", ScriptedResponse::dropped());
    runTask(auth().resetPassword(QStringLiteral("reset-tok-555"), password));
    // The answer can carry a secret as well as the request: this code comes from the server and
    // must stay out of the log too.
    server->route("POST", "/auth/whatsapp/otp/send", ScriptedResponse::json(200, {{"devCode", "445566"}}));
    runTask(auth().sendPhoneVerificationOtp("+919876543210"));
    settle();

    // Guards against an empty pass: if nothing had been captured, every count below would be zero
    // without proving anything.
    ASSERT_FALSE(log.lines().isEmpty());
    // Covers what the user types (password and code), the tokens the server hands out, the reset
    // token and the development code. A new secret used above needs an entry here to be checked.
    for (const QString& secret : {password, QStringLiteral("tok-access-777"), QStringLiteral("tok-refresh-777"),
                                  QStringLiteral("918273"), QStringLiteral("reset-tok-555"), QStringLiteral("445566")})
        EXPECT_EQ(log.count(secret), 0) << secret.toStdString();
}

} // namespace
} // namespace auth_test
