/*
 * Runs the loopback Google sign-in end to end without a real browser or Google's servers. start()
 * launches the sign-in as a coroutine that writes its outcome into the fixture; the test waits for
 * the authorization page to be recorded, takes the state and redirect address from it, and calls
 * redirect() to play the browser's return. A sign-in ends with tokens, with neither tokens nor
 * error when no account was given, or with an error text. state() and redirect() read the newest
 * recorded page, so they may be used only once there is one. Timeouts run on a fake clock that the
 * tests advance by hand.
 */
#include "FakeClock.h"
#include "LogCapture.h"
#include "TaskRunner.h"
#include "TestServer.h"

#include "core/Network.h"
#include "core/ServiceRegistry.h"
#include "platform/LoopbackGoogleSignIn.h"
#include "platform/LoopbackRedirectListener.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

using testing_support::FakeClock;
using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;
using testing_support::TestServer;
using testing_support::waitUntil;

// A fake authorization server: the "browser" only records the authorization page it was sent to; the test plays
// the user by requesting the loopback redirect itself. The token endpoint is a route of the loopback test server.
class GoogleSignInTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServiceRegistry::instance().reset();
        auto clockOwner = std::make_unique<FakeClock>();
        // The registry takes ownership of the clock in the next step. This plain pointer is kept
        // for advancing it and is not to be used after the registry's reset.
        clock = clockOwner.get();
        ServiceRegistry::instance().setClock(std::move(clockOwner));
        ASSERT_TRUE(server.start());
        // The default answer is a successful exchange. Tests of failures replace this route before
        // they start.
        server.route("POST", "/token", ScriptedResponse::json(200, Json::parse(R"({"access_token":"ya29.access",
            "id_token":"eyJ.id.token","expires_in":3599,"token_type":"Bearer","scope":"openid email profile"})")));
    }
    void TearDown() override {
        // The sign-in goes before the services in the registry, which are reset only once the
        // server is idle and deferred deletions have run.
        signIn.reset();
        // A token exchange still under way ends before the services go.
        server.waitIdle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ServiceRegistry::instance().reset();
    }

    // Starts from the real defaults, so the scopes under test are the shipped ones, and points
    // only the client id, endpoints, timeout and browser at the test.
    GoogleSignInSettings settings() {
        GoogleSignInSettings s = GoogleSignInSettings::defaults();
        s.clientId = QStringLiteral("test-client.apps.googleusercontent.com");
        s.authorizationUrl = QUrl(server.origin() + QStringLiteral("/o/oauth2/v2/auth"));
        s.tokenUrl = QUrl(server.origin() + QStringLiteral("/token"));
        s.timeoutMs = 60'000;
        s.openBrowser = [this](const QUrl& url) {
            browserUrls << url;
            // Read when the browser is opened, not when the settings are made, so a test can make
            // opening fail by clearing the flag before start().
            return browserOpens;
        };
        return s;
    }

    // Starts a sign-in without waiting for it.
    void start() {
        // Replaces and destroys the sign-in object of an earlier start(), so a test that starts
        // again first waits for the earlier one to end.
        signIn = std::make_unique<LoopbackGoogleSignIn>(settings());
        // The pointers are passed as parameters because those are copied into the coroutine's
        // frame. Captures would live in the temporary lambda, which is gone by the time the
        // coroutine resumes.
        [](LoopbackGoogleSignIn* s, GoogleSignInTest* t) -> QCoro::Task<> {
            try {
                t->result = co_await s->signIn();
            } catch (const std::exception& e) {
                t->error = QString::fromUtf8(e.what());
            }
            // Set last, so whoever sees it finds the result or error already stored. start() does
            // not clear it, and a test that starts again has to.
            t->finished = true;
        }(signIn.get(), this);
    }

    QUrlQuery authorizationQuery() const { return QUrlQuery(browserUrls.constLast()); }

    // The browser coming back to the app.
    int redirect(const QString& query) {
        // The redirect address is percent-encoded inside the page's query and must be fully
        // decoded before it can be used as a URL.
        const QUrl back(authorizationQuery().queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded) + u'?' +
                        query);
        std::unique_ptr<QNetworkReply> reply(network::manager().get(QNetworkRequest(back)));
        if (!waitUntil([&] { return reply->isFinished(); })) return -1;
        // A connection that got no HTTP answer has no status attribute, which reads as 0, while -1
        // means the wait itself ran out. Neither equals 200.
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }
    QString state() const { return authorizationQuery().queryItemValue(QStringLiteral("state")); }

    TestServer server;
    FakeClock* clock = nullptr;
    std::unique_ptr<LoopbackGoogleSignIn> signIn;
    QList<QUrl> browserUrls;
    bool browserOpens = true;
    bool finished = false;
    // Empty before a sign-in ends and also after one that gave no account. The finished flag tells
    // the two apart.
    std::optional<GoogleSignInTokens> result;
    QString error;
};

TEST_F(GoogleSignInTest, TheDefaultsCarryTheBuildsClientIdsTheScopesAndNoSecret) {
    const GoogleSignInSettings s = GoogleSignInSettings::defaults();
    EXPECT_TRUE(s.clientId.endsWith(".apps.googleusercontent.com"));
    EXPECT_TRUE(s.serverClientId.endsWith(".apps.googleusercontent.com"));
    EXPECT_NE(s.clientId, s.serverClientId);
    // The comparison is sensitive to order, and the scope parameter checked in the next test lists
    // them in the same order.
    EXPECT_EQ(s.scopes, (QStringList{"email", "openid", "profile"}));
    EXPECT_EQ(s.authorizationUrl.scheme(), "https");
    EXPECT_EQ(s.tokenUrl.scheme(), "https");
    EXPECT_GE(s.timeoutMs, 60'000);
}

TEST_F(GoogleSignInTest, TheCodeIsExchangedWithThePkceVerifierForTheIdAndAccessTokens) {
    start();
    ASSERT_TRUE(waitUntil([&] { return !browserUrls.isEmpty(); }));
    const QUrl page = browserUrls.constFirst();
    EXPECT_EQ(page.path(), "/o/oauth2/v2/auth");
    const QUrlQuery q = authorizationQuery();
    EXPECT_EQ(q.queryItemValue("response_type"), "code");
    EXPECT_EQ(q.queryItemValue("client_id"), "test-client.apps.googleusercontent.com");
    EXPECT_EQ(q.queryItemValue("scope", QUrl::FullyDecoded), "email openid profile");
    EXPECT_EQ(q.queryItemValue("code_challenge_method"), "S256");
    EXPECT_FALSE(q.hasQueryItem("client_secret"));
    EXPECT_FALSE(q.hasQueryItem("access_type")); // standard sign-in, no forced refresh-token code
    // Kept for comparison with the token request, which has to name the same address as the
    // authorization page.
    const QUrl redirectUri(q.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    EXPECT_EQ(redirectUri.scheme(), "http");
    EXPECT_EQ(redirectUri.host(), "127.0.0.1");
    EXPECT_GE(state().size(), 16);

    // The code arrives encoded as 4%2F0... and must reach the token request as 4/0..., so it is
    // decoded from the redirect and encoded afresh for the form.
    EXPECT_EQ(redirect(QStringLiteral("code=4%2F0AeaYSHD-x_y&scope=email&state=") + state()), 200);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->idToken, "eyJ.id.token");
    EXPECT_EQ(result->accessToken, "ya29.access");

    const auto tokenRequests = server.requestsTo("/token");
    ASSERT_EQ(tokenRequests.size(), 1);
    const QUrlQuery form(QString::fromUtf8(tokenRequests.constFirst().body));
    EXPECT_EQ(form.queryItemValue("grant_type"), "authorization_code");
    EXPECT_EQ(form.queryItemValue("code", QUrl::FullyDecoded), "4/0AeaYSHD-x_y");
    EXPECT_EQ(form.queryItemValue("redirect_uri", QUrl::FullyDecoded), redirectUri.toString());
    EXPECT_EQ(form.queryItemValue("client_id", QUrl::FullyDecoded), "test-client.apps.googleusercontent.com");
    EXPECT_FALSE(form.hasQueryItem("client_secret"));
    // The page carries only the challenge derived from this verifier. The verifier itself first
    // appears in the token request, which lets the server match the two. PKCE sets 43 characters
    // as its minimum length.
    const QString verifier = form.queryItemValue("code_verifier");
    EXPECT_GE(verifier.size(), 43);
    EXPECT_EQ(LoopbackGoogleSignIn::codeChallenge(verifier), q.queryItemValue("code_challenge"));
    // The listener is gone once the sign-in ended.
    EXPECT_NE(redirect(QStringLiteral("code=again&state=") + state()), 200);
}

TEST_F(GoogleSignInTest, ARedirectWithAnotherStateIsRefusedAndTheRealOneStillCompletes) {
    start();
    ASSERT_TRUE(waitUntil([&] { return !browserUrls.isEmpty(); }));
    // One redirect with a wrong state and one with none at all: both have to be ignored without
    // ending the sign-in.
    redirect(QStringLiteral("code=forged&state=not-ours"));
    redirect(QStringLiteral("code=forged"));
    // Once the server is idle, a token request set off by either redirect would have been
    // recorded, so the empty list below means something.
    ASSERT_TRUE(server.waitIdle());
    EXPECT_FALSE(finished);
    EXPECT_TRUE(server.requestsTo("/token").isEmpty());

    redirect(QStringLiteral("code=real&state=") + state());
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    ASSERT_TRUE(result.has_value());
    const auto tokenRequests = server.requestsTo("/token");
    ASSERT_EQ(tokenRequests.size(), 1);
    EXPECT_EQ(QUrlQuery(QString::fromUtf8(tokenRequests.constFirst().body)).queryItemValue("code"), "real");
}

// Any local process can reach the listener while the browser is away: one that sends an endless request line is
// cut off long before it has sent it, one that stops half way is dropped on time, and neither keeps the browser's
// redirect from completing the sign-in.
TEST_F(GoogleSignInTest, AnEndlessOrStalledRequestIsDroppedAndTheRealRedirectStillCompletes) {
    // 32 MiB of a request line that never ends.
    static const QByteArray flood = "GET /?state=" + QByteArray(32 * 1024 * 1024, 'f');
    start();
    ASSERT_TRUE(waitUntil([&] { return !browserUrls.isEmpty(); }));
    const QUrl redirectUri(authorizationQuery().queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    const auto connectToListener = [&](QTcpSocket& socket) {
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(redirectUri.port()));
        return waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    };

    QTcpSocket stalled;
    ASSERT_TRUE(connectToListener(stalled));
    // The state is the right one, but the blank line that ends the headers is missing. Its code
    // must not be used, which the check for "real" at the end confirms.
    stalled.write("GET /?code=stalled&state=" + state().toLatin1() + " HTTP/1.1\r\n");

    qint64 sent = 0;
    QTcpSocket flooding;
    ASSERT_TRUE(connectToListener(flooding));
    // Counts the bytes handed on to the system, which can be more than the listener has read.
    QObject::connect(&flooding, &QTcpSocket::bytesWritten, &flooding, [&sent](qint64 bytes) { sent += bytes; });
    flooding.write(flood);
    // The fake clock has not moved yet, so this connection is cut for its size and not for its
    // time.
    ASSERT_TRUE(waitUntil([&] { return flooding.state() == QAbstractSocket::UnconnectedState; }));
    // What the system's socket buffers took in, not the request: the listener stopped reading at its bound.
    EXPECT_LT(sent, flood.size() / 2);

    // Now the time limit is what ends the stalled connection. It has to stay below the 60,000 ms
    // of the whole sign-in, or the check that nothing has finished would fail.
    clock->advance(LoopbackRedirectListener::kRequestTimeoutMs);
    ASSERT_TRUE(waitUntil([&] { return stalled.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_FALSE(finished);
    EXPECT_TRUE(server.requestsTo("/token").isEmpty());

    EXPECT_EQ(redirect(QStringLiteral("code=real&state=") + state()), 200);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->accessToken, "ya29.access");
    const auto tokenRequests = server.requestsTo("/token");
    ASSERT_EQ(tokenRequests.size(), 1);
    EXPECT_EQ(QUrlQuery(QString::fromUtf8(tokenRequests.constFirst().body)).queryItemValue("code"), "real");
}

TEST_F(GoogleSignInTest, CancelTimeOutAndRefusalYieldNoAccount) {
    start();
    ASSERT_TRUE(waitUntil([&] { return !browserUrls.isEmpty(); }));
    // A cancelled sign-in ends normally, with no result and no error text.
    signIn->cancel();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(error.isEmpty());

    finished = false;
    start();
    // The recorded pages add up across starts, so the second sign-in is recognised by the count
    // reaching 2.
    ASSERT_TRUE(waitUntil([&] { return browserUrls.size() == 2; }));
    // Pins the limit to the millisecond: at 59,999 the sign-in is still waiting, and one more
    // brings it to the 60,000 from settings().
    clock->advance(59'999);
    EXPECT_FALSE(finished);
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(error.isEmpty());

    finished = false;
    start();
    ASSERT_TRUE(waitUntil([&] { return browserUrls.size() == 3; }));
    // A refusal by the user carries the right state and is treated like a cancel, not as a
    // failure.
    redirect(QStringLiteral("error=access_denied&state=") + state());
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(error.isEmpty());
    // Covers all three attempts above, none of which got as far as a code to exchange.
    EXPECT_TRUE(server.requestsTo("/token").isEmpty());
}

TEST_F(GoogleSignInTest, ASecondSignInReplacesTheOneStillWaiting) {
    start();
    ASSERT_TRUE(waitUntil([&] { return !browserUrls.isEmpty(); }));
    // These two locals belong to the second sign-in, despite their names. The one begun by start()
    // reports through the fixture's finished and result.
    bool firstFinished = false;
    std::optional<GoogleSignInTokens> firstResult{GoogleSignInTokens{}};
    // The coroutine holds references to the test's locals, so the test must not return before
    // firstFinished is set.
    [](LoopbackGoogleSignIn* s, bool& done, std::optional<GoogleSignInTokens>& r) -> QCoro::Task<> {
        r = co_await s->signIn();
        done = true;
    }(signIn.get(), firstFinished, firstResult);
    // The first waiter ended with no account; the second is waiting on its own page.
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_FALSE(result.has_value());
    ASSERT_EQ(browserUrls.size(), 2);
    // Each sign-in makes its own state, so a late redirect from the first page cannot complete the
    // second.
    EXPECT_NE(QUrlQuery(browserUrls[0]).queryItemValue("state"), state());
    redirect(QStringLiteral("code=c2&state=") + state());
    ASSERT_TRUE(waitUntil([&] { return firstFinished; }));
    EXPECT_TRUE(firstResult.has_value());
}

TEST_F(GoogleSignInTest, ATokenErrorOrABrowserThatCannotOpenIsAFailure) {
    // The error_description is what ends up in the message, not the invalid_grant code.
    server.route("POST", "/token", ScriptedResponse::json(400, Json::parse(R"({"error":"invalid_grant",
        "error_description":"Bad Request"})")));
    start();
    ASSERT_TRUE(waitUntil([&] { return !browserUrls.isEmpty(); }));
    redirect(QStringLiteral("code=expired&state=") + state());
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(error, "Google token request failed: Bad Request");

    finished = false;
    // start() leaves the previous outcome in place, so the old error is cleared to keep it from
    // passing for the new one.
    error.clear();
    browserOpens = false;
    start();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(error, "Could not open the system browser for Google sign-in.");
}

// A token answer that broke off is not the server's answer, even where what arrived reads as one.
TEST_F(GoogleSignInTest, ATokenAnswerThatBrokeOffIsAFailure) {
    const QByteArray whole = R"({"access_token":"ya29.partial","id_token":"eyJ.partial","token_type":"Bearer"})";
    // The spaces pad the announced body by 4096 bytes, and the connection is cut right after the
    // closing brace. What arrives is valid JSON with both tokens, so only the missing bytes show
    // that the answer is incomplete.
    ScriptedResponse cut = ScriptedResponse::text(200, whole + QByteArray(4096, ' '));
    cut.contentType = "application/json";
    cut.cutAfter = whole.size();
    server.route("POST", "/token", cut);
    start();
    ASSERT_TRUE(waitUntil([&] { return !browserUrls.isEmpty(); }));
    redirect(QStringLiteral("code=c1&state=") + state());
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_FALSE(result.has_value());
    // The status line did arrive, which is why the message can report 200 for a failed request.
    EXPECT_EQ(error, "Google token request failed: status 200");
}

TEST_F(GoogleSignInTest, AFakeCanStandInTheRegistry) {
    struct Fake final : GoogleSignIn {
        QCoro::Task<std::optional<GoogleSignInTokens>> signIn() override {
            // The id token is left empty, and the caller still gets a result that holds only an
            // access token.
            co_return GoogleSignInTokens{QString(), QStringLiteral("access-only")};
        }
        void cancel() override {}
    };
    // Registered under the interface type, which is how GoogleSignIn::instance() comes to return
    // it. It stays in place until the reset in TearDown.
    ServiceRegistry::instance().set<GoogleSignIn>(std::make_unique<Fake>());
    const auto tokens = testing_support::runTask(GoogleSignIn::instance().signIn());
    ASSERT_TRUE(tokens.has_value());
    EXPECT_EQ(tokens->accessToken, "access-only");
}

} // namespace
