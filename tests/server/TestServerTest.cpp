// The loopback test server, seen from a plain QNetworkAccessManager (and a raw socket for framing details).
#include "TaskRunner.h"
#include "TestServer.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;
using testing_support::TestServer;
using testing_support::waitUntil;

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Snapshot that finish() takes of a reply, so a test can compare plain values after the event loop
// has moved on.
struct Answer {
    int status = 0; // 0: no HTTP status at all
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QByteArray contentType;
    // Still owned by the fixture's nam through setParent() in send(), so it can be asked for
    // further headers or attributes until the test ends. Its body has already been drained into
    // the body field.
    QNetworkReply* reply = nullptr;
};

// Gives each test its own listening server and client. Replies belong to nam, and nam is declared
// after server, so the client and its replies are destroyed first, while the server still exists.
class TestServerTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a server
    // without a port.
    void SetUp() override { ASSERT_TRUE(server.start()); }

    // Plain concatenation: the caller supplies the leading slash and any percent-encoding. The
    // origin is read at call time, so the result stays right after a stop and restart that changes
    // the port.
    QUrl url(const QString& pathAndQuery) const { return QUrl(server.origin() + pathAndQuery); }

    // Starts a request and returns at once. The exchange advances as events are processed, so
    // callers pass the reply to finish() or poll it with waitUntil(). Tests that need several
    // requests in flight use this instead of call().
    QNetworkReply* send(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {},
                        const Headers& headers = {}) {
        QNetworkRequest request(url(pathAndQuery));
        for (const auto& [name, value] : headers) request.setRawHeader(name, value);
        // Checked after the caller's headers are in place, so a Content-Type passed by a test
        // wins. Without a default, Qt would pick a form type for the upload.
        if (!body.isEmpty() && !request.hasRawHeader("Content-Type"))
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        // An empty POST, PUT or PATCH still goes through the overload with a body, so it is sent
        // as an upload of zero bytes. Other methods, such as GET or DELETE, take that overload
        // when the test gives them a body.
        QNetworkReply* reply = body.isEmpty() && method != "POST" && method != "PUT" && method != "PATCH"
                                   ? nam.sendCustomRequest(request, method)
                                   : nam.sendCustomRequest(request, method, body);
        reply->setParent(&nam);
        return reply;
    }

    // Waits for the end of a reply and copies its outcome. A timeout records a failure but does
    // not return early, because ASSERT_ macros need a void function; the Answer then holds
    // whatever has arrived. Call it once per reply, since readAll() consumes the body.
    static Answer finish(QNetworkReply* reply, int timeoutMs = 5000) {
        EXPECT_TRUE(waitUntil([reply] { return reply->isFinished(); }, timeoutMs));
        Answer a;
        a.reply = reply;
        // When no status line arrived the attribute is an invalid QVariant, and toInt() turns that
        // into 0.
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.error = reply->error();
        a.body = reply->readAll();
        a.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        return a;
    }

    Answer call(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {},
                const Headers& headers = {}) {
        return finish(send(method, pathAndQuery, body, headers));
    }

    TestServer server;
    QNetworkAccessManager nam;
};

// Compares names byte for byte, unlike RecordedRequest::header(), so a test can prove that the
// sender's capitalisation survived. Gives the first match, or -1 when there is none.
qsizetype indexOfHeader(const RecordedRequest& r, const QByteArray& exactName) {
    for (qsizetype i = 0; i < r.headers.size(); ++i)
        if (r.headers[i].first == exactName) return i;
    return -1;
}

} // namespace

TEST_F(TestServerTest, ListensOnLoopbackWithAFreePort) {
    EXPECT_NE(server.port(), 0);
    EXPECT_EQ(server.origin(), QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    EXPECT_EQ(server.apiBase(), server.origin() + "/api/app/v1");

    // Two servers run side by side here, so the free port must be chosen per instance and not be a
    // fixed number.
    TestServer second;
    ASSERT_TRUE(second.start());
    EXPECT_NE(second.port(), server.port());
    // Asking for a port that is already being listened on must be reported through the return
    // value of start().
    TestServer clash;
    EXPECT_FALSE(clash.start(server.port()));
}

TEST_F(TestServerTest, RecordsHeadersInArrivalOrderWithTheirNamesAsSent) {
    // The key b stands before a on purpose: the dump at the end must give the same text, which
    // shows that parsing keeps the order of keys instead of sorting them.
    const QByteArray body = R"({"b":2,"a":[1,"x"]})";
    const Answer a = call("POST", "/api/app/v1/notes?draft=1", body,
                          {{"X-First", "1"}, {"x-second", "two words"}, {"Authorization", "Bearer tok"},
                           {"X-THIRD", " padded "}});
    EXPECT_EQ(a.status, 404);

    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest r = server.requests().first();
    const qsizetype first = indexOfHeader(r, "X-First");
    const qsizetype second = indexOfHeader(r, "x-second");
    const qsizetype third = indexOfHeader(r, "X-THIRD");
    // This check anchors the two below it. A missing header has index -1, so with first at 0 or
    // more, first < second < third also proves that the other two were found.
    ASSERT_GE(first, 0);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_EQ(r.headers[second].second, "two words");
    // Blanks around a header value are not part of it, while the inner space of "two words" has to
    // stay.
    EXPECT_EQ(r.headers[third].second, "padded");
    EXPECT_EQ(r.header("authorization"), QByteArray("Bearer tok")); // lookup ignores case
    EXPECT_EQ(r.header("x-first"), QByteArray("1"));
    EXPECT_FALSE(r.hasHeader("X-Missing"));
    EXPECT_EQ(r.body, body);
    EXPECT_EQ(json::dump(r.json()), R"({"b":2,"a":[1,"x"]})");
}

TEST_F(TestServerTest, RecordsMethodPathQueryAndBodyForEveryMethod) {
    // One request and the four views of its target: path is decoded, rawPath keeps the escapes,
    // apiPath is the decoded path without the /api/app/v1 prefix, and query stays encoded without
    // its question mark.
    struct Case {
        QByteArray method;
        QString sent;
        QByteArray body;
        QString path, rawPath, apiPath, query;
    };
    // The edge rows matter most. "a%2Fb%20c" becomes "a/b c" in path but not in rawPath. The bare
    // prefix gives "/" and not an empty apiPath. "/health" lies outside the prefix and is left
    // whole. "/api/app/v10/x" must not be cut to "0/x", so the prefix has to end at a segment
    // boundary.
    const QList<Case> cases = {
        {"GET", "/api/app/v1/todos?page=2&q=a%20b", {}, "/api/app/v1/todos", "/api/app/v1/todos", "/todos",
         "page=2&q=a%20b"},
        {"POST", "/api/app/v1/todos", R"({"title":"x"})", "/api/app/v1/todos", "/api/app/v1/todos", "/todos", ""},
        {"PUT", "/api/app/v1/todos/a%2Fb%20c", R"({"done":true})", "/api/app/v1/todos/a/b c",
         "/api/app/v1/todos/a%2Fb%20c", "/todos/a/b c", ""},
        {"PATCH", "/api/app/v1/me", R"({"name":"R"})", "/api/app/v1/me", "/api/app/v1/me", "/me", ""},
        {"DELETE", "/api/app/v1/todos/7", R"({"reason":"dup"})", "/api/app/v1/todos/7", "/api/app/v1/todos/7",
         "/todos/7", ""},
        {"GET", "/api/app/v1", {}, "/api/app/v1", "/api/app/v1", "/", ""},
        {"GET", "/health", {}, "/health", "/health", "/health", ""},
        {"GET", "/api/app/v10/x", {}, "/api/app/v10/x", "/api/app/v10/x", "/api/app/v10/x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method.toStdString() + " " + c.sent.toStdString());
        // Empties the record so that the count of 1 and first() refer to this case alone.
        server.clearRequests();
        call(c.method, c.sent, c.body);
        ASSERT_EQ(server.requestCount(), 1);
        const RecordedRequest r = server.requests().first();
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.rawPath, c.rawPath);
        EXPECT_EQ(r.apiPath, c.apiPath);
        EXPECT_EQ(r.query, c.query);
        EXPECT_EQ(r.body, c.body);
    }
    server.clearRequests();
    // queryItem() decodes, so "a%20b" reads as "a b", and a repeated key yields its first value.
    // An empty item and an absent one both give "", so the result cannot tell them apart.
    call("GET", "/api/app/v1/search?q=a%20b&tag=x&tag=y&empty=");
    const RecordedRequest r = server.requests().first();
    EXPECT_EQ(r.queryItem("q"), "a b");
    EXPECT_EQ(r.queryItem("tag"), "x");
    EXPECT_EQ(r.queryItem("empty"), "");
    EXPECT_EQ(r.queryItem("absent"), "");
}

TEST_F(TestServerTest, AnswersWithNotFoundWhenNothingIsScripted) {
    const Answer a = call("GET", "/api/app/v1/unknown");
    EXPECT_EQ(a.status, 404);
    // Qt reports a 404 as an error on the reply, yet the status, body and content type remain
    // readable, which is why finish() reads them whatever the error is.
    EXPECT_EQ(a.error, QNetworkReply::ContentNotFoundError);
    EXPECT_EQ(a.body, R"({"message":"Not found"})");
    EXPECT_EQ(a.contentType, "application/json");
}

TEST_F(TestServerTest, QueuedAnswersComeFirstInOrderThenRouteThenFallback) {
    // The POST answer is queued between two GET answers. The first GET takes n=1, the second must
    // pass over the POST entry and get the 503, and the third and fourth find no GET left in the
    // queue and use the route.
    server.enqueue("GET", "/items", ScriptedResponse::json(200, Json{{"n", 1}}));
    server.enqueue("POST", "/items", ScriptedResponse::json(201, Json{{"n", "post"}}));
    server.enqueue("GET", "/items", ScriptedResponse::text(503, "busy"));
    server.route("GET", "/items", ScriptedResponse::json(200, Json{{"n", "route"}}));
    // Reached by the PUT below, which has neither a queued answer nor a route. The handler echoes
    // apiPath, so the expected body "/items" also shows that the prefix was removed before the
    // handler ran.
    server.setFallback([](const RecordedRequest& r) {
        return ScriptedResponse::json(418, Json{{"fallback", json::toStd(r.apiPath)}});
    });

    const Answer first = call("GET", "/api/app/v1/items");
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, R"({"n":1})");
    const Answer second = call("GET", "/api/app/v1/items");
    EXPECT_EQ(second.status, 503);
    EXPECT_EQ(second.body, "busy");
    EXPECT_EQ(second.contentType, "text/plain; charset=utf-8");
    EXPECT_EQ(call("GET", "/api/app/v1/items").body, R"({"n":"route"})");
    EXPECT_EQ(call("GET", "/api/app/v1/items").body, R"({"n":"route"})");
    const Answer post = call("POST", "/api/app/v1/items", "{}");
    EXPECT_EQ(post.status, 201); // the POST answer waited for its own method
    const Answer other = call("PUT", "/api/app/v1/items", "{}");
    EXPECT_EQ(other.status, 418);
    EXPECT_EQ(other.body, R"({"fallback":"/items"})");
    // Four GETs, one POST and one PUT: requestsTo() selects by path whatever the method or the
    // source of the answer.
    EXPECT_EQ(server.requestsTo("/items").size(), 6);
}

TEST_F(TestServerTest, RoutesPreferExactThenLongestPrefixAndMatchEveryFormOfThePath) {
    // Each route answers with its own label, so the body of a reply tells which route was picked.
    const auto named = [](const char* name) { return ScriptedResponse::json(200, Json{{"route", name}}); };
    server.route("GET", "/todos/*", named("todos-prefix"));
    server.route("GET", "/todos/special", named("exact"));
    server.route("GET", "/todos/special/*", named("longer-prefix"));
    server.route("GET", "/health", named("health"));
    // A pattern may be written in escaped form, as here, or with the full path, as in the next
    // line, besides the short form without the prefix.
    server.route("DELETE", "/todos/a%2Fb", named("encoded"));
    server.route("GET", "/api/app/v1/full", named("full"));

    struct Case {
        QByteArray method;
        QString sent;
        QByteArray route;
    };
    // The "/health" route appears twice because the request with the API prefix and the one
    // without it both have the apiPath "/health".
    const QList<Case> cases = {
        {"GET", "/api/app/v1/todos/1", "todos-prefix"},
        {"GET", "/api/app/v1/todos/special", "exact"},
        {"GET", "/api/app/v1/todos/special/x", "longer-prefix"},
        {"GET", "/health", "health"},
        {"GET", "/api/app/v1/health", "health"},
        {"DELETE", "/api/app/v1/todos/a%2Fb", "encoded"},
        {"GET", "/api/app/v1/full", "full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent.toStdString());
        EXPECT_EQ(call(c.method, c.sent).body, R"({"route":")" + c.route + R"("})");
    }
    EXPECT_EQ(call("POST", "/api/app/v1/todos/1", "{}").status, 404); // routes are per method

    // Registering the same method and pattern again takes the place of the earlier answer; it is
    // not queued behind it.
    server.route("GET", "/todos/*", named("replaced"));
    EXPECT_EQ(call("GET", "/api/app/v1/todos/2").body, R"({"route":"replaced"})");
}

TEST_F(TestServerTest, HandlersSeeTheRequestAndMayScriptStatusHeadersAndFailures) {
    server.route("POST", "/echo", [](const RecordedRequest& r) {
        ScriptedResponse s = ScriptedResponse::json(201, Json{{"got", r.json()}, {"q", json::toStd(r.queryItem("k"))}});
        // The Content-Type set here must win over the JSON type that the answer would otherwise
        // carry, as the check on contentType shows.
        s.headers = {{"X-Request-Id", "abc"}, {"Content-Type", "application/vnd.test+json"}};
        return s;
    });
    // The return type is spelled out because a lambda that only throws would be deduced as void
    // and could not serve as a handler. The exception has to end up as a 500 with its text in the
    // message, not escape into the event loop.
    server.route("GET", "/boom", [](const RecordedRequest&) -> ScriptedResponse { throw std::runtime_error("bad"); });
    server.route("DELETE", "/gone", ScriptedResponse::empty());

    const Answer echo = call("POST", "/api/app/v1/echo?k=v", R"({"x":1})");
    EXPECT_EQ(echo.status, 201);
    EXPECT_EQ(echo.body, R"({"got":{"x":1},"q":"v"})");
    EXPECT_EQ(echo.reply->rawHeader("X-Request-Id"), "abc");
    EXPECT_EQ(echo.contentType, "application/vnd.test+json");

    const Answer boom = call("GET", "/api/app/v1/boom");
    EXPECT_EQ(boom.status, 500);
    EXPECT_EQ(boom.body, R"({"message":"Test server handler failed: bad"})");

    const Answer gone = call("DELETE", "/api/app/v1/gone");
    EXPECT_EQ(gone.status, 204);
    EXPECT_EQ(gone.error, QNetworkReply::NoError);
    EXPECT_TRUE(gone.body.isEmpty());
}

TEST_F(TestServerTest, ADelayedAnswerDoesNotHoldOtherRequests) {
    ScriptedResponse slow = ScriptedResponse::json(200, Json{{"slow", true}});
    slow.delayMs = 400;
    server.route("GET", "/slow", slow);
    server.route("GET", "/fast", ScriptedResponse::json(200, Json{{"fast", true}}));

    QElapsedTimer elapsed;
    // Started before the request is sent, so the measured time covers the server's whole delay
    // plus the round trip.
    elapsed.start();
    QNetworkReply* slowReply = send("GET", "/api/app/v1/slow");
    // Makes sure the server has already taken in the slow request. Otherwise the fast one might
    // arrive first and the test would prove nothing about blocking.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
    const Answer fast = finish(send("GET", "/api/app/v1/fast"));
    EXPECT_EQ(fast.body, R"({"fast":true})");
    // Holds as long as the fast round trip takes less than the 400 ms delay.
    EXPECT_FALSE(slowReply->isFinished());

    const Answer late = finish(slowReply);
    EXPECT_EQ(late.status, 200);
    EXPECT_EQ(late.body, R"({"slow":true})");
    EXPECT_GE(elapsed.elapsed(), 400);
}

TEST_F(TestServerTest, AHeldAnswerGoesWhenLetGoAndHoldsNothingElse) {
    ScriptedResponse held = ScriptedResponse::json(201, Json{{"held", true}});
    held.held = true;
    server.route("POST", "/first", held);
    server.route("POST", "/second", held);
    server.route("GET", "/fast", ScriptedResponse::json(200, Json{{"fast", true}}));

    QNetworkReply* first = send("POST", "/api/app/v1/first", R"({"n":1})");
    QNetworkReply* second = send("POST", "/api/app/v1/second", R"({"n":2})");
    // Both answers must be parked before anything is released, or a request arriving later would
    // blur which one releaseHeld() let go.
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 2; }));
    EXPECT_EQ(server.heldCount(QStringLiteral("/first")), 1);
    EXPECT_EQ(finish(send("GET", "/api/app/v1/fast")).body, R"({"fast":true})");
    EXPECT_FALSE(first->isFinished());
    EXPECT_FALSE(server.waitIdle(20, 200)); // a held answer is still owed

    // Releasing by path must leave "/second" parked; the call without a path further down lets go
    // of whatever is still held.
    server.releaseHeld(QStringLiteral("/first"));
    const Answer a = finish(first);
    EXPECT_EQ(a.status, 201);
    EXPECT_EQ(a.body, R"({"held":true})");
    EXPECT_EQ(server.heldCount(), 1);
    EXPECT_FALSE(second->isFinished());

    server.releaseHeld();
    EXPECT_EQ(finish(second).status, 201);
    EXPECT_EQ(server.heldCount(), 0);
    // Two POSTs and one GET. Releasing a held answer completes the original exchange and causes no
    // new request.
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(TestServerTest, ADroppedConnectionGivesTheClientAnErrorAndNoStatus) {
    QList<int> answered;
    // Collects the status the server reports for each answer; a dropped connection is reported as
    // 0, the same value finish() gives for a reply without a status.
    QObject::connect(&server, &TestServer::requestAnswered, &server,
                     [&](const RecordedRequest&, int status) { answered.append(status); });
    ScriptedResponse delayedDrop = ScriptedResponse::dropped();
    // Combines a delay with a drop, so the connection is cut from the delayed path as well as
    // straight after the request.
    delayedDrop.delayMs = 50;
    server.route("GET", "/drop", ScriptedResponse::dropped());
    server.route("POST", "/drop", ScriptedResponse::dropped());
    server.route("POST", "/late-drop", delayedDrop);

    const QList<QPair<QByteArray, QString>> calls = {{"GET", "/drop"}, {"POST", "/drop"}, {"POST", "/late-drop"}};
    for (const auto& [method, path] : calls) {
        SCOPED_TRACE(method.toStdString() + " " + path.toStdString());
        const Answer a = call(method, "/api/app/v1" + path, method == "POST" ? R"({"x":1})" : "");
        EXPECT_EQ(a.status, 0);
        EXPECT_FALSE(a.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
        EXPECT_NE(a.error, QNetworkReply::NoError);
        EXPECT_TRUE(a.body.isEmpty());
    }
    EXPECT_GE(answered.size(), 3); // the client may resend a dropped request once
    // The two sides compare equal only if every reported status was 0, however many resends there
    // were.
    EXPECT_EQ(answered.count(0), answered.size());

    // On the wire: not one byte comes back before the connection closes, and a queued drop is used once.
    server.enqueue("GET", "/once", ScriptedResponse::dropped());
    server.route("GET", "/once", ScriptedResponse::text(200, "second"));
    // A raw socket is used because the network manager may resend by itself, which would use up
    // the queued drop and get "second" without the test noticing.
    QTcpSocket socket;
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { received += socket.readAll(); });
    // Round one meets the drop, round two the route. endsWith() is true for an empty expectation,
    // so in round one it is the isEmpty() comparison that proves nothing was received.
    for (const QByteArray& expected : {QByteArray(), QByteArray("second")}) {
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write("GET /api/app/v1/once HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
        EXPECT_TRUE(received.endsWith(expected));
        EXPECT_EQ(received.isEmpty(), expected.isEmpty());
        received.clear();
    }
    EXPECT_EQ(call("GET", "/api/app/v1/after").status, 404); // the server keeps serving
}

TEST_F(TestServerTest, EventStreamDeliversEachPushedPieceAsItIsPushed) {
    server.route("GET", "/events", ScriptedResponse::eventStream());
    QNetworkRequest request(url("/api/app/v1/events"));
    request.setRawHeader("Accept", "text/event-stream");
    QNetworkReply* reply = nam.get(request);
    reply->setParent(&nam);
    QList<QByteArray> pieces;
    // Stores one entry per readyRead signal, so the list shows how the data was split on arrival
    // and not just its total.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] { pieces.append(reply->readAll()); });

    ASSERT_TRUE(waitUntil([&] { return server.openStreamCount("/events") == 1; }));
    EXPECT_EQ(server.openStreamCount(), 1);
    EXPECT_EQ(server.openStreamCount("/other"), 0);
    // The server counts the stream as open before the client has necessarily seen the headers.
    // Waiting for the status keeps the header phase apart from the pushes that follow.
    ASSERT_TRUE(waitUntil([&] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid(); }));
    EXPECT_EQ(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), "text/event-stream");

    const QList<QByteArray> events = {"event: ping\ndata: 1\n\n", "data: {\"id\":2}\n\n", ": comment\n\n"};
    for (qsizetype i = 0; i < events.size(); ++i) {
        server.pushEvent(events[i], "/events");
        // Waiting for each piece before pushing the next keeps two pushes from merging into a
        // single read, which would break the one-to-one match with events.
        ASSERT_TRUE(waitUntil([&] { return pieces.size() == i + 1; }));
        EXPECT_EQ(pieces[i], events[i]);
        EXPECT_FALSE(reply->isFinished());
    }
    server.pushEvent("data: elsewhere\n\n", "/other"); // reaches no stream of another path

    server.closeStreams("/events");
    // Closing the stream from the server must look like a regular end of the body, hence NoError.
    // The join below also shows that the event for "/other" did not leak in.
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(pieces.join(), events.join());
    EXPECT_EQ(server.openStreamCount(), 0);
    EXPECT_EQ(call("GET", "/api/app/v1/after").status, 404); // the connection is usable again
}

TEST_F(TestServerTest, StreamsEndWhenTheClientGoesAwayAndPushReachesEveryOpenStream) {
    ScriptedResponse stream = ScriptedResponse::eventStream();
    // The body of a stream answer is sent when the stream opens, ahead of any pushed event, as the
    // exact text checked for gotA shows.
    stream.body = "retry: 1000\n\n";
    server.route("GET", "/events/*", stream);
    QNetworkReply* a = send("GET", "/api/app/v1/events/a");
    QNetworkReply* b = send("GET", "/api/app/v1/events/b");
    QByteArray gotA, gotB;
    // Connecting after send() loses nothing, because no events are processed between the two and
    // so no data can have been delivered yet.
    QObject::connect(a, &QNetworkReply::readyRead, a, [&] { gotA += a->readAll(); });
    QObject::connect(b, &QNetworkReply::readyRead, b, [&] { gotB += b->readAll(); });
    ASSERT_TRUE(waitUntil([&] { return server.openStreamCount("/events/*") == 2; }));

    server.pushEvent("data: all\n\n");
    // Compares the end of the accumulated text, since the opening body and the pushed event may
    // arrive in one read or in several.
    ASSERT_TRUE(waitUntil([&] { return gotA.endsWith("data: all\n\n") && gotB.endsWith("data: all\n\n"); }));
    EXPECT_EQ(gotA, "retry: 1000\n\ndata: all\n\n");

    // The server has to notice the disconnect and drop the stream itself; the count by path then
    // shows that it was b that survived.
    a->abort();
    ASSERT_TRUE(waitUntil([&] { return server.openStreamCount() == 1; }));
    EXPECT_EQ(server.openStreamCount("/events/b"), 1);
    server.closeStreams();
    ASSERT_TRUE(waitUntil([&] { return b->isFinished(); }));
    EXPECT_EQ(b->error(), QNetworkReply::NoError);
}

TEST_F(TestServerTest, ServesManySequentialAndConcurrentRequests) {
    int served = 0;
    server.route("POST", "/count", [&](const RecordedRequest& r) {
        ++served;
        return ScriptedResponse::json(200, Json{{"echo", r.json()}});
    });
    for (int i = 0; i < 200; ++i) {
        // A bare number is a complete JSON document, so body "7" parses and comes back as
        // {"echo":7}.
        const Answer a = call("POST", "/api/app/v1/count", QByteArray::number(i));
        ASSERT_EQ(a.body, R"({"echo":)" + QByteArray::number(i) + "}");
    }
    QList<QNetworkReply*> replies;
    // All 40 are started before any is awaited. Qt opens a limited number of connections per host,
    // so they run partly in parallel and partly queued on reused connections.
    for (int i = 0; i < 40; ++i) replies.append(send("POST", "/api/app/v1/count", QByteArray::number(i)));
    for (int i = 0; i < 40; ++i) EXPECT_EQ(finish(replies[i]).body, R"({"echo":)" + QByteArray::number(i) + "}");
    // 200 sequential plus 40 concurrent calls; a lost or repeated request would change the sum.
    EXPECT_EQ(served, 240);
    const QList<RecordedRequest> recorded = server.requests();
    // Stops at 200 because the concurrent requests that follow may arrive in a different order
    // from the one they were sent in.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(recorded[i].body, QByteArray::number(i)); // arrival order
}

TEST_F(TestServerTest, ReadsRawFramingPipelinedChunkedAndContinueRequests) {
    server.setFallback([](const RecordedRequest& r) { return ScriptedResponse::text(200, r.method + " " + r.body); });
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(socket.waitForConnected(2000));
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { received += socket.readAll(); });

    // Two requests in one write: answered in order on the same connection.
    socket.write("POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nonePUT /b HTTP/1.1\r\nHost: x\r\n"
                 "Transfer-Encoding: chunked\r\n\r\n3\r\ntwo\r\n6;ext=1\r\n parts\r\n0\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return received.count("HTTP/1.1 200 OK") == 2 && received.endsWith("two parts"); }));
    EXPECT_LT(received.indexOf("POST one"), received.indexOf("PUT two parts"));

    // A body announced with "Expect: 100-continue" is invited before it is sent.
    received.clear();
    // Sends the headers alone. The server must reply to them before the 5 bytes exist, or client
    // and server would wait for each other.
    socket.write("POST /c HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return received.startsWith("HTTP/1.1 100 Continue\r\n\r\n"); }));
    socket.write("hello");
    ASSERT_TRUE(waitUntil([&] { return received.endsWith("POST hello"); }));

    // "Connection: close" is honoured after the answer.
    received.clear();
    socket.write("GET /d HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(received.contains("Connection: close\r\n"));
    // The requests /a, /b, /c and /d; the interim 100 response does not add an entry. Index 1 is
    // the chunked PUT, recorded with its chunk framing removed.
    ASSERT_EQ(server.requestCount(), 4);
    EXPECT_EQ(server.requests()[1].body, "two parts");

    // A request line that is not HTTP ends the connection with 400.
    QTcpSocket bad;
    bad.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(bad.waitForConnected(2000));
    bad.write("NONSENSE\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return bad.state() == QAbstractSocket::UnconnectedState; }));
    // Nothing is connected to readyRead on this socket, so the response stays in its buffer and
    // can still be read after the disconnect. The malformed line is not recorded, so the count
    // below stays at 4.
    EXPECT_TRUE(bad.readAll().startsWith("HTTP/1.1 400 Bad Request"));
    EXPECT_EQ(server.requestCount(), 4);
}

TEST_F(TestServerTest, StopEndsOpenConnectionsAndTheServerCanStartAgain) {
    server.route("GET", "/events", ScriptedResponse::eventStream());
    QNetworkReply* reply = send("GET", "/api/app/v1/events");
    ASSERT_TRUE(waitUntil([&] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid(); }));
    EXPECT_EQ(server.openStreamCount(), 1);
    QTcpSocket idle; // a kept-alive connection with nothing pending
    idle.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(idle.waitForConnected(2000));
    // The response is deliberately left unread: its arrival shows that the exchange is over and
    // that the connection is merely being kept open when stop() is called.
    idle.write("GET /api/app/v1/first HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return idle.bytesAvailable() > 0; }));

    server.stop();
    // Port 0 is the sign of a server that is not listening, the counterpart of the check that a
    // started one has a nonzero port.
    EXPECT_EQ(server.port(), 0);
    EXPECT_EQ(server.openStreamCount(), 0);
    // The client is not left waiting (how it reports a stream cut mid-way is its own affair).
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    ASSERT_TRUE(waitUntil([&] { return idle.state() == QAbstractSocket::UnconnectedState; }));

    // The new port may differ from the old one; call() still reaches the server because url() asks
    // for the origin again.
    ASSERT_TRUE(server.start());
    EXPECT_EQ(call("GET", "/api/app/v1/again").status, 404);
    EXPECT_EQ(server.requestsTo("/again").size(), 1);
}
