// The revision page follows the stored trackers: a topic made offline joins, once replayed, the server's tracker
// of its texts that holds another device's topic; the page takes the server's id and that topic, and a tick on it
// saves both topics.
#include "sync/SyncFixture.h"

#include "QtPrinters.h"
#include "screens/revision/RevisionCards.h"
#include "screens/revision/RevisionScreen.h"
#include "services/infra/ConnectivityService.h"
#include "services/revision/RevisionService.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// Runs the real page in a visible navigator over the fixture's scripted server and local store, so
// clicks go through the same widgets and services as in the app.
class RevisionScreenFollowsStoreTest : public SyncFixture {
protected:
    // The base set-up comes first because the clock used here belongs to it. The navigator has to
    // be shown: the tests look for visible widgets and click on them.
    void SetUp() override {
        SyncFixture::SetUp();
        clock->setNow(QDateTime(QDate(2025, 3, 14), QTime(12, 0)).toMSecsSinceEpoch());
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(1100, 900);
        navigator->show();
    }

    // The order matters: requests finish while the page still exists, then the navigator goes,
    // then the widgets queued for deletion are really deleted, and only after that the fixture
    // beneath them is taken down.
    void TearDown() override {
        server->waitIdle();
        navigator.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SyncFixture::TearDown();
    }

    std::unique_ptr<Navigator> navigator;
    // The test creates the page and hands it to the navigator; this pointer turns null when the
    // page is deleted.
    QPointer<RevisionScreen> screen;
};

TEST_F(RevisionScreenFollowsStoreTest, ATickAfterTheTopicJoinedAnotherDevicesTrackerSavesBothTopics) {
    // Each request to the trackers loses its connection, so the topic stays in the outbox and its
    // tracker exists on the device alone.
    for (const char* method : {"GET", "POST", "PATCH", "DELETE"})
        server->route(method, "/revision-tracker*", ScriptedResponse::dropped());
    runTask(RevisionService::instance().addTopic(QStringLiteral("low"), QStringLiteral("UPSC"), QString(),
                                                 QStringLiteral("Polity"), QStringLiteral("Preamble")));
    screen = new RevisionScreen();
    // The spy is in place before the page is shown, so a load that finishes early is still
    // counted.
    QSignalSpy loaded(screen.data(), &RevisionScreen::loadFinished);
    navigator->setRoot(screen);
    QApplication::processEvents();
    ASSERT_TRUE(waitUntil([&] { return loaded.count() >= 1; }));
    ASSERT_EQ(screen->trackers().size(), 1);
    ASSERT_TRUE(screen->trackers()[0].isLocal());

    // Another device made the tracker of these texts on the server with a topic of its own; the replayed topic
    // joins it.
    Json serverTracker{{"id", "srv_1"},     {"exam", "UPSC"},   {"subject", "Polity"},
                       {"parentSubject", ""}, {"progress", 0}, {"topics", Json::array({Json{{"name", "Rights"}, {"confidence", "high"}}})}};
    server->route("GET", "/revision-tracker", [&](const RecordedRequest&) {
        return ScriptedResponse::json(200, Json::array({serverTracker}));
    });
    // The replayed topic goes after the one already there: Preamble was at position 0 on the
    // device's tracker and is at 1 on the joined one.
    server->route("POST", "/revision-tracker/add-topic", [&](const RecordedRequest& r) {
        serverTracker["topics"].push_back(Json{{"name", r.json()["topicName"]}, {"confidence", r.json()["confidence"]}});
        return ScriptedResponse::json(200, Json{{"tracker", serverTracker}});
    });
    // A save replaces the whole topic list, so one sent with Preamble alone would erase Rights;
    // the check at the end would show it.
    server->route("PATCH", "/revision-tracker/*", [&](const RecordedRequest& r) {
        serverTracker["topics"] = r.json()["topics"];
        return ScriptedResponse::json(200, serverTracker);
    });
    // Once the server is reported reachable, the sync replays the waiting topic.
    ConnectivityService::instance().reportReachable();
    runSync();
    waitIdle();
    ASSERT_TRUE(store().getOutbox().empty());

    // The page's tracker is the server's, with the other device's topic; and where Preamble is on it.
    ASSERT_EQ(screen->trackers().size(), 1);
    // A copy, so the id and positions used below do not change if the page refreshes its list.
    const RevisionTracker shown = screen->trackers()[0];
    EXPECT_EQ(shown.id, QStringLiteral("srv_1"));
    EXPECT_EQ(shown.topics.size(), 2);
    // Stays -1 when the topic is missing, and the assertion after the loop then stops the test
    // before a pill is looked up with it.
    qsizetype at = -1;
    for (qsizetype i = 0; i < shown.topics.size(); ++i)
        if (shown.topics[i].name == u"Preamble") at = i;
    ASSERT_GE(at, 0);
    // The card is looked up anew on each try, since the page may still be building it. The pill's
    // name ends with the topic's position, here "pill_r1_1".
    ASSERT_TRUE(waitUntil([&] {
        RevisionTrackerCard* card = screen->card(shown.id);
        auto* pill = card ? card->findChild<RevisionStagePill*>(QStringLiteral("pill_r1_") + QString::number(at)) : nullptr;
        return pill && pill->isVisible();
    }));
    auto* pill = screen->card(shown.id)->findChild<RevisionStagePill*>(QStringLiteral("pill_r1_") + QString::number(at));
    QTest::mouseClick(pill, Qt::LeftButton, {}, pill->rect().center());
    QApplication::processEvents();

    // The click only starts the save: wait for the request to arrive, then for the work to settle,
    // before reading what the server holds.
    ASSERT_TRUE(waitUntil([&] { return !server->requestsTo(QStringLiteral("/revision-tracker/srv_1")).isEmpty(); }));
    waitIdle();
    QStringList onServer;
    // A topic without an "r1" field counts as not ticked, as Rights does from the start.
    for (const Json& topic : serverTracker["topics"])
        onServer << json::str(topic, {"name"}) + (topic.value("r1", false) ? QStringLiteral("+r1") : QString());
    EXPECT_EQ(onServer, QStringList({"Rights", "Preamble+r1"}));
    // With the wait above this means exactly one request: a single tick is saved once.
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/revision-tracker/") + shown.id).size() <= 1);
}

// A topic's deletion is asked on the page's device tracker; before it is confirmed, the replayed topic joins the
// server's tracker of its texts (another device's topic first on it): the topic deleted is the one asked for, on
// the tracker under its server id, and the other device's topic stays.
TEST_F(RevisionScreenFollowsStoreTest, ATopicDeletionConfirmedAfterTheJoinDeletesThatTopic) {
    for (const char* method : {"GET", "POST", "PATCH", "DELETE"})
        server->route(method, "/revision-tracker*", ScriptedResponse::dropped());
    runTask(RevisionService::instance().addTopic(QStringLiteral("low"), QStringLiteral("UPSC"), QString(),
                                                 QStringLiteral("Polity"), QStringLiteral("Preamble")));
    screen = new RevisionScreen();
    QSignalSpy loaded(screen.data(), &RevisionScreen::loadFinished);
    navigator->setRoot(screen);
    QApplication::processEvents();
    ASSERT_TRUE(waitUntil([&] { return loaded.count() >= 1; }));
    ASSERT_EQ(screen->trackers().size(), 1);
    // Kept to show at the end that the page moved from this id to the server's.
    const QString localId = screen->trackers()[0].id;
    // Hidden widgets may carry the same object name, so the first visible one is taken, or null
    // when there is none.
    const auto visible = [&](const QString& name) -> QAbstractButton* {
        for (QAbstractButton* b : navigator->findChildren<QAbstractButton*>(name))
            if (b->isVisible()) return b;
        return nullptr;
    };
    // The button must not be null, which is why the clicks that open the dialogs first wait for it
    // to be visible.
    const auto click = [](QAbstractButton* b) {
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        QApplication::processEvents();
    };
    ASSERT_TRUE(waitUntil([&] { return visible(QStringLiteral("topicOptions_0")) != nullptr; }));
    // Preamble is the device tracker's one topic, so its options button has position 0.
    click(visible(QStringLiteral("topicOptions_0")));
    ASSERT_TRUE(waitUntil([&] { return visible(QStringLiteral("editTopicDelete")) != nullptr; }));
    click(visible(QStringLiteral("editTopicDelete")));
    ASSERT_TRUE(waitUntil([&] { return visible(QStringLiteral("confirmDeleteButton")) != nullptr; }));

    // From here the confirmation stays open while the tracker changes beneath it. After the join
    // position 0 is Rights and Preamble is at 1, so a deletion that went by the position
    // remembered from the click would remove the other device's topic.
    Json serverTracker{{"id", "srv_1"},     {"exam", "UPSC"},   {"subject", "Polity"},
                       {"parentSubject", ""}, {"progress", 0}, {"topics", Json::array({Json{{"name", "Rights"}, {"confidence", "high"}}})}};
    server->route("GET", "/revision-tracker", [&](const RecordedRequest&) {
        return ScriptedResponse::json(200, Json::array({serverTracker}));
    });
    server->route("POST", "/revision-tracker/add-topic", [&](const RecordedRequest& r) {
        serverTracker["topics"].push_back(Json{{"name", r.json()["topicName"]}, {"confidence", r.json()["confidence"]}});
        return ScriptedResponse::json(200, Json{{"tracker", serverTracker}});
    });
    // The topic's deletion reaches the server as a save of the topics that remain; the DELETE
    // route is still the dropped one.
    server->route("PATCH", "/revision-tracker/*", [&](const RecordedRequest& r) {
        serverTracker["topics"] = r.json()["topics"];
        return ScriptedResponse::json(200, serverTracker);
    });
    ConnectivityService::instance().reportReachable();
    runSync();
    waitIdle();
    ASSERT_TRUE(store().getOutbox().empty());
    ASSERT_EQ(screen->trackers().size(), 1);
    ASSERT_EQ(screen->trackers()[0].id, QStringLiteral("srv_1"));

    // The dialog opened before the join must have survived the page's change of tracker, or there
    // would be no button to click.
    click(visible(QStringLiteral("confirmDeleteButton")));
    // No dialog may be left over the page once the deletion is confirmed.
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 0; }));
    ASSERT_TRUE(waitUntil([&] { return !server->requestsTo(QStringLiteral("/revision-tracker/srv_1")).isEmpty(); }));
    waitIdle();
    QStringList onServer;
    for (const Json& topic : serverTracker["topics"]) onServer << json::str(topic, {"name"});
    EXPECT_EQ(onServer.join(u',').toStdString(), "Rights");
    QStringList shown;
    // The page shows the same result without a new load being asked for.
    for (const RevisionTopic& topic : screen->trackers()[0].topics) shown << topic.name;
    EXPECT_EQ(shown.join(u',').toStdString(), "Rights");
    EXPECT_NE(localId, screen->trackers()[0].id);
}

} // namespace
