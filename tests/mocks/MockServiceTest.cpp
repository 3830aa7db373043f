// MockService against the loopback server: merge, create and finalize offline first, the dashboard.
#include "sync/SyncFixture.h"
#include "WrittenBytes.h"
#include "core/Async.h"

#include "constants/StoreKeys.h"
#include "services/mocks/MockService.h"

using testing_support::LogCapture;
using testing_support::runTask;
using testing_support::ScriptedResponse;

namespace {

// Drives MockService through a scripted server and then looks at three places: the returned mocks,
// the store and the outbox. Routes are set first, runTask runs a call to its end, and the requests
// the server recorded show how often and with what body it was asked. A create that can't reach
// the server leaves a local row and a queued POST, which a later sync replays and gives the
// server's id. The fake clock supplies temporary ids, so tests can predict them.
Json mockServiceJson(const char* text) { return *json::parse(std::string_view(text)); }

// A bare stored row with three keys. The remaining fields take the record's defaults when the
// service reads it, and the caller chooses the date because lists are sorted by it.
Json storedMock(const QString& id, const QString& when, double score = 10) {
    Json m = Json::object();
    m["id"] = json::toStd(id);
    m["scheduledAt"] = json::toStd(when);
    m["score"] = score;
    return m;
}

// Keeps the order of the list, so comparing ids also checks the sorting.
QStringList mockIds(const QList<MockTest>& mocks) {
    QStringList out;
    for (const auto& m : mocks) out << m.id;
    return out;
}

class MockServiceTest : public SyncFixture {
protected:
    MockService& service() { return MockService::instance(); }
    void storeMocks(const JsonList& list) { store().saveMocks(list); }
    // One section: 30 right, 10 wrong of 50 questions, 55 marks.
    static Json onlinePayload() {
        // 30 right of 40 answered gives the 75 percent the offline test expects; the 10 questions
        // left open do not lower it.
        return mockServiceJson(
            R"({"title":"T","sections":[{"correctCount":30,"wrongCount":10,"totalQuestions":50,"score":55}]})");
    }
};

TEST_F(MockServiceTest, MergeTable) {
    // mock_1 is known to this device alone, s1 to both sides. Both cases run on the same store,
    // the second on what the first left.
    storeMocks({storedMock("mock_1", "2025-01-03T00:00:00Z"), storedMock("s1", "2025-01-01T00:00:00Z", 1)});
    struct Case {
        Json answer;
        QStringList ids;
        double s1Score;
    };
    // An empty answer from the server removes nothing. In the second case the server's s1 replaces
    // the stored one, so its score goes from 1 to 7, s2 is added, and the stray 5 is skipped
    // without failing the rest. The result is sorted newest first: 5, 3 and 1 January.
    const Case cases[] = {
        {mockServiceJson(R"({"mocks":[]})"), {"mock_1", "s1"}, 1},
        {mockServiceJson(R"({"mocks":[{"id":"s1","scheduledAt":"2025-01-01T00:00:00Z","score":7},
                                      {"id":"s2","scheduledAt":"2025-01-05T00:00:00Z"}, 5]})"),
         {"s2", "mock_1", "s1"}, 7},
    };
    for (const auto& c : cases) {
        server->route("GET", "/mocks", ScriptedResponse::json(200, c.answer));
        const auto mocks = runTask(service().getMocks());
        EXPECT_EQ(mockIds(mocks), c.ids);
        // The merged list is also written back, so the store has to show the same ids in the same
        // order as the answer.
        EXPECT_EQ(mockIds(service().storedMocks()), c.ids);
        // s1 has the oldest date in both cases, so it is the last row.
        EXPECT_EQ(service().storedMocks().last().score, c.s1Score);
    }
}

// A year of mocks stored and the server listing them all, two changed on the web: those two rows are written (and
// the list's entry), no other; the same answer again writes nothing. A mock made here while the list is out stays.
TEST_F(MockServiceTest, AFetchBesideALongListWritesOnlyTheChangedOnesAndKeepsAChangeMadeMeanwhile) {
    // Builds the server's list of 300 mocks with the given rows edited. The same function makes
    // the stored list, so rows that are not edited match exactly.
    const auto answerOf = [](const QSet<int>& edited) {
        Json list = Json::array();
        for (int i = 0; i < 300; ++i) {
            // Passing the row through MockTest and toJson gives it the full set of keys the
            // service writes. Each row is a day older than the one before, so srv_4 also sits at
            // index 4 of the newest-first list.
            Json m = MockTest::fromJson(storedMock(QStringLiteral("srv_%1").arg(i),
                                                   QDate(2025, 1, 1).addDays(-i).toString(Qt::ISODate) +
                                                       QStringLiteral("T00:00:00.000Z"),
                                                   10 + i % 7))
                         .toJson();
            // Unedited scores run from 10 to 16, so 99 can't occur by chance and marks an edited
            // row.
            if (edited.contains(i)) m["score"] = 99;
            list.push_back(std::move(m));
        }
        return Json{{"mocks", std::move(list)}};
    };
    const Json first = answerOf({});
    storeMocks(JsonList(first["mocks"].begin(), first["mocks"].end()));
    server->route("GET", "/mocks", ScriptedResponse::json(200, answerOf({4, 120})));
    // Created after the list is stored, so that filling the store is not part of the count.
    const testing_support::WrittenBytes written(store().prefs());

    const QList<MockTest> result = runTask(service().getMocks());

    ASSERT_EQ(result.size(), 300);
    EXPECT_EQ(result[4].score, 99);
    EXPECT_EQ(result[120].score, 99);
    EXPECT_EQ(written.values(), 3);
    EXPECT_EQ(service().storedMocks()[120].score, 99);
    // A fresh counter, since the first one already holds the three writes. The route still gives
    // the same answer, so merging it again must find nothing to write.
    const testing_support::WrittenBytes again(store().prefs());
    EXPECT_EQ(runTask(service().getMocks()).size(), 300);
    EXPECT_EQ(again.values(), 0);

    // The list's answer is held while a mock is made here (its create refused for now): the landing keeps it.
    ScriptedResponse held = ScriptedResponse::json(200, answerOf({5}));
    held.held = true;
    server->route("GET", "/mocks", held);
    // The refusal keeps the new mock a local row, so nothing but the merge decides whether it
    // survives.
    server->route("POST", "/mocks", ScriptedResponse::json(503, Json::object()));
    bool fetched = false;
    QList<MockTest> landed;
    // The lambda is a coroutine and captures nothing on purpose. The closure is gone at the end of
    // this statement, while parameters are kept in the coroutine's frame. The task is moved in;
    // the two references point at locals of the test, which stay alive because the test waits for
    // the flag.
    async::startDetached(
        [](QCoro::Task<QList<MockTest>> task, QList<MockTest>& out, bool& done) -> QCoro::Task<> {
            out = co_await std::move(task);
            done = true;
        }(service().getMocks(), landed, fetched),
        QStringLiteral("test fetch"));
    // Two requests come from the fetches above and the third is the held one. Waiting for it makes
    // sure that the list is really on its way before the mock is made; otherwise the overlap would
    // not be tested.
    ASSERT_TRUE(testing_support::waitUntil([&] { return server->requestsTo(QStringLiteral("/mocks")).size() == 3; }));
    const MockTest made = runTask(service().createMock(onlinePayload()));
    // Released after the create has finished, so the answer lands on a store that holds a row the
    // server's list lacks.
    server->releaseHeld();
    ASSERT_TRUE(testing_support::waitUntil([&] { return fetched; }, 20000));
    // The server's 300 rows and the one made meanwhile.
    EXPECT_EQ(landed.size(), 301);
    const QStringList ids = mockIds(service().storedMocks());
    EXPECT_TRUE(ids.contains(made.id));
    EXPECT_EQ(ids.size(), 301);
    // Looked up by id, because the new mock has its own date and may shift the positions of the
    // others.
    EXPECT_EQ(service().storedMocks()[ids.indexOf(QStringLiteral("srv_5"))].score, 99);
}

TEST_F(MockServiceTest, ListRetriesWithPageAndLimitThenFallsBack) {
    storeMocks({storedMock("a", "2025-01-01T00:00:00Z")});
    // The route answers 500 each time, so both the first try and the retry fail.
    server->route("GET", "/mocks", ScriptedResponse::json(500, {{"message", "down"}}));
    LogCapture log;
    // With both tries failed the stored list is returned and no error reaches the caller.
    EXPECT_EQ(mockIds(runTask(service().getMocks())), QStringList{"a"});
    const auto requests = server->requestsTo(QStringLiteral("/mocks"));
    ASSERT_EQ(requests.size(), 2);
    // The first request has no query at all; the second asks for page 1 with 20 rows, for servers
    // that want paging.
    EXPECT_EQ(requests[0].query, u"");
    EXPECT_EQ(requests[1].queryItem("page"), u"1");
    EXPECT_EQ(requests[1].queryItem("limit"), u"20");
    EXPECT_TRUE(log.containsPart(QStringLiteral("[MockService] Remote fetch mocks offline fallback: ")));
}

TEST_F(MockServiceTest, PoisonedStoreStillLoads) {
    // The text score makes the record reader throw for the first row. The service has to drop that
    // row alone and keep the good one.
    storeMocks({mockServiceJson(R"({"id":"bad","score":"85"})"), storedMock("good", "2025-01-01T00:00:00Z")});
    server->route("GET", "/mocks", ScriptedResponse::json(200, mockServiceJson(R"({"mocks":[{"id":"srv"}]})")));
    // The server's mock has no date, so it takes the clock's current time and sorts ahead of the
    // one from January 2025.
    EXPECT_EQ(mockIds(runTask(service().getMocks())), (QStringList{"srv", "good"}));
    server->route("GET", "/mocks/dashboard", ScriptedResponse::json(500, {{"message", "x"}}));
    // The server's dashboard fails, so the figure is counted on the device: the two readable rows,
    // without the bad one.
    EXPECT_EQ(runTask(service().getDashboard()).totalMocks, 2);
}

TEST_F(MockServiceTest, CreateOnlineStoresTheServersMock) {
    // Echoes the posted body under a new id, wrapped in a "mock" key as one of the accepted answer
    // forms.
    server->route("POST", "/mocks", [](const testing_support::RecordedRequest& r) {
        Json mock = r.json();
        mock["id"] = "srv_1";
        Json answer = Json::object();
        answer["mock"] = mock;
        return ScriptedResponse::json(201, answer);
    });
    const MockTest created = runTask(service().createMock(onlinePayload()));
    EXPECT_EQ(created.id, u"srv_1");
    // A single id here means the server's mock has taken the place of any local copy made under
    // the temporary id; keeping both would show the test twice.
    EXPECT_EQ(mockIds(service().storedMocks()), QStringList{"srv_1"});
    // The server has the mock, so a queued POST would create it a second time.
    EXPECT_TRUE(store().getOutbox().empty());
    const auto posts = server->requestsTo(QStringLiteral("/mocks"));
    ASSERT_EQ(posts.size(), 1);
    const Json body = posts[0].json();
    EXPECT_EQ(body.items().begin().key(), "title");
    // The request id is appended after the payload's own keys, which keep their order.
    EXPECT_EQ((--body.end()).key(), "clientRequestId");
    EXPECT_EQ(body["clientRequestId"], "mock_" + std::to_string(clock->nowMs()));
}

TEST_F(MockServiceTest, CreateRetriesOnceWithTheSameRequestId) {
    int calls = 0;
    server->route("POST", "/mocks", [&calls](const testing_support::RecordedRequest& r) {
        // The first call is refused and the second accepted, which proves the retry happens inside
        // createMock and not through the outbox.
        if (++calls == 1) return ScriptedResponse::json(503, {{"message", "busy"}});
        Json answer = r.json();
        // This answer is the mock itself without the "mock" wrapper, so the service must read both
        // forms.
        answer["id"] = "srv_2";
        return ScriptedResponse::json(201, answer);
    });
    EXPECT_EQ(runTask(service().createMock(onlinePayload())).id, u"srv_2");
    const auto posts = server->requestsTo(QStringLiteral("/mocks"));
    ASSERT_EQ(posts.size(), 2);
    // Both tries carry one id, so a server that did handle the first can recognise the second as a
    // repeat. A new id per try would lose that.
    EXPECT_EQ(posts[0].json()["clientRequestId"], posts[1].json()["clientRequestId"]);
}

TEST_F(MockServiceTest, CreateOfflineKeepsALocalCopyAndQueuesOnePost) {
    server->route("POST", "/mocks", ScriptedResponse::dropped());
    Json payload = onlinePayload();
    // A stray value between two sections. It is skipped but still takes up index 1, which shows in
    // the numbering checked below.
    payload["sections"].push_back(7);
    payload["sections"].push_back(mockServiceJson(R"({"totalQuestions":10,"marksPerCorrect":1})"));
    LogCapture log;
    const MockTest local = runTask(service().createMock(payload));
    const QString tempId = QStringLiteral("mock_") + QString::number(clock->nowMs());
    EXPECT_EQ(local.id, tempId);
    // The second section has no score, so the total stays at the 55 of the first.
    EXPECT_EQ(local.score, 55);
    // 50 questions at 2 marks and 10 at 1.
    EXPECT_EQ(local.totalMarks, 110);
    EXPECT_EQ(local.accuracy, 75);
    EXPECT_FALSE(local.percentile.has_value());
    // The record's default, as the payload has no totalQuestions of its own; it is not the 50 + 10
    // of the sections.
    EXPECT_EQ(local.totalQuestions, 100);
    ASSERT_EQ(local.sections.size(), 2);
    // The name counts from 1 and the id from 0, both by the place in the payload. The last section
    // sits at index 2 behind the stray 7, so it is "Section 3" with the suffix _2.
    EXPECT_EQ(local.sections[1].name, u"Section 3");
    EXPECT_EQ(local.sections[1].id, QStringLiteral("sec_") + tempId + QStringLiteral("_2"));
    EXPECT_EQ(mockIds(service().storedMocks()), QStringList{tempId});
    EXPECT_TRUE(log.containsPart(QStringLiteral("[MockService] Remote create failed, mock is safely saved in local storage: ")));
    const auto outbox = store().getOutbox();
    // However many tries were dropped, one POST is queued; two entries would create the mock twice
    // on replay.
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(outbox[0].endpoint, u"/mocks");
    EXPECT_EQ(outbox[0].method, u"POST");
    // The temporary id ties the queued POST to the stored row, so the replay can find the row once
    // the server has named it.
    EXPECT_EQ(outbox[0].localId, tempId);
    EXPECT_EQ(outbox[0].payload["clientRequestId"], json::toStd(tempId));
}

TEST_F(MockServiceTest, MalformedPayloadStoresNothing) {
    // A text score, sections that are no array, and a bad value inside a section. All three have
    // to throw before the first write or request, which the two checks after the loop confirm. A
    // payload stored first would leave a row that can't be read and a POST that fails again on
    // each replay.
    for (const char* bad : {R"({"score":"85"})", R"({"sections":{}})", R"({"sections":[{"score":"1"}]})"})
        EXPECT_THROW(runTask(service().createMock(mockServiceJson(bad))), std::invalid_argument) << bad;
    EXPECT_TRUE(store().getMocks().empty());
    EXPECT_EQ(server->requestsTo(QStringLiteral("/mocks")).size(), 0);
}

TEST_F(MockServiceTest, FinalizeOfflineThenReplaySwapsTheId) {
    // Both the create and the finalize are cut off, so each ends up in the outbox.
    server->route("POST", "/mocks", ScriptedResponse::dropped());
    server->route("POST", "/mocks/*", ScriptedResponse::dropped());
    const MockTest local = runTask(service().createMock(onlinePayload()));
    const MockTest finalized = runTask(service().finalizeMock(local.id));
    EXPECT_EQ(finalized.status, MockStatus::FINALIZED);
    // The finalize is queued under the temporary id and behind its create. The order matters,
    // because the server can't finalize a mock it has not yet been given.
    EXPECT_EQ(outboxEndpoints(), (QStringList{"POST /mocks", "POST /mocks/" + local.id + "/finalize"}));

    server->route("POST", "/mocks", [](const testing_support::RecordedRequest& r) {
        Json mock = r.json();
        mock["id"] = "srv_9";
        Json answer = Json::object();
        answer["mock"] = mock;
        return ScriptedResponse::json(201, answer);
    });
    server->route("POST", "/mocks/*", ScriptedResponse::json(200, {{"ok", true}}));
    // Forgets the dropped tries, so what is recorded from here on is the replay.
    server->clearRequests();
    // Reported before the sync, as the dropped connections above came from a server that could not
    // be reached.
    ConnectivityService::instance().reportReachable();
    runSync();
    server->waitIdle();
    // A second pass picks up whatever the first left in the queue, such as an entry that had to
    // wait for the new id.
    runSync();
    server->waitIdle();
    // The queued path held the temporary id; the request that arrives must name srv_9. The joined
    // list is printed on failure to show what was sent instead.
    EXPECT_TRUE(replayed().contains(QStringLiteral("POST /mocks/srv_9/finalize"))) << replayed().join(", ").toStdString();
    EXPECT_TRUE(store().getOutbox().empty());
    // The stored row is renamed as well, so no second copy remains under the temporary id.
    EXPECT_EQ(mockIds(service().storedMocks()), QStringList{"srv_9"});
}

TEST_F(MockServiceTest, FinalizeUnknownOfflineRaises) {
    // The server fails and no mock of this id is stored, so there is nothing to mark as finalized
    // and the call has to raise.
    server->route("POST", "/mocks/*", ScriptedResponse::json(500, {{"message", "x"}}));
    EXPECT_THROW(runTask(service().finalizeMock(QStringLiteral("nope"))), MockError);
}

TEST_F(MockServiceTest, GetMockFailsAfterTwoGets) {
    server->route("GET", "/mocks/*", ScriptedResponse::json(404, {{"message", "Not found"}}));
    LogCapture log;
    // Written as try and catch instead of EXPECT_THROW because the message is checked too; FAIL
    // covers the case that nothing is thrown.
    try {
        runTask(service().getMock(QStringLiteral("a/b")));
        FAIL() << "no error";
    } catch (const MockError& e) {
        EXPECT_STREQ(e.what(), "Mock test not found in local storage.");
    }
    // Looked up by the decoded path, while rawPath below shows what was sent. The slash in the id
    // must travel as %2F, or the server would see two path segments instead of one id.
    const auto gets = server->requestsTo(QStringLiteral("/mocks/a/b"));
    ASSERT_EQ(gets.size(), 2);
    EXPECT_EQ(gets[0].rawPath, u"/api/app/v1/mocks/a%2Fb");
    EXPECT_TRUE(log.containsPart(QStringLiteral("[MockService] getMock offline error: ")));
}

TEST_F(MockServiceTest, StoredMockAnswersAndRefreshesSilently) {
    storeMocks({storedMock("m1", "2025-01-01T00:00:00Z", 3)});
    server->route("GET", "/mocks/m1", ScriptedResponse::json(200, mockServiceJson(R"({"mock":{"id":"m1","score":9}})")));
    // The stored score 3 is returned at once, though the server already has 9; the caller does not
    // wait for the network.
    EXPECT_EQ(runTask(service().getMock(QStringLiteral("m1"))).score, 3);
    // The refresh runs on after the answer was given. Without this wait the next line could read
    // the store before the new score is saved.
    server->waitIdle();
    EXPECT_EQ(service().storedMocks()[0].score, 9);
}

TEST_F(MockServiceTest, DashboardChoosesLocalWhenTheServerListsFewer) {
    JsonList five;
    for (int i = 0; i < 5; ++i) {
        // The day has a fixed leading zero, so this pattern gives valid dates for up to nine rows.
        Json m = storedMock(QStringLiteral("m%1").arg(i), QStringLiteral("2025-01-0%1T00:00:00Z").arg(i + 1), 100);
        m["percentile"] = 80;
        m["accuracy"] = 60;
        five.push_back(m);
    }
    storeMocks(five);
    // An empty list from the server, so the five mocks are known to this device alone.
    server->route("GET", "/mocks", ScriptedResponse::json(200, mockServiceJson(R"({"mocks":[]})")));
    server->route("GET", "/mocks/dashboard",
                  ScriptedResponse::json(200, mockServiceJson(R"({"summary":{"totalMocks":3},"recentMocks":[{},{},{}]})")));
    const MockDashboardData local = runTask(service().getDashboard());
    // The server counts three mocks and the device five, so its figures would leave out two and
    // the local ones are used. They also carry a band worked out from the percentile of 80.
    EXPECT_EQ(local.totalMocks, 5);
    ASSERT_TRUE(local.svoBand);
    EXPECT_EQ(local.svoBand->band, u"SVO BAND 7.5");
    // The dashboard is kept in the store after this call, although the server's own figures were
    // not the ones shown.
    EXPECT_TRUE(store().getGenericJson(StoreKeys::cachedMocksDashboardData).has_value());

    // Now the server lists five rows and counts nine in total. It is no longer behind the device,
    // so its figures win.
    server->route("GET", "/mocks/dashboard",
                  ScriptedResponse::json(200, mockServiceJson(R"({"summary":{"totalMocks":9},"recentMocks":[{},{},{},{},{}]})")));
    EXPECT_EQ(runTask(service().getDashboard()).totalMocks, 9);
}

TEST_F(MockServiceTest, DeviceSnapshotTable) {
    // Builds the record directly, without JSON, so a percentile can be absent or exactly 0.
    const auto mock = [](double score, double accuracy, std::optional<double> percentile) {
        MockTest m;
        m.score = score;
        m.accuracy = accuracy;
        m.percentile = percentile;
        return m;
    };
    struct Case {
        QList<MockTest> mocks;
        double averageScore;
        std::optional<double> accuracy, percentile;
        QString band;
    };
    // An accuracy or percentile of 0 counts as not given and is left out of its average, but
    // scores all count: 100 and 50 average 75, while 70 with 0 stays 70 and 95 with 0 stays 95.
    // Averages are rounded to one decimal, so 74.96 becomes 75.0. Without a percentile there is no
    // band.
    const Case cases[] = {
        {{}, 0, std::nullopt, std::nullopt, QString()},
        {{mock(120, 0, std::nullopt)}, 120, std::nullopt, std::nullopt, QString()},
        {{mock(100, 70, 95), mock(50, 0, 0)}, 75, 70, 95, QStringLiteral("SVO BAND 9.0")},
        {{mock(10, 50, 74.96)}, 10, 50, 75.0, QStringLiteral("SVO BAND 7.5")},
        {{mock(10, 50, 60)}, 10, 50, 60, QStringLiteral("SVO BAND 6.0")},
    };
    for (const auto& c : cases) {
        const auto d = MockService::computeDashboardFromMocks(c.mocks);
        EXPECT_EQ(d.averageScore, c.averageScore);
        EXPECT_EQ(d.overallAccuracy, c.accuracy);
        EXPECT_EQ(d.averagePercentile, c.percentile);
        EXPECT_EQ(d.svoBand ? d.svoBand->band : QString(), c.band);
        // With no mocks the number of attempted questions is known to be 0. With mocks that carry
        // no such counts it stays empty, so the screen does not claim a 0.
        EXPECT_EQ(d.totalQuestionsAttempted, c.mocks.isEmpty() ? std::optional<int>(0) : std::nullopt);
    }
    // One more than the recent list holds: the total counts all eleven, while the list is cut to
    // ten.
    QList<MockTest> eleven;
    for (int i = 0; i < 11; ++i) eleven.append(mock(1, 0, std::nullopt));
    const auto d = MockService::computeDashboardFromMocks(eleven);
    EXPECT_EQ(d.totalMocks, 11);
    EXPECT_EQ(d.recentMocks.size(), 10);
}

} // namespace
