// The server knows a revision tracker by its exam, parent subject and subject: an add-topic naming no tracker joins
// the tracker of those texts (without letter case), whatever tracker the device made for it. Every change of a
// tracker follows that name, whatever ids it travels under: a deleted tracker is not brought back nor a topic lost,
// an answer without "tracker" still leads what waited behind to the server's tracker, and a refused topic takes back
// only itself.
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

const QString kTextsTrackerPrefix = QStringLiteral("/revision-tracker/");

// A tracker as "exam/subject#id:topic(confidence)+r1,..." ("#local" for an id the server never gave).
QString textsTrackerText(const RevisionTracker& t) {
    QStringList topics;
    for (const RevisionTopic& topic : t.topics) topics << topic.name + u'(' + topic.confidence + u')' + (topic.r1 ? "+r1" : "");
    return t.exam + u'/' + t.subject + u'#' + (t.isLocal() ? QStringLiteral("local") : t.id) + u':' + topics.join(u',');
}

std::string textsTrackersShown() {
    QStringList out;
    for (const RevisionTracker& t : RevisionService::instance().getCached()) out << textsTrackerText(t);
    return out.join(u'\n').toStdString();
}

bool sameText(const Json& a, const Json& b) {
    return json::fromStd(a.is_string() ? a.get<std::string>() : std::string())
               .trimmed()
               .compare(json::fromStd(b.is_string() ? b.get<std::string>() : std::string()).trimmed(),
                        Qt::CaseInsensitive) == 0;
}

class TrackerKnownByTextsTest : public SyncFixture {
protected:
    Json serverTrackers = Json::array();
    int nextServerId = 1;
    QHash<QByteArray, QString> trackerOfRequest;
    // How the server answers an add-topic it took: "tracker" (as the app expects), "lost" (a gateway's 503 after
    // the topic was made), "bare" (200 {"success": true}) or "empty" (204).
    QString answerMode = QStringLiteral("tracker");
    QStringList refusedTopics; // add-topics of these names are refused (422)

    Json* serverTracker(const QString& id) {
        for (Json& t : serverTrackers)
            if (json::idText(t.value("id", Json())) == id) return &t;
        return nullptr;
    }
    Json* trackerOfTexts(const Json& body) {
        for (Json& t : serverTrackers)
            if (sameText(t["exam"], body.value("exam", Json(""))) && sameText(t["subject"], body.value("subject", Json(""))) &&
                sameText(t["parentSubject"], body.value("parentSubject", Json(""))))
                return &t;
        return nullptr;
    }
    Json* newTracker(const Json& body) {
        serverTrackers.push_back(Json{{"id", "srv_" + std::to_string(nextServerId++)},
                                      {"exam", body["exam"]},
                                      {"subject", body["subject"]},
                                      {"parentSubject", body.value("parentSubject", Json(""))},
                                      {"progress", 0},
                                      {"topics", Json::array()}});
        return &serverTrackers.back();
    }

    std::string serverShown() const {
        QStringList out;
        for (const Json& t : serverTrackers) out << textsTrackerText(RevisionTracker::fromJson(t));
        return out.join(u'\n').toStdString();
    }

    ScriptedResponse answered(const Json& tracker) const {
        if (answerMode == u"lost") return ScriptedResponse::json(503, Json{{"message", "busy"}});
        if (answerMode == u"bare") return ScriptedResponse::json(200, Json{{"success", true}});
        if (answerMode == u"empty") return ScriptedResponse::empty(204);
        return ScriptedResponse::json(200, Json{{"tracker", tracker}});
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
            const Json body = r.json();
            if (refusedTopics.contains(json::str(body, {"topicName"})))
                return ScriptedResponse::json(422, Json{{"message", "Unknown topic"}});
            const QByteArray requestId = r.header("X-Client-Request-Id").value_or(QByteArray());
            if (const auto made = trackerOfRequest.constFind(requestId); !requestId.isEmpty() && made != trackerOfRequest.constEnd()) {
                Json* tracker = serverTracker(*made);
                if (!tracker) return ScriptedResponse::json(404, Json{{"message", "Revision tracker not found"}});
                return answered(*tracker);
            }
            Json* tracker = serverTracker(json::str(body, {"trackerId"}));
            if (!tracker) tracker = trackerOfTexts(body);
            if (!tracker) tracker = newTracker(body);
            (*tracker)["topics"].push_back(Json{{"name", body["topicName"]}, {"confidence", body["confidence"]}});
            if (!requestId.isEmpty()) trackerOfRequest.insert(requestId, json::idText(tracker->value("id", Json())));
            return answered(*tracker);
        });
        server->route("POST", "/revision-tracker", [this](const RecordedRequest& r) {
            const Json body = r.json();
            Json* tracker = trackerOfTexts(body);
            if (!tracker) tracker = newTracker(body);
            (*tracker)["topics"] = body["topics"];
            return ScriptedResponse::json(200, *tracker);
        });
        server->route("PATCH", "/revision-tracker/*", [this](const RecordedRequest& r) {
            Json* tracker = serverTracker(r.apiPath.mid(kTextsTrackerPrefix.size()));
            if (!tracker) return ScriptedResponse::json(404, Json{{"message", "Revision tracker not found"}});
            (*tracker)["topics"] = r.json()["topics"];
            return ScriptedResponse::json(200, *tracker);
        });
        server->route("DELETE", "/revision-tracker/*", [this](const RecordedRequest& r) {
            const QString id = r.apiPath.mid(kTextsTrackerPrefix.size());
            for (auto it = serverTrackers.begin(); it != serverTrackers.end(); ++it)
                if (json::idText(it->value("id", Json())) == id) {
                    serverTrackers.erase(it);
                    return ScriptedResponse::json(200, Json{{"success", true}});
                }
            return ScriptedResponse::json(404, Json{{"message", "Revision tracker not found"}});
        });
    }

    static QCoro::Task<std::optional<Refusal>> addTopic(const char* subject, const char* name, const char* confidence) {
        return RevisionService::instance().addTopic(QString::fromUtf8(confidence), QStringLiteral("UPSC"), QString(),
                                                    QString::fromUtf8(subject), QString::fromUtf8(name));
    }

    void replayAll() {
        ConnectivityService::instance().reportReachable();
        runSync();
        ASSERT_TRUE(waitUntil([] { return SyncService::instance().pendingCount() == 0 && store().getOutbox().empty(); }));
        waitIdle();
    }
};

// Topic 1's answer is lost (the server made the tracker); the tracker is deleted here and topic 2 added to the same
// subject (written in other letter case), which makes a new device tracker: the deletion reaches the tracker topic 1
// made before topic 2 does, and the server ends with topic 2.
TEST_F(TrackerKnownByTextsTest, ATopicAddedAfterItsTrackerWasDeletedStaysOnTheServer) {
    serverBack();
    answerMode = QStringLiteral("lost");
    runTask(addTopic("Polity", "Preamble", "low"));
    ASSERT_EQ(serverShown(), "UPSC/Polity#srv_1:Preamble(low)");
    const QList<RevisionTracker> made = RevisionService::instance().getCached();
    ASSERT_EQ(made.size(), 1);
    ASSERT_TRUE(made[0].isLocal());

    answerMode = QStringLiteral("tracker");
    ConnectivityService::instance().reportUnreachable();
    runTask(RevisionService::instance().deleteTracker(made[0].id));
    runTask(addTopic("polity", "Duties", "medium"));
    waitIdle();
    replayAll();

    EXPECT_EQ(serverShown(), "UPSC/polity#srv_2:Duties(medium)");
    runTask(RevisionService::instance().fetch());
    EXPECT_EQ(textsTrackersShown(), "UPSC/polity#srv_2:Duties(medium)");
}

struct BehindBareAnswer {
    const char* name;
    const char* answer; // "bare" or "empty"
    bool deletes;       // else a stage is ticked
};

class TrackerKnownByTextsBareAnswerTest : public TrackerKnownByTextsTest,
                                          public ::testing::WithParamInterface<BehindBareAnswer> {};

// The add-topic that made the tracker is answered without "tracker": the server's tracker is found by its texts,
// and the deletion or tick queued behind reaches it.
TEST_P(TrackerKnownByTextsBareAnswerTest, TheChangeBehindReachesTheServersTracker) {
    const BehindBareAnswer& c = GetParam();
    serverGone();
    runTask(addTopic("Polity", "Preamble", "low"));
    const QList<RevisionTracker> made = RevisionService::instance().getCached();
    ASSERT_EQ(made.size(), 1);
    if (c.deletes) {
        runTask(RevisionService::instance().deleteTracker(made[0].id));
    } else {
        const auto [refusal, ticked] = RevisionService::applyStageToggle(QStringLiteral("r1"), std::nullopt, made[0].topics[0]);
        runTask(RevisionService::instance().updateTrackerTopics(made[0].id, QList<RevisionTopic>{ticked}));
    }
    waitIdle();

    serverBack();
    answerMode = QString::fromUtf8(c.answer);
    QSignalSpy told(&sync(), &SyncService::replayRefused);
    replayAll();

    const std::string expected = c.deletes ? "" : "UPSC/Polity#srv_1:Preamble(low)+r1";
    EXPECT_EQ(serverShown(), expected);
    EXPECT_EQ(told.size(), 0);
    runTask(RevisionService::instance().fetch());
    EXPECT_EQ(textsTrackersShown(), expected);
}

INSTANTIATE_TEST_SUITE_P(Answers, TrackerKnownByTextsBareAnswerTest,
                         ::testing::Values(BehindBareAnswer{"Bare_Deleted", "bare", true},
                                           BehindBareAnswer{"Bare_Ticked", "bare", false},
                                           BehindBareAnswer{"Empty_Deleted", "empty", true},
                                           BehindBareAnswer{"Empty_Ticked", "empty", false}),
                         [](const ::testing::TestParamInfo<BehindBareAnswer>& info) { return info.param.name; });

// Two topics made offline for a new subject; the first is refused when replayed: only it leaves the device, the
// second reaches the server (as the tracker's create), and the message names the refused one.
TEST_F(TrackerKnownByTextsTest, ARefusedTopicTakesBackOnlyItself) {
    serverGone();
    runTask(addTopic("Polity", "Preamble", "low"));
    runTask(addTopic("Polity", "Duties", "medium"));
    waitIdle();
    ASSERT_EQ(textsTrackersShown(), "UPSC/Polity#local:Preamble(low),Duties(medium)");

    serverBack();
    refusedTopics << QStringLiteral("Preamble");
    QSignalSpy told(&sync(), &SyncService::replayRefused);
    replayAll();

    EXPECT_EQ(serverShown(), "UPSC/Polity#srv_1:Duties(medium)");
    EXPECT_EQ(textsTrackersShown(), "UPSC/Polity#srv_1:Duties(medium)");
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0][0].toString(), QStringLiteral("Could not save the revision topic \"Preamble\": Unknown topic"));
    runTask(RevisionService::instance().fetch());
    EXPECT_EQ(textsTrackersShown(), "UPSC/Polity#srv_1:Duties(medium)");
}

// The same on the topic's first try, while the second topic waits behind it.
TEST_F(TrackerKnownByTextsTest, ARefusedFirstTryTakesBackOnlyItsTopic) {
    serverBack();
    // The first try is answered only once the second topic was added.
    ScriptedResponse refused = ScriptedResponse::json(422, Json{{"message", "Unknown topic"}});
    refused.held = true;
    server->route("POST", "/revision-tracker/add-topic", refused);
    QCoro::Task<std::optional<Refusal>> first = addTopic("Polity", "Preamble", "low");
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() > 0; }));
    runTask(addTopic("Polity", "Duties", "medium"));
    server->releaseHeld();
    const std::optional<Refusal> refusal = runTask(std::move(first));
    ASSERT_TRUE(refusal.has_value());
    replayAll();

    EXPECT_EQ(serverShown(), "UPSC/Polity#srv_1:Duties(medium)");
    runTask(RevisionService::instance().fetch());
    EXPECT_EQ(textsTrackersShown(), "UPSC/Polity#srv_1:Duties(medium)");
}

// A tick saved offline on a tracker made by a topic; the server already holds the tracker of those texts with
// another device's topic, and joins the topic to it: the save that waited behind goes with that topic too.
TEST_F(TrackerKnownByTextsTest, ASaveQueuedBeforeTheJoinKeepsTheOtherDevicesTopic) {
    serverGone();
    runTask(addTopic("Polity", "Preamble", "low"));
    const QList<RevisionTracker> made = RevisionService::instance().getCached();
    ASSERT_EQ(made.size(), 1);
    const auto [refusal, ticked] = RevisionService::applyStageToggle(QStringLiteral("r1"), std::nullopt, made[0].topics[0]);
    runTask(RevisionService::instance().updateTrackerTopics(made[0].id, QList<RevisionTopic>{ticked}));
    waitIdle();

    serverBack();
    serverTrackers.push_back(Json{{"id", "srv_1"}, {"exam", "UPSC"}, {"subject", "Polity"}, {"parentSubject", ""},
                                  {"topics", Json::array({Json{{"name", "Rights"}, {"confidence", "high"}}})}});
    nextServerId = 2;
    replayAll();

    EXPECT_EQ(serverShown(), "UPSC/Polity#srv_1:Rights(high),Preamble(low)+r1");
    EXPECT_EQ(textsTrackersShown(), "UPSC/Polity#srv_1:Rights(high),Preamble(low)+r1");
    runTask(RevisionService::instance().fetch());
    EXPECT_EQ(textsTrackersShown(), "UPSC/Polity#srv_1:Rights(high),Preamble(low)+r1");
}

class TrackerKnownByTextsJoinedBareTest : public TrackerKnownByTextsTest,
                                          public ::testing::WithParamInterface<const char*> {};

// The same, the add-topic answered without "tracker": the server's tracker found by its texts gives the save that
// waited behind the topics it holds from the other device.
TEST_P(TrackerKnownByTextsJoinedBareTest, ASaveQueuedBeforeTheJoinKeepsTheOtherDevicesTopic) {
    serverGone();
    runTask(addTopic("Polity", "Preamble", "low"));
    const QList<RevisionTracker> made = RevisionService::instance().getCached();
    ASSERT_EQ(made.size(), 1);
    const auto [refusal, ticked] = RevisionService::applyStageToggle(QStringLiteral("r1"), std::nullopt, made[0].topics[0]);
    runTask(RevisionService::instance().updateTrackerTopics(made[0].id, QList<RevisionTopic>{ticked}));
    waitIdle();

    serverBack();
    answerMode = QString::fromUtf8(GetParam());
    serverTrackers.push_back(Json{{"id", "srv_1"}, {"exam", "UPSC"}, {"subject", "Polity"}, {"parentSubject", ""},
                                  {"topics", Json::array({Json{{"name", "Rights"}, {"confidence", "high"}}})}});
    nextServerId = 2;
    replayAll();

    EXPECT_EQ(serverShown(), "UPSC/Polity#srv_1:Rights(high),Preamble(low)+r1");
    runTask(RevisionService::instance().fetch());
    EXPECT_EQ(textsTrackersShown(), "UPSC/Polity#srv_1:Rights(high),Preamble(low)+r1");
}

// Online: the topic's first try joins the server's tracker and is answered without "tracker"; a tick on the
// device's tracker then sends the whole list, which keeps the other device's topic.
TEST_P(TrackerKnownByTextsJoinedBareTest, ATickAfterAJoinAnsweredWithoutTheTrackerKeepsTheOtherDevicesTopic) {
    serverBack();
    answerMode = QString::fromUtf8(GetParam());
    serverTrackers.push_back(Json{{"id", "srv_1"}, {"exam", "UPSC"}, {"subject", "Polity"}, {"parentSubject", ""},
                                  {"topics", Json::array({Json{{"name", "Rights"}, {"confidence", "high"}}})}});
    nextServerId = 2;
    runTask(addTopic("Polity", "Preamble", "low"));
    waitIdle();
    const QList<RevisionTracker> held = RevisionService::instance().getCached();
    ASSERT_EQ(held.size(), 1);
    const qsizetype at = held[0].topics.size() - 1;
    ASSERT_GE(at, 0);
    ASSERT_EQ(held[0].topics[at].name, QStringLiteral("Preamble"));
    const auto [refusal, ticked] = RevisionService::applyStageToggle(QStringLiteral("r1"), std::nullopt, held[0].topics[at]);
    QList<RevisionTopic> topics = held[0].topics;
    topics[at] = ticked;
    runTask(RevisionService::instance().updateTrackerTopics(held[0].id, topics, held[0].topics));
    replayAll();

    EXPECT_EQ(serverShown(), "UPSC/Polity#srv_1:Rights(high),Preamble(low)+r1");
}

// The same, the list not answering when the topic's answer is looked for: a later run finds the server's tracker,
// and the save that waited behind goes with the topics it holds from the other device.
TEST_P(TrackerKnownByTextsJoinedBareTest, ASaveFoundItsTrackerInALaterRunKeepsTheOtherDevicesTopic) {
    serverGone();
    runTask(addTopic("Polity", "Preamble", "low"));
    const QList<RevisionTracker> made = RevisionService::instance().getCached();
    ASSERT_EQ(made.size(), 1);
    const auto [refusal, ticked] = RevisionService::applyStageToggle(QStringLiteral("r1"), std::nullopt, made[0].topics[0]);
    runTask(RevisionService::instance().updateTrackerTopics(made[0].id, QList<RevisionTopic>{ticked}));
    waitIdle();

    serverBack();
    answerMode = QString::fromUtf8(GetParam());
    serverTrackers.push_back(Json{{"id", "srv_1"}, {"exam", "UPSC"}, {"subject", "Polity"}, {"parentSubject", ""},
                                  {"topics", Json::array({Json{{"name", "Rights"}, {"confidence", "high"}}})}});
    nextServerId = 2;
    server->enqueue("GET", "/revision-tracker", ScriptedResponse::json(503, Json{{"message", "busy"}}));
    ConnectivityService::instance().reportReachable();
    runSync();
    waitIdle();
    ASSERT_EQ(serverShown(), "UPSC/Polity#srv_1:Rights(high),Preamble(low)");
    replayAll();

    EXPECT_EQ(serverShown(), "UPSC/Polity#srv_1:Rights(high),Preamble(low)+r1");
    runTask(RevisionService::instance().fetch());
    EXPECT_EQ(textsTrackersShown(), "UPSC/Polity#srv_1:Rights(high),Preamble(low)+r1");
}

INSTANTIATE_TEST_SUITE_P(Answers, TrackerKnownByTextsJoinedBareTest, ::testing::Values("bare", "empty"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A tracker is created as "polity" beside the older "Polity" this device holds; the server's create makes a tracker
// of its own for it (it joins only one of the very same letters) and answers without a body. The new tracker is the
// one of its letters: its deletion leaves the older tracker and its topics.
TEST_F(TrackerKnownByTextsTest, ATrackerOfOtherLetterCaseAnsweredWithoutItsIdIsNeverTheOlderOne) {
    serverBack();
    serverTrackers.push_back(Json{{"id", "srv_1"}, {"exam", "UPSC"}, {"subject", "Polity"}, {"parentSubject", ""},
                                  {"topics", Json::array({Json{{"name", "Preamble"}, {"confidence", "low"}}})}});
    nextServerId = 2;
    runTask(RevisionService::instance().fetch());
    server->route("POST", "/revision-tracker", [this](const RecordedRequest& r) {
        const Json body = r.json();
        Json* tracker = nullptr;
        for (Json& t : serverTrackers)
            if (t["exam"] == body["exam"] && t["subject"] == body["subject"] &&
                t["parentSubject"] == body.value("parentSubject", Json("")))
                tracker = &t;
        if (!tracker) tracker = newTracker(body);
        (*tracker)["topics"] = body["topics"];
        return ScriptedResponse::empty(204);
    });
    const QList<RevisionTopic> topics{RevisionTopic::fromJson(Json{{"name", "Duties"}, {"confidence", "medium"}})};
    const RevisionService::Created made =
        runTask(RevisionService::instance().createTracker(QStringLiteral("UPSC"), QString(), QStringLiteral("polity"), topics));
    waitIdle();
    ASSERT_EQ(serverShown(), "UPSC/Polity#srv_1:Preamble(low)\nUPSC/polity#srv_2:Duties(medium)");

    runTask(RevisionService::instance().deleteTracker(made.tracker.id));
    replayAll();

    EXPECT_EQ(serverShown(), "UPSC/Polity#srv_1:Preamble(low)");
    runTask(RevisionService::instance().fetch());
    EXPECT_EQ(textsTrackersShown(), "UPSC/Polity#srv_1:Preamble(low)");
}

class TrackerKnownByTextsUnfoundYetTest : public TrackerKnownByTextsTest,
                                          public ::testing::WithParamInterface<BehindBareAnswer> {};

// The add-topic that made the tracker is answered without "tracker" and its list does not answer when looked in: a
// tick or a deletion made before the tracker is found is queued for it, and reaches it once it is found.
TEST_P(TrackerKnownByTextsUnfoundYetTest, TheChangeMadeBeforeTheTrackerIsFoundReachesIt) {
    const BehindBareAnswer& c = GetParam();
    serverBack();
    answerMode = QString::fromUtf8(c.answer);
    server->enqueue("GET", "/revision-tracker", ScriptedResponse::json(503, Json{{"message", "busy"}}));
    runTask(addTopic("Polity", "Preamble", "low"));
    waitIdle();
    ASSERT_EQ(serverShown(), "UPSC/Polity#srv_1:Preamble(low)");
    const QList<RevisionTracker> made = RevisionService::instance().getCached();
    ASSERT_EQ(made.size(), 1);
    ASSERT_TRUE(made[0].isLocal());

    if (c.deletes) {
        runTask(RevisionService::instance().deleteTracker(made[0].id));
    } else {
        const auto [refusal, ticked] = RevisionService::applyStageToggle(QStringLiteral("r1"), std::nullopt, made[0].topics[0]);
        runTask(RevisionService::instance().updateTrackerTopics(made[0].id, QList<RevisionTopic>{ticked}));
    }
    replayAll();

    const std::string expected = c.deletes ? "" : "UPSC/Polity#srv_1:Preamble(low)+r1";
    EXPECT_EQ(serverShown(), expected);
    runTask(RevisionService::instance().fetch());
    EXPECT_EQ(textsTrackersShown(), expected);
}

INSTANTIATE_TEST_SUITE_P(Answers, TrackerKnownByTextsUnfoundYetTest,
                         ::testing::Values(BehindBareAnswer{"Bare_Deleted", "bare", true},
                                           BehindBareAnswer{"Bare_Ticked", "bare", false},
                                           BehindBareAnswer{"Empty_Deleted", "empty", true},
                                           BehindBareAnswer{"Empty_Ticked", "empty", false}),
                         [](const ::testing::TestParamInfo<BehindBareAnswer>& info) { return info.param.name; });

// A page saves a tick on the tracker as it showed it, before a topic from another device reached the device: the
// save is the stored tracker with the tick, and keeps that topic.
TEST_F(TrackerKnownByTextsTest, AWholeListSaveKeepsTheTopicsItDidNotShow) {
    serverBack();
    serverTrackers.push_back(Json{{"id", "srv_1"}, {"exam", "UPSC"}, {"subject", "Polity"}, {"parentSubject", ""},
                                  {"topics", Json::array({Json{{"name", "Preamble"}, {"confidence", "low"}}})}});
    nextServerId = 2;
    const QList<RevisionTracker> fetched = runTask(RevisionService::instance().fetch());
    ASSERT_EQ(fetched.size(), 1);
    const QList<RevisionTopic> shown = fetched[0].topics;
    // Another device's topic reaches the device (a fetch) after the page drew its copy.
    serverTrackers[0]["topics"].push_back(Json{{"name", "Rights"}, {"confidence", "high"}});
    runTask(RevisionService::instance().fetch());

    const auto [refusal, ticked] = RevisionService::applyStageToggle(QStringLiteral("r1"), std::nullopt, shown[0]);
    runTask(RevisionService::instance().updateTrackerTopics(QStringLiteral("srv_1"), QList<RevisionTopic>{ticked}, shown));
    waitIdle();

    EXPECT_EQ(serverShown(), "UPSC/Polity#srv_1:Preamble(low)+r1,Rights(high)");
    EXPECT_EQ(textsTrackersShown(), "UPSC/Polity#srv_1:Preamble(low)+r1,Rights(high)");
}

} // namespace
