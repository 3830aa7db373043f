// What happens to a record after its queued create went out and the server's id replaced the temporary one:
// every later change under the temporary id (queued, or a direct request of a service) reaches the server's
// record exactly once, across a restart too, and nothing waits for good.
#include "SyncFixture.h"

#include "QtPrinters.h"

#include "constants/StoreKeys.h"
#include "services/auth/AuthService.h"
#include "services/goals/GoalsService.h"
#include "services/mocks/MockService.h"
#include "services/revision/RevisionService.h"
#include "services/shell/BrandingService.h"
#include "services/shell/FeatureFlagService.h"

using testing_support::LogCapture;
using testing_support::runTask;
using testing_support::ScriptedResponse;

namespace {

struct SwapKind {
    const char* name;
    const char* createEndpoint; // the collection a create is posted to
    const char* localId;
    const char* serverId;
    const char* changeMethod;
    // The change, with "{id}" for the record's id in its path; a body member naming the record, when the
    // change names it there ("habitId" of a tick) instead.
    const char* changeEndpoint;
    const char* idMember;
    const char* deleteEndpoint; // with "{id}"
};

// Every kind of temporary id whose create the outbox replays.
const SwapKind kKinds[] = {
    {"to-do", "/todos", "td_1700000000001", "t 1", "PATCH", "/todos/{id}", nullptr, "/todos/{id}"},
    {"habit tick", "/habits", "hb_1700000000002", "h1", "POST", "/habits/entries", "habitId", "/habits/{id}"},
    {"mock", "/mocks", "mock_1700000000003", "m1", "POST", "/mocks/{id}/finalize", nullptr, "/mocks/{id}"},
    {"goal", "/study-goals", "gl_1700000000004", "g1", "POST", "/study-goals/{id}/manual-complete", nullptr,
     "/study-goals/{id}"},
    {"note", "/notes", "nt_1700000000005", "n1", "PUT", "/notes/{id}", nullptr, "/notes/{id}"},
    {"exam", "/exams", "ex_1700000000006", "e1", "PATCH", "/exams/{id}", nullptr, "/exams/{id}"},
    {"timetable slot", "/timetables/tt1/slots", "ts_1700000000007", "s1", "PATCH", "/timetables/tt1/slots/{id}",
     nullptr, "/timetables/tt1/slots/{id}"},
    {"doubt", "/doubts", "doubt_1700000000008", "d1", "PATCH", "/doubts/{id}", nullptr, "/doubts/{id}"},
};

QString withId(const char* endpoint, const QString& id) {
    return QString::fromUtf8(endpoint).replace(QStringLiteral("{id}"), id);
}

Json changeBody(const SwapKind& kind, const QString& id) {
    Json body{{"done", true}};
    if (kind.idMember) body[kind.idMember] = json::toStd(id);
    return body;
}

} // namespace

class SyncIdSwapTest : public SyncFixture {
protected:
    // The server answers every create with the kind's id and every other request with {}.
    void routeKind(const SwapKind& kind) {
        server->route("POST", QString::fromUtf8(kind.createEndpoint),
                      ScriptedResponse::json(201, {{"id", kind.serverId}}));
        for (const char* method : {"POST", "PATCH", "PUT", "DELETE"})
            server->route(method, withId(kind.deleteEndpoint, QString()) + u'*',
                          ScriptedResponse::json(200, Json::object()));
        if (kind.idMember) server->route("POST", QString::fromUtf8(kind.changeEndpoint), ScriptedResponse::json(200, Json::object()));
    }

    // "METHOD /path" of every replayed request naming id, in a path segment or an id member of the body.
    QStringList requestsNaming(const QString& id) const {
        QStringList out;
        for (const auto& r : server->requests()) {
            QString path = r.path;
            path.remove(QStringLiteral("/api/app/v1"));
            const Json body = r.json();
            const bool inBody = body.is_object() && body.dump().find('"' + id.toStdString() + '"') != std::string::npos;
            if (path.split(u'/').contains(id) || inBody) out << QString::fromLatin1(r.method) + u' ' + path;
        }
        return out;
    }
};

// Created offline, replayed while its screen stays open (still holding the temporary id), then changed and
// deleted under that id: both reach the server's record once and the outbox ends empty.
TEST_F(SyncIdSwapTest, EveryKindFollowsItsSwapAfterTheReplay) {
    for (const SwapKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const QString local = QString::fromUtf8(kind.localId);
        const QString srv = QString::fromUtf8(kind.serverId);
        routeKind(kind);
        server->clearRequests();
        QStringList reconciled;
        const auto connection = QObject::connect(&sync(), &SyncService::recordIdReconciled,
                                                 [&](const QString& from, const QString& to) { reconciled << from + u'>' + to; });
        queue({action(QStringLiteral("create_") + local, "POST", QString::fromUtf8(kind.createEndpoint),
                      {{"title", "x"}}, local)});
        runSync();
        waitIdle();
        EXPECT_EQ(reconciled, QStringList{local + u'>' + srv});
        QObject::disconnect(connection);
        EXPECT_EQ(sync().resolveId(local), srv);

        runTask(sync().recordMutation(withId(kind.changeEndpoint, local), QString::fromUtf8(kind.changeMethod),
                                      changeBody(kind, local)));
        waitIdle();
        runTask(sync().recordMutation(withId(kind.deleteEndpoint, local), QStringLiteral("DELETE")));
        waitIdle();

        EXPECT_TRUE(requestsNaming(local).isEmpty()) << requestsNaming(local).join(u',').toStdString();
        EXPECT_EQ(requestsNaming(srv),
                  (QStringList{QString::fromUtf8(kind.changeMethod) + u' ' + withId(kind.changeEndpoint, srv),
                               QStringLiteral("DELETE ") + withId(kind.deleteEndpoint, srv)}));
        if (kind.idMember) {
            EXPECT_EQ(server->requestsTo(QString::fromUtf8(kind.changeEndpoint)).value(0).json()[kind.idMember],
                      json::toStd(srv));
        }
        EXPECT_TRUE(store().getOutbox().empty());
        EXPECT_EQ(sync().pendingCount(), 0);
    }
}

// A change queued under the temporary id before a restart, after its create's swap, goes to the server's id
// once a new outbox over the same store replays it.
TEST_F(SyncIdSwapTest, ASwapIsRememberedAcrossARestart) {
    const QString local = QStringLiteral("gl_1700000000100");
    server->route("POST", "/study-goals", ScriptedResponse::json(201, {{"id", "g 9"}}));
    server->route("POST", "/study-goals/*", ScriptedResponse::json(200, Json::object()));
    queue({action("c", "POST", "/study-goals", {{"title", "Read"}}, local)});
    runSync();
    waitIdle();
    // Written by a process that stopped before it could replay it.
    store().enqueueAction(action("f", "POST", "/study-goals/" + local + "/manual-complete"));

    SyncService restarted(ApiClient::instance(), store(), ConnectivityService::instance(), AuthService::instance(),
                          FeatureFlagService::instance(), BrandingService::instance());
    restarted.setCurrentUserId(QStringLiteral("u1"));
    EXPECT_EQ(restarted.resolveId(local), u"g 9");
    EXPECT_EQ(restarted.resolveId(QStringLiteral("gl_1")), u"gl_1");
    server->clearRequests();
    runTask(restarted.syncNow());
    EXPECT_TRUE(testing_support::waitUntil([&] { return !restarted.pullInFlight(); }));
    EXPECT_EQ(replayed(), QStringList{QStringLiteral("POST /study-goals/g 9/manual-complete")});
    EXPECT_TRUE(store().getOutbox().empty());

    // Another account never sees this account's swaps.
    restarted.setCurrentUserId(QStringLiteral("u2"));
    EXPECT_EQ(restarted.resolveId(local), local);
}

// An edit queued under the temporary id outlives its create's answer (the run stops at a 403 before reaching it);
// a later edit of the same record under the server's id waits behind it, so the server takes them in the order
// they were made, whichever name each was queued under.
TEST_F(SyncIdSwapTest, EditsUnderBothNamesOfARecordReachTheServerInTheOrderMade) {
    for (const SwapKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const QString local = QString::fromUtf8(kind.localId);
        const QString srv = QString::fromUtf8(kind.serverId);
        routeKind(kind);
        int blockerTries = 0;
        server->route("PATCH", "/study-goals/g_other", [&blockerTries](const testing_support::RecordedRequest&) {
            return ScriptedResponse::json(++blockerTries == 1 ? 403 : 200, Json::object());
        });
        server->clearRequests();
        const QString method = QString::fromUtf8(kind.changeMethod);
        Json older = changeBody(kind, local);
        older["text"] = "older";
        queue({action(QStringLiteral("create_") + local, "POST", QString::fromUtf8(kind.createEndpoint),
                      {{"title", "x"}}, local),
               action(QStringLiteral("other_") + local, "PATCH", QStringLiteral("/study-goals/g_other"),
                      {{"title", "y"}}),
               action(QStringLiteral("older_") + local, method, withId(kind.changeEndpoint, local), older)});
        runSync();
        waitIdle();
        ASSERT_EQ(sync().resolveId(local), srv);

        Json newer = changeBody(kind, srv);
        newer["text"] = "newer";
        runTask(sync().submit(withId(kind.changeEndpoint, srv), method, newer));
        waitIdle();
        runSync();
        waitIdle();

        QStringList texts;
        for (const auto& r : server->requestsTo(withId(kind.changeEndpoint, srv)))
            texts << json::str(r.json(), {"text"});
        EXPECT_EQ(texts, (QStringList{QStringLiteral("older"), QStringLiteral("newer")}));
        EXPECT_TRUE(store().getOutbox().empty());
    }
}

// A change about a record whose create is neither queued nor swapped can never go: it is dropped with a log
// line when it is replayed or queued, and stops being counted.
TEST_F(SyncIdSwapTest, AChangeOfARecordThatNeverReachedTheServerIsDropped) {
    LogCapture log;
    queue({action("f", "PATCH", "/todos/td_1700000000200", {{"completed", true}}),
           action("t", "POST", "/habits/entries", {{"habitId", "hb_1700000000201"}})});
    runSync();
    waitIdle();
    EXPECT_EQ(sync().pendingCount(), 0);
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_TRUE(log.containsPart(QStringLiteral("Never Reached The Server]: POST /habits/entries")));
    runTask(sync().recordMutation(QStringLiteral("/study-goals/gl_1700000000202/manual-complete"),
                                  QStringLiteral("POST")));
    waitIdle();
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(sync().pendingCount(), 0);
    EXPECT_TRUE(replayed().isEmpty());
    EXPECT_TRUE(log.containsPart(QStringLiteral("Never Reached The Server]: POST /study-goals/gl_1700000000202")));
}

// A direct request of a service for a temporary id whose swap is known goes to the server's record.
class SyncIdSwapServiceTest : public SyncIdSwapTest {};

// Goals made offline, replayed while the page stays open: its tick and its delete (under the "gl_" ids it
// still holds) reach the server's goals.
TEST_F(SyncIdSwapServiceTest, AGoalTickedAndAnotherDeletedAfterTheReplayReachTheServer) {
    auto& goals = GoalsService::instance();
    server->route("POST", "/study-goals", ScriptedResponse::dropped());
    const auto late = runTask(goals.create(QStringLiteral("Late"), QStringLiteral("DAILY_HOURS"), 1,
                                           QStringLiteral("hours"), QStringLiteral("DAILY")));
    clock->advance(5);
    const auto later = runTask(goals.create(QStringLiteral("Later"), QStringLiteral("DAILY_HOURS"), 1,
                                            QStringLiteral("hours"), QStringLiteral("DAILY")));
    waitIdle();
    ASSERT_TRUE(late && later && late->id.startsWith(u"gl_") && later->id.startsWith(u"gl_"));

    int created = 0;
    server->route("POST", "/study-goals", [&](const testing_support::RecordedRequest&) {
        return ScriptedResponse::json(201, {{"id", "srv" + std::to_string(++created)}});
    });
    server->route("POST", "/study-goals/*", ScriptedResponse::json(200, Json::object()));
    server->route("DELETE", "/study-goals/*", ScriptedResponse::json(200, Json::object()));
    ASSERT_TRUE(runTask(ConnectivityService::instance()._probe()));
    runSync();
    waitIdle();
    server->clearRequests();

    runTask(goals.markComplete(late->id));
    runTask(goals.remove(later->id));
    waitIdle();
    EXPECT_EQ(replayed(), (QStringList{QStringLiteral("POST /study-goals/srv1/manual-complete"),
                                       QStringLiteral("DELETE /study-goals/srv2")}));
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(sync().pendingCount(), 0);
    const auto cached = goals.getCached();
    ASSERT_EQ(cached.size(), 1);
    EXPECT_EQ(cached.front().id, u"srv1");
    EXPECT_TRUE(cached.front().isCompleted());
}

// Revision trackers made offline, replayed while the page stays open: a stage ticked and another tracker deleted
// under the "local_rev_" ids the page still holds reach the server's trackers, instead of waiting for creations
// that have already left.
TEST_F(SyncIdSwapServiceTest, ARevisionTrackerTickedAndAnotherDeletedAfterTheReplayReachTheServer) {
    auto& revision = RevisionService::instance();
    server->route("POST", "/revision-tracker", ScriptedResponse::dropped());
    RevisionTopic topic;
    topic.name = QStringLiteral("Kinematics");
    topic.confidence = QStringLiteral("Medium");
    const RevisionTracker ticked = runTask(revision.createTracker(QStringLiteral("JEE"), QStringLiteral("Physics"),
                                                                  QStringLiteral("Mechanics"), {topic}))
                                       .tracker;
    clock->advance(5);
    const RevisionTracker gone = runTask(revision.createTracker(QStringLiteral("JEE"), QStringLiteral("Physics"),
                                                               QStringLiteral("Optics"), {topic}))
                                     .tracker;
    waitIdle();
    ASSERT_TRUE(ticked.isLocal() && gone.isLocal());

    int created = 0;
    server->route("POST", "/revision-tracker", [&](const testing_support::RecordedRequest&) {
        return ScriptedResponse::json(201, {{"id", "rev" + std::to_string(++created)}});
    });
    server->route("PATCH", "/revision-tracker/*", ScriptedResponse::json(200, Json::object()));
    server->route("DELETE", "/revision-tracker/*", ScriptedResponse::json(200, Json::object()));
    ASSERT_TRUE(runTask(ConnectivityService::instance()._probe()));
    runSync();
    waitIdle();
    ASSERT_EQ(created, 2);
    server->clearRequests();

    QList<RevisionTopic> topics = ticked.topics;
    topics[0].r1 = true;
    runTask(revision.updateTrackerTopics(ticked.id, topics));
    runTask(revision.deleteTracker(gone.id));
    waitIdle();
    EXPECT_EQ(replayed(), (QStringList{QStringLiteral("PATCH /revision-tracker/rev1"),
                                       QStringLiteral("DELETE /revision-tracker/rev2")}));
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(sync().pendingCount(), 0);
}

// A manual mock saved while the server refuses both tries of its create, then recovers: the replay swaps the
// temporary id, and the page's finalize of the temporary id reaches the server's mock.
TEST_F(SyncIdSwapServiceTest, AMockFinalizedAfterItsCreateWasReplayedIsFinalizedOnTheServer) {
    auto& mocks = MockService::instance();
    server->enqueue("POST", "/mocks", ScriptedResponse::json(500, {{"message", "down"}}));
    server->enqueue("POST", "/mocks", ScriptedResponse::json(500, {{"message", "down"}}));
    server->route("POST", "/mocks", ScriptedResponse::json(201, {{"id", "m 7"}, {"status", "IN_PROGRESS"}}));
    const QString local = QStringLiteral("mock_") + QString::number(clock->nowMs());
    server->route("POST", "/mocks/" + local + "/finalize", ScriptedResponse::json(404, {{"message", "Not found"}}));
    server->route("POST", "/mocks/m 7/finalize", ScriptedResponse::json(200, {{"id", "m 7"}, {"status", "FINALIZED"}}));

    const MockTest made = runTask(mocks.createMock(Json{{"title", "Manual"}, {"score", 50}}));
    ASSERT_EQ(made.id, local);
    // The create waits in the outbox for its replay.
    runSync();
    ASSERT_TRUE(testing_support::waitUntil([&] { return sync().resolveId(local) == u"m 7"; }));
    waitIdle();

    runTask(mocks.finalizeMock(local));
    waitIdle();
    EXPECT_TRUE(server->requestsTo("/mocks/" + local + "/finalize").isEmpty());
    EXPECT_EQ(server->requestsTo(QStringLiteral("/mocks/m 7/finalize")).size(), 1);
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(sync().pendingCount(), 0);
}
