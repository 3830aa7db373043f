// Goal records and the goals service against the loopback server.
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "services/goals/GoalsService.h"
#include "store/DeviceDataOwner.h"

using testing_support::runTask;
using testing_support::ScriptedResponse;

namespace {

// Keeps no goal data of its own: the tests go through the shared GoalsService instance, seeding
// and inspecting it through the fixture's store and server.
class GoalsTest : public SyncFixture {
protected:
    GoalsService& service() { return GoalsService::instance(); }
};

TEST_F(GoalsTest, RecordDefaultsAndProgress) {
    // A numeric id is taken as text, so 42 becomes "42". Fields missing from the JSON fall back to
    // defaults instead of failing the record.
    const StudyGoal g = StudyGoal::fromJson({{"id", 42}});
    EXPECT_EQ(g.id, u"42");
    EXPECT_EQ(g.targetValue, 1.0);
    EXPECT_EQ(g.unit, u"hours");
    // The whole text is compared, so this pins the key order, the whole number 2 written as 2.0,
    // and subject being sent as an explicit null rather than left out.
    EXPECT_EQ(json::dump(StudyGoal::fromJson({{"targetValue", 2}}).toJson()),
              R"({"id":"","title":"","type":"DAILY_HOURS","targetValue":2.0,"currentValue":0.0,"unit":"hours","frequency":"DAILY","status":"ACTIVE","subject":null})");
    // A number in quotes is refused by throwing, not converted. The fetch test below relies on
    // this for its malformed goal.
    EXPECT_THROW(StudyGoal::fromJson({{"targetValue", "2"}}), std::invalid_argument);
    // Progress is current over target, capped at 1: 3 of 2 gives 1 and 1 of 4 gives 0.25. A target
    // of 0 gives 0 instead of a division by zero.
    const std::tuple<double, double, double> cases[] = {{0, 1, 0}, {2, 3, 1}, {4, 1, 0.25}};
    for (const auto& [target, current, progress] : cases) {
        StudyGoal x;
        x.targetValue = target;
        x.currentValue = current;
        EXPECT_DOUBLE_EQ(x.progress(), progress);
    }
}

TEST_F(GoalsTest, FetchShapesAndFallbacks) {
    const Json goal{{"id", "g1"}, {"title", "Read"}};
    struct Case {
        ScriptedResponse answer;
        int count;
    };
    // The list starts with one goal so that falling back to stored data can be told apart from an
    // empty result.
    store().saveEntityList(StoreKeys::goals, JsonList{StudyGoal::fromJson({{"id", "stored"}}).toJson()});
    // The second answer holds a goal whose target is text, which fromJson throws on, so the one
    // goal expected there comes from the stored list. The third is a bare array: the 5 is skipped
    // and both copies of the same goal are kept, giving 2.
    const Case cases[] = {{ScriptedResponse::json(200, {{"data", {goal}}}), 1},
                          {ScriptedResponse::json(200, {{"goals", {{{"targetValue", "x"}}}}}), 1},
                          {ScriptedResponse::json(200, Json::array({goal, 5, goal})), 2},
                          {ScriptedResponse::json(200, {{"goals", {goal}}}), 1}};
    for (const auto& c : cases) {
        server->route("GET", "/study-goals", c.answer);
        EXPECT_EQ(runTask(service().fetch()).size(), c.count);
    }
    EXPECT_EQ(service().getCached().front().id, u"g1");
}

TEST_F(GoalsTest, CreateRejectedOfflineAndAccepted) {
    server->route("POST", "/study-goals", ScriptedResponse::json(400, {{"message", "bad"}}));
    // A 400 is the server's final word: no goal comes back and nothing is queued for a retry.
    EXPECT_FALSE(runTask(service().create(QStringLiteral(" Read "), QStringLiteral("DAILY_HOURS"), 2, QStringLiteral("hours"), QStringLiteral("DAILY"))));
    EXPECT_TRUE(store().getOutbox().empty());
    // The title is trimmed before it is sent, and the progress and status fields stay out of the
    // create request.
    EXPECT_EQ(json::dump(server->requestsTo(QStringLiteral("/study-goals")).back().json()),
              R"({"title":"Read","type":"DAILY_HOURS","targetValue":2.0,"unit":"hours","frequency":"DAILY"})");

    // With a dropped connection the server gives no answer, so the goal is kept under a local id
    // starting with gl_ and its create is queued.
    server->route("POST", "/study-goals", ScriptedResponse::dropped());
    const auto local = runTask(service().create(QStringLiteral("Read"), QStringLiteral("DAILY_HOURS"), 2, QStringLiteral("hours"), QStringLiteral("DAILY")));
    ASSERT_TRUE(local);
    EXPECT_TRUE(local->id.startsWith(u"gl_"));
    ASSERT_EQ(store().getOutbox().size(), 1u);
    // localId ties the queued create to the goal in the store. A missing one reads as an empty
    // string here and fails the comparison.
    EXPECT_EQ(store().getOutbox().front().localId.value_or(QString()), local->id);
}

TEST_F(GoalsTest, CompleteAndDelete) {
    // The space in the first id shows where ids are percent-encoded. The second is a local id with
    // no create in the outbox.
    store().saveEntityList(StoreKeys::goals, JsonList{StudyGoal::fromJson({{"id", "a b"}}).toJson(), StudyGoal::fromJson({{"id", "gl_1"}}).toJson()});
    server->route("POST", "/study-goals/*", ScriptedResponse::json(500, Json::object()));
    runTask(service().markComplete(QStringLiteral("a b")));
    // The outbox entry's id is built from the goal's id, and completing the same goal again must
    // not add a second entry.
    runTask(service().markComplete(QStringLiteral("a b")));
    EXPECT_TRUE(service().getCached().front().isCompleted());
    ASSERT_EQ(store().getOutbox().size(), 1u);
    EXPECT_EQ(store().getOutbox().front().id, u"goal_complete_a b");
    // Only the endpoint is encoded: "a b" stays as it is in the entry's id and becomes a%20b in
    // the path.
    EXPECT_EQ(store().getOutbox().front().endpoint, u"/study-goals/a%20b/manual-complete");
    // With no create queued, the server cannot know this local goal, so it is dropped from the
    // store without a request.
    runTask(service().remove(QStringLiteral("gl_1")));
    EXPECT_EQ(service().getCached().size(), 1);
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/study-goals/gl_1")).isEmpty());
}

// A goal made while the server cannot be reached, and what becomes of it once the server is back.
class GoalsOfflineTest : public GoalsTest {
protected:
    // Leaves the POST route dropping connections, so a test must set a new route before it
    // reconnects. If create yields nothing, the returned goal is a default one whose empty id
    // fails a check for gl_.
    StudyGoal createOffline(const char* title) {
        server->route("POST", "/study-goals", ScriptedResponse::dropped());
        const auto goal = runTask(service().create(QString::fromUtf8(title), QStringLiteral("DAILY_HOURS"), 2,
                                                   QStringLiteral("hours"), QStringLiteral("DAILY")));
        waitIdle();
        return goal.value_or(StudyGoal());
    }
    // The health probe answers: the app is online again and replays what waits.
    void reconnect() {
        // A failed ASSERT in a helper leaves only the helper, and the calling test carries on to
        // its own checks.
        ASSERT_TRUE(runTask(ConnectivityService::instance()._probe()));
        runSync();
        waitIdle();
    }
};

TEST_F(GoalsOfflineTest, CompletedOfflineGoalReachesTheServerUnderItsServerId) {
    const StudyGoal local = createOffline("Read");
    ASSERT_TRUE(local.id.startsWith(u"gl_"));
    // Drops the failed create from the record, so that replayed() shows only what is sent from
    // here on.
    server->clearRequests();
    runTask(service().markComplete(local.id));
    waitIdle();
    // The server does not know the local id, so the completion is held back until the create has
    // been answered.
    EXPECT_TRUE(replayed().filter(QStringLiteral("manual-complete")).isEmpty());
    EXPECT_EQ(outboxEndpoints(), (QStringList{QStringLiteral("POST /study-goals"),
                                              QStringLiteral("POST /study-goals/") + local.id + QStringLiteral("/manual-complete")}));
    EXPECT_TRUE(service().getCached().front().isCompleted());

    server->clearRequests();
    // This answer supplies the id that replaces the local one, both in the waiting completion's
    // path and in the stored goal. It carries no status.
    server->route("POST", "/study-goals", ScriptedResponse::json(201, {{"id", "srv 1"}, {"title", "Read"}}));
    server->route("POST", "/study-goals/*", ScriptedResponse::json(200, Json::object()));
    reconnect();
    EXPECT_EQ(replayed(), (QStringList{QStringLiteral("POST /study-goals"), QStringLiteral("POST /study-goals/srv 1/manual-complete")}));
    EXPECT_TRUE(store().getOutbox().empty());
    const auto stored = service().getCached();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.front().id, u"srv 1");
    // Since the create's answer names no status, COMPLETED has to survive from the local record
    // when the ids are swapped.
    EXPECT_EQ(stored.front().status, u"COMPLETED");
}

// Its create may have made it on the server already: the deletion follows the create there, to the server's id.
TEST_F(GoalsOfflineTest, DeletingAnOfflineGoalQueuesTheDeletionBehindItsCreate) {
    const StudyGoal local = createOffline("Read");
    // Completing first puts two dependent entries behind the create, so their order relative to
    // each other is checked too.
    runTask(service().markComplete(local.id));
    server->clearRequests();
    runTask(service().remove(local.id));
    waitIdle();
    // The goal leaves the list at once, even though three requests about it are still queued.
    EXPECT_TRUE(service().getCached().isEmpty());
    EXPECT_TRUE(replayed().isEmpty());
    EXPECT_EQ(outboxEndpoints(), (QStringList{QStringLiteral("POST /study-goals"),
                                              QStringLiteral("POST /study-goals/") + local.id + QStringLiteral("/manual-complete"),
                                              QStringLiteral("DELETE /study-goals/") + local.id}));

    server->route("POST", "/study-goals", ScriptedResponse::json(201, {{"id", "srv 1"}, {"title", "Read"}}));
    server->route("POST", "/study-goals/*", ScriptedResponse::json(200, Json::object()));
    server->route("DELETE", "/study-goals/*", ScriptedResponse::json(200, Json::object()));
    reconnect();
    EXPECT_EQ(replayed(), (QStringList{QStringLiteral("POST /study-goals"), QStringLiteral("POST /study-goals/srv 1/manual-complete"),
                                       QStringLiteral("DELETE /study-goals/srv 1")}));
    EXPECT_TRUE(store().getOutbox().empty());
    // The create's answer arrives after the deletion was asked for and must not bring the goal
    // back into the list.
    EXPECT_TRUE(service().getCached().isEmpty());
}

TEST_F(GoalsOfflineTest, AFetchKeepsAnOfflineGoalWhileItsCreateWaits) {
    const StudyGoal local = createOffline("Read");
    // The server's list lacks the local goal. Replacing the stored list with it outright would
    // lose a goal whose create is still queued, so fetch adds that goal after the server's.
    server->route("GET", "/study-goals", ScriptedResponse::json(200, {{"goals", {{{"id", "g1"}, {"title", "Server"}}}}}));
    const auto goals = runTask(service().fetch());
    ASSERT_EQ(goals.size(), 2);
    EXPECT_EQ(goals.front().id, u"g1");
    EXPECT_EQ(goals.back().id, local.id);
    EXPECT_EQ(service().getCached().size(), 2);
}

// Another account used the device while a goal's create waited: when the first account is back and the create's
// replay still fails, its goals page shows the goal, whose create still waits to go.
TEST_F(GoalsOfflineTest, AGoalWhoseCreateWaitsIsListedAfterAnotherAccountUsedTheDevice) {
    // Unlike a 400, a 503 does not settle the create: the goal is made locally and the request
    // stays queued.
    server->route("POST", "/study-goals", ScriptedResponse::json(503, {{"message", "down"}}));
    const auto made = runTask(service().create(QStringLiteral("Read"), QStringLiteral("DAILY_HOURS"), 2,
                                               QStringLiteral("hours"), QStringLiteral("DAILY")));
    waitIdle();
    ASSERT_TRUE(made.has_value());
    const auto signInAs = [](const QString& account) {
        // Switching account means changing the API token, the sync user and the owner of the
        // stored data together.
        ApiClient::instance().setTokens(QStringLiteral("token-") + account);
        sync().setCurrentUserId(account);
        DeviceDataOwner::claim(store(), account);
    };
    signInAs(QStringLiteral("u2"));
    signInAs(QStringLiteral("u1"));
    // The create has to be found again by its local id after both switches, or the fetch below
    // would have nothing to add.
    ASSERT_TRUE(sync().queuedCreate(made->id).has_value());

    server->route("GET", "/study-goals", ScriptedResponse::json(200, {{"goals", {{{"id", "g1"}, {"title", "Server"}}}}}));
    QStringList titles;
    for (const StudyGoal& g : runTask(service().fetch())) titles << g.title;
    EXPECT_EQ(titles.join(u',').toStdString(), "Server,Read");
}

TEST_F(GoalsOfflineTest, ACreateRefusedForGoodTakesItsHeldBackCompletionAlong) {
    const StudyGoal local = createOffline("Read");
    runTask(service().markComplete(local.id));
    // The first attempt was dropped and so stayed queued. This time the server answers with a
    // refusal, which ends the create.
    server->route("POST", "/study-goals", ScriptedResponse::json(400, {{"message", "bad"}}));
    reconnect();
    // The completion names a goal the server never made, so no server id will ever arrive for it.
    // It has to leave the queue together with the create.
    EXPECT_TRUE(store().getOutbox().empty());
}

} // namespace
