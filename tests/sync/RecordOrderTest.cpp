// The changes of one record reach the server in the order they were made, in a first try or in a run, and each
// goes as soon as the one before it ends; a change on its way shows no sync strip until its try has failed.
#include "SyncFixture.h"

#include "QtPrinters.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

const QString kTopics = QStringLiteral("/revision-tracker/t1/topics");

Json ticks(std::initializer_list<const char*> stages) {
    Json list = Json::array();
    for (const char* stage : stages) list.push_back(stage);
    return Json{{"stages", list}};
}

} // namespace

class RecordOrderTest : public SyncFixture {
protected:
    QList<Json> bodiesTo(const QString& path) const {
        QList<Json> out;
        for (const RecordedRequest& r : server->requestsTo(path)) out << r.json();
        return out;
    }
};

// After a failed try, a run holds the later changes of that record (other records go on), so the older change can
// never reach the server after the newer one.
TEST_F(RecordOrderTest, ARunHoldsTheLaterChangesOfARecordWhoseEarlierChangeFailed) {
    int puts = 0;
    server->route("PUT", "/journal", [&](const RecordedRequest& r) {
        const bool otherDay = json::str(r.json(), {"date"}) == u"2026-12-15";
        return ScriptedResponse::json(!otherDay && ++puts <= 2 ? 503 : 200, {{"ok", true}});
    });
    const Json older{{"date", "2026-12-16"}, {"content", "older"}};
    const Json newer{{"date", "2026-12-16"}, {"content", "newer"}};
    const Json otherDay{{"date", "2026-12-15"}, {"content", "another day"}};

    const FirstTry first = runTask(sync().submit(QStringLiteral("/journal"), QStringLiteral("PUT"), older));
    EXPECT_EQ(first.outcome, FirstTry::Outcome::Waiting);
    queue({action("other", "PUT", "/journal", otherDay)});
    // Behind the failed one: it counts at once and a run goes, which tries the older again first (503 again).
    const FirstTry second = runTask(sync().submit(QStringLiteral("/journal"), QStringLiteral("PUT"), newer));
    EXPECT_EQ(second.outcome, FirstTry::Outcome::Waiting);
    waitIdle();
    EXPECT_EQ(bodiesTo("/journal"), (QList<Json>{older, older, otherDay}));
    EXPECT_EQ(sync().pendingCount(), 2);

    const SyncResult run = runSync();
    EXPECT_TRUE(run.success);
    waitIdle();
    EXPECT_EQ(bodiesTo("/journal"), (QList<Json>{older, older, otherDay, older, newer}));
    EXPECT_TRUE(store().getOutbox().empty());
}

// The message of a run that leaves changes behind a failure counts them as pending.
TEST_F(RecordOrderTest, ARunCountsTheChangesHeldBehindAFailureAsPending) {
    server->route("PATCH", "/habits/h1", ScriptedResponse::json(503, {{"message", "down"}}));
    server->route("PATCH", "/habits/h2", ScriptedResponse::json(200, {{"ok", true}}));
    queue({action("a", "PATCH", "/habits/h1", {{"name", "A"}}), action("b", "PATCH", "/habits/h1", {{"name", "B"}}),
           action("c", "PATCH", "/habits/h2", {{"name", "C"}})});
    const SyncResult run = runSync();
    EXPECT_FALSE(run.success);
    EXPECT_EQ(run.message, "1 synced, 2 pending (will retry automatically)");
    EXPECT_EQ(replayed(), QStringList({"PATCH /habits/h1", "PATCH /habits/h2"}));
}

struct QuickTicks {
    const char* name;
    int firstStatus;  // the held first PATCH's answer
    bool coalesced;   // both changes queued under one custom id (the later replaces the earlier)
};

class QuickTicksTest : public RecordOrderTest, public ::testing::WithParamInterface<QuickTicks> {};

// Two quick ticks of one topic: the second goes right after the first one's answer, not at the next periodic
// run, whether the first went through or failed; the server ends with both.
TEST_P(QuickTicksTest, TheSecondChangeGoesAsSoonAsTheFirstEnds) {
    const QuickTicks c = GetParam();
    int patches = 0;
    server->route("PATCH", kTopics, [&](const RecordedRequest&) {
        ScriptedResponse answer = ScriptedResponse::json(++patches == 1 ? c.firstStatus : 200, {{"ok", true}});
        if (patches == 1) answer.delayMs = 300;
        return answer;
    });
    const std::optional<QString> noLocalId;
    const std::optional<QString> id =
        c.coalesced ? std::optional<QString>(QStringLiteral("update_revision_topics_t1")) : std::nullopt;

    QCoro::Task<FirstTry> first = sync().submit(kTopics, QStringLiteral("PATCH"), ticks({"R1"}), noLocalId, id);
    ASSERT_TRUE(waitUntil([&] { return patches == 1; }));
    const FirstTry second =
        runTask(sync().submit(kTopics, QStringLiteral("PATCH"), ticks({"R1", "Test"}), noLocalId, id));
    EXPECT_EQ(second.outcome, FirstTry::Outcome::Waiting);
    runTask(std::move(first));

    ASSERT_TRUE(waitUntil([&] { return store().getOutbox().empty(); }, 5000));
    waitIdle();
    const QList<Json> bodies = bodiesTo(kTopics);
    ASSERT_FALSE(bodies.isEmpty());
    EXPECT_EQ(bodies.back(), ticks({"R1", "Test"}));
    EXPECT_EQ(sync().pendingCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(, QuickTicksTest,
                         ::testing::Values(QuickTicks{"AnsweredOkCoalesced", 200, true},
                                           QuickTicks{"RefusedForNowCoalesced", 503, true},
                                           QuickTicks{"AnsweredOk", 200, false},
                                           QuickTicks{"RefusedForNow", 503, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StripCase {
    const char* name;
    int status;
    int delayMs;
    int pendingAfter; // what the strip counts once the first try has ended
};

class FirstTryStripTest : public RecordOrderTest, public ::testing::WithParamInterface<StripCase> {};

// A change on its first try moves nothing on the page: no pending count and no syncing state while it is on its
// way; only a failed try makes it count.
TEST_P(FirstTryStripTest, NothingShowsWhileTheFirstTryRuns) {
    const StripCase c = GetParam();
    ScriptedResponse answer = ScriptedResponse::json(c.status, {{"ok", true}});
    answer.delayMs = c.delayMs;
    server->route("PATCH", "/habits/h1", answer);
    QSignalSpy pending(&sync(), &SyncService::pendingCountChanged);
    QSignalSpy syncing(&sync(), &SyncService::isSyncingChanged);

    QCoro::Task<FirstTry> tried = sync().submit(QStringLiteral("/habits/h1"), QStringLiteral("PATCH"), Json{{"n", 1}});
    EXPECT_EQ(sync().pendingCount(), 0);
    const FirstTry result = runTask(std::move(tried));
    EXPECT_EQ(pending.count(), c.pendingAfter > 0 ? 1 : 0);
    EXPECT_EQ(syncing.count(), 0);
    EXPECT_EQ(sync().pendingCount(), c.pendingAfter);
    EXPECT_EQ(result.outcome, c.pendingAfter > 0 ? FirstTry::Outcome::Waiting : FirstTry::Outcome::Sent);
}

INSTANTIATE_TEST_SUITE_P(, FirstTryStripTest,
                         ::testing::Values(StripCase{"Fast", 200, 0, 0}, StripCase{"Held", 200, 400, 0},
                                           StripCase{"HeldThenFailed", 503, 400, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A change made while a first try of its record waits shows nothing either, until a run takes it.
TEST_F(RecordOrderTest, AChangeWaitingBehindAFirstTryShowsNothing) {
    int patches = 0;
    server->route("PATCH", "/habits/h1", [&](const RecordedRequest&) {
        ScriptedResponse answer = ScriptedResponse::json(200, {{"ok", true}});
        if (++patches == 1) answer.delayMs = 300;
        return answer;
    });
    QSignalSpy pending(&sync(), &SyncService::pendingCountChanged);
    QCoro::Task<FirstTry> first = sync().submit(QStringLiteral("/habits/h1"), QStringLiteral("PATCH"), Json{{"n", 1}});
    ASSERT_TRUE(waitUntil([&] { return patches == 1; }));
    const FirstTry second =
        runTask(sync().submit(QStringLiteral("/habits/h1"), QStringLiteral("PATCH"), Json{{"n", 2}}));
    EXPECT_EQ(second.outcome, FirstTry::Outcome::Waiting);
    EXPECT_EQ(sync().pendingCount(), 0);
    EXPECT_EQ(pending.count(), 0);
    runTask(std::move(first));
    ASSERT_TRUE(waitUntil([&] { return store().getOutbox().empty(); }));
    waitIdle();
    EXPECT_EQ(bodiesTo("/habits/h1"), (QList<Json>{Json{{"n", 1}}, Json{{"n", 2}}}));
}

// "Sync Data Now" while a change's first try is on its way: that change is still pending, not "up to date".
TEST_F(RecordOrderTest, SyncNowWhileAFirstTryWaitsCountsItAsPending) {
    ScriptedResponse held = ScriptedResponse::json(200, {{"ok", true}});
    held.delayMs = 400;
    server->route("PATCH", "/habits/h1", held);
    QCoro::Task<FirstTry> tried = sync().submit(QStringLiteral("/habits/h1"), QStringLiteral("PATCH"), Json{{"n", 1}});
    ASSERT_TRUE(waitUntil([&] { return server->requestsTo("/habits/h1").size() == 1; }));

    const SyncResult result = runSync();
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "0 synced, 1 pending (will retry automatically)");
    EXPECT_TRUE(runTask(std::move(tried)).sent());
    waitIdle();
    EXPECT_EQ(server->requestsTo("/habits/h1").size(), 1);
    EXPECT_EQ(runSync().message, "All data is up to date");
}

// A fetch that waits for a create to settle keeps one deadline from when it asked, even when it first waits for a
// run that was already going and the create's own run is then held.
TEST_F(RecordOrderTest, AFetchWaitsForCreatesWithinOneDeadlineAcrossRuns) {
    constexpr int kBoundMs = 1000;
    sync().setSettleWaitMs(kBoundMs);
    ScriptedResponse slowGoal = ScriptedResponse::json(200, {{"ok", true}});
    slowGoal.delayMs = 900;
    server->route("PATCH", "/study-goals/g1", slowGoal);
    ScriptedResponse heldCreate = ScriptedResponse::json(201, {{"id", "srv_1"}});
    heldCreate.delayMs = 3000;
    server->route("POST", "/habits", heldCreate);

    queue({action("goal", "PATCH", "/study-goals/g1", {{"done", true}})});
    QCoro::Task<SyncResult> going = sync().syncNow();
    ASSERT_TRUE(sync().isSyncing());
    queue({action("create", "POST", "/habits", {{"name", "Run"}}, QStringLiteral("hb_1"))});

    QElapsedTimer waited;
    waited.start();
    runTask(sync().settleCreates(QStringLiteral("/habits")));
    // The first run took 900 ms of the bound, the create's own run is held: the fetch goes on at the bound, not a
    // whole bound later.
    EXPECT_LT(waited.elapsed(), 1600);
    EXPECT_TRUE(sync().isSyncing());
    runTask(std::move(going));
}
