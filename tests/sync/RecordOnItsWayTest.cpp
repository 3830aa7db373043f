// A record whose create the server took but answered without its id is a record whose create is still on its way:
// it belongs to one account through a hand-over, is looked for only in that account's list while it is signed in,
// is kept across a restart, and costs at most one fetch of its list a run, fewer once the account was told.
#include "SyncFixture.h"

#include "constants/StoreKeys.h"
#include "services/sync/IdSwaps.h"
#include "services/sync/MadeWithoutId.h"
#include "store/DeviceDataOwner.h"
#include "store/MadeUpAccounts.h"

#include <QSignalSpy>

using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

class RecordOnItsWayTest : public SyncFixture {
protected:
    // The requests of method to path (API-relative) so far.
    qsizetype sent(const QByteArray& method, const QString& path) const {
        qsizetype n = 0;
        for (const RecordedRequest& r : server->requestsTo(path)) n += r.method == method;
        return n;
    }
    // As an account's session is handed the work of the made-up session it proved to be.
    static void handOver(const QString& madeUp, const QString& account) {
        DeviceDataOwner::adopt(store(), madeUp, account);
        IdSwaps(store()).giveTo(madeUp, account);
        MadeWithoutId(store()).giveTo(madeUp, account);
        sync().handedOver(madeUp, account);
        sync().setCurrentUserId(account);
    }
    static void signIn(const QString& account) {
        ApiClient::instance().setTokens(QStringLiteral("token-") + account);
        sync().setCurrentUserId(account);
    }
    void waitOutboxEmpty() {
        ASSERT_TRUE(waitUntil([] { return store().getOutbox().empty(); }));
        waitIdle();
    }
};

// A study session's create is answered without its id after another account signed in. That account's list is not
// read (with its token) for it, even where it holds a session of the same request id; the first account's deletion
// goes, at its next session, to the session its own list shows.
TEST_F(RecordOnItsWayTest, ASessionAnsweredAfterAnotherAccountSignedInIsLookedForInItsOwnListOnly) {
    const QString local = QStringLiteral("s_1765000000500");
    SyncAction create = action("session_create_" + local, "POST", "/study-sessions",
                               {{"subject", "Maths"}, {"type", "TIMED"}, {"duration", 0}});
    create.requestId = QStringLiteral("req-session");
    queue({create, action("d", "DELETE", "/study-sessions/" + local)});
    ScriptedResponse slow = ScriptedResponse::json(201, Json::object());
    slow.held = true;
    server->route("POST", "/study-sessions", slow);
    server->route("GET", "/study-sessions", [](const RecordedRequest& r) {
        const bool other = r.header("Authorization") == QByteArray("Bearer token-u2");
        return ScriptedResponse::json(200, Json{{"data", Json::array({Json{{"id", other ? "ss-u2" : "ss9"},
                                                                           {"subject", "Maths"},
                                                                           {"clientRequestId", "req-session"}}})}});
    });
    server->route("DELETE", "/study-sessions/*", ScriptedResponse::json(200, Json::object()));

    QCoro::Task<SyncResult> run = sync().syncNow();
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));
    signIn(QStringLiteral("u2"));
    server->releaseHeld();
    runTask(std::move(run));
    waitIdle();
    for (const RecordedRequest& r : server->requestsTo(QStringLiteral("/study-sessions")))
        EXPECT_NE(r.header("Authorization"), QByteArray("Bearer token-u2")) << r.method.toStdString();

    signIn(QStringLiteral("u1"));
    runSync();
    waitOutboxEmpty();
    EXPECT_EQ(sent("DELETE", QStringLiteral("/study-sessions/ss9")), 1);
    EXPECT_EQ(sent("DELETE", QStringLiteral("/study-sessions/ss-u2")), 0);
    EXPECT_EQ(sent("DELETE", QStringLiteral("/study-sessions/") + local), 0);
}

// A finished study session's create is answered without its id while its list does not answer: its completion is
// not lost with the create; it waits for the session and goes to it once the list shows it.
TEST_F(RecordOnItsWayTest, AFinishedSessionAnsweredWithoutItsIdIsCompletedOnceFound) {
    const QString local = QStringLiteral("s_1765000000550");
    SyncAction create = action("session_create_" + local, "POST", "/study-sessions",
                               {{"subject", "Maths"}, {"type", "TIMED"}, {"duration", 1500}});
    create.requestId = QStringLiteral("req-session");
    queue({create});
    server->route("POST", "/study-sessions", ScriptedResponse::json(201, Json::object()));
    server->enqueue("GET", "/study-sessions", ScriptedResponse::json(503, Json{{"message", "busy"}}));
    server->route("GET", "/study-sessions",
                  ScriptedResponse::json(200, Json{{"data", Json::array({Json{{"id", "ss9"},
                                                                               {"subject", "Maths"},
                                                                               {"clientRequestId", "req-session"}}})}}));
    server->route("PATCH", "/study-sessions/*", ScriptedResponse::json(200, Json::object()));

    runSync();
    waitOutboxEmpty();

    const QList<RecordedRequest> completed = server->requestsTo(QStringLiteral("/study-sessions/ss9/complete"));
    ASSERT_EQ(completed.size(), 1);
    EXPECT_EQ(completed.front().json()["duration"], 1500);
    EXPECT_EQ(sent("PATCH", QStringLiteral("/study-sessions/") + local + QStringLiteral("/complete")), 0);
    EXPECT_EQ(sent("POST", QStringLiteral("/study-sessions")), 1);
}

// A made-up session's to-do is created; the session is handed to its account before the create is answered, without
// the to-do's id. The deletion made behind the create is the account's now, and reaches the to-do its list shows.
TEST_F(RecordOnItsWayTest, AHandOverBetweenTheCreateAndItsAnswerKeepsTheDeletionBehindIt) {
    const QString madeUp = MadeUpAccounts::newId();
    sync().setCurrentUserId(madeUp);
    DeviceDataOwner::claim(store(), madeUp);
    const QString local = QStringLiteral("td_1765000000600");
    QByteArray requestId;
    server->route("POST", "/todos", [&requestId](const RecordedRequest& r) {
        requestId = r.header("X-Client-Request-Id").value_or(QByteArray());
        ScriptedResponse answer = ScriptedResponse::empty(204);
        answer.held = true;
        return answer;
    });
    server->route("GET", "/todos", [&requestId](const RecordedRequest&) {
        return ScriptedResponse::json(
            200, Json::array({Json{{"id", "t9"}, {"title", "Read"}, {"clientRequestId", requestId.toStdString()}}}));
    });
    server->route("DELETE", "/todos/*", ScriptedResponse::json(200, Json::object()));

    QCoro::Task<FirstTry> made =
        sync().submit(QStringLiteral("/todos"), QStringLiteral("POST"), Json{{"title", "Read"}}, local);
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));
    const FirstTry deleted = runTask(sync().submit(QStringLiteral("/todos/") + local, QStringLiteral("DELETE")));
    EXPECT_TRUE(deleted.waiting());
    handOver(madeUp, QStringLiteral("u1"));
    server->releaseHeld();
    EXPECT_TRUE(runTask(std::move(made)).sent());
    waitOutboxEmpty();

    EXPECT_EQ(sent("DELETE", QStringLiteral("/todos/t9")), 1);
    EXPECT_EQ(sent("DELETE", QStringLiteral("/todos/") + local), 0);
    EXPECT_EQ(sent("POST", QStringLiteral("/todos")), 1);
}

struct RestartCase {
    const char* name;
    bool listed; // the list shows the to-do after the restart
};

class RecordOnItsWayRestartTest : public RecordOnItsWayTest, public ::testing::WithParamInterface<RestartCase> {};

// A to-do's create is answered without its id and its list does not answer; nothing is queued for it yet. After a
// restart an edit of it is kept for it: sent once the list shows it, else kept and told once.
TEST_P(RecordOnItsWayRestartTest, AnEditAfterARestartIsSentOrTold) {
    const RestartCase& c = GetParam();
    const QString local = QStringLiteral("td_1765000000700");
    store().saveEntityList(StoreKeys::todos, JsonList{Json{{"id", json::toStd(local)}, {"title", "Read"}}});
    server->route("POST", "/todos", ScriptedResponse::empty(204));
    server->enqueue("GET", "/todos", ScriptedResponse::json(503, Json{{"message", "busy"}}));
    ASSERT_TRUE(
        runTask(sync().submit(QStringLiteral("/todos"), QStringLiteral("POST"), Json{{"title", "Read"}}, local)).sent());
    waitIdle();
    const QList<RecordedRequest> posts = server->requestsTo(QStringLiteral("/todos"));
    ASSERT_FALSE(posts.isEmpty());
    const QByteArray requestId = posts.front().header("X-Client-Request-Id").value_or(QByteArray());

    restartApp();
    Json listed = Json::array({Json{{"id", "t7"}, {"title", "Walk"}, {"clientRequestId", "req-walk"}}});
    if (c.listed) listed.push_back(Json{{"id", "t9"}, {"title", "Read"}, {"clientRequestId", requestId.toStdString()}});
    server->route("GET", "/todos", ScriptedResponse::json(200, listed));
    server->route("PATCH", "/todos/*", ScriptedResponse::json(200, Json::object()));
    QSignalSpy told(&sync(), &SyncService::replayRefused);
    const FirstTry edited = runTask(
        sync().submit(QStringLiteral("/todos/") + local, QStringLiteral("PATCH"), Json{{"done", true}}));
    EXPECT_NE(edited.outcome, FirstTry::Outcome::Dropped);
    ASSERT_TRUE(waitUntil([&] { return c.listed ? store().getOutbox().empty() : told.size() > 0; }));
    waitIdle();

    if (c.listed) {
        EXPECT_EQ(sent("PATCH", QStringLiteral("/todos/t9")), 1);
        EXPECT_EQ(told.size(), 0);
    } else {
        EXPECT_EQ(outboxEndpoints(), QStringList({"PATCH /todos/" + local}));
        EXPECT_EQ(told.size(), 1);
    }
    EXPECT_EQ(sent("PATCH", QStringLiteral("/todos/") + local), 0);
}

INSTANTIATE_TEST_SUITE_P(Lists, RecordOnItsWayRestartTest,
                         ::testing::Values(RestartCase{"Listed", true}, RestartCase{"NotListed", false}),
                         [](const ::testing::TestParamInfo<RestartCase>& info) { return info.param.name; });

// Two to-dos made without their ids are never found, each with an edit waiting. The run that makes them fetches
// their list once for each create answered (the second was made after the first's fetch went out, so that answer
// could not hold it); after that their list is fetched at most once a run for both; once the account was told, the
// runs a change starts do not fetch it, and the periodic runs do less and less often.
TEST_F(RecordOnItsWayTest, TwoRecordsNeverFoundCostOneFetchOfTheirListARunAndFewerOnceTold) {
    sync().init(); // its periodic timer on the test's clock
    const QString first = QStringLiteral("td_1765000000801");
    const QString second = QStringLiteral("td_1765000000802");
    SyncAction createFirst = action("c1", "POST", "/todos", {{"title", "Read"}}, first);
    createFirst.requestId = QStringLiteral("req-read");
    SyncAction createSecond = action("c2", "POST", "/todos", {{"title", "Write"}}, second);
    createSecond.requestId = QStringLiteral("req-write");
    queue({createFirst, createSecond, action("e1", "PATCH", "/todos/" + first, {{"done", true}}),
           action("e2", "PATCH", "/todos/" + second, {{"done", true}})});
    server->route("POST", "/todos", ScriptedResponse::empty(204));
    server->route("GET", "/todos",
                  ScriptedResponse::json(200, Json::array({Json{{"id", "t7"}, {"title", "Walk"},
                                                                {"clientRequestId", "req-walk"}}})));
    QSignalSpy told(&sync(), &SyncService::replayRefused);
    const auto fetches = [&] { return sent("GET", QStringLiteral("/todos")); };

    QList<qsizetype> perRun;
    for (int run = 0; run < 5; ++run) {
        const qsizetype before = fetches();
        runSync();
        waitIdle();
        perRun << fetches() - before;
    }
    EXPECT_EQ(perRun.value(0), 2);
    for (const qsizetype n : perRun.mid(1)) EXPECT_LE(n, 1);
    EXPECT_EQ(perRun.mid(2), QList<qsizetype>({0, 0, 0}));
    EXPECT_EQ(told.size(), 2);

    // The periodic runs: the first looks again, the next waits twice as long.
    QList<qsizetype> perTick;
    for (int tick = 0; tick < 4; ++tick) {
        const qsizetype before = fetches();
        clock->advance(SyncService::kPeriodicSyncMs);
        ASSERT_TRUE(waitUntil([] { return !SyncService::instance().isSyncing(); }));
        waitIdle();
        perTick << fetches() - before;
    }
    EXPECT_EQ(perTick, QList<qsizetype>({1, 0, 1, 0}));
    EXPECT_EQ(told.size(), 2);
    EXPECT_EQ(sync().pendingCount(), 2);
    EXPECT_EQ(sent("POST", QStringLiteral("/todos")), 2);
}

// A to-do made without its id was looked for and the account told; its list shows it later. A page's fetch of that
// list looks again at once: the edit waiting for it goes.
TEST_F(RecordOnItsWayTest, AToldRecordIsLookedForAgainWhenAPageOfItsListFetches) {
    const QString local = QStringLiteral("td_1765000000850");
    SyncAction create = action("c", "POST", "/todos", {{"title", "Read"}}, local);
    create.requestId = QStringLiteral("req-read");
    queue({create, action("e", "PATCH", "/todos/" + local, {{"done", true}})});
    server->route("POST", "/todos", ScriptedResponse::empty(204));
    server->route("GET", "/todos", ScriptedResponse::json(200, Json::array()));
    server->route("PATCH", "/todos/*", ScriptedResponse::json(200, Json::object()));
    QSignalSpy told(&sync(), &SyncService::replayRefused);
    runSync();
    waitIdle();
    ASSERT_EQ(told.size(), 1);
    runSync();
    waitIdle();
    ASSERT_EQ(sent("GET", QStringLiteral("/todos")), 1);

    server->route("GET", "/todos",
                  ScriptedResponse::json(200, Json::array({Json{{"id", "t9"}, {"title", "Read"},
                                                                {"clientRequestId", "req-read"}}})));
    runTask(sync().settleCreates(QStringLiteral("/todos")));
    waitOutboxEmpty();
    EXPECT_EQ(sent("PATCH", QStringLiteral("/todos/t9")), 1);
    EXPECT_EQ(told.size(), 1);
}

// A made-up session's habit entry, queued under the habit's temporary id, goes with the server's id its swap gives;
// the session is handed to its account while it is on its way. Answered, it is done for that account too, and never
// goes a second time.
TEST_F(RecordOnItsWayTest, AHandedOverChangeWhoseIdASwapRewroteIsSentOnce) {
    const QString madeUp = MadeUpAccounts::newId();
    sync().setCurrentUserId(madeUp);
    DeviceDataOwner::claim(store(), madeUp);
    const QString habit = QStringLiteral("hb_1765000000900");
    IdSwaps(store()).remember(habit, QStringLiteral("h9"), madeUp);
    SyncAction entry = action("entry", "POST", "/habits/entries",
                              {{"habitId", json::toStd(habit)}, {"date", "2026-12-17"}}, std::nullopt, madeUp);
    entry.requestId = QStringLiteral("req-entry");
    queue({entry});
    ScriptedResponse slow = ScriptedResponse::json(200, Json::object());
    slow.held = true;
    server->enqueue("POST", "/habits/entries", slow);
    server->route("POST", "/habits/entries", ScriptedResponse::json(200, Json::object()));

    QCoro::Task<SyncResult> run = sync().syncNow();
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));
    handOver(madeUp, QStringLiteral("u1"));
    server->releaseHeld();
    runTask(std::move(run));
    waitIdle();
    runSync();
    waitIdle();

    const QList<RecordedRequest> entries = server->requestsTo(QStringLiteral("/habits/entries"));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.front().json()["habitId"], "h9");
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(sync().pendingCount(), 0);
}

} // namespace
