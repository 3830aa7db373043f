// A topic added for a subject with no tracker makes the tracker, on the device and, once sent, on the server. A
// change of that tracker made while the topic waits in the outbox (its deletion, a stage ticked, a topic saved or
// added) goes after it to the tracker the server made: the server ends with what the device shows, and a fetch
// keeps it so. The topic waits either because the app was offline, or because its first try made the tracker on
// the server and the answer was lost (the fetch then lets the topic settle before it lists the server's trackers).
#include "sync/SyncFixture.h"

#include "services/infra/ConnectivityService.h"
#include "services/revision/RevisionService.h"

#include <QSignalSpy>
#include <functional>

using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

const QString kMadeTrackerPrefix = QStringLiteral("/revision-tracker/");

// A tracker as "exam/subject#id:topic(confidence)+stage,..." ("#local" for an id the server never gave).
QString madeTrackerText(const RevisionTracker& t) {
    QStringList topics;
    for (const RevisionTopic& topic : t.topics) {
        QString text = topic.name + u'(' + topic.confidence + u')';
        if (topic.r1) text += QStringLiteral("+r1");
        if (topic.testDone) text += QStringLiteral("+test");
        topics << text;
    }
    const QString id = t.isLocal() ? QStringLiteral("local") : t.id;
    return t.exam + u'/' + t.subject + u'#' + id + u':' + topics.join(u',');
}

// The trackers, one per line, as madeTrackerText writes them.
std::string madeTrackersShown() {
    QStringList out;
    for (const RevisionTracker& t : RevisionService::instance().getCached()) out << madeTrackerText(t);
    return out.join(u'\n').toStdString();
}

// The one tracker the device holds for the subject ("" when none).
QString madeTrackerId() {
    const QList<RevisionTracker> held = RevisionService::instance().getCached();
    return held.size() == 1 ? held[0].id : QString();
}

struct WhileTopicWaits {
    const char* name;
    std::function<QCoro::Task<>(QString id, RevisionTopic topic)> change;
    QStringList expected; // what the device shows, and the server holds, with "<id>" for the server's id
};

const std::vector<WhileTopicWaits>& whileTopicWaits() {
    static const std::vector<WhileTopicWaits> cases = {
        {"Deleted", [](QString id, RevisionTopic) { return RevisionService::instance().deleteTracker(id); }, {}},
        {"StageTicked",
         [](QString id, RevisionTopic topic) {
             const auto [refusal, ticked] = RevisionService::applyStageToggle(QStringLiteral("r1"), std::nullopt, topic);
             return RevisionService::instance().updateTrackerTopics(id, QList<RevisionTopic>{ticked});
         },
         {"UPSC/Polity#<id>:Preamble(low)+r1"}},
        {"TopicSaved",
         [](QString id, RevisionTopic topic) {
             const RevisionTopic saved =
                 topic.copyWith({.name = QStringLiteral("Preamble and Rights"), .confidence = QStringLiteral("high")});
             return RevisionService::instance().updateTrackerTopics(id, QList<RevisionTopic>{saved});
         },
         {"UPSC/Polity#<id>:Preamble and Rights(high)"}},
        {"TopicAdded",
         [](QString, RevisionTopic) -> QCoro::Task<> {
             co_await RevisionService::instance().addTopic(QStringLiteral("medium"), QStringLiteral("UPSC"), QString(),
                                                           QStringLiteral("Polity"), QStringLiteral("Duties"));
         },
         {"UPSC/Polity#<id>:Preamble(low),Duties(medium)"}},
    };
    return cases;
}

class TrackerMadeByTopicFixture : public SyncFixture {
protected:
    // The server's trackers, kept as the server would: a topic without a tracker id makes its tracker (or joins the
    // one of the same texts), once per client request id; a save sets the topics, a deletion removes it.
    Json serverTrackers = Json::array();
    int nextServerId = 1;
    QHash<QByteArray, QString> trackerOfRequest;
    // The server makes the topic but its answer never arrives (a gateway's 503).
    bool answerLost = false;

    Json* serverTracker(const QString& id) {
        for (Json& t : serverTrackers)
            if (json::idText(t.value("id", Json())) == id) return &t;
        return nullptr;
    }

    std::string serverShown() const {
        QStringList out;
        for (const Json& t : serverTrackers) out << madeTrackerText(RevisionTracker::fromJson(t));
        return out.join(u'\n').toStdString();
    }

    void serverGone() {
        for (const char* method : {"GET", "POST", "PATCH", "DELETE"})
            server->route(method, "/revision-tracker*", ScriptedResponse::dropped());
    }

    void serverBack() {
        server->route("GET", "/revision-tracker", [this](const RecordedRequest&) {
            return ScriptedResponse::json(200, serverTrackers);
        });
        server->route("POST", "/revision-tracker/add-topic", [this](const RecordedRequest& r) {
            const QByteArray requestId = r.header("X-Client-Request-Id").value_or(QByteArray());
            if (const auto made = trackerOfRequest.constFind(requestId); !requestId.isEmpty() && made != trackerOfRequest.constEnd()) {
                Json* tracker = serverTracker(*made);
                if (!tracker) return ScriptedResponse::json(404, Json{{"message", "Revision tracker not found"}});
                return answerLost ? ScriptedResponse::json(503, Json{{"message", "busy"}})
                                  : ScriptedResponse::json(200, Json{{"tracker", *tracker}});
            }
            const Json body = r.json();
            Json* tracker = serverTracker(json::str(body, {"trackerId"}));
            for (Json& t : serverTrackers)
                if (!tracker && t["exam"] == body["exam"] && t["subject"] == body["subject"] &&
                    t["parentSubject"] == body["parentSubject"])
                    tracker = &t;
            if (!tracker) {
                serverTrackers.push_back(Json{{"id", "srv_" + std::to_string(nextServerId++)},
                                              {"exam", body["exam"]},
                                              {"subject", body["subject"]},
                                              {"parentSubject", body["parentSubject"]},
                                              {"progress", 0},
                                              {"topics", Json::array()}});
                tracker = &serverTrackers.back();
            }
            (*tracker)["topics"].push_back(Json{{"name", body["topicName"]}, {"confidence", body["confidence"]}});
            if (!requestId.isEmpty()) trackerOfRequest.insert(requestId, json::idText(tracker->value("id", Json())));
            return answerLost ? ScriptedResponse::json(503, Json{{"message", "busy"}})
                              : ScriptedResponse::json(200, Json{{"tracker", *tracker}});
        });
        server->route("PATCH", "/revision-tracker/*", [this](const RecordedRequest& r) {
            Json* tracker = serverTracker(r.apiPath.mid(kMadeTrackerPrefix.size()));
            if (!tracker) return ScriptedResponse::json(404, Json{{"message", "Revision tracker not found"}});
            (*tracker)["topics"] = r.json()["topics"];
            return ScriptedResponse::json(200, *tracker);
        });
        server->route("DELETE", "/revision-tracker/*", [this](const RecordedRequest& r) {
            const QString id = r.apiPath.mid(kMadeTrackerPrefix.size());
            for (auto it = serverTrackers.begin(); it != serverTrackers.end(); ++it)
                if (json::idText(it->value("id", Json())) == id) {
                    serverTrackers.erase(it);
                    return ScriptedResponse::json(200, Json{{"success", true}});
                }
            return ScriptedResponse::json(404, Json{{"message", "Revision tracker not found"}});
        });
    }
};

class TrackerMadeByTopicTest : public TrackerMadeByTopicFixture,
                               public ::testing::WithParamInterface<std::tuple<size_t, bool>> {};

TEST_P(TrackerMadeByTopicTest, AChangeMadeWhileTheTopicWaitsReachesTheTrackerItMade) {
    const auto [index, lost] = GetParam();
    const WhileTopicWaits& c = whileTopicWaits()[index];
    if (lost) {
        answerLost = true;
        serverBack();
    } else {
        serverGone();
    }
    runTask(RevisionService::instance().addTopic(QStringLiteral("low"), QStringLiteral("UPSC"), QString(),
                                                 QStringLiteral("Polity"), QStringLiteral("Preamble")));
    const QList<RevisionTracker> made = RevisionService::instance().getCached();
    ASSERT_EQ(made.size(), 1);
    ASSERT_TRUE(made[0].isLocal());
    ASSERT_FALSE(store().getOutbox().empty());
    runTask(c.change(made[0].id, made[0].topics[0]));
    waitIdle();
    ASSERT_FALSE(store().getOutbox().empty());

    const std::string expected = c.expected.join(u'\n').replace(QStringLiteral("<id>"), QStringLiteral("srv_1")).toStdString();
    answerLost = false;
    if (lost) {
        // The screen lists the trackers at once, before any replay.
        runTask(RevisionService::instance().fetch());
        EXPECT_EQ(madeTrackersShown(), expected);
    } else {
        serverBack();
        ConnectivityService::instance().reportReachable();
        runSync();
    }
    ASSERT_TRUE(waitUntil([] { return SyncService::instance().pendingCount() == 0 && store().getOutbox().empty(); }));
    waitIdle();

    // The topic made one tracker on the server, and the device knows it by the server's id.
    EXPECT_EQ(serverShown(), expected);
    EXPECT_EQ(madeTrackersShown(), expected);
    EXPECT_EQ(nextServerId, 2);

    runTask(RevisionService::instance().fetch());
    EXPECT_EQ(madeTrackersShown(), expected);
    EXPECT_EQ(serverShown(), expected);
    EXPECT_EQ(madeTrackerId(), expected.empty() ? QString() : QStringLiteral("srv_1"));
}

INSTANTIATE_TEST_SUITE_P(Changes, TrackerMadeByTopicTest,
                         ::testing::Combine(::testing::Range<size_t>(0, 4), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, bool>>& info) {
                             return std::string(whileTopicWaits()[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) ? "_AnswerLost" : "_Offline");
                         });

class TrackerMadeByTopicRefusedTest : public TrackerMadeByTopicFixture {};

// The server refuses the topic when it is replayed: the tracker it made leaves the device with it, the save that
// waited behind it goes too, and the account is told once, in its words.
TEST_F(TrackerMadeByTopicRefusedTest, ATrackerMadeByARefusedTopicLeavesTheDevice) {
    serverGone();
    runTask(RevisionService::instance().addTopic(QStringLiteral("low"), QStringLiteral("UPSC"), QString(),
                                                 QStringLiteral("Polity"), QStringLiteral("Preamble")));
    const QList<RevisionTracker> made = RevisionService::instance().getCached();
    ASSERT_EQ(made.size(), 1);
    const auto [refusal, ticked] = RevisionService::applyStageToggle(QStringLiteral("r1"), std::nullopt, made[0].topics[0]);
    runTask(RevisionService::instance().updateTrackerTopics(made[0].id, QList<RevisionTopic>{ticked}));

    serverBack();
    server->route("POST", "/revision-tracker/add-topic", ScriptedResponse::json(422, Json{{"message", "Unknown exam"}}));
    QSignalSpy told(&sync(), &SyncService::replayRefused);
    QSignalSpy gone(&sync(), &SyncService::createRefused);
    ConnectivityService::instance().reportReachable();
    runSync();
    waitIdle();

    EXPECT_EQ(madeTrackersShown(), "");
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(sync().pendingCount(), 0);
    ASSERT_EQ(gone.size(), 1);
    EXPECT_EQ(gone[0][0].toString(), made[0].id);
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0][0].toString(), QStringLiteral("Could not save the revision topic \"Preamble\": Unknown exam"));
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/revision-tracker/") + made[0].id).isEmpty());
    EXPECT_EQ(serverShown(), "");
}

} // namespace
