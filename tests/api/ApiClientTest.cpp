/*
 * Drives the REST client over real HTTP against a scripted local server and checks both what
 * arrives there and what the caller gets back. Each fixture test starts with fresh services and
 * the base URL pointed at its own server; a call's coroutine is run to its end and its answer, or
 * the exception it raised, is compared. The second fixture adds the client's token callbacks and
 * follows a 401 through refresh, repeat and session end. The tests at the end read settings only
 * and need no server.
 */
#include "DeepJson.h"
#include "FakeClock.h"
#include "QtPrinters.h"
#include "LogCapture.h"
#include "TaskRunner.h"
#include "TestServer.h"
#include "constants/ApiConstants.h"
#include "constants/AppEnv.h"
#include "core/Network.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ConnectivityService.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

// Readable failure output for Qt strings.

using testing_support::LogCapture;
using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::TestServer;
using testing_support::waitUntil;

namespace {

// The app's own headers among those that arrived, in arrival order (the transport adds Host and the like).
QList<QPair<QByteArray, QByteArray>> appHeaders(const RecordedRequest& request) {
    // The names are in lower case because the lookup lowers each arriving name first. The pair
    // that is appended keeps the spelling that was sent, so a test comparing with "X-Client-Type"
    // checks the capitals as well as the order.
    static const QList<QByteArray> ours{"content-type", "accept", "x-client-type", "authorization"};
    QList<QPair<QByteArray, QByteArray>> out;
    for (const auto& header : request.headers)
        if (ours.contains(header.first.toLower())) out.append(header);
    return out;
}

// Holds the server and the shortcuts that the tests use. The client comes into being at a test's
// first api() call, not in SetUp(), so a test can still install a clock or stop the server before
// that.
class ApiClientTest : public ::testing::Test {
protected:
    // The order matters: the services are reset first and the override is in place before anything
    // calls api(), because the client reads its base URL once, when it is created. A failed ASSERT
    // here makes GoogleTest skip the test body.
    void SetUp() override {
        ServiceRegistry::instance().reset();
        ASSERT_TRUE(server.start());
        AppEnv::setApiBaseUrlOverride(server.apiBase());
    }
    // The services are reset while the server is still up, and the override is taken back so that
    // a later test does not build its client on the address of a server that has stopped.
    void TearDown() override {
        ServiceRegistry::instance().reset();
        AppEnv::setApiBaseUrlOverride(std::nullopt);
        server.stop();
    }
    static ApiClient& api() { return ApiClient::instance(); }
    static ConnectivityService& connectivity() { return ConnectivityService::instance(); }

    // The exception a task raised (the test fails when it raised none or another kind).
    template <typename E>
    static std::optional<E> raised(QCoro::Task<Json> task) {
        // The three ways out are the wanted exception, which is returned as a copy, another
        // std::exception, and a normal end. The last two record a failure and return nothing, so
        // callers test the optional before they read it.
        try {
            runTask(std::move(task));
        } catch (const E& e) {
            // Catching by E also takes classes derived from E, and the copy is then a plain E. A
            // test that has to tell a subclass apart must ask for that subclass by name.
            return e;
        } catch (const std::exception& e) {
            // ASSERT macros can only be used in functions returning void, so the failure is
            // recorded without leaving, and the empty optional lets the caller stop itself.
            ADD_FAILURE() << "unexpected exception: " << e.what();
            return std::nullopt;
        }
        ADD_FAILURE() << "no exception";
        return std::nullopt;
    }

    // GoogleTest builds a new fixture object for each test, so routes and recorded requests do not
    // carry over from one test to the next.
    TestServer server;
};

TEST_F(ApiClientTest, BaseUrlComesFromTheEnvironmentAtCreation) {
    // This first api() call creates the client and settles its address, so the override on the
    // next line comes too late to change it.
    EXPECT_EQ(api().baseUrl(), server.apiBase());
    AppEnv::setApiBaseUrlOverride(QStringLiteral("https://elsewhere.example/api/app/v1"));
    EXPECT_EQ(api().baseUrl(), server.apiBase()); // fixed once created
}

TEST_F(ApiClientTest, SendsTheFourHeadersInOrderWithTheTokenOnlyWhenPresent) {
    struct Case {
        // No value means that setTokens() is not called at all; an empty string is really handed
        // to the client. Both must end without an Authorization header.
        std::optional<QString> token;
        std::optional<QByteArray> authorization;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("acc-1"), QByteArray("Bearer acc-1")},
    };
    server.route("GET", "/me", ScriptedResponse::json(200, Json::object()));
    for (const Case& c : cases) {
        // The client lives on from case to case, so without this the previous case's token would
        // still be there when a case gives none.
        api().clearTokens();
        if (c.token) api().setTokens(*c.token);
        server.clearRequests();
        runTask(api().get(QStringLiteral("/me")));
        ASSERT_EQ(server.requests().size(), 1);
        // The list is compared as a whole, so a missing, additional or reordered header of the app
        // fails the test; Authorization has to come last.
        QList<QPair<QByteArray, QByteArray>> expected{
            {"Content-Type", "application/json"}, {"Accept", "application/json"}, {"X-Client-Type", "mobile"}};
        if (c.authorization) expected.append({"Authorization", *c.authorization});
        EXPECT_EQ(appHeaders(server.requests().first()), expected) << c.token.value_or("(none)").toStdString();
        EXPECT_EQ(api().isAuthenticated(), c.authorization.has_value());
    }
}

TEST_F(ApiClientTest, TokensAreKeptAsToldAndCleared) {
    api().setTokens(QStringLiteral("a1"), QStringLiteral("r1"));
    api().setTokens(QStringLiteral("a2")); // no refresh given: the old one stays
    EXPECT_EQ(api().accessToken(), QStringLiteral("a2"));
    EXPECT_EQ(api().refreshToken(), QStringLiteral("r1"));
    api().clearTokens();
    EXPECT_FALSE(api().accessToken().has_value());
    EXPECT_FALSE(api().refreshToken().has_value());
    EXPECT_FALSE(api().isAuthenticated());
}

TEST_F(ApiClientTest, QueryParamsReplaceThePathQueryOnlyWhenNotEmpty) {
    server.route("GET", "/items", ScriptedResponse::json(200, Json::array()));

    // An empty object counts as no parameters: the page=2 written into the path survives, just as
    // it does in the next call, where the argument is left out.
    runTask(api().get(QStringLiteral("/items?page=2"), Json::object()));
    EXPECT_EQ(server.requests().last().query, QStringLiteral("page=2"));

    runTask(api().get(QStringLiteral("/items?page=2")));
    EXPECT_EQ(server.requests().last().query, QStringLiteral("page=2"));

    Json params = Json::object();
    params["limit"] = 20;
    params["ratio"] = 2.5;
    params["done"] = false;
    // The value holds the characters that have a meaning of their own in a query, and one outside
    // ASCII. Left raw, the & would end the value after "a b" and start another item; it has to
    // come back whole.
    params["q"] = "a b&c=d+e/é";
    runTask(api().get(QStringLiteral("/items?page=2"), params));
    const RecordedRequest last = server.requests().last();
    EXPECT_EQ(last.apiPath, QStringLiteral("/items"));
    // The parameters replace the path's query rather than being added to it, so page=2 is gone as
    // soon as one parameter is given.
    EXPECT_TRUE(last.queryItem(QStringLiteral("page")).isEmpty());
    EXPECT_EQ(last.queryItem(QStringLiteral("limit")), QStringLiteral("20"));
    EXPECT_EQ(last.queryItem(QStringLiteral("ratio")), QStringLiteral("2.5"));
    EXPECT_EQ(last.queryItem(QStringLiteral("done")), QStringLiteral("false"));
    EXPECT_EQ(last.queryItem(QStringLiteral("q")), QStringLiteral("a b&c=d+e/é"));
    // The items go out in the order they were put into the object: sorted by name, done would come
    // before limit. The check stops at "q=" and so leaves open which encoding that value gets.
    EXPECT_TRUE(last.query.startsWith(QStringLiteral("limit=20&ratio=2.5&done=false&q="))) << last.query.toStdString();
}

TEST_F(ApiClientTest, SendsBodiesAsJsonOnlyWhenGiven) {
    server.setFallback([](const RecordedRequest&) { return ScriptedResponse::json(200, Json::object()); });
    Json body = Json::object();
    // The key z is put in before a on purpose: the expected text {"z":1,"a":"two"} holds only if
    // the body keeps the order of insertion.
    body["z"] = 1;
    body["a"] = "two";
    struct Case {
        const char* method;
        // A QCoro task starts running as soon as it is created, so the table holds functions that
        // make the task. With ready-made tasks all requests would be on their way before the loop
        // clears the records for its first case.
        std::function<QCoro::Task<Json>()> call;
        QByteArray expectedBody;
    };
    // A null Json means no body: the PUT given Json() must arrive with zero bytes, like the calls
    // without the argument, and not with the four letters null.
    const std::vector<Case> cases{
        {"POST", [&] { return api().post("/p", body); }, R"({"z":1,"a":"two"})"},
        {"POST", [&] { return api().post("/p"); }, ""},
        {"PUT", [&] { return api().put("/p", body); }, R"({"z":1,"a":"two"})"},
        {"PUT", [&] { return api().put("/p", Json()); }, ""},
        {"PATCH", [&] { return api().patch("/p", body); }, R"({"z":1,"a":"two"})"},
        {"DELETE", [&] { return api().del("/p", body); }, R"({"z":1,"a":"two"})"},
        {"DELETE", [&] { return api().del("/p"); }, ""},
        {"GET", [&] { return api().get("/p"); }, ""},
    };
    for (const Case& c : cases) {
        server.clearRequests();
        runTask(c.call());
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests().first().method, QByteArray(c.method));
        EXPECT_EQ(server.requests().first().body, c.expectedBody) << c.method;
    }
}

// While the start-up holds the requests (until its first frame), they wait and then go as they were made, a task
// left running on its own too; a hold that is never lifted ends by itself.
TEST_F(ApiClientTest, HeldRequestsGoOnceReleased) {
    server.setFallback([](const RecordedRequest&) { return ScriptedResponse::json(200, Json{{"ok", true}}); });
    // A minute is far longer than the test takes, so in this half it is releaseRequests() that
    // ends the hold and not its own time limit.
    network::holdRequests(60'000);
    QCoro::Task<Json> kept = api().post("/kept", Json{{"n", 1}});
    // The optional makes it possible to destroy the task at a chosen moment, while its request is
    // still being held.
    std::optional<QCoro::Task<Json>> onItsOwn(api().get("/on-its-own"));
    QCoreApplication::processEvents();
    // Gives a request that slipped past the hold time to reach the server, so that the empty list
    // on the next line means something.
    QTest::qWait(50);
    EXPECT_TRUE(server.requests().isEmpty());
    // Destroying the task object does not stop its coroutine: /on-its-own must still arrive after
    // the release, though nobody waits for its answer.
    onItsOwn.reset();
    network::releaseRequests();
    EXPECT_EQ(runTask(std::move(kept)), Json({{"ok", true}}));
    // There is no task left to wait for on the second request, so its arrival is watched at the
    // server instead.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 2; }));
    QStringList paths;
    for (const auto& request : server.requests()) paths << request.apiPath;
    // The held requests may arrive in either order; sorting keeps the comparison from depending on
    // it.
    paths.sort();
    EXPECT_EQ(paths, QStringList({"/kept", "/on-its-own"}));
    EXPECT_EQ(server.requestsTo("/kept").first().body, QByteArray(R"({"n":1})"));

    server.clearRequests();
    // Nothing releases this hold. The call below can end only because the hold runs out after 100
    // ms, and requestsHeld() turns false with it.
    network::holdRequests(100);
    EXPECT_TRUE(network::requestsHeld());
    EXPECT_EQ(runTask(api().get("/later")), Json({{"ok", true}}));
    EXPECT_FALSE(network::requestsHeld());
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(ApiClientTest, DecodesAnswers) {
    struct Case {
        ScriptedResponse response;
        Json expected;
    };
    // One level deeper than the parser accepts. The text is well-formed, but it is treated like a
    // body that is not JSON and comes back as a string.
    const std::string tooDeep = testing_support::nestedArrays(json::kMaxDepth + 1);
    // A success is decoded leniently: JSON becomes its value, other text such as "plain words"
    // becomes a string, and an empty body or a 204 becomes null. None of them raises an exception.
    const std::vector<Case> cases{
        {ScriptedResponse::json(200, Json{{"b", 1}, {"a", 2}}), Json{{"b", 1}, {"a", 2}}},
        {ScriptedResponse::json(201, Json::array({1, "x"})), Json::array({1, "x"})},
        {ScriptedResponse::text(200, "\"quoted\""), Json("quoted")},
        {ScriptedResponse::text(200, "3.0"), Json(3.0)},
        {ScriptedResponse::text(200, "true"), Json(true)},
        {ScriptedResponse::text(200, "plain words"), Json("plain words")},
        {ScriptedResponse::text(200, QByteArray::fromStdString(tooDeep)), Json(tooDeep)},
        {ScriptedResponse::empty(204), Json()},
        {ScriptedResponse::text(200, ""), Json()},
    };
    for (const Case& c : cases) {
        server.enqueue("GET", "/v", c.response);
        const Json got = runTask(api().get(QStringLiteral("/v")));
        // Only the first 40 bytes go into the failure text, because the deeply nested body would
        // fill the output.
        EXPECT_EQ(got, c.expected) << c.response.body.left(40).toStdString();
    }
}

TEST_F(ApiClientTest, RaisesApiExceptionWithTheServersMessage) {
    struct Case {
        int status;
        QByteArray body;
        QString message;
    };
    // The cases fix an order of choice. A non-empty list in errors or details wins, one line per
    // entry; an entry gives its msg, message or error text, or its JSON when it has none of them,
    // and empty texts are dropped. Then come error, message and msg, where null is passed over. In
    // the first case "Name is required" and "Too short" are joined, the third entry vanishes and
    // the outer message is ignored. If nothing is usable, the status makes the text.
    const std::vector<Case> cases{
        {422, R"({"errors":[{"msg":"Name is required"},"Too short",{"message":""}],"message":"ignored"})",
         "Name is required\nToo short"},
        {400, R"({"errors":[],"message":"Bad input"})", "Bad input"},
        {400, R"({"details":["one","two"]})", "one\ntwo"},
        {400, R"({"errors":[{"message":"m","error":"e"},{"code":7},5]})", "m\n{\"code\":7}\n5"},
        {400, R"({"errors":"not a list","error":"Top error","message":"m"})", "Top error"},
        {409, R"({"error":null,"message":"Taken","msg":"x"})", "Taken"},
        {403, R"({"msg":"Forbidden here"})", "Forbidden here"},
        {400, R"({"error":{"code":1}})", "{\"code\":1}"},
        {418, R"({"other":1})", "Request failed with status 418"},
        {500, "", "Request failed with status 500"},
        {404, "No such page", "No such page"},
        {400, R"("just text")", "just text"},
        {400, R"("")", "Request failed with status 400"},
        {502, "[1,2]", "Request failed with status 502"},
        // A body that is not JSON stands only as one short plain line; messages taken from a body are cut.
        {404, "Not here\n", "Not here\n"},
        {502, "<html><body><h1>502 Bad Gateway</h1></body></html>", "Request failed with status 502"},
        {503, QByteArray(5000, 'a'), "Request failed with status 503"},
        {500, "Traceback (most recent call last):\n  File \"app.py\"", "Request failed with status 500"},
        {400, "{\"message\":\"" + QByteArray(400, 'm') + "\"}", QString(300, u'm') + QChar(0x2026)},
        {400, "\"" + QByteArray(400, 's') + "\"", QString(300, u's') + QChar(0x2026)},
    };
    for (const Case& c : cases) {
        server.enqueue("GET", "/fail", ScriptedResponse::text(c.status, c.body));
        // Statuses 400 to 503 all raise the same ApiException. None of the cases uses 401, which
        // has its own path through the token refresh.
        const auto error = raised<ApiException>(api().get(QStringLiteral("/fail")));
        ASSERT_TRUE(error) << c.body.toStdString();
        EXPECT_EQ(error->statusCode(), c.status);
        // A message of 400 letters is expected as its first 300 followed by the one character
        // U+2026, so 301 in all. The cut applies both to a message field and to a body that is a
        // bare JSON string.
        EXPECT_EQ(error->message(), c.message) << c.body.toStdString();
        EXPECT_EQ(error->toString(),
                  QStringLiteral("ApiException (%1): %2").arg(c.status).arg(c.message));
        // The text of what() must match toString() as UTF-8; the cut messages test this with
        // U+2026, which takes more than one byte.
        EXPECT_STREQ(error->what(), error->toString().toStdString().c_str());
    }
    // Answers, even failing ones, mean the server is there.
    EXPECT_TRUE(connectivity().online());
}

TEST_F(ApiClientTest, LogsEachFailureWithItsMethodTag) {
    LogCapture log;
    // The answer is a 404 and not a 401, so the token set below starts no refresh and each call
    // leaves just its own failure in the log.
    server.setFallback([](const RecordedRequest&) { return ScriptedResponse::json(404, Json{{"message", "Gone"}}); });
    const std::vector<std::pair<QString, std::function<QCoro::Task<Json>()>>> calls{
        {"GET", [] { return api().get("/a/1"); }},
        {"POST", [] { return api().post("/a/1", Json{{"password", "hunter2"}}); }},
        {"PUT", [] { return api().put("/a/1", Json{{"password", "hunter2"}}); }},
        {"PATCH", [] { return api().patch("/a/1"); }},
        {"DELETE", [] { return api().del("/a/1"); }},
    };
    api().setTokens(QStringLiteral("secret-access"));
    for (const auto& [verb, call] : calls) {
        EXPECT_TRUE(raised<ApiException>(call()));
        EXPECT_TRUE(log.contains(QStringLiteral("[ApiClient %1 Error] /a/1: ApiException (404): Gone").arg(verb)))
            << log.lines().join('\n').toStdString();
    }
    // The token went out in the header of each request and the password in two of the bodies.
    // Neither may turn up in a line, although the failures of those same requests were logged.
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("secret-access")));
        EXPECT_FALSE(line.contains(QStringLiteral("hunter2")));
    }
}

TEST_F(ApiClientTest, PathsBuiltFromIdsKeepTheIdInOneSegment) {
    // The slash is encoded so that an id cannot open a new path segment. The next line shows the
    // other side: letters, digits and the marks _ - . ~ stay as they are.
    EXPECT_EQ(ApiConstants::segment(QStringLiteral("a/b c")), QStringLiteral("a%2Fb%20c"));
    EXPECT_EQ(ApiConstants::segment(QStringLiteral("p_12-x.y~")), QStringLiteral("p_12-x.y~"));
    EXPECT_EQ(ApiConstants::popupVote(QStringLiteral("42")), QStringLiteral("/popups/42/vote"));
    EXPECT_EQ(ApiConstants::popupDismiss(QStringLiteral("42")), QStringLiteral("/popups/42/dismiss"));

    server.setFallback([](const RecordedRequest&) { return ScriptedResponse::json(200, Json::object()); });
    // The expected paths are in raw form, since decoding would turn %2F back into a slash and hide
    // the difference. In "../.." the encoded slash leaves one segment that is no dot segment. A
    // lone ".." would still be one even as %2E%2E, so its percent signs are encoded too:
    // %252E%252E, which the server decodes once to the plain name %2E%2E.
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("a/b c"), QStringLiteral("/api/app/v1/popups/a%2Fb%20c/vote")},
        {QStringLiteral("x?y#z"), QStringLiteral("/api/app/v1/popups/x%3Fy%23z/vote")},
        {QStringLiteral("../.."), QStringLiteral("/api/app/v1/popups/..%2F../vote")},
        // Dot segments would move the request elsewhere: they arrive as a name no record has.
        {QStringLiteral(".."), QStringLiteral("/api/app/v1/popups/%252E%252E/vote")},
        {QStringLiteral("."), QStringLiteral("/api/app/v1/popups/%252E/vote")},
    };
    for (const auto& [id, rawPath] : cases) {
        server.clearRequests();
        runTask(api().post(ApiConstants::popupVote(id)));
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests().first().rawPath, rawPath);
        // For the id "x?y#z" a raw question mark would have started a query here and cut the path
        // short.
        EXPECT_TRUE(server.requests().first().query.isEmpty());
    }
}

// ---- refresh on 401 ----

class ApiRefreshTest : public ApiClientTest {
protected:
    // The base SetUp() has to run first: it resets the services, and api() may only be called once
    // the override is set. The callbacks hold this fixture, which is still alive when the
    // inherited TearDown() resets the services.
    void SetUp() override {
        ApiClientTest::SetUp();
        api().onTokenRefreshed = [this](const QString& access) { refreshedWith << access; };
        api().onRefreshTokenRotated = [this](const QString& refresh) { rotatedTo << refresh; };
        api().onUnauthorized = [this] { ++unauthorizedCalls; };
    }
    // Answers 200 to the given token and 401 to anything else.
    void guard(const QByteArray& method, const QString& path, const QByteArray& goodToken) {
        // The token is captured by value because the route answers requests long after guard() has
        // returned.
        server.route(method, path, [goodToken](const RecordedRequest& r) {
            if (r.header("Authorization") == "Bearer " + goodToken)
                return ScriptedResponse::json(200, Json{{"path", json::toStd(r.apiPath)}});
            // Tests recognise this text when they check that the caller gets the first answer's
            // message and not the one from the refresh endpoint.
            return ScriptedResponse::json(401, Json{{"message", "Token expired"}});
        });
    }
    // The callbacks append in the order they are called, so a refresh that was reported twice
    // would show as two entries and not just as the latest token.
    QStringList refreshedWith;
    QStringList rotatedTo;
    int unauthorizedCalls = 0;
};

TEST_F(ApiRefreshTest, ConcurrentUnauthorizedRequestsShareOneRefresh) {
    LogCapture log;
    api().setTokens(QStringLiteral("old-access"), QStringLiteral("old-refresh"));
    guard("GET", "/one", "new-access");
    guard("GET", "/two", "new-access");
    server.route("POST", "/auth/refresh", [](const RecordedRequest&) {
        ScriptedResponse r = ScriptedResponse::json(200, Json{{"accessToken", "new-access"}, {"refreshToken", "new-refresh"}});
        r.delayMs = 50; // both requests meet their 401 while this is still out
        return r;
    });

    std::optional<Json> first, second;
    // The captures live in the lambda object and not in the coroutine's own frame, so the lambda
    // must outlive the coroutine. It does, because runTask() comes back only when the coroutine
    // has ended.
    auto both = [&]() -> QCoro::Task<> {
        // Both calls are started before the first co_await. Awaiting the first one straight away
        // would send /two only after the refresh, with the new token, and there would be nothing
        // to share.
        auto a = api().get(QStringLiteral("/one"));
        auto b = api().get(QStringLiteral("/two"));
        first = co_await std::move(a);
        second = co_await std::move(b);
    };
    runTask(both());

    EXPECT_EQ((*first)["path"], "/one");
    EXPECT_EQ((*second)["path"], "/two");
    const auto refreshes = server.requestsTo(QStringLiteral("/auth/refresh"));
    ASSERT_EQ(refreshes.size(), 1);
    // The refresh goes without the access token, although the client still holds the old one; the
    // refresh token in the body is all it presents.
    EXPECT_FALSE(refreshes.first().hasHeader("Authorization"));
    EXPECT_EQ(appHeaders(refreshes.first()),
              (QList<QPair<QByteArray, QByteArray>>{
                  {"Content-Type", "application/json"}, {"Accept", "application/json"}, {"X-Client-Type", "mobile"}}));
    EXPECT_EQ(refreshes.first().json(), (Json{{"refreshToken", "old-refresh"}}));
    for (const QString& path : {QStringLiteral("/one"), QStringLiteral("/two")}) {
        const auto sent = server.requestsTo(path);
        // Each path is asked twice, first with the token that is refused and then with the one the
        // refresh brought.
        ASSERT_EQ(sent.size(), 2) << path.toStdString();
        EXPECT_EQ(sent[0].header("Authorization"), QByteArray("Bearer old-access"));
        EXPECT_EQ(sent[1].header("Authorization"), QByteArray("Bearer new-access"));
    }
    EXPECT_EQ(api().accessToken(), QStringLiteral("new-access"));
    EXPECT_EQ(api().refreshToken(), QStringLiteral("new-refresh"));
    EXPECT_EQ(refreshedWith, QStringList{QStringLiteral("new-access")});
    EXPECT_EQ(rotatedTo, QStringList{QStringLiteral("new-refresh")});
    EXPECT_EQ(unauthorizedCalls, 0);
    for (const QString& line : log.lines())
        for (const char* secret : {"old-access", "old-refresh", "new-access", "new-refresh"})
            EXPECT_FALSE(line.contains(QLatin1String(secret))) << line.toStdString();
}

// Both requests go with the old token; the second one's 401 arrives only after the refresh the first one started
// has ended. It goes again with the new token, and the refresh token that refresh brought is not spent again.
TEST_F(ApiRefreshTest, AnUnauthorizedAnswerAfterTheSharedRefreshEndedIsRepeatedWithoutASecondRefresh) {
    api().setTokens(QStringLiteral("old-access"), QStringLiteral("old-refresh"));
    guard("GET", "/one", "new-access");
    // The refusal is held back at the server, so the test and not the timing decides that it
    // arrives after the refresh is over.
    server.route("GET", "/two", [](const RecordedRequest& r) {
        if (r.header("Authorization") == "Bearer new-access") return ScriptedResponse::json(200, Json{{"path", "/two"}});
        ScriptedResponse late = ScriptedResponse::json(401, Json{{"message", "Token expired"}});
        late.held = true;
        return late;
    });
    int refreshes = 0;
    server.route("POST", "/auth/refresh", [&refreshes](const RecordedRequest&) {
        ++refreshes;
        // A second refresh would hand out a different pair, so it would show in the tokens at the
        // end as well as in the count.
        const std::string access = refreshes == 1 ? "new-access" : "newer-access";
        return ScriptedResponse::json(200, Json{{"accessToken", access}, {"refreshToken", "refresh-" + access}});
    });

    std::optional<Json> first, second;
    auto one = [&]() -> QCoro::Task<> { first = co_await api().get(QStringLiteral("/one")); };
    auto two = [&]() -> QCoro::Task<> { second = co_await api().get(QStringLiteral("/two")); };
    two();
    // The second request has to be at the server with the old token before the first one is sent,
    // since that one sets off the refresh which replaces the token.
    ASSERT_TRUE(testing_support::waitUntil([&] { return server.heldCount(QStringLiteral("/two")) == 1; }));
    one();
    ASSERT_TRUE(testing_support::waitUntil([&] { return first.has_value(); }));
    ASSERT_EQ(api().accessToken(), QStringLiteral("new-access"));
    server.releaseHeld(QStringLiteral("/two"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return second.has_value(); }));

    EXPECT_EQ((*second)["path"], "/two");
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(server.requestsTo(QStringLiteral("/auth/refresh")).size(), 1);
    const auto sent = server.requestsTo(QStringLiteral("/two"));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].header("Authorization"), QByteArray("Bearer old-access"));
    EXPECT_EQ(sent[1].header("Authorization"), QByteArray("Bearer new-access"));
    EXPECT_EQ(api().accessToken(), QStringLiteral("new-access"));
    // The route builds this value as "refresh-" followed by the access token, so the first refresh
    // gives refresh-new-access. A second one would have left refresh-newer-access.
    EXPECT_EQ(api().refreshToken(), QStringLiteral("refresh-new-access"));
    EXPECT_EQ(refreshedWith, QStringList{QStringLiteral("new-access")});
    EXPECT_EQ(unauthorizedCalls, 0);
}

TEST_F(ApiRefreshTest, ARefreshThatReturnsAfterSignOutIsDropped) {
    api().setTokens(QStringLiteral("old-access"), QStringLiteral("old-refresh"));
    guard("GET", "/one", "new-access");
    server.route("POST", "/auth/refresh", [](const RecordedRequest&) {
        ScriptedResponse r = ScriptedResponse::json(200, Json{{"accessToken", "new-access"}, {"refreshToken", "new-refresh"}});
        // The delay keeps the refresh on its way long enough for the sign-out below to fall
        // between its request and its answer.
        r.delayMs = 80;
        return r;
    });
    // This test is about the tokens, so it accepts either way in which the call may fail. Another
    // kind of exception would leave done false and fail the wait below.
    auto call = [&]() -> QCoro::Task<> {
        try {
            co_await api().get(QStringLiteral("/one"));
        } catch (const ApiException&) {
        } catch (const ApiClient::SessionEnded&) {
        }
    };
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        co_await call();
        done = true;
    };
    run();
    // Signing out before the refresh has reached the server would test the refused first answer
    // instead of the refresh.
    ASSERT_TRUE(testing_support::waitUntil([&] { return server.requestsTo(QStringLiteral("/auth/refresh")).size() == 1; }));
    api().clearTokens(); // the user signs out while the refresh is out
    ASSERT_TRUE(testing_support::waitUntil([&] { return done; }));
    // A late answer that was still accepted would sign the user in again: the new tokens would be
    // held and both callbacks would have run.
    EXPECT_FALSE(api().accessToken().has_value());
    EXPECT_FALSE(api().refreshToken().has_value());
    EXPECT_TRUE(refreshedWith.isEmpty());
    EXPECT_TRUE(rotatedTo.isEmpty());
}

TEST_F(ApiRefreshTest, ReadsTheRefreshAnswer) {
    struct Case {
        const char* name;
        ScriptedResponse refreshAnswer;
        bool refreshed;
        QString accessAfter;
        QString refreshAfter;
        bool rotated;
    };
    // The access token is read from accessToken, or from token when that is missing, and must be a
    // non-empty text. Without one the refresh counts as refused and even a refresh token in the
    // answer is ignored: the case with r9 keeps r0.
    const std::vector<Case> cases{
        {"token alias", ScriptedResponse::json(200, Json{{"token", "new-access"}}), true, "new-access", "r0", false},
        {"accessToken wins", ScriptedResponse::json(200, Json{{"accessToken", "new-access"}, {"token", "other"}}), true,
         "new-access", "r0", false},
        {"same refresh token", ScriptedResponse::json(200, Json{{"accessToken", "new-access"}, {"refreshToken", "r0"}}),
         true, "new-access", "r0", false},
        {"empty refresh token kept",
         ScriptedResponse::json(200, Json{{"accessToken", "new-access"}, {"refreshToken", ""}}), true, "new-access",
         "r0", false},
        {"neither", ScriptedResponse::json(200, Json{{"refreshToken", "r9"}}), false, "a0", "r0", false},
        {"empty access", ScriptedResponse::json(200, Json{{"accessToken", ""}}), false, "a0", "r0", false},
        {"a list", ScriptedResponse::json(200, Json::array({"new-access"})), false, "a0", "r0", false},
        {"rejected", ScriptedResponse::json(401, Json{{"message", "Refresh expired"}}), false, "a0", "r0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both tokens are put back for each case, because a successful refresh in the previous one
        // has replaced the access token.
        api().setTokens(QStringLiteral("a0"), QStringLiteral("r0"));
        refreshedWith.clear();
        unauthorizedCalls = 0;
        server.clearRequests();
        guard("GET", "/data", "new-access");
        server.enqueue("POST", "/auth/refresh", c.refreshAnswer);
        if (c.refreshed) {
            EXPECT_EQ(runTask(api().get(QStringLiteral("/data")))["path"], "/data");
            EXPECT_EQ(refreshedWith, QStringList{QStringLiteral("new-access")});
            EXPECT_EQ(unauthorizedCalls, 0);
        } else {
            const auto error = raised<ApiException>(api().get(QStringLiteral("/data")));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->statusCode(), 401);
            // The caller sees the refusal of its own request. The refresh endpoint's "Refresh
            // expired" in the last case is not passed on.
            EXPECT_EQ(error->message(), QStringLiteral("Token expired"));
            EXPECT_TRUE(refreshedWith.isEmpty());
            EXPECT_EQ(unauthorizedCalls, 1);
            EXPECT_EQ(server.requestsTo(QStringLiteral("/data")).size(), 1); // the first answer is final
        }
        EXPECT_EQ(server.requestsTo(QStringLiteral("/auth/refresh")).size(), 1);
        EXPECT_EQ(api().accessToken(), c.accessAfter);
        EXPECT_EQ(api().refreshToken(), c.refreshAfter);
        EXPECT_TRUE(connectivity().online());
    }
    // Checked after all cases: a refresh token that is absent, empty or the same as before is no
    // rotation, so there is nothing new to store.
    EXPECT_TRUE(rotatedTo.isEmpty());
}

TEST_F(ApiRefreshTest, RefreshAnswersThatCannotBeReadCountAsErrors) {
    // These answers are handled like a lost connection and not like a refusal. The readable but
    // useless ones in ReadsTheRefreshAnswer cost one onUnauthorized call each; here the session is
    // left alone.
    const std::vector<std::pair<const char*, ScriptedResponse>> cases{
        {"not JSON", ScriptedResponse::text(200, "<html>ok</html>")},
        {"empty", ScriptedResponse::text(200, "")},
        {"token not text", ScriptedResponse::json(200, Json{{"accessToken", 12345}})},
        {"dropped", ScriptedResponse::dropped()},
    };
    int reconnects = 0;
    connectivity().addReconnectListener(QStringLiteral("test"), [&reconnects] { ++reconnects; });
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        LogCapture log;
        api().setTokens(QStringLiteral("access-secret-0"), QStringLiteral("refresh-secret-0"));
        unauthorizedCalls = 0;
        reconnects = 0;
        guard("GET", "/data", "new-access");
        // A route rather than one queued answer: the transport may resend a request whose connection dropped.
        server.route("POST", "/auth/refresh", answer);

        const auto error = raised<ApiException>(api().get(QStringLiteral("/data")));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->statusCode(), 401);
        // The refresh marked the app offline, so the 401 that follows does not end the session; that answer
        // itself brings the app back online.
        EXPECT_EQ(unauthorizedCalls, 0);
        EXPECT_TRUE(connectivity().online());
        // One reconnect per case shows that the app really was offline in between, which online()
        // alone cannot tell afterwards.
        EXPECT_EQ(reconnects, 1);
        EXPECT_EQ(log.count(QStringLiteral("[Token Refresh Error]: ")), 1) << log.lines().join('\n').toStdString();
        EXPECT_EQ(api().accessToken(), QStringLiteral("access-secret-0"));
        EXPECT_EQ(api().refreshToken(), QStringLiteral("refresh-secret-0"));
        // Both tokens end in "secret-0", so this one search covers the access token and the
        // refresh token.
        EXPECT_FALSE(log.containsPart(QStringLiteral("secret-0")));
    }
}

TEST_F(ApiRefreshTest, ARepeatedRequestIsFinalEvenWhenRefusedAgain) {
    api().setTokens(QStringLiteral("a0"), QStringLiteral("r0"));
    // No refresh hands out this token, so the request is refused with a0 and again with the
    // renewed a1.
    guard("GET", "/data", "never-good");
    server.route("POST", "/auth/refresh", ScriptedResponse::json(200, Json{{"accessToken", "a1"}}));

    const auto error = raised<ApiException>(api().get(QStringLiteral("/data")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->statusCode(), 401);
    EXPECT_EQ(server.requestsTo(QStringLiteral("/auth/refresh")).size(), 1);
    const auto sent = server.requestsTo(QStringLiteral("/data"));
    // Two requests and no more: if the second 401 were refreshed as well, the call would go round
    // for as long as the server kept refusing.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].header("Authorization"), QByteArray("Bearer a1"));
    // The handler runs once for the whole call, not once for each of the two refusals.
    EXPECT_EQ(unauthorizedCalls, 1);
}

TEST_F(ApiRefreshTest, WhichUnauthorizedAnswersRefresh) {
    struct Case {
        const char* name;
        QByteArray method;
        QString path;
        std::optional<QString> refreshToken;
        int refreshRequests;
    };
    const std::vector<Case> cases{
        {"login is never refreshed", "POST", "/auth/login", QStringLiteral("r0"), 0},
        {"nor the refresh itself", "POST", "/auth/refresh", QStringLiteral("r0"), 0},
        {"other posts are", "POST", "/auth/login/extra", QStringLiteral("r0"), 1},
        {"the rule is for POST only", "PUT", "/auth/login", QStringLiteral("r0"), 1},
        {"no refresh token: no request", "GET", "/data", std::nullopt, 0},
        {"an empty refresh token: no request", "GET", "/data", QStringLiteral(""), 0},
    };
    // Two kinds of request can reach /auth/refresh here: the client's own refresh, which carries
    // refreshToken, and the case that posts an email to that path itself. The body tells them
    // apart, and the count below goes by it too.
    server.setFallback([](const RecordedRequest& r) {
        if (r.apiPath == QLatin1String("/auth/refresh") && r.json().contains("refreshToken"))
            return ScriptedResponse::json(401, Json{{"message", "Refresh refused"}});
        return ScriptedResponse::json(401, Json{{"message", "Invalid email or password"}});
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        api().clearTokens();
        // Only the refresh token is set. The request goes without an access token, and its 401
        // still leads to a refresh wherever the rule allows one.
        if (c.refreshToken) api().setTokens(QString(), *c.refreshToken);
        server.clearRequests();
        unauthorizedCalls = 0;
        // Only the chosen branch is evaluated, so each case starts a single task and sends a
        // single request of its own.
        auto call = c.method == "POST" ? api().post(c.path, Json{{"email", "x"}})
                    : c.method == "PUT" ? api().put(c.path, Json{{"email", "x"}})
                                        : api().get(c.path);
        const auto error = raised<ApiException>(std::move(call));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->statusCode(), 401);
        int refreshes = 0;
        for (const auto& r : server.requestsTo(QStringLiteral("/auth/refresh")))
            refreshes += r.json() == Json{{"refreshToken", "r0"}} ? 1 : 0;
        EXPECT_EQ(refreshes, c.refreshRequests);
        // A 401 while online always goes to the session service, which knows whether a session exists.
        EXPECT_EQ(unauthorizedCalls, 1);
    }
}

TEST_F(ApiRefreshTest, LoginFailureCarriesTheServersMessage) {
    server.route("POST", "/auth/login", ScriptedResponse::json(401, Json{{"message", "Invalid email or password"}}));
    const auto error = raised<ApiException>(api().post(QStringLiteral("/auth/login"), Json{{"email", "a@b.c"}}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("Invalid email or password"));
    // The client holds no refresh token in this test; the same path with one held is the first
    // case of WhichUnauthorizedAnswersRefresh.
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/auth/refresh")).isEmpty());
}

TEST_F(ApiRefreshTest, UnauthorizedWhileOfflineDoesNotEndTheSession) {
    // With no refresh token there is no refresh request, so the outcome depends only on whether
    // the app was online.
    api().setTokens(QStringLiteral("a0"));
    server.route("GET", "/data", ScriptedResponse::json(401, Json{{"message", "Nope"}}));
    connectivity().reportUnreachable();
    EXPECT_TRUE(raised<ApiException>(api().get(QStringLiteral("/data"))));
    // What counts is the state before the answer came in. The same answer has already put the app
    // back online by the next line, yet the handler was not called for it.
    EXPECT_EQ(unauthorizedCalls, 0);
    EXPECT_TRUE(connectivity().online());
    // Now online: the next 401 is handed on, without waiting for the handler.
    EXPECT_TRUE(raised<ApiException>(api().get(QStringLiteral("/data"))));
    EXPECT_EQ(unauthorizedCalls, 1);
}

TEST_F(ApiRefreshTest, AnUnauthorizedHandlerThatThrowsStillLeavesTheCallerItsAnswer) {
    // Replaces the counting handler of the fixture. If its exception got through to the caller,
    // raised() would report a runtime_error instead of returning the server's answer.
    api().onUnauthorized = [] { throw std::runtime_error("handler broke"); };
    server.route("GET", "/data", ScriptedResponse::json(401, Json{{"message", "Nope"}}));
    const auto error = raised<ApiException>(api().get(QStringLiteral("/data")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("Nope"));
}

// A request belongs to the session it was asked in. When another account signs in (or the user signs out) while it
// is on its way, its 401 is neither refreshed nor repeated under what the client then holds, nor handed to the
// session service as the new session's: the caller gets SessionEnded, and the server sees nothing more of it.
TEST_F(ApiRefreshTest, AnUnauthorizedAnswerOfAnEndedSessionIsNotRepeatedUnderTheNextOne) {
    struct Case {
        const char* name;
        bool refreshOut;  // the session ends while the refresh is out (else while the first answer is)
        bool signsInAnew; // another account signs in (else the user signs out)
    };
    // The fourth combination, a sign-out while the refresh is out, is left to
    // ARefreshThatReturnsAfterSignOutIsDropped.
    const Case cases[] = {
        {"another sign-in while the answer is on its way", false, true},
        {"a sign-out while the answer is on its way", false, false},
        {"another sign-in while the refresh is out", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        unauthorizedCalls = 0;
        api().setTokens(QStringLiteral("alice-access"), QStringLiteral("alice-refresh"));
        // The first answer of /data is a 401 (held when the session is to end while it is on its way); any later
        // request is answered.
        int asked = 0;
        server.route("GET", "/data", [&asked, c](const RecordedRequest&) {
            // The first request finds 0 and is refused; a repeat would find 1 and get a 200. A
            // wrongly repeated request would therefore succeed, and the check for an error below
            // would catch it.
            if (asked++ > 0) return ScriptedResponse::json(200, Json{{"ok", true}});
            ScriptedResponse r = ScriptedResponse::json(401, Json{{"message", "Token expired"}});
            // Just one of the two answers is held in each case, this one or the refresh. A held
            // count of 1 thus marks the moment to end the session in all three cases.
            r.held = !c.refreshOut;
            return r;
        });
        ScriptedResponse refresh = ScriptedResponse::json(200, Json{{"accessToken", "fresh-access"}});
        refresh.held = c.refreshOut;
        server.route("POST", "/auth/refresh", refresh);

        bool done = false;
        std::exception_ptr error;
        // The lambda captures nothing and takes references as parameters. It is a temporary that
        // is gone after this statement, so captures would be lost while the coroutine still runs;
        // parameters are kept in the coroutine's frame.
        [](bool& d, std::exception_ptr& e) -> QCoro::Task<> {
            try {
                co_await ApiClient::instance().get(QStringLiteral("/data"));
            } catch (...) {
                e = std::current_exception();
            }
            d = true;
        }(done, error);
        ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
        if (c.signsInAnew)
            api().setTokens(QStringLiteral("bob-access"), QStringLiteral("bob-refresh"));
        else
            api().clearTokens();
        server.releaseHeld();
        ASSERT_TRUE(waitUntil([&] { return done; }));

        ASSERT_TRUE(error);
        bool sessionEnded = false;
        // The exception is thrown again just to find out its type; any other kind leaves the flag
        // false.
        try {
            std::rethrow_exception(error);
        } catch (const ApiClient::SessionEnded&) {
            sessionEnded = true;
        } catch (...) {
        }
        EXPECT_TRUE(sessionEnded);
        EXPECT_EQ(server.requestsTo(QStringLiteral("/data")).size(), 1);
        // The loop finds a request only in the case where the session ends during the refresh. It
        // was sent before the change and so has to carry the first account's token.
        for (const RecordedRequest& r : server.requestsTo(QStringLiteral("/auth/refresh")))
            EXPECT_EQ(r.json(), (Json{{"refreshToken", "alice-refresh"}}));
        EXPECT_EQ(unauthorizedCalls, 0);
        EXPECT_TRUE(connectivity().online());
        // The late answer must leave the client as the change left it: the next account's token
        // stays in place, and after a sign-out there is still none.
        EXPECT_EQ(api().accessToken(), c.signsInAnew ? std::optional<QString>(QStringLiteral("bob-access")) : std::nullopt);
    }
}

// A request whose session ends before it could go (the start-up held the requests) is not sent at all.
TEST_F(ApiClientTest, ARequestOfAnEndedSessionIsNotSent) {
    server.setFallback([](const RecordedRequest&) { return ScriptedResponse::json(200, Json{{"ok", true}}); });
    api().setTokens(QStringLiteral("alice-access"));
    network::holdRequests(60'000);
    // The task starts at once and waits at the hold, so the request belongs to the session of the
    // token set above. The new token then ends that session before the request has gone.
    QCoro::Task<Json> asked = api().patch(QStringLiteral("/user/profile"), Json{{"name", "Alice"}});
    QCoreApplication::processEvents();
    api().setTokens(QStringLiteral("bob-access"));
    network::releaseRequests();
    EXPECT_TRUE(raised<ApiClient::SessionEnded>(std::move(asked)));
    EXPECT_TRUE(server.requests().isEmpty());
    // A request that was held back on purpose says nothing about the network, so it must not put
    // the app offline.
    EXPECT_TRUE(connectivity().online());
}

// ---- failures without an answer ----

TEST_F(ApiClientTest, ADroppedConnectionMarksOfflineAndReachesTheCallerUnchanged) {
    LogCapture log;
    server.route("POST", "/todos", ScriptedResponse::dropped());
    // No answer arrived, so there is no status to report: the caller gets a NetworkError and not
    // an ApiException. The log line checked below must end with this same error's text.
    const auto error = raised<NetworkError>(api().post(QStringLiteral("/todos"), Json{{"title", "x"}}));
    ASSERT_TRUE(error);
    EXPECT_FALSE(connectivity().online());
    EXPECT_TRUE(log.contains(QStringLiteral("[ApiClient POST Error] /todos: ") + QString::fromUtf8(error->what())))
        << log.lines().join('\n').toStdString();

    // The next answer, whatever its status, brings the app back.
    server.route("GET", "/todos", ScriptedResponse::json(500, Json::object()));
    EXPECT_TRUE(raised<ApiException>(api().get(QStringLiteral("/todos"))));
    EXPECT_TRUE(connectivity().online());
}

// The transport must not send a change a second time on its own when the connection closes before an answer:
// one call, one request, one failure for the caller, and the caller decides. A read may go again: how often the
// transport repeats it depends on the connections it holds, so only its arrival is promised. The connection is first
// used by a read so that the dropped request goes over a kept-alive connection, the case in which the transport
// would resend it.
TEST_F(ApiClientTest, ARequestWhoseConnectionClosesUnansweredIsSentOnceUnlessItIsARead) {
    struct Case {
        const char* name;
        QByteArray method;
        Json body;
        // True for the read alone. A repeated read changes nothing on the server, whereas a
        // repeated POST could create a second record.
        bool mayRepeat;
    };
    const Case cases[] = {
        {"POST with a body", "POST", Json{{"message", "hi"}}, false},
        {"POST without a body", "POST", Json(), false},
        {"PATCH", "PATCH", Json{{"done", true}}, false},
        {"PUT", "PUT", Json{{"title", "x"}}, false},
        {"DELETE without a body", "DELETE", Json(), false},
        {"DELETE with a body", "DELETE", Json{{"ids", Json::array({"a"})}}, false},
        {"GET", "GET", Json(), true},
    };
    server.route("GET", "/warm", ScriptedResponse::json(200, Json::object()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route(c.method, "/dropped", ScriptedResponse::dropped());
        // Besides leaving a connection open for reuse, this answer puts the app back online after
        // the previous case's drop, so the offline check below is about this case.
        runTask(api().get(QStringLiteral("/warm")));
        server.clearRequests();
        LogCapture log;
        QCoro::Task<Json> task = c.method == "GET"      ? api().get(QStringLiteral("/dropped"))
                                 : c.method == "POST"   ? api().post(QStringLiteral("/dropped"), c.body)
                                 : c.method == "PATCH"  ? api().patch(QStringLiteral("/dropped"), c.body)
                                 : c.method == "PUT"    ? api().put(QStringLiteral("/dropped"), c.body)
                                                        : api().del(QStringLiteral("/dropped"), c.body);
        EXPECT_TRUE(raised<NetworkError>(std::move(task)));
        EXPECT_FALSE(connectivity().online());
        // The requests are counted only after the server has gone quiet, so that a resend arriving
        // late is counted as well.
        ASSERT_TRUE(server.waitIdle(200));
        // The failure is reported once, however often the request went.
        EXPECT_EQ(log.count(QStringLiteral("[ApiClient ") + QString::fromLatin1(c.method) +
                            QStringLiteral(" Error] /dropped: ")),
                  1)
            << log.lines().join('\n').toStdString();
        const QList<RecordedRequest> arrived = server.requestsTo(QStringLiteral("/dropped"));
        if (c.mayRepeat)
            ASSERT_GE(arrived.size(), 1);
        else
            ASSERT_EQ(arrived.size(), 1);
        // A read that was sent again must be the same request each time; for the cases without a
        // body, json() has to equal the null Json.
        for (const RecordedRequest& request : arrived) {
            EXPECT_EQ(request.method, c.method);
            EXPECT_EQ(request.json(), c.body);
        }
    }
}

TEST_F(ApiClientTest, ARefusedConnectionMarksOffline) {
    // The address is noted while the server is listening and used after it has stopped. Nobody
    // listens on the port by then, so the connection is refused instead of being accepted and then
    // dropped.
    const QString base = server.apiBase();
    server.stop();
    api().setBaseUrl(base);
    EXPECT_TRUE(raised<NetworkError>(api().get(QStringLiteral("/x"))));
    EXPECT_FALSE(connectivity().online());
}

TEST_F(ApiClientTest, TheTimeLimitIsATotalThatAbortsTheRequest) {
    // The plain pointer stays here to move the time forward, while the registry takes ownership on
    // the next line. It may be used until TearDown() resets the registry.
    auto* clock = new testing_support::FakeClock();
    ServiceRegistry::instance().setClock(std::unique_ptr<Clock>(clock));
    LogCapture log;
    // The server trickles nothing back for a long while; only the fake clock decides when the limit is reached.
    server.route("GET", "/slow", [](const RecordedRequest&) {
        ScriptedResponse r = ScriptedResponse::json(200, Json::object());
        r.delayMs = 10'000;
        return r;
    });

    bool done = false;
    std::exception_ptr error;
    [](QCoro::Task<Json> t, bool& d, std::exception_ptr& e) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            e = std::current_exception();
        }
        d = true;
    }(api().get(QStringLiteral("/slow")), done, error);

    // The request must be at the server before the clock moves, so that the time advanced below
    // counts against a call already under way.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
    // The limit is 20,000 ms: at 19,999 the call must still be waiting, and the single millisecond
    // added below ends it.
    clock->advance(19'999);
    // The result is not checked here, because running out of time is the expected outcome. The 50
    // real milliseconds let the event loop deliver an abort that came too early.
    waitUntil([&] { return done; }, 50);
    EXPECT_FALSE(done);
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutError& e) {
        EXPECT_TRUE(log.contains(QStringLiteral("[ApiClient GET Error] /slow: ") + QString::fromUtf8(e.what())));
    } catch (const std::exception& e) {
        ADD_FAILURE() << "expected a time-out, got " << e.what();
    }
    EXPECT_FALSE(connectivity().online());
}

TEST_F(ApiClientTest, AShorterLimitCanBeSetForTests) {
    // No fake clock is installed in this test, so the 100 ms really pass; the answer, due after 3
    // seconds, comes far too late to win.
    api().setTimeoutMs(100);
    server.route("GET", "/slow", [](const RecordedRequest&) {
        ScriptedResponse r = ScriptedResponse::json(200, Json::object());
        r.delayMs = 3'000;
        return r;
    });
    EXPECT_TRUE(raised<TimeoutError>(api().get(QStringLiteral("/slow"))));
    EXPECT_FALSE(connectivity().online());
}

// ---- settings ----

TEST(AppEnvTest, BaseUrlsComeFromBuildSettingsUnlessOverridden) {
    AppEnv::setApiBaseUrlOverride(std::nullopt);
    AppEnv::setWebBaseUrlOverride(std::nullopt);
    // The variables are saved before they are removed, because the environment belongs to the
    // whole process and later tests may have been started with their own values.
    const QByteArray savedApi = qgetenv("STRIVORA_API_BASE_URL");
    const QByteArray savedWeb = qgetenv("STRIVORA_WEB_BASE_URL");
    qunsetenv("STRIVORA_API_BASE_URL");
    qunsetenv("STRIVORA_WEB_BASE_URL");

    EXPECT_EQ(AppEnv::environment(), QStringLiteral(STRIVORA_ENVIRONMENT));
    EXPECT_EQ(AppEnv::isProduction(), AppEnv::environment() == QLatin1String("production"));
    EXPECT_EQ(AppEnv::productionApiBaseUrl(), QStringLiteral(STRIVORA_PROD_API_BASE_URL));
    EXPECT_EQ(AppEnv::developmentApiBaseUrl(), QStringLiteral(STRIVORA_DEV_API_BASE_URL));
    EXPECT_EQ(AppEnv::webBaseUrl(), QStringLiteral(STRIVORA_WEB_BASE_URL));
    EXPECT_EQ(AppEnv::apiBaseUrl(), AppEnv::isProduction() ? AppEnv::productionApiBaseUrl() : AppEnv::developmentApiBaseUrl());

    // One variable replaces both the production and the development address, and the slash at its
    // end is dropped, so a path such as /me can be appended without doubling it.
    qputenv("STRIVORA_API_BASE_URL", "http://127.0.0.1:9999/api/app/v1/");
    qputenv("STRIVORA_WEB_BASE_URL", "https://web.example");
    EXPECT_EQ(AppEnv::productionApiBaseUrl(), QStringLiteral("http://127.0.0.1:9999/api/app/v1"));
    EXPECT_EQ(AppEnv::developmentApiBaseUrl(), QStringLiteral("http://127.0.0.1:9999/api/app/v1"));
    EXPECT_EQ(AppEnv::webBaseUrl(), QStringLiteral("https://web.example"));

    for (const auto& [name, saved] : {std::pair{"STRIVORA_API_BASE_URL", savedApi}, std::pair{"STRIVORA_WEB_BASE_URL", savedWeb}}) {
        // A null array stands for a variable that was not set at all, so it is removed again
        // instead of being left behind with an empty value.
        if (saved.isNull())
            qunsetenv(name);
        else
            qputenv(name, saved);
    }
}

TEST(AppEnvTest, ApiBaseMustBeHttpsOrLoopback) {
    // Plain http is accepted everywhere only for loopback hosts: localhost, ::1 and 127.x.x.x
    // addresses. Other hosts need https in a production build. The name 127.0.0.1.evil.example
    // merely begins like a loopback address and is treated as an ordinary host; other schemes and
    // texts that are no URL are refused in any build.
    const std::vector<std::pair<QString, bool>> cases{
        {"https://api.strivora.app/api/app/v1", true},
        {"http://127.0.0.1:8787/api/app/v1", true},
        {"http://127.1.2.3/api/app/v1", true},
        {"http://localhost:8787/api/app/v1", true},
        {"http://[::1]:8787/api/app/v1", true},
        {"http://api.strivora.app/api/app/v1", !AppEnv::isProduction()},
        {"http://192.168.1.5/api/app/v1", !AppEnv::isProduction()},
        {"http://127.0.0.1.evil.example/api/app/v1", !AppEnv::isProduction()},
        {"ftp://127.0.0.1/api", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& [url, accepted] : cases) {
        // The function returns the reason for a refusal, so an empty optional means the address is
        // accepted.
        const auto refusal = AppEnv::checkApiBaseUrl(url);
        EXPECT_EQ(!refusal.has_value(), accepted) << url.toStdString();
        if (refusal) {
            EXPECT_FALSE(refusal->isEmpty());
        }
    }
    const auto refusal = AppEnv::checkApiBaseUrl(QStringLiteral("http://user:pw@example.com/api"));
    // Only a production build refuses this address, so the two checks of the text run there alone.
    // The reason has to name the host but leave out the password that stands in the URL.
    ASSERT_EQ(refusal.has_value(), AppEnv::isProduction());
    if (refusal) {
        EXPECT_TRUE(refusal->contains(QStringLiteral("example.com")));
        EXPECT_FALSE(refusal->contains(QStringLiteral("pw")));
    }
}

} // namespace
