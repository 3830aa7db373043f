// The session service against the loopback server: fetch and merge, logging online and offline, the outbox
// actions it leaves, deletion, and today's totals.
#include "SessionFixture.h"
#include "WrittenBytes.h"

#include "core/Formatting.h"
#include "store/DeviceDataOwner.h"

namespace sessions_test {
namespace {

// Adds builders for the server's side of the exchange. They write the JSON by hand under the
// server's field names instead of using the model's own conversion, so the tests also cover how
// the service reads a record.
class FocusTimerServiceTest : public SessionFixture {
protected:
    static Json serverRecord(const std::string& id, const std::string& subject, int seconds, const QDateTime& end) {
        Json j = Json::object();
        j["id"] = id;
        j["subject"] = subject;
        j["type"] = "POMODORO";
        // The server's name for the length in seconds is duration, and its moods are in capitals;
        // the device's model has durationSeconds and words such as Good.
        j["duration"] = seconds;
        j["completedAt"] = json::toStd(end.toUTC().toString(Qt::ISODateWithMs));
        j["mood"] = "GOOD";
        return j;
    }
    static Json listAnswer(std::initializer_list<Json> items) {
        Json data = Json::array();
        for (const auto& i : items) data.push_back(i);
        Json answer = Json::object();
        answer["data"] = data;
        return answer;
    }
    // Creations and list fetches share the path /study-sessions, so a count of one kind needs the
    // method too.
    QList<RecordedRequest> requests(const QByteArray& method, const QString& path) const {
        QList<RecordedRequest> out;
        for (const auto& r : server->requestsTo(path))
            if (r.method == method) out << r;
        return out;
    }
};

// ---- fetchSessions ----

TEST_F(FocusTimerServiceTest, FetchMergesServerFirstDropsTheTemporaryCopyAndStoresNewestFirst) {
    const QDateTime end = morning().addSecs(-600);
    // s_1 and ss_1 are one session under the rule of sameness: 40 s apart, 1500 s against 1501 s,
    // and subjects equal once case and spaces are ignored. The server's records come first in the
    // merge, so ss_1 is the one that stays.
    storeSessions({makeSession("s_1", "Maths", 1500, end.addSecs(40)),          // the server's ss_1, 40 s later
                   makeSession("old", "Bio", 600, morning().addDays(-2))});
    server->route("GET", "/study-sessions",
                  ScriptedResponse::json(200, listAnswer({serverRecord("ss_2", "Chem", 300, morning().addSecs(-60)),
                                                          serverRecord("ss_1", "maths ", 1501, end)})));

    const auto list = runTask(service().fetchSessions(30));

    // By end time, counted back from morning(): ss_2 60 s, ss_1 600 s, old two days. The answer is
    // merged with the stored list and does not replace it, so old survives although the server did
    // not name it.
    EXPECT_EQ(idsOf(list), QStringList({"ss_2", "ss_1", "old"}));
    EXPECT_EQ(storedIds(), QStringList({"ss_2", "ss_1", "old"}));
    ASSERT_EQ(server->requestsTo("/study-sessions").size(), 1);
    EXPECT_EQ(server->requestsTo("/study-sessions")[0].query, "page=1&limit=30");
}

// Pins the places in which the service looks for the list of records. An answer with no list in a
// known place counts as one without records, not as a failure, so the stored list is still sorted
// and saved.
TEST_F(FocusTimerServiceTest, FetchUnwrapsTheAnswerShapes) {
    const Json record = serverRecord("ss_9", "Maths", 60, morning());
    struct Case {
        const char* name;
        Json answer;
        bool found;
    };
    // In the third case data is a number, so the search has to pass over it and go on to sessions.
    const Case cases[] = {
        {"list", Json::array({record}), true},
        {"data", Json{{"data", Json::array({record})}}, true},
        {"sessions", Json{{"data", 5}, {"sessions", Json::array({record})}}, true},
        {"items", Json{{"items", Json::array({record})}}, true},
        {"data.items", Json{{"data", Json{{"items", Json::array({record})}}}}, true},
        {"data.list", Json{{"data", Json{{"list", Json::array({record})}}}}, true},
        {"data.other", Json{{"data", Json{{"rows", Json::array({record})}}}}, false},
        {"text", Json("nope"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored again in each round, because the round before has written its merged list. The
        // older session is put first, so that a result in sorted order can be told from the stored
        // one.
        storeSessions({makeSession("c_1", "Bio", 60, morning().addDays(-1)), makeSession("c_2", "Bio", 60, morning())});
        server->route("GET", "/study-sessions", ScriptedResponse::json(200, c.answer));
        const auto list = runTask(service().fetchSessions(50));
        // Without server records the stored ones come back sorted and are written back.
        EXPECT_EQ(idsOf(list), c.found ? QStringList({"ss_9", "c_2", "c_1"}) : QStringList({"c_2", "c_1"}));
        EXPECT_EQ(storedIds(), idsOf(list));
    }
}

TEST_F(FocusTimerServiceTest, FetchFailingReturnsTheStoredOrderAndWritesNothing) {
    // The older session comes first here, so a list that had been sorted on the way would come
    // back as b, a and show that the fallback had touched it.
    storeSessions({makeSession("a", "Bio", 60, morning().addDays(-3)), makeSession("b", "Bio", 60, morning())});
    // The text of the stored list is compared, which catches a rewrite that keeps the ids but
    // changes a field.
    const std::string before = json::dump(Json(stored(StoreKeys::cachedStudySessions)));
    struct Case {
        const char* name;
        ScriptedResponse answer;
    };
    // In the second case the length is text where a number belongs. One such record makes the
    // whole answer unusable, and the fetch then falls back just as it does for a status of 500 or
    // a lost connection.
    const Case cases[] = {
        {"server error", ScriptedResponse::json(500, Json{{"message", "down"}})},
        {"unreadable record", ScriptedResponse::json(200, Json::parse(R"([{"id":"x","durationSeconds":"90"}])"))},
        {"no answer", ScriptedResponse::dropped()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        server->route("GET", "/study-sessions", c.answer);
        const auto list = runTask(service().fetchSessions(30));
        EXPECT_EQ(idsOf(list), QStringList({"a", "b"}));
        EXPECT_EQ(json::dump(Json(stored(StoreKeys::cachedStudySessions))), before);
        EXPECT_TRUE(log.containsPart("[Study Sessions Fetch Info (Offline Fallback)]: "));
        // A failed answer may leave the app regarding the server as out of reach, so each round
        // ends by going online again.
        goOnline();
    }
}

// The merge must read the store after the answer has come. With a copy taken before the request,
// ss_a would return from the dead and s_new would be lost.
TEST_F(FocusTimerServiceTest, FetchMergesWithTheStoreAsItIsWhenTheAnswerArrives) {
    storeSessions({makeSession("ss_a", "Bio", 600, morning().addSecs(-3600)),
                   makeSession("ss_b", "Chem", 600, morning().addSecs(-7200))});
    // The answer still holds ss_a, as a server would give it that had read its list before the
    // deletion arrived.
    server->route("GET", "/study-sessions",
                  ScriptedResponse::json(200, listAnswer({serverRecord("ss_a", "Bio", 600, morning().addSecs(-3600)),
                                                          serverRecord("ss_b", "Chem", 600, morning().addSecs(-7200))})));
    server->route("DELETE", "/study-sessions/ss_a", ScriptedResponse::json(200, Json::object()));
    server->route("POST", "/study-sessions", ScriptedResponse::json(201, Json::object())); // no id: nothing more

    // While the list request is out, one session is deleted and another one logged.
    int started = 0, finished = 0;
    // The watcher reads this test's locals: it goes with the test, before the requests its changes set off later
    // (a look for the session the server made without naming it) reach the server.
    const QMetaObject::Connection watch =
        QObject::connect(server.get(), &TestServer::requestReceived, server.get(), [&](const RecordedRequest& r) {
            // Only the first list request sets off the changes. The counter stands last in the
            // condition, so requests of other kinds do not raise it, and later list requests, such
            // as the look for the unnamed session, find it above zero and return.
            if (r.method != "GET" || r.apiPath != u"/study-sessions" || started++) return;
            // Both calls are started without waiting for them, since this runs inside the server's
            // signal while the fetch is pending; finished counts them as they end.
            countWhenDone(service().deleteSession(QStringLiteral("ss_a")), finished);
            countWhenDone(service().logSession(makeSession("s_new", "Maths", 900, morning())), finished);
        });
    const auto list = runTask(service().fetchSessions(30));
    // The result is kept and checked only after the disconnect: a failing ASSERT returns at once
    // and would leave the watcher with references to locals that are gone.
    const bool bothDone = waitUntil([&] { return finished == 2; });
    QObject::disconnect(watch);
    ASSERT_TRUE(bothDone);

    // ss_a stays deleted although the answer listed it, and s_new, which the answer did not know,
    // stays in front as the newest.
    EXPECT_EQ(idsOf(list), QStringList({"s_new", "ss_b"}));
    EXPECT_EQ(storedIds(), QStringList({"s_new", "ss_b"}));
}

// ---- Sameness ----

TEST_F(FocusTimerServiceTest, SamenessBoundaries) {
    const StudySessionModel base = makeSession("a", "Maths", 1500, morning());
    struct Case {
        const char* name;
        StudySessionModel other;
        bool same;
    };
    // Gives each variant another id before its change is made, so that equal ids cannot be the
    // reason for a match, except in the last case, which sets the id back to a on purpose.
    auto variant = [&](auto change) {
        StudySessionModel s = base;
        s.id = "b";
        change(s);
        return s;
    };
    // The limits are exclusive: ends less than 90 s apart and lengths less than 3 s apart match,
    // while exactly 90 s or 3 s do not. Subject and type are compared without regard to case and
    // outer spaces. An equal id decides alone, even against another subject and day.
    const Case cases[] = {
        {"89 s apart", variant([](auto& s) { s.completedAt = s.completedAt.addSecs(89); }), true},
        {"89.9 s apart", variant([](auto& s) { s.completedAt = s.completedAt.addMSecs(-89'900); }), true},
        {"90 s apart", variant([](auto& s) { s.completedAt = s.completedAt.addSecs(90); }), false},
        {"2 s longer", variant([](auto& s) { s.durationSeconds += 2; }), true},
        {"3 s shorter", variant([](auto& s) { s.durationSeconds -= 3; }), false},
        {"subject case and spaces", variant([](auto& s) { s.subject = " maths "; }), true},
        {"type case", variant([](auto& s) { s.type = "pomodoro "; }), true},
        {"other type", variant([](auto& s) { s.type = "TIMED"; }), false},
        {"same id, all else differs", variant([](auto& s) { s.id = "a"; s.subject = "Bio"; s.completedAt = s.completedAt.addDays(1); }), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto kept = FocusTimerService::_deduplicateSessions({base, c.other});
        EXPECT_EQ(kept.size(), c.same ? 1 : 2);
        EXPECT_EQ(kept[0].id, "a"); // the first of a group wins
    }
    // Records without an id are never the same merely for that.
    StudySessionModel x = makeSession("", "Maths", 60, morning()), y = makeSession("", "Bio", 60, morning().addDays(-1));
    EXPECT_EQ(FocusTimerService::_deduplicateSessions({x, y}).size(), 2);
}

TEST_F(FocusTimerServiceTest, StoredSessionsEightyNineSecondsApartCountAsOne) {
    // s_2 ends 89 s after s_1 and is dropped as its copy; s_3 ends exactly 90 s before it and
    // stays.
    storeSessions({makeSession("s_1", "Maths", 1500, morning()), makeSession("s_2", "Maths", 1500, morning().addSecs(89)),
                   makeSession("s_3", "Maths", 1500, morning().addSecs(-90))});
    EXPECT_EQ(idsOf(service()._loadCachedSessions()), QStringList({"s_1", "s_3"}));
}

// ---- logSession ----

TEST_F(FocusTimerServiceTest, LogOnlineCreatesCompletesAndReplacesTheStoredCopy) {
    storeSessions({makeSession("ss_old", "Bio", 60, morning().addDays(-1))});
    // The creation is answered with the id alone; the full record comes with the completion, and
    // that one is stored.
    server->route("POST", "/study-sessions", ScriptedResponse::json(201, Json::parse(R"({"data":{"id":"ss_1"}})")));
    const Json completed = Json::parse(R"({"data":{"id":"ss_1","subject":"Maths","type":"POMODORO","duration":1500,
        "completedAt":"2025-03-04T09:59:00.000Z","mood":"GOOD","notes":"ch 3"}})");
    server->route("PATCH", "/study-sessions/ss_1/complete", ScriptedResponse::json(200, completed));
    StudySessionModel session = makeSession("s_1741082400000", "Maths", 1500, morning(), "POMODORO", "Good", "ch 3");

    const auto result = runTask(service().logSession(session)).session;

    EXPECT_EQ(sent(), QStringList({"POST /study-sessions", "PATCH /study-sessions/ss_1/complete"}));
    // The start is not a field of the session but worked out: the end less the 1500 s of its
    // length, sent in UTC with milliseconds.
    const QString started = morning().addSecs(-1500).toUTC().toString("yyyy-MM-ddTHH:mm:ss.zzz") + "Z";
    // Comparing the dumped text also pins the set and the order of the fields. The temporary id
    // travels as clientRequestId, by which the server can tell a repeated creation.
    EXPECT_EQ(json::dump(server->requests()[0].json()),
              R"({"subject":"Maths","type":"POMODORO","startedAt":")" + started.toStdString() +
                  R"(","clientRequestId":"s_1741082400000"})");
    EXPECT_EQ(json::dump(server->requests()[1].json()), R"({"duration":1500,"notes":"ch 3","mood":"GOOD","pomodoroCount":1})");
    EXPECT_EQ(result.id, "ss_1");
    // The session was given with Good; the capitals show that the result was read from the answer
    // to the completion.
    EXPECT_EQ(result.mood, "GOOD");
    EXPECT_EQ(storedIds(), QStringList({"ss_1", "ss_old"}));
    EXPECT_TRUE(outbox().empty());
}

TEST_F(FocusTimerServiceTest, LogSendsTheServerTypeAndMoodWords) {
    struct Case {
        const char* type;
        const char* mood;
        const char* notes;
        int seconds;
        const char* completion;
        const char* sentType;
    };
    // Manual and the unknown type break are sent as POMODORO, and just that type carries a
    // pomodoroCount. A mood is found by the word it contains, so "so BAD" becomes BAD, while meh,
    // which holds no known word, becomes GREAT. Empty notes are left out, but a length of 0 is
    // sent.
    const Case cases[] = {
        {"Manual", "good", "", 600, R"({"duration":600,"mood":"GOOD","pomodoroCount":1})", "POMODORO"},
        {"stopwatch", "meh", "x", 61, R"({"duration":61,"notes":"x","mood":"GREAT"})", "STOPWATCH"},
        {"TIMED", "Terrible", "", 60, R"({"duration":60,"mood":"TERRIBLE"})", "TIMED"},
        {"POMODORO", "Okay", "", 0, R"({"duration":0,"mood":"OKAY","pomodoroCount":1})", "POMODORO"},
        {"break", "so BAD", "", 30, R"({"duration":30,"mood":"BAD","pomodoroCount":1})", "POMODORO"},
    };
    // The id is nested under session, is named _id and is a number; the service has to turn it
    // into the text 9 for the path and for the stored copy.
    server->route("POST", "/study-sessions", ScriptedResponse::json(201, Json::parse(R"({"session":{"_id":9}})")));
    server->route("PATCH", "/study-sessions/9/complete", ScriptedResponse::json(200, Json("ok")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        server->clearRequests();
        StudySessionModel s = makeSession("s_5", "Maths", c.seconds, morning(), c.type, c.mood, c.notes);
        s.durationMinutes = 0;
        const auto result = runTask(service().logSession(s)).session;
        ASSERT_EQ(sent().size(), 2);
        EXPECT_EQ(json::str(server->requests()[0].json(), {"type"}), c.sentType);
        EXPECT_EQ(json::dump(server->requests()[1].json()), c.completion);
        // An answer that is not a record: the given session, kept as it is, under the id the server made it with.
        StudySessionModel made = s;
        made.id = QStringLiteral("9");
        EXPECT_EQ(result, made);
        EXPECT_EQ(storedIds(), QStringList({"9"}));
    }
}

TEST_F(FocusTimerServiceTest, LogWithoutAnIdFromTheServerSendsNoCompletionThere) {
    // A dot id cannot name a record: its completion goes to a path that names none (and is refused there). An
    // answer naming no id has the session looked for in the list (here the list does not answer): the session is on
    // the server, so its completion waits for it under its temporary id, and goes nowhere else.
    const struct {
        // For the dot id, each dot is written as %2E and its percent sign once more as %25, which
        // gives %252E. A plain .. or %2E%2E may be read as the parent path when a URL is
        // normalised.
        const char* answer;
        QStringList sent;
        QStringList queued;
    } cases[] = {
        {R"({"id":".."})", {"POST /study-sessions", "PATCH /study-sessions/%252E%252E/complete"}, {}},
        {R"({"ok":true})", {"POST /study-sessions", "GET /study-sessions"}, {"PATCH /study-sessions/s_7/complete"}},
        {R"({"data":{"id":""}})", {"POST /study-sessions", "GET /study-sessions"}, {"PATCH /study-sessions/s_7/complete"}},
        {R"([1])", {"POST /study-sessions", "GET /study-sessions"}, {"PATCH /study-sessions/s_7/complete"}},
    };
    // The look in the list and a sync run may go on after logSession has returned. The requests
    // and the outbox are stable only when both flags are down.
    const auto settled = [] {
        return testing_support::waitUntil([] {
            auto& sync = SyncService::instance();
            return !sync.isSyncing() && !sync.pullInFlight();
        });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        server->clearRequests();
        server->route("POST", "/study-sessions", ScriptedResponse::json(201, Json::parse(c.answer)));
        const auto s = makeSession("s_7", "Maths", 600, morning());
        EXPECT_EQ(runTask(service().logSession(s)).session, s);
        ASSERT_TRUE(settled());
        // Only the first two requests are compared, because background requests may follow them.
        // The check after it covers the whole list: no completion may go out under the temporary
        // id.
        EXPECT_EQ(sent().mid(0, 2), c.sent);
        EXPECT_FALSE(sent().contains(QStringLiteral("PATCH /study-sessions/s_7/complete")));
        EXPECT_EQ(storedIds(), QStringList({"s_7"}));
        QStringList queued;
        for (const SyncAction& a : outbox()) queued << a.method + u' ' + a.endpoint;
        // The action waits under the path with s_7, which no server record has, so it has to be
        // held back until the real id is known.
        EXPECT_EQ(queued, c.queued);
    }
}

// Without a connection the session must not be lost: it is stored, returned as it was given, and
// left in the outbox as a single action that holds both the creation and the completion.
TEST_F(FocusTimerServiceTest, LogOfflineStoresFirstAndQueuesOneCreation) {
    goOffline();
    LogCapture log;
    const auto s = makeSession("s_1741082400000", "Maths", 1500, morning(), "Manual", "Great", "ch 3");
    const auto result = runTask(service().logSession(s)).session;

    EXPECT_EQ(result, s);
    EXPECT_EQ(storedIds(), QStringList({"s_1741082400000"}));
    EXPECT_TRUE(log.containsPart("[Log Study Session Offline Fallback]: "));
    const auto queued = outbox();
    ASSERT_EQ(queued.size(), 1u);
    // The id is built from the session's own. Later steps use it to find the action again: a
    // deletion to withdraw it, a replay to turn it into a completion.
    EXPECT_EQ(queued[0].id, "session_create_s_1741082400000");
    EXPECT_EQ(queued[0].method, "POST");
    EXPECT_EQ(queued[0].endpoint, "/study-sessions");
    // The action names no temporary id in a field of its own; the session is known by the suffix
    // of the action's id.
    EXPECT_FALSE(queued[0].localId.has_value());
    const QString started = morning().addSecs(-1500).toUTC().toString("yyyy-MM-ddTHH:mm:ss.zzz") + "Z";
    // Creation and completion data lie together in one payload: duration, mood and notes would go
    // with the PATCH when online. Type and mood are already in the server's words, POMODORO for
    // Manual and GREAT for Great.
    EXPECT_EQ(json::dump(queued[0].payload),
              R"({"subject":"Maths","type":"POMODORO","startedAt":")" + started.toStdString() +
                  R"(","duration":1500,"mood":"GREAT","notes":"ch 3","clientRequestId":"s_1741082400000"})");
    EXPECT_EQ(SyncService::instance().pendingCount(), 1);
}

// A session saved beside a year of them writes its own record and its queued creation, not the year again; one
// that is a copy of a stored session still takes that session's place, as a whole-list save would.
TEST_F(FocusTimerServiceTest, ASessionSavedBesideAYearOfThemWritesItsOwnRecord) {
    QList<StudySessionModel> year;
    // Notes of 1500 characters make the year over 500,000 characters long, so a rewrite of the
    // list would go far beyond the 4000 bytes allowed below. The sessions share subject and length
    // but lie a day apart, so none counts as a copy of another.
    for (int day = 1; day <= 365; ++day)
        year << makeSession(QStringLiteral("srv_%1").arg(day), QStringLiteral("History"), 3000,
                            morning().addDays(-day), QStringLiteral("POMODORO"), QStringLiteral("Good"),
                            QString(1500, QChar(u'a' + day % 26)));
    storeSessions(year);
    ASSERT_EQ(service()._loadCachedSessions().size(), 365);
    goOffline();

    // Counting starts only now, after the year itself has been stored.
    testing_support::WrittenBytes written(LocalStorageService::instance().prefs());
    runTask(service().logSession(makeSession("s_new", "Maths", 1500, morning())));
    EXPECT_LT(written.bytes(), 4000) << "the year of sessions was written again";
    QStringList expected = QStringList{"s_new"} + idsOf(year);
    EXPECT_EQ(storedIds(), expected);
    EXPECT_EQ(idsOf(service()._loadCachedSessions()), expected);

    // The same History session as yesterday's, saved again a minute later under another id: one of them stays.
    runTask(service().logSession(makeSession("s_again", "History", 3000, morning().addDays(-1).addSecs(60))));
    expected.removeOne(QStringLiteral("srv_1"));
    // A saved session goes to the front whatever its end time: s_again ended almost a day before
    // s_new and still stands ahead of it. Sorting by time is left to the fetch.
    expected.prepend(QStringLiteral("s_again"));
    EXPECT_EQ(storedIds(), expected);
    EXPECT_EQ(idsOf(service()._loadCachedSessions()), expected);

    // Deleting one writes no other.
    testing_support::WrittenBytes deleted(LocalStorageService::instance().prefs());
    runTask(service().deleteSession(QStringLiteral("srv_200")));
    EXPECT_LT(deleted.bytes(), 4000);
    expected.removeOne(QStringLiteral("srv_200"));
    EXPECT_EQ(storedIds(), expected);
}

TEST_F(FocusTimerServiceTest, ACompletionThatFailsAfterTheCreationQueuesOnlyTheCompletion) {
    // The space in the id shows where escaping is applied: the queued endpoint has %20, while
    // routes and recorded paths are matched in plain form.
    server->route("POST", "/study-sessions", ScriptedResponse::json(201, Json::parse(R"({"data":{"id":"ss 1"}})")));
    server->route("PATCH", "/study-sessions/ss 1/complete", ScriptedResponse::dropped());
    const auto s = makeSession("s_1", "Maths", 1500, morning());
    const auto result = runTask(service().logSession(s)).session;

    // The stored copy now carries the server's id: one record, whatever the server's copy says later.
    EXPECT_EQ(result.id, "ss 1");
    EXPECT_EQ(storedIds(), QStringList({"ss 1"}));
    // The queued creation has become its completion.
    auto queued = outbox();
    ASSERT_EQ(queued.size(), 1u);
    // The action keeps its id while method, endpoint and payload change. That way it can still be
    // found from s_1, and a replay cannot create the session a second time.
    EXPECT_EQ(queued[0].id, "session_create_s_1");
    EXPECT_EQ(queued[0].method, "PATCH");
    EXPECT_EQ(queued[0].endpoint, "/study-sessions/ss%201/complete");
    EXPECT_EQ(json::dump(queued[0].payload), R"({"duration":1500,"mood":"GREAT","pomodoroCount":1})");

    // The replay sends the completion alone.
    const qsizetype patchesBefore = requests("PATCH", "/study-sessions/ss 1/complete").size();
    server->route("PATCH", "/study-sessions/ss 1/complete", ScriptedResponse::json(200, Json::object()));
    goOnline();
    const SyncResult r = runTask(SyncService::instance().syncNow());
    EXPECT_TRUE(r.success) << r.message.toStdString();
    // One POST in the whole test: the replay did not repeat the creation.
    EXPECT_EQ(requests("POST", "/study-sessions").size(), 1);
    EXPECT_EQ(requests("PATCH", "/study-sessions/ss 1/complete").size(), patchesBefore + 1);
    EXPECT_TRUE(outbox().empty());
}

TEST_F(FocusTimerServiceTest, AQueuedCreationReplaysAsCreationAndCompletionWithItsRequestId) {
    goOffline();
    // Queued while offline, so the whole exchange below comes from the replay and none of it from
    // logSession.
    runTask(service().logSession(makeSession("s_42", "Maths", 600, morning(), "TIMED", "Okay")));
    server->route("POST", "/study-sessions", ScriptedResponse::json(201, Json::parse(R"({"data":{"id":"ss_5"}})")));
    server->route("PATCH", "/study-sessions/ss_5/complete", ScriptedResponse::json(200, Json::object()));
    goOnline();
    runTask(SyncService::instance().syncNow());

    EXPECT_EQ(sent(), QStringList({"POST /study-sessions", "PATCH /study-sessions/ss_5/complete"}));
    const QString started = morning().addSecs(-600).toUTC().toString("yyyy-MM-ddTHH:mm:ss.zzz") + "Z";
    // The queued payload also held duration and mood. The replay splits it: the POST has only the
    // fields of a creation, just as when logging online, and the rest goes with the PATCH to the
    // id from the answer.
    EXPECT_EQ(json::dump(server->requests().first().json()),
              R"({"subject":"Maths","type":"TIMED","startedAt":")" + started.toStdString() + R"(","clientRequestId":"s_42"})");
    EXPECT_TRUE(outbox().empty());
}

// A session's creation carries no temporary id of its own: it is named by its custom id's suffix. Refused when
// replayed, it is told once, under the session's id, and a question about a create beside it reads only that.
TEST_F(FocusTimerServiceTest, ASessionCreationRefusedOnReplayIsToldOnceUnderItsOwnId) {
    goOffline();
    runTask(service().logSession(makeSession("s_77", "Maths", 600, morning(), "TIMED", "Okay")));
    // The lookup takes the session's id and has to find the action by its suffix, as the action
    // has no temporary id field. The id nt_1 of something else must not match it.
    const std::optional<SyncAction> create = SyncService::instance().queuedCreate(QStringLiteral("s_77"));
    EXPECT_EQ(create ? create->id : QString(), "session_create_s_77");
    EXPECT_FALSE(SyncService::instance().queuedCreate(QStringLiteral("nt_1")).has_value());

    QStringList refusedIds;
    int told = 0;
    // SyncService is a single instance that outlives the test, while the lambdas refer to locals.
    // Tying the connections to this object ends them when the test returns.
    QObject receiver;
    QObject::connect(&SyncService::instance(), &SyncService::createRefused, &receiver,
                     [&refusedIds](const QString& id) { refusedIds << id; });
    QObject::connect(&SyncService::instance(), &SyncService::replayRefused, &receiver, [&told] { ++told; });
    // A 422 is an answer and not an outage, so trying again would not help: the action leaves the
    // outbox and the refusal is reported.
    server->route("POST", "/study-sessions", ScriptedResponse::json(422, Json{{"message", "Duration too short"}}));
    goOnline();
    runTask(SyncService::instance().syncNow());

    EXPECT_EQ(refusedIds, QStringList{QStringLiteral("s_77")});
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(outbox().empty());
}

// ---- Deleting ----

TEST_F(FocusTimerServiceTest, DeletingASessionMadeOfflineWithdrawsItsCreationAndSendsNothing) {
    enum class Way { Single, Bulk, ClearAll };
    // The three ways of deleting share one rule: a creation that has not been sent is withdrawn,
    // and the server, which does not know the session, is not asked to delete it.
    for (Way way : {Way::Single, Way::Bulk, Way::ClearAll}) {
        SCOPED_TRACE(int(way));
        goOffline();
        runTask(service().logSession(makeSession("s_100", "Maths", 600, morning())));
        runTask(service().logSession(makeSession("s_200", "Bio", 600, morning().addSecs(-3600))));
        ASSERT_EQ(outbox().size(), 2u);
        // Deleting happens online, so that a needless request would get through and show up in
        // sent().
        goOnline();
        server->clearRequests();

        if (way == Way::Single)
            EXPECT_TRUE(runTask(service().deleteSession(QStringLiteral("s_100"))));
        else if (way == Way::Bulk)
            EXPECT_TRUE(runTask(service().bulkDeleteSessions({QStringLiteral("s_100")})));
        else
            EXPECT_TRUE(runTask(service().clearAllSessions()));

        const bool all = way == Way::ClearAll;
        EXPECT_EQ(sent(), QStringList());
        EXPECT_EQ(storedIds(), all ? QStringList() : QStringList({"s_200"}));
        // Withdrawing must hit the right action: the creation of s_200 stays queued unless
        // everything is cleared.
        EXPECT_EQ(int(outbox().size()), all ? 0 : 1);
        if (!all) {
            EXPECT_EQ(outbox()[0].id, "session_create_s_200");
        }
        EXPECT_EQ(SyncService::instance().pendingCount(), all ? 0 : 1);
        // Empties the outbox, and the next line the store, so that the following round again
        // starts with exactly its own two sessions.
        for (const auto& a : outbox()) LocalStorageService::instance().removeAction(a.id);
        storeSessions({});
    }
}

TEST_F(FocusTimerServiceTest, DeletingASessionWhoseCreationAlreadyReachedTheServerDeletesTheServerRecord) {
    // The outbox has sent the creation and holds its completion under the creation's id.
    storeSessions({makeSession("s_1", "Maths", 600, morning())});
    // Built by hand to set the state between the two requests of a replay: the id still names the
    // creation of s_1, while the endpoint already points to the server's record.
    SyncAction pending;
    pending.id = "session_create_s_1";
    pending.method = "PATCH";
    pending.endpoint = "/study-sessions/ss%2F9/complete";
    pending.payload = Json::parse(R"({"duration":600})");
    pending.createdAt = morning();
    pending.userId = "u1";
    LocalStorageService::instance().enqueueAction(pending);
    server->route("DELETE", "/study-sessions/*", ScriptedResponse::json(200, Json::object()));

    EXPECT_TRUE(runTask(service().deleteSession(QStringLiteral("s_1"))));
    // The device knows the session only as s_1, so the server's id has to be taken from the queued
    // endpoint. Its escaped slash must stay escaped, or the path would have one segment more.
    EXPECT_EQ(sent(), QStringList({"DELETE /study-sessions/ss%2F9"}));
    // The waiting completion is gone too; sent later, it would go to a deleted record.
    EXPECT_TRUE(outbox().empty());
    EXPECT_TRUE(storedIds().isEmpty());
}

TEST_F(FocusTimerServiceTest, ASessionDeletedWhileItsCreationIsOnTheWayIsRemovedFromTheServer) {
    goOffline();
    runTask(service().logSession(makeSession("s_1", "Maths", 600, morning())));
    // The creation arrives at the server while the user deletes the session on the device.
    server->route("POST", "/study-sessions", ScriptedResponse::json(201, Json::parse(R"({"data":{"id":"ss_3"}})")));
    server->route("DELETE", "/study-sessions/ss_3", ScriptedResponse::json(200, Json::object()));
    int finished = 0;
    const QMetaObject::Connection watch =
        QObject::connect(server.get(), &TestServer::requestReceived, server.get(), [&](const RecordedRequest& r) {
            // The signal fires when the request has arrived but the app has not yet had its
            // answer. At that moment the creation can no longer be withdrawn and the server's id
            // is still unknown on the device.
            if (r.method == "POST" && r.apiPath == u"/study-sessions")
                countWhenDone(service().deleteSession(QStringLiteral("s_1")), finished);
        });
    goOnline();
    runTask(SyncService::instance().syncNow());
    // As in the fetch test, the watcher is disconnected before an ASSERT can leave the function.
    const bool deleted = waitUntil([&] { return finished == 1; });
    QObject::disconnect(watch); // it reads this test's locals
    ASSERT_TRUE(deleted);
    // The deletion is kept in the outbox and goes with the run after.
    ASSERT_TRUE(waitUntil([] { return !SyncService::instance().isSyncing(); }));

    // The deletion was asked for under s_1 and goes out under ss_3, the id the creation brought
    // back; no completion is sent in between.
    EXPECT_EQ(sent(), QStringList({"POST /study-sessions", "DELETE /study-sessions/ss_3"}));
    EXPECT_TRUE(outbox().empty());
    EXPECT_TRUE(storedIds().isEmpty());
}

TEST_F(FocusTimerServiceTest, DeleteSendsTheIdAsOneSegmentOrQueuesIt) {
    // A slash and a space in the id: unescaped, the slash would split it into two segments and
    // name another path.
    storeSessions({makeSession("a/b c", "Maths", 600, morning()), makeSession("ss_2", "Bio", 60, morning().addDays(-1))});
    server->route("DELETE", "/study-sessions/*", ScriptedResponse::json(200, Json::object()));
    EXPECT_TRUE(runTask(service().deleteSession(QStringLiteral("a/b c"))));
    EXPECT_EQ(sent(), QStringList({"DELETE /study-sessions/a%2Fb%20c"}));
    EXPECT_EQ(storedIds(), QStringList({"ss_2"}));

    goOffline();
    LogCapture log;
    // True although nothing was sent: the session is off the device and its deletion is queued,
    // which counts as success.
    EXPECT_TRUE(runTask(service().deleteSession(QStringLiteral("ss_2"))));
    EXPECT_TRUE(log.containsPart("[Delete Session Offline Fallback]: "));
    ASSERT_EQ(outbox().size(), 1u);
    EXPECT_EQ(outbox()[0].method, "DELETE");
    EXPECT_EQ(outbox()[0].endpoint, "/study-sessions/ss_2");
    EXPECT_TRUE(outbox()[0].payload.is_null());
    EXPECT_TRUE(storedIds().isEmpty());
}

TEST_F(FocusTimerServiceTest, IdsThatCannotNameARecordAreRefusedBeforeAnyRequest) {
    // Empty, blank, dots only and with a line break: put into a path, such ids would name the list
    // itself, a parent path or no valid path at all.
    for (const QString& id : {QString(), QStringLiteral("  "), QStringLiteral("."), QStringLiteral(".."),
                              QStringLiteral("a\nb")}) {
        SCOPED_TRACE(id.toStdString());
        StudySessionModel s = makeSession(id, "Maths", 600, morning());
        storeSessions({s});
        // False tells that the server was not asked, yet the stored copy is removed all the same,
        // so a record with a broken id does not stay on the device for good.
        EXPECT_FALSE(runTask(service().deleteSession(id)));
        EXPECT_TRUE(storedIds().isEmpty());
    }
    server->route("POST", "/study-sessions/bulk-delete", ScriptedResponse::json(200, Json::object()));
    // Unusable ids are left out and the rest still go, so the call succeeds with ss_1 alone in its
    // request.
    EXPECT_TRUE(runTask(service().bulkDeleteSessions({QString(), QStringLiteral("ss_1"), QStringLiteral("..")})));
    EXPECT_EQ(sent(), QStringList({"POST /study-sessions/bulk-delete"}));
    EXPECT_EQ(json::dump(server->requests()[0].json()), R"({"ids":["ss_1"]})");
    EXPECT_TRUE(outbox().empty());
}

TEST_F(FocusTimerServiceTest, BulkDeleteSendsOneRequestOrQueuesIt) {
    storeSessions({makeSession("ss_1", "Maths", 600, morning()), makeSession("ss_2", "Bio", 60, morning().addDays(-1)),
                   makeSession("ss_3", "Chem", 60, morning().addDays(-2))});
    goOffline();
    LogCapture log;
    EXPECT_TRUE(runTask(service().bulkDeleteSessions({QStringLiteral("ss_1"), QStringLiteral("ss_3")})));
    EXPECT_EQ(storedIds(), QStringList({"ss_2"}));
    EXPECT_TRUE(log.containsPart("[Bulk Delete Offline Fallback]: "));
    // Two sessions but one action: the ids wait together in the payload of the bulk request.
    ASSERT_EQ(outbox().size(), 1u);
    EXPECT_EQ(outbox()[0].endpoint, "/study-sessions/bulk-delete");
    EXPECT_EQ(json::dump(outbox()[0].payload), R"({"ids":["ss_1","ss_3"]})");
}

TEST_F(FocusTimerServiceTest, ClearAllWithNothingStoredSendsNothingAndEmptiesBothLists) {
    // A summary without any sessions: it must go too, or today's totals would still show the 5
    // minutes.
    LocalStorageService::instance().saveEntityList(StoreKeys::cachedTodaySummary, JsonList{Json{{"todayMinutes", 5}}});
    EXPECT_TRUE(runTask(service().clearAllSessions()));
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(stored(StoreKeys::cachedStudySessions).empty());
    EXPECT_TRUE(stored(StoreKeys::cachedTodaySummary).empty());
    // The list is saved as empty and its key is not removed.
    EXPECT_TRUE(LocalStorageService::instance().prefs().containsKey(StoreKeys::cachedStudySessions));
}

TEST_F(FocusTimerServiceTest, ClearAllDeletesEveryStoredSessionInOneRequest) {
    storeSessions({makeSession("ss_1", "Maths", 600, morning()), makeSession("ss_2", "Bio", 60, morning().addDays(-1))});
    LocalStorageService::instance().saveEntityList(StoreKeys::cachedTodaySummary, JsonList{Json{{"todayMinutes", 5}}});
    server->route("POST", "/study-sessions/bulk-delete", ScriptedResponse::json(200, Json::object()));
    EXPECT_TRUE(runTask(service().clearAllSessions()));
    // The ids are read from the store before it is emptied, in the stored order.
    EXPECT_EQ(json::dump(server->requests().last().json()), R"({"ids":["ss_1","ss_2"]})");
    EXPECT_TRUE(stored(StoreKeys::cachedStudySessions).empty());
    EXPECT_TRUE(stored(StoreKeys::cachedTodaySummary).empty());
}

// ---- Today's totals ----

TEST_F(FocusTimerServiceTest, TodayFromTheStoredSessions) {
    // Three sessions of today and one of yesterday, which must not count.
    storeSessions({makeSession("a", "Maths", 20, morning()), makeSession("b", "Maths", 20, morning().addSecs(-600)),
                   makeSession("c", "maths", 150, morning().addSecs(-7200)), makeSession("d", "Bio", 600, morning().addDays(-1))});
    const auto today = service()._loadCachedTodaySummary();
    // 20 + 20 + 150 seconds, added up exactly and not worked back from the rounded minutes.
    EXPECT_EQ(today.todaySeconds, 190);
    EXPECT_EQ(today.todayMinutes, 5); // 1 + 1 + 3: each session counts at least a minute
    EXPECT_EQ(today.sessionCount, 3);
    EXPECT_EQ(today.currentStreak, 1);
    // Two XP for each of the 5 minutes.
    EXPECT_EQ(today.xpEarned, 10);
    // Minutes by subject exactly as written: Maths has 1 + 1 and maths, from its 150 s, has 3. The
    // rule of sameness ignores case, but this count does not.
    EXPECT_EQ(today.subjectDistribution, (TodaySessionSummaryModel::Distribution{{"Maths", 2}, {"maths", 3}}));

    // Equal in subject and length, but 600 s apart, so both are counted.
    storeSessions({makeSession("a", "Maths", 20, morning()), makeSession("b", "Maths", 20, morning().addSecs(-600))});
    const auto two = service()._loadCachedTodaySummary();
    EXPECT_EQ(two.todaySeconds, 40);
    EXPECT_EQ(two.todayMinutes, 2);
    EXPECT_EQ(two.sessionCount, 2);
    EXPECT_EQ(two.xpEarned, 4);
}

TEST_F(FocusTimerServiceTest, FetchTodayKeepsTheLargerFiguresAndStoresThemWithTheDay) {
    storeSessions({makeSession("a", "Maths", 45 * 60, morning())});
    server->route("GET", "/study-sessions/today-summary",
                  ScriptedResponse::json(200, Json::parse(R"({"data":{"todayMinutes":30,"sessionCount":4,"currentStreak":6,
                      "subjectDistribution":{"Maths":20,"Bio":10}}})")));
    // Each figure is the larger of the two sides: 45 local minutes against 30, but the server's 4
    // sessions and streak of 6 against the device's own. Sessions not yet sent are thus not lost
    // from the totals, nor are those made on another device.
    const auto merged = runTask(service().fetchTodaySummary());
    EXPECT_EQ(merged.todayMinutes, 45);
    EXPECT_EQ(merged.todaySeconds, 2700);
    EXPECT_EQ(merged.sessionCount, 4);
    EXPECT_EQ(merged.currentStreak, 6);
    EXPECT_EQ(merged.xpEarned, 90);
    // Subjects are merged one by one: Maths takes the local 45 over 20, and Bio, known only to the
    // server, keeps its 10.
    EXPECT_EQ(merged.subjectDistribution, (TodaySessionSummaryModel::Distribution{{"Maths", 45}, {"Bio", 10}}));

    const JsonList list = stored(StoreKeys::cachedTodaySummary);
    ASSERT_EQ(list.size(), 1u);
    // The date is stored beside the figures, as it is what later tells whether they are still
    // today's.
    EXPECT_EQ(json::dump(list[0]),
              R"({"todaySeconds":2700,"todayMinutes":45,"sessionCount":4,"currentStreak":6,)"
              R"("subjectDistribution":{"Maths":45,"Bio":10},"xpEarned":90,"date":"2025-03-04"})");
}

TEST_F(FocusTimerServiceTest, FetchTodayFallsBackToTheLocalFigures) {
    storeSessions({makeSession("a", "Maths", 600, morning())});
    // A text has no figures, a number written as text cannot be read, and a 503 is a failure. All
    // three lead to the 10 minutes worked out from the stored session.
    for (const auto& answer : {ScriptedResponse::json(200, Json("text")),
                               ScriptedResponse::json(200, Json::parse(R"({"todayMinutes":"30"})")),
                               ScriptedResponse::json(503, Json::object())}) {
        LogCapture log;
        server->route("GET", "/study-sessions/today-summary", answer);
        const auto s = runTask(service().fetchTodaySummary());
        EXPECT_EQ(s.todayMinutes, 10);
        // The local figures are returned but not stored, since they can be worked out again from
        // the sessions.
        EXPECT_TRUE(stored(StoreKeys::cachedTodaySummary).empty());
        // A log line is expected for the 503 and for the answer that is an object but cannot be
        // read. The plain text passes without one: its status is 200 and its body starts with a
        // quote.
        EXPECT_EQ(log.containsPart("[Today Sessions Summary Fetch Info (Offline Fallback)]: "), answer.status != 200 ||
                                                                                             answer.body.startsWith("{"));
    }
}

TEST_F(FocusTimerServiceTest, YesterdaysSummaryIsNotTodays) {
    // One minute before midnight, so that the two minutes added below lead to 00:01 of the next
    // day.
    clock->setNow(QDateTime(QDate(2025, 3, 4), QTime(23, 59, 0)).toMSecsSinceEpoch());
    server->route("GET", "/study-sessions/today-summary",
                  ScriptedResponse::json(200, Json::parse(R"({"todayMinutes":50,"sessionCount":2})")));
    EXPECT_EQ(runTask(service().fetchTodaySummary()).todayMinutes, 50);
    // No session is stored, so the 50 can come only from the summary that was kept.
    EXPECT_EQ(service()._loadCachedTodaySummary().todayMinutes, 50);

    clock->advance(2 * 60 * 1000); // past midnight
    EXPECT_EQ(service()._loadCachedTodaySummary(), TodaySessionSummaryModel::empty());
    server->route("GET", "/study-sessions/today-summary", ScriptedResponse::json(200, Json::parse(R"({"todayMinutes":0})")));
    const auto today = runTask(service().fetchTodaySummary());
    // Zero and not 50: taking the larger figure applies only to figures of the same day.
    EXPECT_EQ(today.todayMinutes, 0);
    EXPECT_EQ(today.sessionCount, 0);
    const JsonList list = stored(StoreKeys::cachedTodaySummary);
    // The new day is put in front and the entry of the day before stays behind it.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(json::str(list[0], {"date"}), "2025-03-05");
    EXPECT_EQ(json::str(list[1], {"date"}), "2025-03-04");

    // A summary stored without its day cannot say it is today's.
    LocalStorageService::instance().saveEntityList(StoreKeys::cachedTodaySummary, JsonList{Json{{"todayMinutes", 40}}});
    EXPECT_EQ(service()._loadCachedTodaySummary(), TodaySessionSummaryModel::empty());
}

TEST_F(FocusTimerServiceTest, StoredSummariesStayFew) {
    server->route("GET", "/study-sessions/today-summary", ScriptedResponse::json(200, Json::parse(R"({"todayMinutes":1})")));
    // More fetches than the limit allows to keep, all on one day; the entries pile up even so,
    // which is why they have to be cut.
    for (int i = 0; i < FocusTimerService::kStoredSummaries + 5; ++i) runTask(service().fetchTodaySummary());
    // The newest entry plus kStoredSummaries older ones.
    EXPECT_EQ(int(stored(StoreKeys::cachedTodaySummary).size()), FocusTimerService::kStoredSummaries + 1);
}

TEST_F(FocusTimerServiceTest, AnotherAccountSigningInRemovesTheStoredLists) {
    // The first claim makes u1 the owner of the data, so the second is a real change of account.
    DeviceDataOwner::claim(LocalStorageService::instance(), QStringLiteral("u1"));
    storeSessions({makeSession("a", "Maths", 600, morning())});
    LocalStorageService::instance().saveEntityList(StoreKeys::cachedTodaySummary, JsonList{Json{{"todayMinutes", 5}}});
    LocalStorageService::instance().saveEntityList(StoreKeys::cachedUserSubjects, JsonList{Json{{"name", "Physics"}}});
    DeviceDataOwner::claim(LocalStorageService::instance(), QStringLiteral("u2"));
    EXPECT_TRUE(service()._loadCachedSessions().isEmpty());
    EXPECT_EQ(service()._loadCachedTodaySummary(), TodaySessionSummaryModel::empty());
    // Without stored tags of its own, the new account sees the default subjects.
    EXPECT_EQ(service()._loadCachedUserSubjects(), FocusTimerService::defaultSubjects());
}

TEST_F(FocusTimerServiceTest, ACompletionAnswerWithoutTheSessionKeepsTheStoredCopy) {
    server->route("POST", "/study-sessions", ScriptedResponse::json(201, Json::parse(R"({"data":{"id":"ss_7"}})")));
    // The completion succeeds, but its answer holds no session. Reading that answer as a record
    // would replace the stored copy with an empty one.
    server->route("PATCH", "/study-sessions/ss_7/complete", ScriptedResponse::json(200, Json::object()));
    const auto s = makeSession("s_7", "Maths", 29, morning(), "STOPWATCH", "Good", "ch 2");
    const auto result = runTask(service().logSession(s)).session;
    EXPECT_EQ(result.id, "ss_7");
    EXPECT_EQ(storedIds(), QStringList({"ss_7"}));
    // The local variable hides the fixture's method of the same name, even in its own initialiser,
    // hence this->.
    const StudySessionModel stored = StudySessionModel::fromJson(this->stored(StoreKeys::cachedStudySessions).front());
    EXPECT_EQ(stored.subject, "Maths");
    // Below half a minute, so a length rebuilt from whole minutes could not give 29.
    EXPECT_EQ(stored.durationSeconds, 29);
    EXPECT_EQ(stored.type, "STOPWATCH");
    EXPECT_EQ(stored.notes, "ch 2");
}

TEST_F(FocusTimerServiceTest, DeduplicationKeepsWhatThePairwiseRuleKeeps) {
    // Near neighbours in every field, so that many pairs sit on the boundaries of the rule.
    QList<StudySessionModel> list;
    // A small generator with a fixed seed, so that a failure can be repeated with the same build.
    // The unsigned arithmetic wraps around by definition, and the shift drops the low bits, which
    // vary least in such a generator.
    quint32 seed = 7;
    auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % quint32(n));
    };
    const QStringList subjects{"Maths", " maths", "Physics"};
    const QStringList types{"POMODORO", "pomodoro ", "TIMED"};
    for (int i = 0; i < 400; ++i) {
        // 400 records draw from 300 ids, and about a fifth have none, so both ways of matching are
        // used. Lengths run from 1497 to 1503 s, around the limit of 3 s. Ends lie in steps of 7
        // s: 12 steps, 84 s, are inside the limit of 90 s and 13 steps, 91 s, outside.
        auto s = makeSession(next(5) == 0 ? QString() : QStringLiteral("id%1").arg(next(300)), subjects[next(3)],
                             1500 + next(7) - 3, morning().addMSecs(qint64(next(40)) * 7'000 - next(3)), types[next(3)]);
        // An invalid end time now and then, for which no distance in seconds can be worked out;
        // both methods must treat it alike.
        if (next(20) == 0) s.completedAt = QDateTime();
        list << s;
    }
    // The rule in its plainest form: a record is kept unless it is the same as one already kept.
    // Sameness does not carry over: of ends at 0, 60 and 120 s the first and third both stay, so
    // the order of the records matters.
    QList<StudySessionModel> reference;
    for (const auto& s : list)
        if (std::none_of(reference.begin(), reference.end(), [&](const auto& k) { return FocusTimerService::_isSameSession(k, s); }))
            reference << s;
    EXPECT_EQ(FocusTimerService::_deduplicateSessions(list), reference);
    // Makes sure that the list did contain copies; without any, the comparison above would prove
    // little.
    EXPECT_LT(reference.size(), list.size());
}

} // namespace
} // namespace sessions_test
