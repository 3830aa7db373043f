// Queuing, counting, purging and the triggers of a run (timer, reconnect).
#include "SyncFixture.h"

#include <QSignalSpy>

using testing_support::LogCapture;
using testing_support::ScriptedResponse;

namespace {
const QString kOutboxOffline = QStringLiteral("Offline \u2014 changes will sync automatically once reconnected");

// Tests call this before recordMutation, because a change recorded while the service counts as
// reachable is sent at once and would leave the outbox before it could be checked.
void goOffline() { ConnectivityService::instance().reportUnreachable(); }
} // namespace

class SyncOutboxTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        // Changes of the outbox's own, of no kind the app writes.
        madeUpLists({QStringLiteral("/goals"), QStringLiteral("/x")});
    }
};

// Two of the three mutations share the id user_profile_patch. The later one replaces the earlier
// and takes its own place in the queue: Old, then Old and goals, then goals and New. An update in
// place would leave the profile change at index 0.
TEST_F(SyncOutboxTest, CustomIdKeepsOneActionWithTheNewestPayloadAtTheEnd) {
    goOffline();
    testing_support::runTask(sync().recordMutation("/user/profile", "patch", {{"name", "Old"}}, std::nullopt,
                                                   QStringLiteral("user_profile_patch")));
    testing_support::runTask(sync().recordMutation("/goals", "POST", {{"title", "g"}}));
    testing_support::runTask(sync().recordMutation("/user/profile", "PATCH", {{"name", "New"}}, std::nullopt,
                                                   QStringLiteral("user_profile_patch")));

    const auto outbox = store().getOutbox();
    ASSERT_EQ(outbox.size(), 2u);
    EXPECT_EQ(outbox[0].endpoint, "/goals");
    EXPECT_EQ(outbox[1].id, "user_profile_patch");
    EXPECT_EQ(outbox[1].method, "PATCH");
    EXPECT_EQ(outbox[1].payload, Json({{"name", "New"}}));
    // The count follows the stored actions, not the calls: three mutations were recorded, two
    // remain.
    EXPECT_EQ(sync().pendingCount(), 2);
}

// Follows one action from recording to a refused run. The method is passed as "delete" and stored
// in upper case, and the action takes the session's account, u1, though the call names none.
TEST_F(SyncOutboxTest, RecordingWhileOfflineStoresCountsAndSendsNothing) {
    goOffline();
    // A spy only sees signals sent after it is built, so it has to exist before the mutation is
    // recorded.
    QSignalSpy pending(&sync(), &SyncService::pendingCountChanged);
    testing_support::runTask(sync().recordMutation("/todos/t1", "delete"));

    const auto outbox = store().getOutbox();
    ASSERT_EQ(outbox.size(), 1u);
    const SyncAction& a = outbox[0];
    EXPECT_EQ(a.method, "DELETE");
    // A mutation recorded without a payload is kept as JSON null, not as an empty object.
    EXPECT_TRUE(a.payload.is_null());
    EXPECT_EQ(a.attempts, 0);
    EXPECT_FALSE(a.lastError.has_value());
    EXPECT_EQ(a.userId, QStringLiteral("u1"));
    // Exact equality works because the fake clock moves only when a test advances it.
    EXPECT_EQ(a.createdAt, clock->now());
    EXPECT_EQ(sync().pendingCount(), 1);
    EXPECT_EQ(pending.count(), 1);

    // A run asked for while offline ends as a failure before any request, and it leaves the last
    // sync time unset, so being turned away does not count as having synced.
    const SyncResult r = runSync();
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message, kOutboxOffline);
    EXPECT_TRUE(server->requests().isEmpty());
    EXPECT_FALSE(sync().lastSyncTime().isValid());
}

// Generated ids must differ even when time and endpoint are equal. An equal id would make the
// second change replace the first, as with a custom id, and only completed=false would be left.
TEST_F(SyncOutboxTest, SameEndpointInTheSameMillisecondGivesTwoActions) {
    goOffline();
    // The fake clock stands still, so both mutations are queued in the same millisecond.
    testing_support::runTask(sync().recordMutation("/todos/t1", "PATCH", {{"completed", true}}));
    testing_support::runTask(sync().recordMutation("/todos/t1", "PATCH", {{"completed", false}}));
    testing_support::runTask(sync().recordMutation("/x", "POST", {}, std::nullopt, QStringLiteral("notif_read_7")));

    const auto outbox = store().getOutbox();
    ASSERT_EQ(outbox.size(), 3u);
    EXPECT_NE(outbox[0].id, outbox[1].id);
    EXPECT_EQ(outbox[0].payload, Json({{"completed", true}}));
    EXPECT_EQ(outbox[1].payload, Json({{"completed", false}}));
    // A generated id opens with the clock's milliseconds and an underscore, while the custom id
    // checked below is stored exactly as given, without that prefix.
    EXPECT_TRUE(outbox[0].id.startsWith(QString::number(clock->nowMs()) + u'_'));
    EXPECT_EQ(outbox[2].id, "notif_read_7");
}

TEST_F(SyncOutboxTest, GeneratedIdsHashTheEndpointStably) {
    const QString a = SyncService::generateActionId("/todos", 5);
    const QString b = SyncService::generateActionId("/todos", 5);
    const QString c = SyncService::generateActionId("/habits", 5);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.section(u'_', 0, 1), b.section(u'_', 0, 1)); // same time, same endpoint hash
    EXPECT_NE(a.section(u'_', 1, 1), c.section(u'_', 1, 1));
    EXPECT_EQ(a.section(u'_', 0, 0), "5");
}

// The exception travels through the task to the caller, and the empty outbox shows that the
// payload is checked before anything is stored.
TEST_F(SyncOutboxTest, PayloadThatIsNotAnObjectIsRefusedRatherThanLostLater) {
    EXPECT_THROW(testing_support::runTask(sync().recordMutation("/x", "POST", Json::array({1, 2}))),
                 std::invalid_argument);
    EXPECT_TRUE(store().getOutbox().empty());
}

// Each case puts one action in the outbox and says whether the purge must take it. The near misses
// mark the limits of the rules: a5 has the same empty avatar as a2 but another endpoint, and a12
// is a sample to-do like a6 but belongs to u2, so both stay.
TEST_F(SyncOutboxTest, PurgeDropsActionsThatCanNeverSucceed) {
    struct Case {
        const char* name;
        SyncAction action;
        // True when the action must be gone from the outbox after the purge.
        bool purged;
    };
    const Case cases[] = {
        {"avatar data uri", action("a1", "PATCH", "/user/profile", {{"avatar", "data:image/png;base64,AAAA"}}), true},
        {"avatar empty", action("a2", "PATCH", "/user/profile", {{"avatar", ""}}), true},
        {"avatar address", action("a3", "PATCH", "/user/profile", {{"avatar", "https://cdn/x.png"}}), false},
        {"profile without avatar", action("a4", "PATCH", "/user/profile", {{"name", "N"}}), false},
        {"profile sub-path", action("a5", "PATCH", "/user/profile/x", {{"avatar", ""}}), false},
        {"sample to-do", action("a6", "DELETE", "/todos/t_demo_2"), true},
        {"journal without payload", action("a7", "PUT", "/journal"), true},
        {"journal without content", action("a8", "PUT", "/journal", {{"mood", "ok"}}), true},
        {"journal null content", action("a9", "PUT", "/journal", {{"content", nullptr}}), true},
        {"journal empty content", action("a10", "PUT", "/journal", {{"content", ""}}), true},
        {"journal with content", action("a11", "PUT", "/journal", {{"content", "Today"}}), false},
        {"other user's invalid action", action("a12", "DELETE", "/todos/t_demo_1", Json(), std::nullopt, "u2"), false},
    };
    // The actions go straight into the store, because recordMutation would start sending them
    // while online.
    for (const auto& c : cases) store().enqueueAction(c.action);

    sync().purgeInvalidActions();

    QStringList left;
    for (const auto& a : store().getOutbox()) left << a.id;
    // QStringList::contains compares whole entries, so a10 being present or absent says nothing
    // about a1.
    for (const auto& c : cases) EXPECT_EQ(!left.contains(c.action.id), c.purged) << c.name;
}

TEST_F(SyncOutboxTest, InitPurgesAnInlinePictureSoItIsNeverSent) {
    store().enqueueAction(action("p", "PATCH", "/user/profile", {{"avatar", "data:image/jpeg;base64,/9j/"}}));
    store().enqueueAction(action("n", "PATCH", "/user/profile", {{"name", "N"}}));
    server->route("PATCH", "/user/profile", ScriptedResponse::json(200, {{"name", "N"}}));
    // Built before init so that the first count announced is caught. A first value of 1 rather
    // than 2 shows that the purge came before the counting.
    QSignalSpy pending(&sync(), &SyncService::pendingCountChanged);
    sync().init(); // the session's account left one change queued: it goes at start-up
    // This must be an ASSERT: first() on an empty spy is not allowed, so the test has to stop here
    // if no signal came.
    ASSERT_GE(pending.count(), 1);
    EXPECT_EQ(pending.first().first().toInt(), 1);

    waitIdle();
    EXPECT_EQ(sync().pendingCount(), 0);
    EXPECT_EQ(replayed(), QStringList({"PATCH /user/profile"}));
    // Both queued changes had the same method and endpoint, so only the body tells that the name
    // was sent and not the picture. value(0) gives a default request when none arrived, which
    // fails the comparison instead of reading past the end.
    EXPECT_EQ(server->requestsTo("/user/profile").value(0).json(), Json({{"name", "N"}}));
}

// An action without an account is nobody's once someone signs in: the data owner's claim at sign-in gives it an
// account, and one that no owner claimed never goes with a session.
TEST_F(SyncOutboxTest, ActionsWithoutAnAccountCountOnlyWhileNobodyIsSignedIn) {
    // One action each for u1, for no account and for u2. Signed out, only "nobody" counts; as u1
    // only "mine"; as u2 only "theirs". The count is 1 each time, for a different action.
    sync().setCurrentUserId(QString());
    store().enqueueAction(action("mine", "PATCH", "/goals/1", {{"done", true}}, std::nullopt, "u1"));
    store().enqueueAction(action("nobody", "PATCH", "/goals/2", {{"done", true}}, std::nullopt, std::nullopt));
    store().enqueueAction(action("theirs", "PATCH", "/goals/3", {{"done", true}}, std::nullopt, "u2"));
    const Json nobodyBefore = store().getOutbox()[1].toJson();
    const Json theirsBefore = store().getOutbox()[2].toJson();

    // The actions were written directly to the store, so the service is told to count again.
    sync().refreshStatus();
    EXPECT_EQ(sync().pendingCount(), 1);

    QSignalSpy pending(&sync(), &SyncService::pendingCountChanged);
    sync().setCurrentUserId("u1");
    EXPECT_EQ(sync().pendingCount(), 1);
    // The count went from 1 to 1, and the signal reports a changed number, not a changed account.
    EXPECT_EQ(pending.count(), 0);
    const auto outbox = store().getOutbox();
    EXPECT_EQ(outbox[1].toJson(), nobodyBefore);
    EXPECT_EQ(outbox[2].toJson(), theirsBefore);

    sync().setCurrentUserId("u2");
    EXPECT_EQ(sync().pendingCount(), 1);
    EXPECT_EQ(store().getOutbox()[1].toJson(), nobodyBefore);
}

// What a session's account left queued goes once at start-up, not at the first periodic tick: a create whose
// first try made the record before the app stopped is settled before the screens show the server's lists.
TEST_F(SyncOutboxTest, FirstRunAfterRestartGoesAtStartUp) {
    queue({action("a", "PATCH", "/goals/1", {{"done", true}}),
           action("theirs", "PATCH", "/goals/2", {{"done", true}}, std::nullopt, QStringLiteral("u2"))});
    server->route("PATCH", "/goals/1", ScriptedResponse::json(200, {{"ok", true}}));
    sync().init();

    // Seeing the request first proves that a run began; waitIdle then lets it finish, so the
    // outbox and the sync time are settled before they are checked.
    ASSERT_TRUE(testing_support::waitUntil([&] { return replayed().size() == 1; }));
    waitIdle();
    EXPECT_EQ(replayed(), QStringList({"PATCH /goals/1"}));
    EXPECT_EQ(sync().pendingCount(), 0);
    // The clock was never advanced, so the periodic timer cannot have started this run.
    EXPECT_EQ(sync().lastSyncTime(), clock->now());

    // Another account's change waits for that account's session, and goes when it begins.
    server->route("PATCH", "/goals/2", ScriptedResponse::json(200, {{"ok", true}}));
    // The token is set before the account, because changing the account starts the run and its
    // request must already carry u2's token.
    ApiClient::instance().setTokens(QStringLiteral("token-u2"));
    sync().setCurrentUserId(QStringLiteral("u2"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return replayed().size() == 2; }));
    waitIdle();
    EXPECT_EQ(server->requestsTo("/goals/2").value(0).header("Authorization"), QByteArray("Bearer token-u2"));
    EXPECT_TRUE(store().getOutbox().empty());
}

TEST_F(SyncOutboxTest, TimerStartsNothingWhenOfflineOrWhenNothingIsPending) {
    sync().init();
    clock->advance(SyncService::kPeriodicSyncMs); // nothing pending
    EXPECT_TRUE(server->requests().isEmpty());
    EXPECT_FALSE(sync().lastSyncTime().isValid());

    // Queued after init, so that the start-up run has nothing to send and only the timer could
    // start one.
    queue({action("a", "PATCH", "/goals/1", {{"done", true}})});
    goOffline();
    clock->advance(SyncService::kPeriodicSyncMs);
    EXPECT_TRUE(server->requests().isEmpty());
    EXPECT_EQ(sync().pendingCount(), 1);
}

TEST_F(SyncOutboxTest, InitTwiceKeepsOneTimer) {
    sync().init();
    sync().init();
    // A second init that added its own timer would give 2 here, and each period would then fire
    // twice.
    EXPECT_EQ(clock->activeTimerCount(), 1);
}

TEST_F(SyncOutboxTest, ReconnectStartsARunOnlyWhenSomethingIsPending) {
    sync().init();
    // Going offline first makes the next report a real change from unreachable to reachable, which
    // is what triggers a run.
    goOffline();
    ConnectivityService::instance().reportReachable();
    waitIdle();
    EXPECT_TRUE(server->requests().isEmpty());

    goOffline();
    testing_support::runTask(sync().recordMutation("/goals/1", "PATCH", {{"done", true}}));
    server->route("PATCH", "/goals/1", ScriptedResponse::json(200, Json::object()));
    // Recording while offline sent nothing, so the request awaited below can only come from the
    // reconnect.
    EXPECT_TRUE(replayed().isEmpty());
    ConnectivityService::instance().reportReachable();
    ASSERT_TRUE(testing_support::waitUntil([&] { return replayed().size() == 1; }));
    waitIdle();
    EXPECT_EQ(sync().pendingCount(), 0);
}

TEST_F(SyncOutboxTest, RecordingOnlineSendsAtOnceAndSignalsEachRealChange) {
    server->route("POST", "/goals", ScriptedResponse::json(201, {{"id", "g1"}}));
    QSignalSpy syncing(&sync(), &SyncService::isSyncingChanged);
    QSignalSpy last(&sync(), &SyncService::lastSyncTimeChanged);
    testing_support::runTask(sync().recordMutation("/goals", "POST", {{"title", "Read"}}, QStringLiteral("g_1")));
    waitIdle();

    EXPECT_EQ(replayed(), QStringList({"POST /goals"}));
    EXPECT_TRUE(store().getOutbox().empty());
    // Exactly one run: the signal fires with true at its start and false at its end. ASSERT guards
    // the indexing that follows.
    ASSERT_EQ(syncing.count(), 2);
    EXPECT_TRUE(syncing[0][0].toBool());
    EXPECT_FALSE(syncing[1][0].toBool());
    EXPECT_EQ(last.count(), 1);
    EXPECT_EQ(store().getLastSyncTime(), clock->now());
    EXPECT_EQ(server->requestsTo("/goals").value(0).header("Authorization"), QByteArray("Bearer token-u1"));
}
