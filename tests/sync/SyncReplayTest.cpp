// One replay run: order, held-back follow-ups, the two-step study session, the failure table, the messages,
// the rerun, and whose actions a run may send.
#include "SyncFixture.h"

#include "constants/StoreKeys.h"

using testing_support::LogCapture;
using testing_support::ScriptedResponse;

namespace {
// Joins the ids in stored order, so one comparison checks both which actions are left and how they
// are ordered: "a" followed by "b" gives "a,b", and an empty outbox gives an empty string.
QString replayIds(const std::vector<SyncAction>& outbox) {
    QStringList out;
    for (const auto& a : outbox) out << a.id;
    return out.join(u',');
}
} // namespace

class SyncReplayTest : public SyncFixture {};

// The follow-up is queued under the local id, which the server does not know. The create's answer
// carries the server's id, and the run must write it into the stored record and into the path of
// the action behind it before that action is sent.
TEST_F(SyncReplayTest, TodoCreatedOfflineIsReconciledAndItsFollowUpSentByTheRerun) {
    const QString local = QStringLiteral("td_1765000000123");
    // The unrelated record stands first, so the checks below also show that the swap changes the
    // matching record where it stands and leaves its neighbour and the order alone.
    store().saveEntityList(StoreKeys::todos,
                           JsonList{Json{{"id", "td_9"}, {"title", "other"}},
                                    Json{{"id", json::toStd(local)}, {"title", "Read"}}});
    // The last argument ties the create to its local id. The follow-up names the same id only
    // inside its path, so that is where the run has to find it.
    queue({action("c", "POST", "/todos", {{"title", "Read"}}, local),
           action("f", "PATCH", "/todos/" + local, {{"completed", true}})});
    server->route("POST", "/todos", ScriptedResponse::json(201, {{"todo", {{"_id", "abc"}, {"title", "Read"}}}}));
    server->route("PATCH", "/todos/abc", ScriptedResponse::json(200, {{"ok", true}}));

    const SyncResult first = runSync();
    EXPECT_TRUE(first.success);
    // The swap reaches the follow-up in the same run.
    EXPECT_EQ(first.message, "Successfully synced 2 changes");
    waitIdle(); // the rerun

    EXPECT_EQ(replayed(), QStringList({"POST /todos", "PATCH /todos/abc"}));
    // The body holds just the queued payload: the local id stays on the device.
    EXPECT_EQ(server->requestsTo("/todos").value(0).json(), Json({{"title", "Read"}}));
    EXPECT_EQ(server->requestsTo("/todos/abc").value(0).json(), Json({{"completed", true}}));
    EXPECT_TRUE(store().getOutbox().empty());
    const JsonList todos = store().getEntityList(StoreKeys::todos);
    ASSERT_EQ(todos.size(), 2u);
    EXPECT_EQ(todos[0]["id"], "td_9");
    EXPECT_EQ(todos[1], Json({{"id", "abc"}, {"title", "Read"}}));
    EXPECT_EQ(server->requestsTo("/sync/pull").size(), 1); // one run: no rerun is needed
}

// The server made the to-do but did not say which: the deletion behind it is the record's, and is kept rather
// than dropped as a change of a record that never reached the server.
TEST_F(SyncReplayTest, CreateAnsweredWithoutIdKeepsItsFollowUps) {
    const QString local = QStringLiteral("td_1765000000124");
    // The deletion can only be addressed once the create's server id is known, and the 201 below
    // does not give one.
    queue({action("c", "POST", "/todos", {{"title", "Read"}}, local),
           action("f", "DELETE", "/todos/" + local)});
    server->route("POST", "/todos", ScriptedResponse::json(201, {{"ok", true}}));
    // With no id in the create's answer, the run reads the list. An empty list has no record to
    // take an id from, so the local id stays unresolved.
    server->route("GET", "/todos", ScriptedResponse::json(200, Json::array()));

    const SyncResult r = runSync();
    waitIdle();
    // The create counts as synced and is gone from the outbox; the one pending change is the
    // deletion, still under its local path.
    EXPECT_EQ(r.message, "1 synced, 1 pending (will retry automatically)");
    EXPECT_EQ(replayed(), QStringList({"POST /todos", "GET /todos"}));
    EXPECT_EQ(outboxEndpoints(), QStringList({"DELETE /todos/" + local}));
    EXPECT_EQ(sync().pendingCount(), 1);
}

// One queued action stands for two requests: a POST that opens the session, then a PATCH on the
// returned id that completes it. The cases show which payload field goes into which body, and when
// the second request is left out.
TEST_F(SyncReplayTest, StudySessionIsReplayedAsCreateThenCompletion) {
    struct Case {
        const char* name;
        Json payload;
        Json expectedCreate;
        Json expectedCompletion; // null: no PATCH
    };
    // Read once for all cases. A payload without startedAt is expected to be created with this
    // time, so the clock must not move while the loop runs.
    const QString now = clock->nowUtc().toString(Qt::ISODateWithMs);
    // The type is sent in capitals and falls back to POMODORO, the subject to "General Study". A
    // duration of 25.9 is cut to 25, and empty notes or mood are left out. Only the pomodoro
    // completion carries pomodoroCount; the 40 long stopwatch session goes without it.
    const Case cases[] = {
        {"duration 0: the create alone",
         {{"subject", "Maths"}, {"type", "timed"}, {"startedAt", "2025-12-01T10:00:00.000Z"}, {"duration", 0}},
         {{"subject", "Maths"}, {"type", "TIMED"}, {"startedAt", "2025-12-01T10:00:00.000Z"}},
         Json()},
        {"defaults, pomodoro, notes",
         {{"duration", 25.9}, {"notes", "ch. 3"}, {"mood", ""}, {"clientRequestId", "req-1"}},
         {{"subject", "General Study"}, {"type", "POMODORO"}, {"startedAt", json::toStd(now)}, {"clientRequestId", "req-1"}},
         {{"duration", 25}, {"notes", "ch. 3"}, {"pomodoroCount", 1}}},
        {"stopwatch with mood",
         {{"subject", "Physics"}, {"type", "STOPWATCH"}, {"duration", 40}, {"notes", ""}, {"mood", "focused"}},
         {{"subject", "Physics"}, {"type", "STOPWATCH"}, {"startedAt", json::toStd(now)}},
         {{"duration", 40}, {"mood", "focused"}}},
    };
    for (const auto& c : cases) {
        server->clearRequests();
        server->enqueue("POST", "/study-sessions", ScriptedResponse::json(201, {{"data", {{"id", "s1"}}}}));
        server->enqueue("PATCH", "/study-sessions/s1/complete", ScriptedResponse::json(200, Json::object()));
        queue({action("s", "POST", "/study-sessions", c.payload)});

        const SyncResult r = runSync();
        waitIdle();
        // Both requests belong to one queued action, so the message counts one change, not two.
        EXPECT_EQ(r.message, "Successfully synced 1 changes") << c.name;
        const auto creates = server->requestsTo("/study-sessions");
        ASSERT_EQ(creates.size(), 1) << c.name;
        EXPECT_EQ(creates[0].json(), c.expectedCreate) << c.name;
        const auto completions = server->requestsTo("/study-sessions/s1/complete");
        // A null expectation means that duration 0 leaves nothing to complete, so the session must
        // end after the create.
        if (c.expectedCompletion.is_null()) {
            EXPECT_TRUE(completions.isEmpty()) << c.name;
        } else {
            ASSERT_EQ(completions.size(), 1) << c.name;
            EXPECT_EQ(completions[0].json(), c.expectedCompletion) << c.name;
        }
        EXPECT_TRUE(store().getOutbox().empty()) << c.name;
    }
}

// If the whole action were kept after a failed second step, its retry would create a second
// session. The action is therefore rewritten to the step that is still owed.
TEST_F(SyncReplayTest, FailedCompletionIsRetriedAloneWithoutCreatingTheSessionAgain) {
    queue({action("s", "POST", "/study-sessions",
                  {{"subject", "Maths"}, {"duration", 30}, {"clientRequestId", "req-9"}})});
    // The id has a space in it, so the completion path needs encoding: the outbox must hold
    // "s%207", while the server sees the path as "s 7".
    server->route("POST", "/study-sessions", ScriptedResponse::json(201, {{"session", {{"_id", "s 7"}}}}));
    // Enqueued answers are used up in order: the first run's completion gets the 503, the second
    // run's the 200.
    server->enqueue("PATCH", "/study-sessions/s 7/complete", ScriptedResponse::json(503, {{"message", "busy"}}));
    server->enqueue("PATCH", "/study-sessions/s 7/complete", ScriptedResponse::json(200, Json::object()));

    const SyncResult first = runSync();
    EXPECT_FALSE(first.success);
    // The create went through, yet nothing counts as synced, because the action is only done when
    // its completion is.
    EXPECT_EQ(first.message, "0 synced, 1 pending (will retry automatically)");
    const auto outbox = store().getOutbox();
    ASSERT_EQ(outbox.size(), 1u);
    // The id is unchanged: this is the same queue entry with a new method, endpoint and payload,
    // not a new action behind it.
    EXPECT_EQ(outbox[0].id, "s");
    EXPECT_EQ(outbox[0].method, "PATCH");
    EXPECT_EQ(outbox[0].endpoint, "/study-sessions/s%207/complete");
    // The rest of the work is stored ready to send. The payload named no type, so the session is a
    // pomodoro by default and its count of 1 is part of the stored body.
    EXPECT_EQ(outbox[0].payload, Json({{"duration", 30}, {"pomodoroCount", 1}}));
    EXPECT_EQ(outbox[0].attempts, 1);
    EXPECT_EQ(outbox[0].lastError, QStringLiteral("ApiException (503): busy"));

    // The first run must be fully over, or the next call would be refused as already in progress.
    waitIdle();
    const SyncResult second = runSync();
    EXPECT_EQ(second.message, "Successfully synced 1 changes");
    // Over both runs the POST appears once and the PATCH twice.
    EXPECT_EQ(replayed(), QStringList({"POST /study-sessions", "PATCH /study-sessions/s 7/complete",
                                       "PATCH /study-sessions/s 7/complete"}));
    EXPECT_TRUE(store().getOutbox().empty());
}

// A record that is already missing cannot be deleted by trying again, so the action is dropped. It
// counts neither as synced nor as pending, which is why the run reports that all is up to date.
TEST_F(SyncReplayTest, NotFoundOnAQueuedDeleteDropsItAndTheRunSucceeds) {
    // Must exist before the run starts, since the last two checks read what the run logs.
    LogCapture log;
    queue({action("d", "DELETE", "/notes/n1")});
    server->route("DELETE", "/notes/n1", ScriptedResponse::json(404, {{"message", "Not found"}}));

    const SyncResult r = runSync();
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.message, "All data is up to date");
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(sync().pendingCount(), 0);
    EXPECT_TRUE(log.contains("[Sync Error on /notes/n1]: ApiException (404): Not found"));
    EXPECT_TRUE(log.contains("[Sync Discarding Unrecoverable 404 Mutation]: /notes/n1"));
}

// Each row sends /a, which fails with the given status, and then /b, which would succeed. What
// became of /a and whether /b was sent tell the three outcomes apart.
TEST_F(SyncReplayTest, FailureTable) {
    // The flags give three outcomes: dropped and the run goes on, kept and the run stops, or, with
    // both false, kept and the run goes on. No row sets both.
    struct Case {
        int status;
        bool dropped;
        bool stops;
    };
    // 400, 404 and 422 drop the action, as the same request would be refused again. 401 and 403
    // concern the account rather than the one change, so nothing behind them is tried. 409, 500
    // and 503 keep the action and let the next one go.
    const Case cases[] = {{400, true, false}, {404, true, false}, {422, true, false}, {401, false, true},
                          {403, false, true}, {409, false, false}, {500, false, false}, {503, false, false}};
    for (const auto& c : cases) {
        // Rows that keep actions leave them in the store, and they would be replayed ahead of the
        // next row's, so the outbox is emptied first.
        for (const auto& a : store().getOutbox()) store().removeAction(a.id);
        server->clearRequests();
        server->enqueue("PATCH", "/a", ScriptedResponse::json(c.status, {{"message", "no"}}));
        server->enqueue("PATCH", "/b", ScriptedResponse::json(200, Json::object()));
        queue({action("a", "PATCH", "/a", {{"v", 1}}), action("b", "PATCH", "/b", {{"v", 2}})});

        const SyncResult r = runSync();
        waitIdle();
        const auto outbox = store().getOutbox();
        const QString label = QString::number(c.status);
        if (c.dropped) {
            EXPECT_TRUE(r.success) << c.status;
            // The one synced change is /b; the dropped /a is not mentioned in the message.
            EXPECT_EQ(r.message, "Successfully synced 1 changes") << c.status;
            EXPECT_TRUE(outbox.empty()) << c.status;
        } else {
            EXPECT_FALSE(r.success) << c.status;
            // Has to stop the test here, because the checks below read the first entry.
            ASSERT_FALSE(outbox.empty()) << c.status;
            EXPECT_EQ(outbox[0].id, "a") << c.status;
            EXPECT_EQ(outbox[0].attempts, 1) << c.status;
            EXPECT_EQ(outbox[0].lastError, "ApiException (" + label + "): no") << c.status;
        }
        EXPECT_EQ(server->requestsTo("/b").size(), c.stops ? 0 : 1) << c.status;
        if (c.stops) {
            // Two actions are still queued, but the message counts only the one that was tried and
            // failed. The untouched "b" must also keep its attempts at 0.
            EXPECT_EQ(r.message, "0 synced, 1 pending (will retry automatically)") << c.status;
            EXPECT_EQ(replayIds(outbox), "a,b") << c.status;
            EXPECT_EQ(outbox[1].attempts, 0) << c.status;
        } else if (!c.dropped) {
            EXPECT_EQ(r.message, "1 synced, 1 pending (will retry automatically)") << c.status;
            EXPECT_EQ(replayIds(outbox), "a") << c.status;
        }
    }
}

// A stop in the middle of the queue: what went before it stays done, the failing action records
// its attempt, and those behind it are left as they were.
TEST_F(SyncReplayTest, UnauthorizedOnTheSecondOfFourStopsTheRun) {
    queue({action("1", "PATCH", "/one", {{"v", 1}}), action("2", "PATCH", "/two", {{"v", 2}}),
           action("3", "PATCH", "/three", {{"v", 3}}), action("4", "DELETE", "/four")});
    // Only the first two paths get an answer, since the run must not reach the other two.
    server->route("PATCH", "/one", ScriptedResponse::json(200, Json::object()));
    server->route("PATCH", "/two", ScriptedResponse::json(401, {{"message", "Token expired"}}));

    const SyncResult r = runSync();
    EXPECT_FALSE(r.success);
    // The message and the pending count differ on purpose of the checks: the message covers what
    // this run tried, one sent and one failed, while pendingCount covers all three still queued.
    EXPECT_EQ(r.message, "1 synced, 1 pending (will retry automatically)");
    EXPECT_EQ(replayed(), QStringList({"PATCH /one", "PATCH /two"}));
    const auto outbox = store().getOutbox();
    EXPECT_EQ(replayIds(outbox), "2,3,4");
    EXPECT_EQ(outbox[0].attempts, 1);
    EXPECT_EQ(outbox[1].attempts, 0);
    EXPECT_EQ(outbox[2].attempts, 0);
    EXPECT_EQ(sync().pendingCount(), 3);
    EXPECT_EQ(sync().lastSyncTime(), clock->now()); // written after a stop too
}

// Unlike a 401, a lost connection does not end the run at the first action: both are tried, and
// both are kept with one attempt each.
TEST_F(SyncReplayTest, NoConnectionFailsEachActionAndKeepsIt) {
    queue({action("1", "PATCH", "/one", {{"v", 1}}), action("2", "PATCH", "/two", {{"v", 2}})});
    server->route("PATCH", "/one", ScriptedResponse::dropped());
    server->route("PATCH", "/two", ScriptedResponse::dropped());

    const SyncResult r = runSync();
    EXPECT_EQ(r.message, "0 synced, 2 pending (will retry automatically)");
    const auto outbox = store().getOutbox();
    ASSERT_EQ(outbox.size(), 2u);
    EXPECT_EQ(outbox[0].attempts, 1);
    EXPECT_TRUE(outbox[0].lastError.has_value());
    // The failed requests themselves turned the service offline, and that state is what keeps the
    // pull from following.
    EXPECT_FALSE(ConnectivityService::instance().online());
    EXPECT_TRUE(server->requestsTo("/sync/pull").isEmpty()); // the run ended offline: no pull
}

// A replay whose kept-alive connection closes after the request was read: the transport would send it again on a
// new connection and the server would create the to-do twice. It arrives once and stays queued for the next run.
TEST_F(SyncReplayTest, AReplayWhoseConnectionClosesUnansweredArrivesOnceAndStaysQueued) {
    // This request leaves an open connection behind for the POST to reuse. On a fresh connection
    // the transport would have no reason to send the request again, and the test would not show
    // the difference.
    server->route("GET", "/warm", ScriptedResponse::json(200, Json::object()));
    testing_support::runTask(ApiClient::instance().get(QStringLiteral("/warm")));
    queue({action("c", "POST", "/todos", {{"title", "Read"}})});
    server->route("POST", "/todos", ScriptedResponse::dropped());

    const SyncResult r = runSync();
    waitIdle();
    EXPECT_FALSE(r.success);
    // Counted at the server rather than in the outbox, because a resend by the transport would not
    // show in the action's attempts.
    const auto arrived = server->requestsTo("/todos");
    ASSERT_EQ(arrived.size(), 1);
    EXPECT_EQ(arrived[0].json(), Json({{"title", "Read"}}));
    const auto outbox = store().getOutbox();
    EXPECT_EQ(replayIds(outbox), "c");
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(outbox[0].attempts, 1);
}

// Having nothing to send is a success, and the run still records its time and fetches what changed
// on the server.
TEST_F(SyncReplayTest, EmptyOutboxIsUpToDateAndStillPulls) {
    const SyncResult r = runSync();
    waitIdle();
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.message, "All data is up to date");
    EXPECT_EQ(sync().lastSyncTime(), clock->now());
    // The time is checked twice, in the service and in the store, since only the stored one
    // outlasts the service.
    EXPECT_EQ(store().getLastSyncTime(), clock->now());
    EXPECT_EQ(server->requestsTo("/sync/pull").size(), 1);
}

TEST_F(SyncReplayTest, SecondRunWhileOneIsActiveIsRefused) {
    queue({action("1", "PATCH", "/slow", {{"v", 1}})});
    auto slow = ScriptedResponse::json(200, Json::object());
    // Keeps the first run waiting for its answer while the second one is asked for.
    slow.delayMs = 150;
    server->route("PATCH", "/slow", slow);

    // The run is started but not awaited. It counts as active as soon as the call returns, which
    // the next check relies on.
    auto first = sync().syncNow();
    EXPECT_TRUE(sync().isSyncing());
    const SyncResult second = runSync();
    EXPECT_FALSE(second.success);
    EXPECT_EQ(second.message, "Sync already in progress");
    // The refused call must not disturb the active run, which is now awaited to its end and
    // reports its own change.
    const SyncResult done = testing_support::runTask(std::move(first));
    EXPECT_EQ(done.message, "Successfully synced 1 changes");
}

TEST_F(SyncReplayTest, MethodsAreSentAsQueued) {
    // Covers the less usual shapes: a DELETE keeps its body, an unknown method such as FETCH goes
    // out as a GET without its payload, and a POST queued without a payload has an empty body.
    queue({action("1", "PUT", "/journal", {{"content", "x"}}), action("2", "DELETE", "/goals/7", {{"why", "done"}}),
           action("3", "FETCH", "/odd", {{"ignored", true}}), action("4", "POST", "/feedback")});
    server->setFallback([](const auto&) { return ScriptedResponse::json(200, Json::object()); });

    EXPECT_EQ(runSync().message, "Successfully synced 4 changes");
    EXPECT_EQ(replayed(), QStringList({"PUT /journal", "DELETE /goals/7", "GET /odd", "POST /feedback"}));
    EXPECT_EQ(server->requestsTo("/goals/7").value(0).json(), Json({{"why", "done"}}));
    EXPECT_TRUE(server->requestsTo("/odd").value(0).body.isEmpty());
    EXPECT_TRUE(server->requestsTo("/feedback").value(0).body.isEmpty());
}

// Once a create is refused for good, changes to that record can never be sent, so they are
// discarded with it. The cases check that exactly the right paths are matched.
TEST_F(SyncReplayTest, DiscardedCreateTakesItsHeldBackFollowUpsWithIt) {
    struct Case {
        QString create;
        QString local;
        QStringList followUps; // all discarded
        QString unrelated;     // held back, stays
    };
    // Each unrelated id begins with the discarded one, as td_170 does with td_17. Matching by
    // plain prefix would take it along, so whole path segments must be compared, with or without
    // something behind the id.
    const Case cases[] = {
        {"/todos", "td_17", {"/todos/td_17", "/todos/td_17/notes"}, "/todos/td_170"},
        {"/habits", "hb_5", {"/habits/hb_5"}, "/habits/hb_55"},
        {"/mocks", "mock_3", {"/mocks/mock_3/finalize", "/mocks/mock_3"}, "/mocks/mock_33/finalize"},
    };
    for (const auto& c : cases) {
        for (const auto& a : store().getOutbox()) store().removeAction(a.id);
        LogCapture log;
        // A single 422 for the create is the only answer scripted: none of the follow-ups may
        // reach the server.
        server->enqueue("POST", c.create, ScriptedResponse::json(422, {{"message", "invalid"}}));
        store().enqueueAction(action("create", "POST", c.create, {{"t", 1}}, c.local));
        int n = 0;
        for (const auto& f : c.followUps) store().enqueueAction(action("f" + QString::number(n++), "PATCH", f, {{"v", 1}}));
        store().enqueueAction(action("other", "PATCH", c.unrelated, {{"v", 2}}));
        // Has the same path as a discarded follow-up but belongs to another account, so it must
        // survive.
        store().enqueueAction(action("theirs", "PATCH", c.followUps[0], {{"v", 3}}, std::nullopt, "u2"));
        // The actions were put into the store directly, past the service, so its count has to be
        // read again.
        sync().refreshStatus();

        const SyncResult r = runSync();
        waitIdle();
        EXPECT_TRUE(r.success) << c.create.toStdString();
        EXPECT_EQ(r.message, "All data is up to date") << c.create.toStdString();
        // "other" has no create queued and no swap: it can never go either, and is dropped as such.
        EXPECT_EQ(replayIds(store().getOutbox()), "theirs") << c.create.toStdString();
        EXPECT_EQ(sync().pendingCount(), 0) << c.create.toStdString();
        EXPECT_TRUE(log.contains("[Sync Discarding Unrecoverable 422 Mutation]: " + c.create));
        for (const auto& f : c.followUps)
            EXPECT_TRUE(log.contains("[Sync Discarding Unrecoverable 422 Mutation]: " + f)) << f.toStdString();
        // Counts the create and its follow-ups, so three lines for the to-do case. "other" is
        // dropped too, but without a line of this kind; had it been matched by prefix, the count
        // would be one higher.
        EXPECT_EQ(log.count("[Sync Discarding Unrecoverable "), 1 + c.followUps.size());
    }
}

// A tick names its habit in the payload while its path is the same for all habits, so the link to
// the queued create has to be found there.
TEST_F(SyncReplayTest, TicksOfAHabitNotYetCreatedWaitForItAndGoWithItsRefusal) {
    const auto tick = [](const QString& id, const QString& habitId) {
        return action(id, "PUT", "/habits/entries", {{"habitId", json::toStd(habitId)}, {"date", "2025-12-03"}, {"completed", true}});
    };
    // Again one id begins with the other: the refusal of hb_5 must not take the tick of hb_55.
    queue({action("create", "POST", "/habits", {{"name", "Run"}}, QStringLiteral("hb_5")),
           action("create55", "POST", "/habits", {{"name", "Swim"}}, QStringLiteral("hb_55")),
           tick("t1", "hb_5"), tick("t2", "hb_55")});
    // Both creates fail but can be retried, so the ticks wait unsent and all four actions stay in
    // their order.
    server->route("POST", "/habits", ScriptedResponse::json(503, {{"message", "later"}}));
    runSync();
    waitIdle();
    EXPECT_EQ(replayed(), QStringList({"POST /habits", "POST /habits"}));
    EXPECT_EQ(replayIds(store().getOutbox()), "create,create55,t1,t2");

    server->clearRequests();
    // The enqueued 422 answers the first create only; the second falls back to the 503 route. So
    // "create" goes together with "t1", and "create55" stays together with "t2".
    server->enqueue("POST", "/habits", ScriptedResponse::json(422, {{"message", "invalid"}}));
    runSync();
    waitIdle();
    EXPECT_EQ(replayed(), QStringList({"POST /habits", "POST /habits"}));
    EXPECT_EQ(replayIds(store().getOutbox()), "create55,t2");
}

TEST_F(SyncReplayTest, AnotherAccountsActionsAreNeitherSentNorCountedNorChanged) {
    // Three owners: another account, none at all, and by default the account signed in here. Only
    // the last one's action may be sent or counted.
    queue({action("theirs", "PATCH", "/goals/3", {{"done", true}}, std::nullopt, "u2"),
           action("nobody", "PATCH", "/goals/2", {{"done", true}}, std::nullopt, std::nullopt),
           action("mine", "PATCH", "/goals/1", {{"done", true}})});
    // The whole stored form is kept, so even a changed attempt count or error text on a skipped
    // action would show.
    const Json theirs = store().getOutbox()[0].toJson();
    const Json nobody = store().getOutbox()[1].toJson();
    server->setFallback([](const auto&) { return ScriptedResponse::json(500, {{"message", "down"}}); });

    EXPECT_EQ(sync().pendingCount(), 1);
    const SyncResult r = runSync();
    EXPECT_EQ(r.message, "0 synced, 1 pending (will retry automatically)");
    EXPECT_EQ(replayed(), QStringList({"PATCH /goals/1"}));
    auto outbox = store().getOutbox();
    EXPECT_EQ(outbox[0].toJson(), theirs);
    EXPECT_EQ(outbox[1].toJson(), nobody); // no owner claimed it: it goes with nobody's session
    EXPECT_EQ(outbox[2].attempts, 1);
    EXPECT_EQ(sync().pendingCount(), 1);
    waitIdle();

    // The other account signs in: only its own action goes, with its own token.
    server->clearRequests();
    server->setFallback([](const auto&) { return ScriptedResponse::json(200, Json::object()); });
    // Both have to change: the token decides how the requests are signed, the user id whose
    // actions are chosen.
    ApiClient::instance().setTokens("token-u2");
    sync().setCurrentUserId("u2");
    EXPECT_EQ(sync().pendingCount(), 1);
    EXPECT_EQ(runSync().message, "Successfully synced 1 changes");
    EXPECT_EQ(replayed(), QStringList({"PATCH /goals/3"}));
    EXPECT_EQ(server->requestsTo("/goals/3").value(0).header("Authorization"), QByteArray("Bearer token-u2"));
    // "mine" is still queued from the failed first run and now waits for its own account to
    // return.
    EXPECT_EQ(replayIds(store().getOutbox()), "nobody,mine");
}

// The account is looked at again between actions, so what is left of a run is not sent with the
// next account's token.
TEST_F(SyncReplayTest, RunEndsWhenTheAccountChangesMidway) {
    auto slow = ScriptedResponse::json(200, Json::object());
    slow.delayMs = 100;
    server->route("PATCH", "/one", slow);
    server->route("PATCH", "/two", ScriptedResponse::json(200, Json::object()));
    queue({action("1", "PATCH", "/one", {{"v", 1}}), action("2", "PATCH", "/two", {{"v", 2}})});

    auto run = sync().syncNow();
    // Waits until the first request has reached the server, so that the switch falls while its
    // answer is still pending.
    ASSERT_TRUE(testing_support::waitUntil([&] { return replayed().size() == 1; }));
    ApiClient::instance().setTokens("token-u2");
    sync().setCurrentUserId("u2");
    const SyncResult r = testing_support::runTask(std::move(run));

    // The action already sent is completed and removed; only the second, not yet started, stays
    // behind for its owner.
    EXPECT_EQ(r.message, "Successfully synced 1 changes");
    EXPECT_EQ(replayed(), QStringList({"PATCH /one"}));
    EXPECT_EQ(replayIds(store().getOutbox()), "2");
}

// The newer change takes the same action id as the one being sent. When the old one succeeds,
// removing by id alone would throw the newer change away.
TEST_F(SyncReplayTest, ChangeQueuedAgainDuringItsReplayIsKept) {
    auto slow = ScriptedResponse::json(200, Json::object());
    slow.delayMs = 100;
    server->enqueue("PATCH", "/user/profile", slow);
    // The newer change goes in a run of its own once this one ends, as soon as the machine gets to it: the server
    // is down for it, so it is still queued whether or not that run came before the checks.
    server->route("PATCH", "/user/profile", ScriptedResponse::json(503, Json::object()));
    queue({action("user_profile_patch", "PATCH", "/user/profile", {{"name", "Old"}})});

    auto run = sync().syncNow();
    ASSERT_TRUE(testing_support::waitUntil([&] { return replayed().size() == 1; }));
    // Passing the fixed id replaces the queued entry instead of adding another, so the outbox
    // holds one action, now with the name "New".
    testing_support::runTask(sync().recordMutation("/user/profile", "PATCH", {{"name", "New"}}, std::nullopt,
                                                   QStringLiteral("user_profile_patch")));
    // The count is for the old payload, which did reach the server.
    EXPECT_EQ(testing_support::runTask(std::move(run)).message, "Successfully synced 1 changes");

    const auto outbox = store().getOutbox();
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(outbox[0].payload, Json({{"name", "New"}}));
    EXPECT_EQ(sync().pendingCount(), 1);
}

// A change queued while a run is under way is not in that run's snapshot, and its own start of a run is refused: the
// run that was under way goes again once it ends, so the change does not wait for the next reconnect or 180 s tick.
TEST_F(SyncReplayTest, AChangeQueuedDuringARunGoesWhenThatRunEnds) {
    auto slow = ScriptedResponse::json(200, Json::object());
    slow.delayMs = 100;
    server->route("PATCH", "/slow", slow);
    server->route("PATCH", "/later", ScriptedResponse::json(200, Json::object()));
    madeUpLists({QStringLiteral("/later")}); // of no kind the app writes
    queue({action("1", "PATCH", "/slow", {{"v", 1}})});

    auto run = sync().syncNow();
    ASSERT_TRUE(testing_support::waitUntil([&] { return replayed().size() == 1; }));
    // Recorded while /slow is still waiting for its answer, so the run has already taken its list
    // of actions.
    testing_support::runTask(sync().recordMutation("/later", "PATCH", {{"v", 2}}));
    // Reports one change only: the later one belongs to the run that follows.
    EXPECT_EQ(testing_support::runTask(std::move(run)).message, "Successfully synced 1 changes");

    // The following run starts by itself and has no task to await here, so the test watches the
    // outbox until it is empty.
    ASSERT_TRUE(testing_support::waitUntil([&] { return store().getOutbox().empty(); }));
    waitIdle();
    EXPECT_EQ(replayed(), QStringList({"PATCH /slow", "PATCH /later"}));
    EXPECT_EQ(sync().pendingCount(), 0);
}
