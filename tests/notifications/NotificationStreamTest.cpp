/*
 * Exercises the live event stream against a real local connection: splitting bytes into events,
 * feeding them to the notification service, reconnecting with growing delays, and stopping. Tests
 * push raw bytes from the server; the stream emits each finished event, which is recorded in the
 * events list while the service updates feed and count. Reconnect delays run on the fake clock,
 * but network traffic takes real time. A test therefore waits for a state or a log line first and
 * only then advances the clock, because a timer must exist before time can pass for it.
 */
#include "DeepJson.h"
#include "NotificationFixture.h"

#include <QSignalSpy>
#include <QTest>

namespace notify_test {
namespace {

class NotificationStreamTest : public NotificationFixture {
protected:
    // The events the stream dispatches, as "name|data".
    QStringList events;
    // Records at the signal, before any meaning is given to the data, so framing can be checked
    // apart from the service. An event named unread with the data 1 becomes "unread|1".
    void SetUp() override {
        NotificationFixture::SetUp();
        QObject::connect(&stream(), &NotificationStream::eventReceived, &stream(),
                         [this](const QString& name, const QString& data) { events << name + '|' + data; });
    }

    // Sends the bytes exactly as given; the caller supplies the line ends and the blank line that
    // finishes an event.
    void push(const QByteArray& chunk) { server->pushEvent(chunk, kStreamPath); }

    // Fails every stream request with this status.
    void failStreams(int status) {
        // Replaces the open stream routed by the fixture, and stays in force until the path is
        // routed again.
        server->route("GET", kStreamPath, ScriptedResponse::json(status, Json::parse(R"({"message":"no"})")));
    }

    bool waitForLog(const LogCapture& log, const QString& line) {
        return waitUntil([&] { return log.contains(line); });
    }
};

TEST_F(NotificationStreamTest, ANewNotificationArrivesLiveAndUpdatesFeedAndCount) {
    openStream();
    push("event: notification\ndata: {\"id\":\"live-1\",\"title\":\"Streak!\",\"type\":\"STREAK\"}\n\n");
    ASSERT_TRUE(waitUntil([&] { return service().notifications().size() == 1; }));
    EXPECT_EQ(service().notifications()[0].id, "live-1");
    EXPECT_EQ(service().notifications()[0].title, "Streak!");
    // The payload has no isRead, so the notification counts as unread.
    EXPECT_EQ(service().unreadCount(), 1);
    EXPECT_EQ(LocalStorageService::instance().getEntityList(kCacheKey).size(), 1u);

    // The same event again (a duplicate id) changes nothing.
    QSignalSpy published(&service(), &NotificationsService::notificationsChanged);
    push("event: notification\ndata: {\"id\":\"live-1\",\"title\":\"Streak!\"}\n\n");
    // An event without a name is handled as a notification too. Events keep their order, so once
    // live-2 is in the feed the duplicate before it has been handled as well.
    push("data: {\"id\":\"live-2\",\"title\":\"Plain message\"}\n\n");
    ASSERT_TRUE(waitUntil([&] { return service().notifications().size() == 2; }));
    // The newest arrival stands first.
    EXPECT_EQ(ids(service().notifications()), QStringList({"live-2", "live-1"}));
    EXPECT_EQ(service().unreadCount(), 2);
    EXPECT_EQ(published.count(), 1);
}

TEST_F(NotificationStreamTest, TheTokenTravelsOnlyInTheAuthorizationHeader) {
    LogCapture log;
    openStream();
    const auto requests = server->requestsTo(kStreamPath);
    ASSERT_EQ(requests.size(), 1);
    const RecordedRequest& r = requests[0];
    EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer access-1"));
    EXPECT_EQ(r.header("Accept"), QByteArray("text/event-stream"));
    EXPECT_EQ(r.header("Cache-Control"), QByteArray("no-cache"));
    // The token must not be in the address either, neither as a query nor as part of the path.
    EXPECT_TRUE(r.query.isEmpty());
    EXPECT_FALSE(r.rawPath.contains("access-1"));
    EXPECT_TRUE(log.contains("[Notifications SSE] Connected to stream"));
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains("access-1")) << line.toStdString();
}

// Each row is one chunk and the events it must produce, written as "name|data".
TEST_F(NotificationStreamTest, FramingFollowsTheEventRules) {
    struct Case {
        const char* name;
        QByteArray chunk;
        QStringList expected;
    };
    // In the third row the blank line without data also drops the name, so "after" arrives as the
    // default "message". In the row with empty values, a line feed is added only once some text is
    // held: the two empty values before "v" leave no trace, while the one after it gives "v" and a
    // line feed. The row with mixed line ends closes one event with CRLF pairs and the next with
    // bare CRs.
    const Case cases[] = {
        {"two data lines join with a line feed", "data: a\ndata: b\n\n", {"message|a\nb"}},
        {"values are trimmed at both ends", "event:  unread  \ndata:   x y  \n\n", {"unread|x y"}},
        {"no data dispatches nothing and resets the name",
         "event: unread\n\ndata: after\n\n",
         {"message|after"}},
        {"comments, id and retry lines change nothing",
         ": keep-alive\nid: 9\nretry: 1\nfoo: bar\nplain\ndata: z\n\n",
         {"message|z"}},
        {"empty data values before the first one add nothing",
         "data:\ndata: \ndata: v\ndata:\n\n",
         {"message|v\n"}},
        {"CRLF and CR end lines too",
         "event: unread\r\ndata: 1\r\n\r\nevent: hello\rdata: 2\r\r",
         {"unread|1", "hello|2"}},
        {"UTF-8 text", "data: caf\xc3\xa9 \xe2\x9c\x93\n\n", {QStringLiteral("message|caf\u00e9 \u2713")}},
    };
    openStream();
    // The hello and unread events in the rows also reach the service, which then asks for the feed
    // or the count, so both need an answer.
    server->route("GET", "/notifications", ScriptedResponse::json(200, feed({})));
    server->route("GET", "/notifications/unread-count",
                 ScriptedResponse::json(200, Json::parse(R"({"count":0})")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        push(c.chunk);
        // A row gives no sign of its own when it is done, and a surplus event would go unnoticed.
        // The marker is sent last on the same connection, so when it arrives the whole row has
        // been handled.
        push("data: end-marker\n\n");
        ASSERT_TRUE(waitUntil([&] { return events.contains("message|end-marker"); }));
        events.removeAll("message|end-marker");
        EXPECT_EQ(events, c.expected);
    }
}

// The hard case is a CR at the end of one chunk with its LF at the start of the next: together
// they are one line end. Were the LF taken as a line of its own, it would be a blank line after
// "event: unread", the name would be reset, and the data would arrive as "message".
TEST_F(NotificationStreamTest, LinesSplitAcrossChunksAreJoined) {
    openStream();
    push("ev");
    push("ent: unread\r");
    push("\ndata: {\"a\":");
    push("1}\r");
    push("\n");
    push("\r\n");
    ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }));
    clock->advance(0);
    EXPECT_EQ(events, QStringList({"unread|{\"a\":1}"}));
}

TEST_F(NotificationStreamTest, HelloFetchesFeedAndCountAndUnreadRefreshesTheCount) {
    server->route("GET", "/notifications", ScriptedResponse::json(200, feed({item("f1", "Fetched")})));
    // The last of the two answers sets the count: the server's count is held until the feed has landed, so the
    // count shown is the server's whatever order the two requests are answered in otherwise.
    ScriptedResponse count = ScriptedResponse::json(200, Json::parse(R"({"count":4})"));
    // A held answer stays at the server until releaseHeld, which lets the test fix the order of
    // the two answers.
    count.held = true;
    server->route("GET", "/notifications/unread-count", count);
    openStream();
    push("event: hello\ndata: {}\n\n");
    ASSERT_TRUE(waitUntil([&] {
        return service().notifications().size() == 1 && server->heldCount(QStringLiteral("/notifications/unread-count")) == 1;
    }));
    // The request already held keeps its answer; this route is for the later request, which must
    // not be held.
    server->route("GET", "/notifications/unread-count", ScriptedResponse::json(200, Json::parse(R"({"count":4})")));
    server->releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return service().unreadCount() == 4; }));
    push("event: unread\ndata: {\"count\":1}\n\n");
    // The first request came from hello, the second comes from the unread event.
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/notifications/unread-count") == 2; }));
}

// Six bad events are followed by a good one on the same connection. Three of the bad ones are
// logged as parse failures and the others pass without such a line.
TEST_F(NotificationStreamTest, MalformedPayloadsAreLoggedOrIgnoredAndTheConnectionStays) {
    LogCapture log;
    openStream();
    push("event: notification\ndata: {not json\n\n");
    push("event: notification\ndata: {\"id\":\"x\",\"isRead\":\"yes\"}\n\n");
    push("event: custom\ndata: {broken\n\n");
    push("data: {\"title\":\"no id\"}\n\n");
    push("data: [1,2]\n\n");
    // The object around the nested arrays adds one more level, which takes the payload past
    // kMaxDepth.
    push("event: notification\ndata: {\"id\":\"deep\",\"extra\":" +
         QByteArray::fromStdString(testing_support::nestedArrays(json::kMaxDepth)) + "}\n\n");
    push("event: notification\ndata: {\"id\":\"ok\"}\n\n");
    // The good event was sent last, so its arrival shows that the six before it were handled and
    // did not break the connection.
    ASSERT_TRUE(waitUntil([&] { return service().notifications().size() == 1; }));
    EXPECT_EQ(service().notifications()[0].id, "ok");
    EXPECT_EQ(log.count("[Notifications SSE] Failed to parse payload: "), 3);
    EXPECT_TRUE(stream().isOpen());
    // Still the first request, so the stream did not recover by quietly reconnecting.
    EXPECT_EQ(requestsTo(kStreamPath), 1);
}

TEST_F(NotificationStreamTest, BackOffGrowsByFourSecondsUpToThirtyAndResetsAfterAConnect) {
    failStreams(500);
    LogCapture log;
    service().startStream();
    // Seconds to wait after each failure: four times the attempt number, so the seventh waits 28,
    // and the eighth, which would be 32, is held at 30.
    const int expected[] = {4, 8, 12, 16, 20, 24, 28, 30, 30};
    for (int attempt = 1; attempt <= int(std::size(expected)); ++attempt) {
        const int delay = expected[attempt - 1];
        SCOPED_TRACE(attempt);
        const QString line = QStringLiteral("[Notifications SSE] Reconnecting in %1s (attempt #%2)...")
                                 .arg(delay)
                                 .arg(attempt);
        // The clock may move only after the failure has been handled. Moved earlier, the time
        // would pass before the delay had begun.
        ASSERT_TRUE(waitForLog(log, line));
        EXPECT_TRUE(log.contains("[Notifications SSE] Connection failed status=500"));
        EXPECT_FALSE(stream().hasConnection());
        const int before = requestsTo(kStreamPath);
        // One millisecond short of the delay: for the first attempt 3999 ms bring no request, and
        // the one after that does.
        clock->advance(delay * 1000 - 1);
        EXPECT_EQ(requestsTo(kStreamPath), before);
        clock->advance(1);
        ASSERT_TRUE(waitUntil([&] { return requestsTo(kStreamPath) == before + 1; }));
    }

    // A connect with status 200 whose body then ends waits 4 s again.
    ASSERT_TRUE(waitForLog(log, "[Notifications SSE] Reconnecting in 30s (attempt #10)..."));
    // Routed before the clock moves on, so the tenth reconnect already meets a working stream.
    server->route("GET", kStreamPath, ScriptedResponse::eventStream());
    log.clear();
    clock->advance(30'000);
    ASSERT_TRUE(waitUntil([&] { return stream().isOpen(); }));
    // Opening sets the counter back to zero, which is why the next failure is attempt 1 with 4
    // seconds again and not attempt 11 with 30.
    EXPECT_EQ(stream().attempts(), 0);
    server->closeStreams(kStreamPath);
    ASSERT_TRUE(waitForLog(log, "[Notifications SSE] Stream closed"));
    EXPECT_TRUE(log.contains("[Notifications SSE] Reconnecting in 4s (attempt #1)..."));
}

TEST_F(NotificationStreamTest, FailuresWithoutAnAnswerAndBrokenStreamsReconnect) {
    LogCapture log;
    // A dropped request: no answer at all.
    server->route("GET", kStreamPath, ScriptedResponse::dropped());
    service().startStream();
    ASSERT_TRUE(waitUntil([&] { return log.containsPart("[Notifications SSE] Request error: "); }));
    EXPECT_TRUE(waitForLog(log, "[Notifications SSE] Reconnecting in 4s (attempt #1)..."));

    // Malformed UTF-8 in an open stream.
    server->route("GET", kStreamPath, ScriptedResponse::eventStream());
    clock->advance(4000);
    ASSERT_TRUE(waitUntil([&] { return stream().isOpen(); }));
    // The bytes FF and FE never occur in UTF-8. The stream treats them as a broken connection and
    // delivers no event with damaged text.
    push("data: \xff\xfe\n\n");
    ASSERT_TRUE(waitUntil([&] { return log.containsPart("[Notifications SSE] Stream error: "); }));
    // Attempt 1 again, because the connection opened in between and reset the counter.
    EXPECT_TRUE(waitForLog(log, "[Notifications SSE] Reconnecting in 4s (attempt #1)..."));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return server->openStreamCount(kStreamPath) == 0; }));
}

TEST_F(NotificationStreamTest, ALineOrAnEventPastAMebibyteDropsTheConnectionAndTheNextOneDelivers) {
    struct Case {
        const char* name;
        // 64 KiB each, so sixteen pieces reach the limit of 1,048,576. The second case ends every
        // line, which keeps each line short and lets only the size of the whole event grow past
        // the limit.
        QByteArray piece; // pushed until the stream gives up, never ending the line or the event
        QString log;
    };
    const std::vector<Case> cases{
        {"a line that never ends", QByteArray(64 * 1024, 'x'),
         QStringLiteral("[Notifications SSE] Stream error: A line passed 1048576 bytes")},
        {"an event that never ends", "data: " + QByteArray(64 * 1024, 'y') + '\n',
         QStringLiteral("[Notifications SSE] Stream error: An event passed 1048576 characters")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each row, so the reconnect line of the first case cannot satisfy the
        // wait of the second.
        LogCapture log;
        openStream();
        for (int i = 0; i < 32; ++i) push(c.piece); // two mebibytes
        ASSERT_TRUE(waitForLog(log, c.log)) << log.lines().join('\n').left(2000).toStdString();
        EXPECT_TRUE(waitForLog(log, "[Notifications SSE] Reconnecting in 4s (attempt #1)..."));
        EXPECT_TRUE(waitUntil([&] { return server->openStreamCount(kStreamPath) == 0; }));
        // The unfinished event is dropped whole and not delivered cut short.
        EXPECT_TRUE(events.isEmpty());

        clock->advance(4000);
        ASSERT_TRUE(waitUntil([&] { return stream().isOpen() && server->openStreamCount(kStreamPath) == 1; }));
        push("event: ping\ndata: after\n\n");
        ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }));
        // The new connection starts with empty buffers: leftover text from the dropped one would
        // show in this event.
        EXPECT_EQ(events, QStringList({"ping|after"}));
        events.clear();
        // Ends this row with no connection, because openStream in the next row would otherwise
        // find the stream open and make no new request.
        service().stopStream();
        ASSERT_TRUE(waitUntil([&] { return server->openStreamCount(kStreamPath) == 0; }));
    }
}

TEST_F(NotificationStreamTest, StopStreamCancelsThePendingReconnectAndClosesTheConnection) {
    openStream();
    service().stopStream();
    EXPECT_FALSE(stream().hasConnection());
    ASSERT_TRUE(waitUntil([&] { return server->openStreamCount(kStreamPath) == 0; }));

    failStreams(502);
    LogCapture log;
    service().startStream();
    // The failed request has to be over and its timer armed, or stopStream would cancel a request
    // in progress and not the reconnect.
    ASSERT_TRUE(waitUntil([&] { return stream().isReconnectPending(); }));
    service().stopStream();
    EXPECT_FALSE(stream().isReconnectPending());
    const int before = requestsTo(kStreamPath);
    clock->advance(120'000);
    QCoreApplication::processEvents();
    EXPECT_EQ(requestsTo(kStreamPath), before);
    // The timer is gone from the clock, not merely ignored when it fires.
    EXPECT_EQ(clock->activeTimerCount(), 0);
}

TEST_F(NotificationStreamTest, AnAbandonedConnectionNeverReconnectsOrDelivers) {
    // The server answers only after the stream was stopped (the fault: a late failure used to re-arm a
    // timer).
    ScriptedResponse late = ScriptedResponse::json(500, Json::object());
    late.delayMs = 150;
    // A queued answer serves a single request; after it the path goes back to the routed open
    // stream. The second half of this test depends on that.
    server->enqueue("GET", kStreamPath, late);
    LogCapture log;
    service().startStream();
    // Makes sure the request has reached the server, so that stopping leaves an answer still to
    // come.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kStreamPath) == 1; }));
    ASSERT_TRUE(stream().isConnecting());
    service().stopStream();
    // Until the late answer has come and gone.
    ASSERT_TRUE(server->waitIdle());
    clock->advance(60'000);
    EXPECT_FALSE(log.containsPart("Reconnecting in"));
    EXPECT_FALSE(log.containsPart("Connection failed"));
    EXPECT_FALSE(stream().isReconnectPending());
    EXPECT_EQ(requestsTo(kStreamPath), 1);

    // Restarted at once, the old connection's late answer does not disturb the new one.
    ScriptedResponse lateStream = ScriptedResponse::json(500, Json::object());
    lateStream.delayMs = 150;
    server->enqueue("GET", kStreamPath, lateStream);
    service().startStream();
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kStreamPath) == 2; }));
    service().stopStream();
    // Started again without waiting in between, so the old request is still unanswered when the
    // new one is made.
    service().startStream();
    ASSERT_TRUE(waitUntil([&] { return stream().isOpen(); }));
    ASSERT_TRUE(server->waitIdle());
    EXPECT_TRUE(stream().isOpen());
    EXPECT_FALSE(log.containsPart("Connection failed"));
    // The new connection must still deliver after the old one's failure has come in.
    push("data: {\"id\":\"fresh\"}\n\n");
    ASSERT_TRUE(waitUntil([&] { return service().notifications().size() == 1; }));
}

// The second call comes while the connection is opening and the last one while it is open; neither
// may send another request.
TEST_F(NotificationStreamTest, StartStreamDoesNothingWhileOpenOrOpening) {
    service().startStream();
    service().startStream();
    ASSERT_TRUE(waitUntil([&] { return stream().isOpen(); }));
    service().startStream();
    ASSERT_TRUE(server->waitIdle());
    EXPECT_EQ(requestsTo(kStreamPath), 1);
}

TEST_F(NotificationStreamTest, WithoutATokenNothingConnectsOrReconnects) {
    LogCapture log;
    ApiClient::instance().clearTokens();
    service().startStream();
    ASSERT_TRUE(server->waitIdle());
    EXPECT_EQ(requestsTo(kStreamPath), 0);
    EXPECT_FALSE(stream().isConnecting());

    // Signed out while open: the end of the body arms no timer.
    ApiClient::instance().setTokens(QStringLiteral("access-1"));
    openStream();
    // The token is looked at again when the stream ends, not only at the start, so signing out in
    // between is enough to prevent a reconnect.
    ApiClient::instance().clearTokens();
    server->closeStreams(kStreamPath);
    ASSERT_TRUE(waitForLog(log, "[Notifications SSE] Stream closed"));
    EXPECT_FALSE(stream().isReconnectPending());
    EXPECT_FALSE(log.containsPart("Reconnecting in"));
}

TEST_F(NotificationStreamTest, UnderTheTestHarnessTheStreamStaysClosed) {
    // The fixture had switched this mode off; with it on, startStream must not send a request.
    stream().setTesting(true);
    service().startStream();
    ASSERT_TRUE(server->waitIdle());
    EXPECT_EQ(requestsTo(kStreamPath), 0);
}

TEST_F(NotificationStreamTest, ReconnectDelayTable) {
    // Attempt 7 gives 28 seconds, and 8 would give 32 but is held at 30. Attempt 0 gives 3 and not
    // 0, so even then a reconnect has some delay.
    const std::pair<int, int> cases[] = {{1, 4}, {2, 8}, {7, 28}, {8, 30}, {50, 30}, {0, 3}};
    for (const auto& [attempt, seconds] : cases)
        EXPECT_EQ(NotificationStream::reconnectDelaySeconds(attempt), seconds) << attempt;
}

} // namespace
} // namespace notify_test
