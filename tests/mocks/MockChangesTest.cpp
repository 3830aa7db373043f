// What the device changed in its mock tests outlives what the server sends: a finalization still waiting in
// the outbox, or made while a list (or the pull) was on its way, is not undone by it; a create's answer does
// not write over a finalization made while it was on its way; and nothing a request of one account brings
// lands in the data of the account signed in when it arrives.
#include "QtPrinters.h"
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "services/mocks/MockService.h"
#include "services/sync/SyncPull.h"
#include "store/DeviceDataOwner.h"

#include <functional>

using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// Status, score and title are what the tests tell copies apart by. The date is the same in every
// record, so it can never be the reason why one copy wins over another.
Json mockRecord(const char* id, const char* status, double score, const char* title = "Mock") {
    return Json{{"id", id},
                {"title", title},
                {"status", status},
                {"score", score},
                {"scheduledAt", "2025-01-01T00:00:00Z"}};
}
Json mockPayloadFor(const char* title) {
    return Json{{"title", title}};
}
// The list and the pull both carry their mocks under this key, so one body serves both routes.
Json mocksAnswer(const std::vector<Json>& mocks) {
    return Json{{"mocks", mocks}};
}

class MockChangesTest : public SyncFixture {
protected:
    static MockService& service() { return MockService::instance(); }
    // A mock that is not there gives a text no status has, so a comparison fails with a readable
    // message and no empty optional is dereferenced.
    static QString storedStatus(const QString& id) {
        const std::optional<Json> mock = store().getMock(id);
        return mock ? json::str(*mock, {"status"}) : QStringLiteral("(none)");
    }
    static QStringList storedIds() {
        QStringList out;
        for (const Json& m : store().getMocks())
            out << json::idText(m.value("id", Json()));
        return out;
    }
    // The server receives the request but keeps the answer until releaseHeld(). The tests use that
    // gap to change something on the device, or to switch accounts, while an answer is certain to
    // be on its way.
    static ScriptedResponse held(const Json& body, int status = 200) {
        ScriptedResponse r = ScriptedResponse::json(status, body);
        r.held = true;
        return r;
    }
    static ScriptedResponse down() { return ScriptedResponse::json(503, Json{{"message", "down"}}); }
    // The account is known in three places: the request token, the sync service and the owner of
    // the stored data. They are moved together; with one left behind, a test would run with
    // requests of one account and data of another.
    static void signInAs(const QString& account) {
        ApiClient::instance().setTokens(QStringLiteral("token-") + account);
        sync().setCurrentUserId(account);
        DeviceDataOwner::claim(store(), account);
    }
    // The changes that reached the server, sorted (every request but the reads).
    QStringList changesSent() const {
        QStringList out;
        for (const QString& request : replayed())
            if (!request.startsWith(u"GET ")) out << request;
        // Sorted because the tests ask which changes arrived, not in what order: the expected
        // lists are written alphabetically.
        out.sort();
        return out;
    }
};

// Each way the server's copy of a mock reaches the device.
struct Reader {
    const char* name;
    // Can be called again with another copy: the first test does so once while the finalization
    // waits and once after it was answered.
    std::function<void(testing_support::TestServer&, const Json& mock)> route;
    // Makes the device ask for what route has set up. What the call returns is dropped, as the
    // outcome is read from the store.
    std::function<QCoro::Task<>()> read;
};

const std::vector<Reader>& readers() {
    // The lambdas capture nothing, so the coroutines they start depend on no lambda object staying
    // alive, and the list can be shared by all callers.
    static const std::vector<Reader> list = {
        {"the list",
         [](testing_support::TestServer& s, const Json& mock) {
             s.route("GET", "/mocks", ScriptedResponse::json(200, mocksAnswer({mock})));
         },
         []() -> QCoro::Task<> { co_await MockService::instance().getMocks(); }},
        {"one mock's refresh",
         [](testing_support::TestServer& s, const Json& mock) {
             s.route("GET", "/mocks/m1", ScriptedResponse::json(200, Json{{"mock", mock}}));
         },
         []() -> QCoro::Task<> { co_await MockService::instance().getMock(QStringLiteral("m1")); }},
        {"the pull",
         [](testing_support::TestServer& s, const Json& mock) {
             s.route("GET", "/sync/pull", ScriptedResponse::json(200, mocksAnswer({mock})));
         },
         []() -> QCoro::Task<> { co_await SyncService::instance().pull().pullServerData(); }},
    };
    return list;
}

TEST_F(MockChangesTest,
       AFinalizationWaitingInTheOutboxOutlivesEveryReadAndReachesTheServerWithTheNextChange) {
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        // The copies of m1 differ in score: 3 on the device, 9 and 11 from the server later on.
        store().saveMocks({mockRecord("m1", "DRAFT", 3)});
        server->route("POST", "/mocks/m1/finalize", down());
        // The server answers 503, yet the call changes the device's own copy: the status is
        // FINALIZED and the change stands in the outbox, still to be sent. This is the state every
        // reader has to respect.
        runTask(service().finalizeMock(QStringLiteral("m1")));
        waitIdle();
        ASSERT_EQ(store().getOutbox().size(), 1u);
        ASSERT_EQ(storedStatus("m1"), "FINALIZED");

        // The server's copy is older than the finalization.
        reader.route(*server, mockRecord("m1", "DRAFT", 9));
        runTask(reader.read());
        // A read may hand out the stored mock and fetch the server's copy behind it, so the store
        // is checked when the server has nothing left to answer.
        ASSERT_TRUE(server->waitIdle());
        EXPECT_EQ(storedStatus("m1"), "FINALIZED");

        // The next change, and the finalization with it, reach the server.
        server->clearRequests();
        server->route("POST", "/mocks/m1/finalize",
                      ScriptedResponse::json(200, Json{{"mock", mockRecord("m1", "FINALIZED", 9)}}));
        server->route("POST", "/mocks",
                      ScriptedResponse::json(201, Json{{"mock", mockRecord("srv_2", "FINALIZED", 4)}}));
        // The new mock gives the device something fresh to send while the old finalization is
        // still queued. syncNow() then runs the outbox, so both must have arrived, and it must be
        // empty, whichever of the two calls sent them.
        runTask(service().createMock(mockPayloadFor("Next")));
        runTask(sync().syncNow());
        waitIdle();
        EXPECT_EQ(changesSent(), QStringList({"POST /mocks", "POST /mocks/m1/finalize"}));
        EXPECT_TRUE(store().getOutbox().empty());

        // Answered, the change gives way: the next read brings the server's copy.
        reader.route(*server, mockRecord("m1", "DRAFT", 11));
        runTask(reader.read());
        ASSERT_TRUE(server->waitIdle());
        // A server copy with DRAFT wins now, although the same status was refused a moment ago.
        // The difference is the outbox: a change is protected while it waits, and a protection
        // that outlasted its answer would cut the device off from later server data.
        EXPECT_EQ(storedStatus("m1"), "DRAFT");
        store().saveMocks({});
        server->clearRequests();
        clock->advance(1000); // the next mock made here has a temporary id of its own
    }
}

TEST_F(MockChangesTest, AListOrPullAskedForBeforeChangesAnsweredWhileItWasOnItsWayUndoesNone) {
    for (const bool pull : {false, true}) {
        SCOPED_TRACE(pull ? "the pull" : "the list");
        store().saveMocks({mockRecord("m1", "DRAFT", 3), mockRecord("m2", "DRAFT", 2)});
        // Made before the changes below.
        const Json before = mocksAnswer({mockRecord("m1", "DRAFT", 3), mockRecord("m2", "DRAFT", 2)});
        // The body is fixed before any change and held, so it plays a server that read its data
        // too early: m1 is still a draft in it and srv_3 is unknown.
        server->route("GET", pull ? "/sync/pull" : "/mocks", held(before));
        bool done = false;
        // Started detached because the answer is held: running it to its end here would block the
        // test before it could make its changes.
        async::startDetached(
            [](bool viaPull, bool& finished) -> QCoro::Task<> {
                if (viaPull)
                    co_await SyncService::instance().pull().pullServerData();
                else
                    co_await MockService::instance().getMocks();
                finished = true;
            }(pull, done),
            QStringLiteral("list on its way"));
        // The request must have reached the server first. Otherwise the changes could come before
        // the question, and nothing would be out of date.
        ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));

        server->route("POST", "/mocks/m1/finalize",
                      ScriptedResponse::json(200, Json{{"mock", mockRecord("m1", "FINALIZED", 3)}}));
        server->route("POST", "/mocks",
                      ScriptedResponse::json(201, Json{{"mock", mockRecord("srv_3", "FINALIZED", 7)}}));
        // Both changes are answered at once, so the outbox is empty when the old list lands. A
        // rule that looked at waiting changes alone would miss them: the device also has to know
        // that they were made after the list was asked for.
        runTask(service().finalizeMock(QStringLiteral("m1")));
        runTask(service().createMock(mockPayloadFor("Made meanwhile")));
        ASSERT_TRUE(store().getOutbox().empty());
        server->releaseHeld();
        ASSERT_TRUE(waitUntil([&] { return done; }));

        // The old list has m1 as a draft and lacks srv_3, yet one stays finalized and the other
        // stays in the store. m2, which nobody touched, is there as before.
        EXPECT_EQ(storedStatus("m1"), "FINALIZED");
        EXPECT_EQ(storedStatus("m2"), "DRAFT");
        EXPECT_TRUE(storedIds().contains("srv_3")) << storedIds().join(u' ').toStdString();
        store().saveMocks({});
        clock->advance(1000);
    }
}

TEST_F(MockChangesTest, ACreatesAnswerDoesNotWriteOverAFinalizationMadeWhileItWasOnItsWay) {
    // Both answers are held under their own paths, so the test can let the create through first
    // and look at the store before the finalization is answered.
    server->route("POST", "/mocks", held(Json{{"mock", mockRecord("srv_1", "DRAFT", 5)}}, 201));
    server->route("POST", "/mocks/srv_1/finalize", held(Json{{"mock", mockRecord("srv_1", "FINALIZED", 5)}}));
    bool created = false;
    async::startDetached(
        [](bool& finished) -> QCoro::Task<> {
            co_await MockService::instance().createMock(mockPayloadFor("Mine"));
            finished = true;
        }(created),
        QStringLiteral("create on its way"));
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));
    // Until the create is answered the mock lives under an id made on the device, which begins
    // with "mock_". The finalization below is made under that id.
    const QString tempId = storedIds().value(0);
    ASSERT_TRUE(tempId.startsWith(u"mock_"));

    // Finalized here while the create is on its way: it waits behind the create.
    bool finalized = false;
    async::startDetached(
        [](QString id, bool& finished) -> QCoro::Task<> {
            try {
                // Whether this call returns or throws does not matter here, so every exception is
                // swallowed: finished has to be set either way, or the wait at the end would run
                // out.
                co_await MockService::instance().finalizeMock(id);
            } catch (...) {
            }
            finished = true;
        }(tempId, finalized),
        QStringLiteral("finalize behind the create"));
    // Two entries: the create, still unanswered, and the finalization behind it. The status in the
    // store has changed already.
    ASSERT_TRUE(
        waitUntil([&] { return storedStatus(tempId) == u"FINALIZED" && store().getOutbox().size() == 2; }));
    // Names the path, so that the create alone is let go; a finalization that follows quickly
    // stays held.
    server->releaseHeld(QStringLiteral("/mocks"));
    ASSERT_TRUE(waitUntil([&] { return created; }));

    // The create's answer (a draft) is older than the finalization the device holds.
    EXPECT_EQ(storedIds(), QStringList{"srv_1"});
    EXPECT_EQ(storedStatus("srv_1"), "FINALIZED");

    // The finalization then goes, under the server's id.
    ASSERT_TRUE(waitUntil([&] { return server->heldCount(QStringLiteral("/mocks/srv_1/finalize")) == 1; }));
    server->releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return finalized; }));
    waitIdle();
    EXPECT_EQ(storedStatus("srv_1"), "FINALIZED");
    EXPECT_TRUE(store().getOutbox().empty());
}

TEST_F(MockChangesTest, AnAnswerLandingAfterAnotherAccountSignedInWritesNothingOfTheFirst) {
    struct Case {
        const char* name;
        std::function<void(testing_support::TestServer&)> route; // the first account's answers, one held
        std::function<QCoro::Task<QString>()> request;           // what the caller is handed, as text
        // True for the two cases that put a row of their own in the store first: the caller gets
        // that row and just the refresh is held.
        bool handedBeforeTheSwitch;                              // the caller had its answer at once
    };
    // "firstacct" marks the first account's data. The same word is used as the topic of the
    // analysis rows, so one text search finds a leak in any of the stores.
    const Json firstMock = mockRecord("m1", "DRAFT", 3, "firstacct");
    const Case cases[] = {
        {"the list",
         [&](testing_support::TestServer& s) { s.route("GET", "/mocks", held(mocksAnswer({firstMock}))); },
         []() -> QCoro::Task<QString> {
             const QList<MockTest> mocks = co_await MockService::instance().getMocks();
             QString out;
             for (const MockTest& m : mocks)
                 out += m.title + u' ';
             co_return out;
         },
         false},
        {"one mock",
         [&](testing_support::TestServer& s) {
             s.route("GET", "/mocks/m1", held(Json{{"mock", firstMock}}));
         },
         []() -> QCoro::Task<QString> {
             // A refused answer may reach the caller as an error. Its text is returned like a
             // title, so the same search covers it.
             try {
                 const MockTest mock = co_await MockService::instance().getMock(QStringLiteral("m1"));
                 co_return mock.title;
             } catch (const MockError& e) {
                 co_return QString::fromUtf8(e.what());
             }
         },
         false},
        {"one stored mock's refresh",
         [&](testing_support::TestServer& s) {
             // Titled "mine" to differ from the held copy: the caller is served from this row at
             // once, and the marked title can come from the refresh alone.
             store().saveMocks({mockRecord("m1", "DRAFT", 3, "mine")});
             s.route("GET", "/mocks/m1", held(Json{{"mock", firstMock}}));
         },
         []() -> QCoro::Task<QString> {
             const MockTest mock = co_await MockService::instance().getMock(QStringLiteral("m1"));
             co_return mock.title;
         },
         true},
        {"the dashboard",
         [&](testing_support::TestServer& s) {
             s.route("GET", "/mocks", ScriptedResponse::json(200, mocksAnswer({firstMock})));
             // The dashboard's answer is the one held; the list is answered straight away, so the
             // wait for exactly one held answer works here too.
             s.route(
                 "GET", "/mocks/dashboard",
                 held(Json{{"summary", Json{{"totalMocks", 1}}}, {"recentMocks", Json::array({firstMock})}}));
         },
         []() -> QCoro::Task<QString> {
             const MockDashboardData data = co_await MockService::instance().getDashboard();
             QString out = QString::number(data.totalMocks) + u' ';
             for (const MockTest& m : data.recentMocks)
                 out += m.title + u' ';
             co_return out;
         },
         false},
        {"the error analysis",
         [&](testing_support::TestServer& s) {
             s.route("GET", "/mocks/error-analysis",
                     held(Json{{"items", Json::array({Json{{"id", "e1"}, {"topic", "firstacct"}}})}}));
         },
         []() -> QCoro::Task<QString> {
             const QList<ErrorAnalysisItem> rows = co_await MockService::instance().getErrorAnalysis(std::nullopt);
             QString out;
             for (const ErrorAnalysisItem& e : rows)
                 out += e.topic + u' ';
             co_return out;
         },
         false},
        {"the weak topics",
         [&](testing_support::TestServer& s) {
             s.route("GET", "/mocks/weak-topics",
                     held(Json{{"weakTopics", Json::array({Json{{"chapter", "Algebra"}, {"topic", "firstacct"}}})}}));
         },
         []() -> QCoro::Task<QString> {
             const QList<MockWeakTopic> rows = co_await MockService::instance().getWeakTopics(std::nullopt);
             QString out;
             for (const MockWeakTopic& w : rows)
                 out += w.topic + u' ';
             co_return out;
         },
         false},
        {"a stored analysis's refresh",
         [&](testing_support::TestServer& s) {
             store().saveEntityList(StoreKeys::errorAnalysis, JsonList{Json{{"id", "e0"}, {"topic", "mine"}}});
             s.route("GET", "/mocks/error-analysis",
                     held(Json{{"items", Json::array({Json{{"id", "e1"}, {"topic", "firstacct"}}})}}));
         },
         []() -> QCoro::Task<QString> {
             const QList<ErrorAnalysisItem> rows = co_await MockService::instance().getErrorAnalysis(std::nullopt);
             co_return rows.value(0).topic;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signInAs(QStringLiteral("u1"));
        // Runs after the sign-in because two of the routes also write rows, which have to belong
        // to u1.
        c.route(*server);
        QString handed;
        bool done = false;
        // The request is taken by value and so lives in the coroutine for as long as it runs. The
        // references lead to variables of this turn of the loop, which waits for done before they
        // go.
        async::startDetached(
            [](std::function<QCoro::Task<QString>()> request, QString& out, bool& finished) -> QCoro::Task<> {
                out = co_await request();
                finished = true;
            }(c.request, handed, done),
            QStringLiteral("first account's request"));
        ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));

        // The switch comes between question and answer: the request went out for u1 and its answer
        // finds u2 signed in.
        signInAs(QStringLiteral("u2"));
        server->releaseHeld();
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_TRUE(server->waitIdle());
        // A caller served before the switch was handed u1's row while u1 was still signed in, so
        // there is nothing to withhold from it.
        if (!c.handedBeforeTheSwitch) {
            EXPECT_FALSE(handed.contains(QStringLiteral("firstacct"))) << handed.toStdString();
        }
        // The whole store is written out as text and searched, so the mark would be found in any
        // field of any mock.
        EXPECT_EQ(json::dump(Json(store().getMocks())).find("firstacct"), std::string::npos);
        EXPECT_FALSE(store().getGenericJson(StoreKeys::cachedMocksDashboardData).has_value());
        for (const QString& key : {StoreKeys::errorAnalysis, StoreKeys::weakTopics})
            EXPECT_EQ(json::dump(Json(store().getEntityList(key))).find("firstacct"), std::string::npos) << key.toStdString();

        // The first account's data comes back from its own request.
        signInAs(QStringLiteral("u1"));
        store().saveMocks({});
        server->clearRequests();
        server->route("GET", "/mocks", ScriptedResponse::json(200, mocksAnswer({firstMock})));
        server->route("GET", "/mocks/m1", ScriptedResponse::json(200, Json{{"mock", firstMock}}));
        server->route("GET", "/mocks/dashboard",
                      ScriptedResponse::json(200, Json{{"summary", Json{{"totalMocks", 1}}},
                                                       {"recentMocks", Json::array({firstMock})}}));
        // Back under u1 the same data must be accepted: an answer is refused for the account that
        // asked, and the mock itself is not barred.
        EXPECT_TRUE(runTask(MockService::instance().getMocks()).value(0).title == u"firstacct");
        ASSERT_TRUE(server->waitIdle());
        store().saveMocks({});
        // The caches are emptied for the next case. A row left over would be handed out at once,
        // and the cases meant to wait for the server would no longer do so.
        prefs().remove(StoreKeys::cachedMocksDashboardData);
        prefs().remove(StoreKeys::errorAnalysis);
        prefs().remove(StoreKeys::weakTopics);
    }
}

} // namespace
