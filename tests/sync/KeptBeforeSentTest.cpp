// A change is in the outbox, with the account that made it and its request id, before its first try goes; the
// first try is that action's send. So the app stopping while it waits, a sign-out, or an answer that comes too
// late neither loses nor doubles it, nor sends it with another account's session.
#include "SyncFixture.h"

#include "QtPrinters.h"

using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

constexpr int kPastTheFirstTryTimeOutMs = 20'001;

Json keptHabitBody() { return Json{{"name", "Run"}, {"color", "#0A141E"}}; }

} // namespace

class KeptBeforeSentTest : public SyncFixture {
protected:
    // POST "/habits": the first request is held (the app gives up or stops first); later ones answer at once.
    // The server makes one habit per request id, as a server that honours the header does.
    void holdFirstCreate() {
        server->route("POST", "/habits", [this](const RecordedRequest& request) {
            ScriptedResponse response = ScriptedResponse::json(201, {{"id", "srv_1"}, {"name", "Run"}});
            if (++_creates == 1) response.delayMs = 60'000;
            (void)request;
            return response;
        });
    }
    QCoro::Task<FirstTry> submitCreate() {
        return sync().submit(QStringLiteral("/habits"), QStringLiteral("POST"), keptHabitBody(), QStringLiteral("hb_1"));
    }
    int _creates = 0;
};

TEST_F(KeptBeforeSentTest, TheChangeIsQueuedWithItsAccountAndRequestIdBeforeItsFirstTryAndSurvivesAStop) {
    holdFirstCreate();
    QCoro::Task<FirstTry> first = submitCreate();

    // Queued at once, before anything was sent.
    std::vector<SyncAction> outbox = store().getOutbox();
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(outbox[0].userId, QStringLiteral("u1"));
    ASSERT_TRUE(outbox[0].requestId && !outbox[0].requestId->isEmpty());
    const QString requestId = *outbox[0].requestId;
    ASSERT_TRUE(waitUntil([&] { return _creates == 1; }));
    EXPECT_EQ(server->requestsTo("/habits")[0].header("X-Client-Request-Id"), requestId.toUtf8());

    // The app stops while the first try is held, and starts again: its start-up replay repeats the request id.
    restartApp();
    ASSERT_TRUE(waitUntil([&] { return _creates == 2; }));
    waitIdle();
    const QList<RecordedRequest> sent = server->requestsTo("/habits");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].header("X-Client-Request-Id"), requestId.toUtf8());
    EXPECT_EQ(sent[1].json(), keptHabitBody());
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(sync().resolveId(QStringLiteral("hb_1")), QStringLiteral("srv_1"));
}

TEST_F(KeptBeforeSentTest, AnsweredFirstTrySettlesTheActionAndARefusalRemovesIt) {
    server->route("POST", "/habits", ScriptedResponse::json(201, {{"id", "srv_1"}, {"name", "Run"}}));
    const FirstTry sent = runTask(submitCreate());
    EXPECT_EQ(sent.outcome, FirstTry::Outcome::Sent);
    EXPECT_EQ(sent.answer, Json({{"id", "srv_1"}, {"name", "Run"}}));
    EXPECT_EQ(sent.account, QStringLiteral("u1"));
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(sync().pendingCount(), 0);

    server->route("PATCH", "/habits/srv_1", ScriptedResponse::json(422, {{"message", "Name taken"}}));
    const FirstTry refused = runTask(sync().submit(QStringLiteral("/habits/srv_1"), QStringLiteral("PATCH"),
                                                   Json{{"name", "Walk"}}));
    EXPECT_EQ(refused.outcome, FirstTry::Outcome::Refused);
    EXPECT_TRUE(refused.error);
    EXPECT_TRUE(store().getOutbox().empty());

    // A server error keeps it for the replays, counted as one failed attempt.
    server->route("PATCH", "/habits/srv_1", ScriptedResponse::json(500, {{"message", "down"}}));
    const FirstTry kept = runTask(sync().submit(QStringLiteral("/habits/srv_1"), QStringLiteral("PATCH"),
                                                Json{{"name", "Walk"}}));
    EXPECT_EQ(kept.outcome, FirstTry::Outcome::Waiting);
    ASSERT_EQ(store().getOutbox().size(), 1u);
    EXPECT_EQ(store().getOutbox()[0].attempts, 1);
    EXPECT_EQ(sync().pendingCount(), 1);
}

TEST_F(KeptBeforeSentTest, AChangeWaitsBehindAnEarlierQueuedChangeOfTheSameRecord) {
    queue({action("older", "PATCH", "/habits/h1", {{"name", "Older"}})});
    server->route("PATCH", "/habits/h1", ScriptedResponse::json(200, {{"ok", true}}));

    const FirstTry newer =
        runTask(sync().submit(QStringLiteral("/habits/h1"), QStringLiteral("PATCH"), Json{{"name", "Newer"}}));
    EXPECT_EQ(newer.outcome, FirstTry::Outcome::Waiting);
    waitIdle();
    const QList<RecordedRequest> sent = server->requestsTo("/habits/h1");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].json(), Json({{"name", "Older"}}));
    EXPECT_EQ(sent[1].json(), Json({{"name", "Newer"}}));
    EXPECT_TRUE(store().getOutbox().empty());
}

TEST_F(KeptBeforeSentTest, ACreateWaitingAcrossASignOutGoesOnlyWithItsOwnAccount) {
    sync().init();
    holdFirstCreate();
    QCoro::Task<FirstTry> first = submitCreate();
    ASSERT_TRUE(waitUntil([&] { return _creates == 1; }));

    // u1 signs out while the first try waits; u2 signs in; the first try then times out.
    ApiClient::instance().clearTokens();
    sync().setCurrentUserId(QString());
    ApiClient::instance().setTokens(QStringLiteral("token-u2"));
    sync().setCurrentUserId(QStringLiteral("u2"));
    clock->advance(kPastTheFirstTryTimeOutMs);
    const FirstTry tried = runTask(std::move(first));
    EXPECT_EQ(tried.outcome, FirstTry::Outcome::Waiting);
    EXPECT_EQ(tried.account, QStringLiteral("u1"));
    EXPECT_FALSE(sync().isCurrentAccount(tried.account));
    runSync();
    waitIdle();

    // Still u1's, not counted for u2, never sent with u2's token.
    ASSERT_EQ(store().getOutbox().size(), 1u);
    EXPECT_EQ(store().getOutbox()[0].userId, QStringLiteral("u1"));
    EXPECT_EQ(sync().pendingCount(), 0);
    for (const RecordedRequest& r : server->requestsTo("/habits"))
        EXPECT_NE(r.header("Authorization"), QByteArray("Bearer token-u2"));
    EXPECT_EQ(server->requestsTo("/habits").size(), 1);

    // u1's next session sends it, with u1's token and the first try's request id.
    ConnectivityService::instance().reportReachable(); // the time-out marked the server unreachable
    ApiClient::instance().setTokens(QStringLiteral("token-u1"));
    sync().setCurrentUserId(QStringLiteral("u1"));
    ASSERT_TRUE(waitUntil([&] { return _creates == 2; }));
    waitIdle();
    const QList<RecordedRequest> sent = server->requestsTo("/habits");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].header("Authorization"), QByteArray("Bearer token-u1"));
    EXPECT_EQ(sent[1].header("X-Client-Request-Id"), sent[0].header("X-Client-Request-Id"));
    EXPECT_TRUE(store().getOutbox().empty());
}

// An outbox written before request ids: the create is given one, stored before it goes, so a replay answered
// after the time-out and repeated makes one record.
TEST_F(KeptBeforeSentTest, ACreateQueuedWithoutARequestIdKeepsTheOneItIsGivenAcrossATimeOut) {
    SyncAction legacy = action("old", "POST", "/habits", keptHabitBody(), QStringLiteral("hb_1"));
    queue({legacy});
    ASSERT_FALSE(store().getOutbox()[0].requestId.has_value());
    holdFirstCreate();

    QCoro::Task<SyncResult> run = sync().syncNow();
    ASSERT_TRUE(waitUntil([&] { return _creates == 1; }));
    const std::optional<QString> given = store().getOutbox().at(0).requestId;
    ASSERT_TRUE(given && !given->isEmpty());
    EXPECT_EQ(server->requestsTo("/habits")[0].header("X-Client-Request-Id"), given->toUtf8());
    clock->advance(kPastTheFirstTryTimeOutMs);
    runTask(std::move(run));
    waitIdle();
    ASSERT_EQ(store().getOutbox().size(), 1u);
    EXPECT_EQ(store().getOutbox()[0].requestId, given);

    ConnectivityService::instance().reportReachable(); // the time-out marked the server unreachable
    runSync();
    waitIdle();
    const QList<RecordedRequest> sent = server->requestsTo("/habits");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].header("X-Client-Request-Id"), given->toUtf8());
    EXPECT_TRUE(store().getOutbox().empty());
}

// A fetch that is about to show the server's list while a create of that list waits lets the replay go first, so
// a record the create's first try made (its answer lost) is shown once, under the server's id.
TEST_F(KeptBeforeSentTest, AFetchSettlesAWaitingCreateOfItsListFirst) {
    SyncAction waiting = action("c", "POST", "/habits", keptHabitBody(), QStringLiteral("hb_1"));
    waiting.requestId = QStringLiteral("r-1");
    waiting.attempts = 1;
    queue({waiting, action("other", "PATCH", "/goals/1", {{"done", true}})});
    server->route("POST", "/habits", ScriptedResponse::json(201, {{"id", "srv_1"}, {"name", "Run"}}));
    server->route("PATCH", "/goals/1", ScriptedResponse::json(200, {{"ok", true}}));

    runTask(sync().settleCreates(QStringLiteral("/notes"))); // nothing of that list waits: no run
    EXPECT_TRUE(replayed().isEmpty());

    runTask(sync().settleCreates(QStringLiteral("/habits")));
    EXPECT_FALSE(sync().createWaits(QStringLiteral("/habits")));
    EXPECT_EQ(server->requestsTo("/habits").value(0).header("X-Client-Request-Id"), QByteArray("r-1"));
    EXPECT_EQ(sync().resolveId(QStringLiteral("hb_1")), QStringLiteral("srv_1"));
    waitIdle();
}

// A run that meets a change whose first try is still on its way leaves the later changes of that endpoint for
// the next run: they never overtake it.
TEST_F(KeptBeforeSentTest, ARunNeverSendsAChangeAheadOfAnEarlierOneStillOnItsFirstTry) {
    int saves = 0;
    server->route("PUT", "/journal", [&saves](const RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::json(200, {{"ok", true}});
        if (++saves == 1) response.delayMs = 300;
        return response;
    });
    QCoro::Task<FirstTry> first = sync().submit(QStringLiteral("/journal"), QStringLiteral("PUT"),
                                                Json{{"date", "2025-03-01"}, {"content", "first"}});
    ASSERT_TRUE(waitUntil([&] { return saves == 1; }));
    // Queued behind it by another way (a replay of an older outbox), then a run starts.
    store().enqueueAction(action("later", "PUT", "/journal", {{"date", "2025-03-01"}, {"content", "second"}}));
    sync().refreshStatus();
    runSync();
    EXPECT_EQ(saves, 1);

    EXPECT_EQ(runTask(std::move(first)).outcome, FirstTry::Outcome::Sent);
    ASSERT_TRUE(waitUntil([&] { return saves == 2; }));
    waitIdle();
    const QList<RecordedRequest> sent = server->requestsTo("/journal");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(json::str(sent[1].json(), {"content"}), QStringLiteral("second"));
    EXPECT_TRUE(store().getOutbox().empty());
}

// A study session's creation answered after its account signed out: its completion waits for that account
// instead of going with the next account's token.
TEST_F(KeptBeforeSentTest, ASessionsCompletionWaitsForItsAccountAfterASignOut) {
    ScriptedResponse created = ScriptedResponse::json(201, {{"id", "s9"}});
    created.delayMs = 200;
    server->route("POST", "/study-sessions", created);
    server->route("PATCH", "/study-sessions/s9/complete", ScriptedResponse::json(200, {{"ok", true}}));
    QCoro::Task<FirstTry> first =
        sync().submit(QStringLiteral("/study-sessions"), QStringLiteral("POST"),
                      Json{{"subject", "Maths"}, {"type", "STOPWATCH"}, {"duration", 60}, {"clientRequestId", "c-1"}});
    ASSERT_TRUE(waitUntil([&] { return server->requestsTo("/study-sessions").size() == 1; }));
    ApiClient::instance().setTokens(QStringLiteral("token-u2"));
    sync().setCurrentUserId(QStringLiteral("u2"));

    EXPECT_EQ(runTask(std::move(first)).outcome, FirstTry::Outcome::Waiting);
    EXPECT_TRUE(server->requestsTo("/study-sessions/s9/complete").isEmpty());
    ASSERT_EQ(store().getOutbox().size(), 1u);
    EXPECT_EQ(store().getOutbox()[0].endpoint, QStringLiteral("/study-sessions/s9/complete"));
    EXPECT_EQ(store().getOutbox()[0].userId, QStringLiteral("u1"));

    ApiClient::instance().setTokens(QStringLiteral("token-u1"));
    sync().setCurrentUserId(QStringLiteral("u1"));
    runSync();
    waitIdle();
    const QList<RecordedRequest> completed = server->requestsTo("/study-sessions/s9/complete");
    ASSERT_EQ(completed.size(), 1);
    EXPECT_EQ(completed[0].header("Authorization"), QByteArray("Bearer token-u1"));
    EXPECT_TRUE(store().getOutbox().empty());
}
