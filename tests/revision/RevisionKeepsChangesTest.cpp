// The revision tracker never shows, stores or sends back an older tracker than the one this device wrote: not
// while the change waits in the outbox, not when it was answered while a list was on its way, not from a late
// answer, and nothing a fetch of one account brings lands in another's store.
#include "sync/SyncFixture.h"

#include "services/revision/RevisionService.h"
#include "store/DeviceDataOwner.h"

#include <functional>

using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

Json revisionKeptTracker(const char* id, const char* subject, std::initializer_list<const char*> topics = {}) {
    Json list = Json::array();
    for (const char* name : topics) list.push_back(Json{{"name", name}, {"confidence", "high"}});
    return Json{{"id", id}, {"exam", "SSC"}, {"subject", subject}, {"parentSubject", ""}, {"progress", 0}, {"topics", list}};
}

// The three trackers as the server and the device hold them before any change.
Json revisionKeptServerList() {
    return Json::array({revisionKeptTracker("t1", "Algebra", {"A"}), revisionKeptTracker("t2", "Geometry", {"B"}),
                        revisionKeptTracker("t3", "Trig")});
}

ScriptedResponse revisionKeptHeld(const Json& body) {
    ScriptedResponse response = ScriptedResponse::json(200, body);
    response.held = true;
    return response;
}

// A topic as "name" with "+1" for R1 done and "+n" for notes done.
QString revisionKeptTopicText(const Json& topic) {
    QString out = json::str(topic, {"name"});
    if (topic.value("r1", false) == true) out += QStringLiteral("+1");
    if (topic.value("notesDone", false) == true) out += QStringLiteral("+n");
    return out;
}

class RevisionKeepsChangesTest : public SyncFixture {
public:
    static RevisionService& revision() { return RevisionService::instance(); }

    void SetUp() override {
        SyncFixture::SetUp();
        JsonList held;
        for (const Json& t : revisionKeptServerList()) held.push_back(t);
        store().saveRevisions(held);
        server->route("GET", "/revision-tracker", ScriptedResponse::json(200, revisionKeptServerList()));
        server->route("PATCH", "/revision-tracker/*", ScriptedResponse::json(200, Json::object()));
        server->route("DELETE", "/revision-tracker/*", ScriptedResponse::json(200, Json::object()));
        server->route("POST", "/revision-tracker/add-topic", ScriptedResponse::json(200, Json{{"ok", true}}));
    }

    // The trackers the device holds, as "id:topic,topic".
    static QStringList shown() {
        QStringList out;
        for (const RevisionTracker& t : revision().getCached()) {
            QStringList topics;
            for (const RevisionTopic& topic : t.topics) topics << revisionKeptTopicText(topic.toJson());
            out << t.id + u':' + topics.join(u',');
        }
        return out;
    }
    static std::optional<RevisionTracker> held(const QString& id) {
        for (const RevisionTracker& t : revision().getCached())
            if (t.id == id) return t;
        return std::nullopt;
    }
    // Ticks R1 of t1's topic A, as the screen does: from the topics it shows.
    static void tickR1OfA() {
        QList<RevisionTopic> topics = held(QStringLiteral("t1"))->topics;
        topics[0] = RevisionService::applyStageToggle(QStringLiteral("r1"), std::nullopt, topics[0]).second;
        runTask(revision().updateTrackerTopics(QStringLiteral("t1"), topics));
    }
    // The next edit of t1 (its first topic's notes ticked, from what the device shows) and the topics it sends.
    QString nextEditSends() {
        server->route("PATCH", "/revision-tracker/t1", ScriptedResponse::json(200, Json::object()));
        QList<RevisionTopic> topics = held(QStringLiteral("t1"))->topics;
        topics[0] = RevisionService::applyStageToggle(QStringLiteral("notesDone"), std::nullopt, topics[0]).second;
        server->clearRequests();
        runTask(revision().updateTrackerTopics(QStringLiteral("t1"), topics));
        waitIdle();
        const auto patches = server->requestsTo(QStringLiteral("/revision-tracker/t1"));
        if (patches.isEmpty()) return QStringLiteral("nothing");
        const Json body = patches.back().json();
        QStringList sent;
        for (const Json& topic : body.value("topics", Json::array())) sent << revisionKeptTopicText(topic);
        return sent.join(u',');
    }
};

// A change whose first try met a server error waits in the outbox; the list fetched then is older than it.
struct RevisionWaitingRow {
    const char* name;
    QByteArray method;
    QString path;
    std::function<void()> change;
    QStringList shown;
    QString sent; // what the next edit of t1 sends
};

const std::vector<RevisionWaitingRow>& revisionWaitingRows() {
    static const std::vector<RevisionWaitingRow> rows = {
        {"TopicsSaved", "PATCH", QStringLiteral("/revision-tracker/t1"), [] { RevisionKeepsChangesTest::tickR1OfA(); },
         {"t1:A+1", "t2:B", "t3:"}, QStringLiteral("A+1+n")},
        {"TopicAdded", "POST", QStringLiteral("/revision-tracker/add-topic"),
         [] {
             runTask(RevisionService::instance().addTopic(QStringLiteral("low"), QStringLiteral("SSC"), QString(),
                                                          QStringLiteral("Algebra"), QStringLiteral("C"), QStringLiteral("t1")));
         },
         {"t1:A,C", "t2:B", "t3:"}, QStringLiteral("A+n,C")},
        {"TrackerDeleted", "DELETE", QStringLiteral("/revision-tracker/t2"),
         [] { runTask(RevisionService::instance().deleteTracker(QStringLiteral("t2"))); }, {"t1:A", "t3:"},
         QStringLiteral("A+n")},
    };
    return rows;
}

class RevisionWaitingChangeTest : public RevisionKeepsChangesTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(RevisionWaitingChangeTest, OutlivesTheFetchAndTheNextEditCarriesIt) {
    const RevisionWaitingRow& row = revisionWaitingRows()[GetParam()];
    server->route(row.method, row.path, ScriptedResponse::json(503, Json{{"message", "down"}}));
    row.change();
    waitIdle();
    ASSERT_EQ(store().getOutbox().size(), 1u);

    runTask(revision().fetch());
    EXPECT_EQ(shown(), row.shown);
    EXPECT_EQ(nextEditSends(), row.sent);
}

INSTANTIATE_TEST_SUITE_P(Changes, RevisionWaitingChangeTest, ::testing::Range<size_t>(0, 3),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(revisionWaitingRows()[info.param].name);
                         });

// A topic added while the server was down waits; the tracker's next save sends the whole list with it, and the
// addition is not sent after it (it would add the topic a second time).
TEST_F(RevisionKeepsChangesTest, ASaveOfTheTrackerCarriesAWaitingTopic) {
    server->route("POST", "/revision-tracker/add-topic", ScriptedResponse::json(503, Json{{"message", "down"}}));
    runTask(revision().addTopic(QStringLiteral("low"), QStringLiteral("SSC"), QString(), QStringLiteral("Algebra"),
                                QStringLiteral("C"), QStringLiteral("t1")));
    waitIdle();
    ASSERT_EQ(store().getOutbox().size(), 1u);
    server->route("POST", "/revision-tracker/add-topic", ScriptedResponse::json(200, Json::object()));

    EXPECT_EQ(nextEditSends(), u"A+n,C");
    EXPECT_TRUE(store().getOutbox().empty());
    server->clearRequests();
    runTask(sync().syncNow());
    waitIdle();
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/revision-tracker/add-topic")).isEmpty());
}

// The list is asked for; then t1's topics are saved, t2 deleted and a topic added to t3, each answered; then the
// older list arrives: every change stays, and the next edit sends the saved topics.
TEST_F(RevisionKeepsChangesTest, AListAskedForBeforeAnsweredChangesNeverUndoesThem) {
    server->route("GET", "/revision-tracker", revisionKeptHeld(revisionKeptServerList()));
    QCoro::Task<QList<RevisionTracker>> fetching = revision().fetch();
    ASSERT_TRUE(waitUntil([&] { return server->heldCount(QStringLiteral("/revision-tracker")) == 1; }));

    tickR1OfA();
    runTask(revision().deleteTracker(QStringLiteral("t2")));
    runTask(revision().addTopic(QStringLiteral("low"), QStringLiteral("SSC"), QString(), QStringLiteral("Trig"),
                                QStringLiteral("C"), QStringLiteral("t3")));
    waitIdle();
    ASSERT_TRUE(store().getOutbox().empty());

    server->releaseHeld();
    QStringList listed;
    for (const RevisionTracker& t : runTask(std::move(fetching))) listed << t.id;
    EXPECT_EQ(listed, (QStringList{"t1", "t3"}));
    EXPECT_EQ(shown(), (QStringList{"t1:A+1", "t3:C"}));
    EXPECT_EQ(nextEditSends(), u"A+1+n");

    // Once nothing of it is newer here, the next fetch brings the server's copy.
    server->route("GET", "/revision-tracker", ScriptedResponse::json(200, Json::array({revisionKeptTracker("t1", "Algebra", {"S"})})));
    runTask(revision().fetch());
    EXPECT_EQ(shown(), QStringList{"t1:S"});
}

// An add-topic answer that arrives after a newer change of its tracker never writes over it, nor brings a deleted
// tracker back.
struct RevisionLateAnswerRow {
    const char* name;
    std::function<void()> newer;
    QStringList shown;
};

const std::vector<RevisionLateAnswerRow>& revisionLateAnswerRows() {
    static const std::vector<RevisionLateAnswerRow> rows = {
        {"TopicsSaved", [] { RevisionKeepsChangesTest::tickR1OfA(); }, {"t1:A+1,C", "t2:B", "t3:"}},
        {"TrackerDeleted", [] { runTask(RevisionService::instance().deleteTracker(QStringLiteral("t1"))); },
         {"t2:B", "t3:"}},
    };
    return rows;
}

class RevisionLateAnswerTest : public RevisionKeepsChangesTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(RevisionLateAnswerTest, AnAddedTopicsAnswerNeverWritesOverANewerChange) {
    const RevisionLateAnswerRow& row = revisionLateAnswerRows()[GetParam()];
    // The server answers the topic with the tracker as it held it then.
    server->route("POST", "/revision-tracker/add-topic",
                  revisionKeptHeld(Json{{"tracker", revisionKeptTracker("t1", "Algebra", {"A", "C"})}}));
    QCoro::Task<std::optional<Refusal>> adding = revision().addTopic(
        QStringLiteral("low"), QStringLiteral("SSC"), QString(), QStringLiteral("Algebra"), QStringLiteral("C"),
        QStringLiteral("t1"));
    ASSERT_TRUE(waitUntil([&] { return server->heldCount(QStringLiteral("/revision-tracker/add-topic")) == 1; }));

    row.newer();
    server->releaseHeld();
    EXPECT_FALSE(runTask(std::move(adding)));
    waitIdle();
    EXPECT_EQ(shown(), row.shown);
    EXPECT_TRUE(store().getOutbox().empty());
}

INSTANTIATE_TEST_SUITE_P(Changes, RevisionLateAnswerTest, ::testing::Range<size_t>(0, 2),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(revisionLateAnswerRows()[info.param].name);
                         });

// A creation's answer after its topics were saved here: the server's id, the device's topics.
TEST_F(RevisionKeepsChangesTest, ACreationsAnswerKeepsTopicsSavedWhileItWasOnItsWay) {
    server->route("POST", "/revision-tracker", revisionKeptHeld(revisionKeptTracker("s9", "Calculus", {"L"})));
    server->route("PATCH", "/revision-tracker/s9", ScriptedResponse::json(200, Json::object()));
    RevisionTopic limits;
    limits.name = QStringLiteral("L");
    QCoro::Task<RevisionService::Created> creating =
        revision().createTracker(QStringLiteral("SSC"), QString(), QStringLiteral("Calculus"), {limits});
    ASSERT_TRUE(waitUntil([&] { return server->heldCount(QStringLiteral("/revision-tracker")) == 1; }));
    const QString localId = revision().getCached().back().id;
    runTask(revision().updateTrackerTopics(
        localId, {RevisionService::applyStageToggle(QStringLiteral("r1"), std::nullopt, limits).second}));
    server->releaseHeld();
    EXPECT_EQ(runTask(std::move(creating)).tracker.id, u"s9");
    waitIdle();
    EXPECT_EQ(shown(), (QStringList{"t1:A", "t2:B", "t3:", "s9:L+1"}));
    const auto saves = server->requestsTo(QStringLiteral("/revision-tracker/s9"));
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(saves[0].json()["topics"][0]["r1"], true);
    EXPECT_TRUE(store().getOutbox().empty());
}

// A fetch of one account answered after another account signed in (or the user signed out) writes nothing.
class RevisionFetchAccountTest : public RevisionKeepsChangesTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RevisionFetchAccountTest, AFetchOfOneAccountNeverLandsInAnothers) {
    const QString next = QString::fromUtf8(GetParam()); // signed in when the answer arrives ("": nobody)
    DeviceDataOwner::claim(store(), QStringLiteral("u1"));
    store().saveRevisions({});
    server->route("GET", "/revision-tracker", revisionKeptHeld(revisionKeptServerList()));
    QCoro::Task<QList<RevisionTracker>> fetching = revision().fetch();
    ASSERT_TRUE(waitUntil([&] { return server->heldCount(QStringLiteral("/revision-tracker")) == 1; }));

    // The same account again is a session of its own: the answer was asked for by the session that ended.
    if (next == u"u1") sync().setCurrentUserId(QString());
    ApiClient::instance().setTokens(QStringLiteral("token-") + next);
    sync().setCurrentUserId(next);
    if (!next.isEmpty()) DeviceDataOwner::claim(store(), next);
    server->releaseHeld();
    EXPECT_TRUE(runTask(std::move(fetching)).isEmpty());
    EXPECT_TRUE(shown().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Accounts, RevisionFetchAccountTest, ::testing::Values("u2", "", "u1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             const std::string next = info.param;
                             return next == "u2" ? "AnotherAccount" : next.empty() ? "SignedOut" : "SignedOutAndBackIn";
                         });

} // namespace

// A topic added to t1 waits in the outbox; a list is asked for, the replay sends the topic (it leaves the outbox),
// and the list, made before the server had it, lands after: the topic stays, and the next edit sends it.
TEST_F(RevisionKeepsChangesTest, ATopicAddedAndReplayedWhileAListTravelsStays) {
    server->route("POST", "/revision-tracker/add-topic", ScriptedResponse::json(503, Json{{"message", "down"}}));
    runTask(revision().addTopic(QStringLiteral("low"), QStringLiteral("SSC"), QString(), QStringLiteral("Algebra"),
                                QStringLiteral("C"), QStringLiteral("t1")));
    waitIdle();
    ASSERT_EQ(store().getOutbox().size(), 1u);

    server->route("GET", "/revision-tracker", revisionKeptHeld(revisionKeptServerList()));
    server->route("POST", "/revision-tracker/add-topic", ScriptedResponse::json(200, Json{{"ok", true}}));
    QCoro::Task<QList<RevisionTracker>> fetching = revision().fetch();
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));
    runTask(sync().syncNow());
    waitIdle();
    ASSERT_TRUE(store().getOutbox().empty());
    server->releaseHeld();
    runTask(std::move(fetching));
    EXPECT_EQ(shown(), (QStringList{"t1:A,C", "t2:B", "t3:"}));
    EXPECT_EQ(nextEditSends(), QStringLiteral("A+n,C"));
}
