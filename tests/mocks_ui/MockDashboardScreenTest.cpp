// The mock dashboard, error analysis and weak topics pages offscreen.
#include "MockPagesFixture.h"

#include "screens/mocks/ErrorAnalysisScreen.h"
#include "screens/mocks/MockDashboardScreen.h"
#include "screens/mocks/MockEntryScreen.h"
#include "screens/mocks/RetestScreen.h"
#include "screens/mocks/WeakTopicsScreen.h"
#include "store/LocalStorageService.h"

#include <QPushButton>

using testing_support::ScriptedResponse;

namespace {

// Opens the dashboard, error analysis and weak topics pages in the fixture's navigator and checks
// the text, bars and navigation that result from scripted answers. Routes and the signed-in user
// are set before a page is constructed, since its first load starts from them; each test then
// waits for loading to end before reading widgets by object name. With the server down, the pages
// are expected to fall back to sample content marked by a pill. The JSON helper dereferences the
// parse result, so its text must be valid.
Json dashboardScreenJson(const char* text) { return *json::parse(std::string_view(text)); }

class MockDashboardScreenTest : public MockPagesFixture {
protected:
    MockDashboardScreen* openDashboard() {
        auto* page = showPage(new MockDashboardScreen());
        EXPECT_TRUE(testing_support::waitUntil([page] { return !page->isLoading(); }));
        settle();
        return page;
    }
    // Each path gets an explicit 503, so a page meets a failing server on whichever of these
    // requests it makes.
    void serverDown() {
        for (const char* path : {"/mocks", "/mocks/dashboard", "/mocks/error-analysis", "/mocks/weak-topics", "/mocks/exam-presets"})
            server->route("GET", QString::fromUtf8(path), ScriptedResponse::json(503, {{"message", "down"}}));
    }
};

TEST_F(MockDashboardScreenTest, NothingLoggedAndTheServerDown) {
    serverDown();
    openDashboard();
    EXPECT_EQ(text(QStringLiteral("dashboardBand")), u"—");
    EXPECT_EQ(text(QStringLiteral("dashboardBandTitle")), u"—");
    EXPECT_EQ(text(QStringLiteral("dashboardAvgScore")), u"—");
    EXPECT_EQ(text(QStringLiteral("dashboardPercentile")), u"—");
    EXPECT_EQ(text(QStringLiteral("dashboardTotalTests")), u"0");
    EXPECT_EQ(text(QStringLiteral("dashboardQuestions")), u"0");
    EXPECT_EQ(text(QStringLiteral("dashboardAccuracy")), u"—");
    EXPECT_EQ(text(QStringLiteral("dashboardLogged")), u"0 logged");
    // This figure belongs to the sample distribution: nothing is logged, and the pill checked next
    // marks it as a sample.
    EXPECT_EQ(text(QStringLiteral("dashboardMistakeText0")), u"14 errors (38%)");
    EXPECT_NE(find(QStringLiteral("samplePill")), nullptr);
    EXPECT_EQ(text(QStringLiteral("emptyTitle")), u"No mock tests logged yet");
    // Five failing requests still leave an empty dashboard and not an error message.
    EXPECT_EQ(find(QStringLiteral("dashboardError")), nullptr);
    EXPECT_EQ(text(QStringLiteral("dashboardTarget")), u"Target: Competitive Exams");
}

TEST_F(MockDashboardScreenTest, SnapshotWithoutBandAndBars) {
    server->route("GET", "/mocks", ScriptedResponse::json(200, dashboardScreenJson(R"({"mocks":[]})")));
    // The average percentile of 0 is expected as a dash here, unlike on the report page, where a
    // present 0 prints as 0.0%. The one recent mock counts as logged although the list from /mocks
    // is empty.
    server->route("GET", "/mocks/dashboard", ScriptedResponse::json(200, dashboardScreenJson(
        R"({"summary":{"averageScore":142.26,"averagePercentile":0,"totalQuestionsAttempted":40},
            "recentMocks":[{"id":"r1","title":"R","score":99.5,"accuracy":71.5,"examType":"SSC CGL"}],
            "mistakeDistribution":[{"tag":"time_formula","count":2,"percentage":2},{"tag":"Concept_gap","count":3,"percentage":150}]})")));
    MockDashboardScreen* page = openDashboard();
    EXPECT_EQ(text(QStringLiteral("dashboardAvgScore")), u"142.3 pts");
    EXPECT_EQ(text(QStringLiteral("dashboardPercentile")), u"—");
    EXPECT_EQ(text(QStringLiteral("dashboardQuestions")), u"40");
    EXPECT_EQ(text(QStringLiteral("dashboardLogged")), u"1 logged");
    // The text keeps the figure as sent, even above 100; only the bar's fill is limited.
    EXPECT_EQ(text(QStringLiteral("dashboardMistakeText1")), u"3 errors (150%)");
    auto* bar0 = find(QStringLiteral("dashboardMistakeBar0"));
    auto* bar1 = find(QStringLiteral("dashboardMistakeBar1"));
    ASSERT_TRUE(bar0 && bar1);
    // The fill is held between 0.05 and 1: 2% would be 0.02 and is raised to 0.05, so a sliver
    // stays visible, and 150% would be 1.5 and is cut to 1.
    EXPECT_DOUBLE_EQ(bar0->property("fill").toDouble(), 0.05);
    EXPECT_EQ(bar0->property("barColor").toString(), QColor(0xFF3B82F6).name());
    EXPECT_DOUBLE_EQ(bar1->property("fill").toDouble(), 1.0);
    EXPECT_EQ(bar1->property("barColor").toString(), QColor(0xFFEF4444).name());
    EXPECT_EQ(find(QStringLiteral("samplePill")), nullptr);
    // A pull with recent mocks keeps the list on screen while it reloads.
    ASSERT_TRUE(clickOn(QStringLiteral("dashboardRefresh")));
    // One round of events lets the reload begin, so the next two checks see the page in the middle
    // of it: old rows present, no loading placeholder.
    QApplication::processEvents();
    EXPECT_NE(find(QStringLiteral("dashboardRecent0")), nullptr);
    EXPECT_EQ(find(QStringLiteral("dashboardLoading")), nullptr);
    ASSERT_TRUE(testing_support::waitUntil([page] { return !page->isLoading(); }));
    settle();
    ASSERT_TRUE(clickOn(QStringLiteral("dashboardRecent0")));
    QApplication::processEvents();
    EXPECT_EQ(navigator->currentPage()->objectName(), u"mockAnalysisScreen");
}

TEST_F(MockDashboardScreenTest, EntryReloadsOnlyWhenItSaved) {
    serverDown();
    MockDashboardScreen* page = openDashboard();
    // Counted after the first load has ended, so any later rise comes from returning from the
    // entry page.
    const int loads = page->loadCount();
    page->openEntry();
    auto* entry = qobject_cast<MockEntryScreen*>(navigator->currentPage());
    ASSERT_NE(entry, nullptr);
    navigator->pop();
    settle();
    EXPECT_EQ(page->loadCount(), loads);
    page->openEntry();
    entry = qobject_cast<MockEntryScreen*>(navigator->currentPage());
    ASSERT_NE(entry, nullptr);
    // The signal is raised by hand, which tests the dashboard's reaction without going through a
    // real save.
    Q_EMIT entry->saved();
    ASSERT_TRUE(testing_support::waitUntil([page] { return !page->isLoading(); }));
    EXPECT_EQ(page->loadCount(), loads + 1);
    settle();
}

TEST_F(MockDashboardScreenTest, ErrorAnalysisExamAThenB) {
    signIn({QStringLiteral("SSC CGL")});
    server->route("GET", "/mocks/exam-presets", ScriptedResponse::json(503, {{"message", "down"}}));
    // The answer repeats the exam it was asked for, so the row's text proves which exam the page
    // sent in its query.
    server->route("GET", "/mocks/error-analysis", [](const testing_support::RecordedRequest& r) {
        Json row = Json::object();
        row["topic"] = json::toStd(QStringLiteral("Row of ") + r.queryItem(QStringLiteral("exam")));
        row["primaryMistakeType"] = "Time trap";
        row["errorRate"] = 0;
        return ScriptedResponse::json(200, Json{{"items", Json::array({row})}});
    });
    auto* page = showPage(new ErrorAnalysisScreen());
    ASSERT_TRUE(testing_support::waitUntil([page] { return !page->isLoading(); }));
    settle();
    EXPECT_EQ(page->selectedExam(), u"SSC CGL");
    EXPECT_EQ(text(QStringLiteral("errorTopic")), u"Row of SSC CGL");
    EXPECT_NE(find(QStringLiteral("insightProfileBadge")), nullptr);
    // An error rate of 0 gets no fail-rate label at all.
    EXPECT_EQ(find(QStringLiteral("errorFailRate")), nullptr);
    testing_support::runTask(page->chooseExam(QStringLiteral("SBI PO Prelims")));
    settle();
    EXPECT_EQ(text(QStringLiteral("errorTopic")), u"Row of SBI PO Prelims");
    // Clears the log so that the count below covers only the second choice of the same exam, which
    // must not ask the server again.
    server->clearRequests();
    testing_support::runTask(page->chooseExam(QStringLiteral("SBI PO Prelims")));
    EXPECT_EQ(server->requestsTo(QStringLiteral("/mocks/error-analysis")).size(), 0);
    // The only row is a time trap, so the silly filter leaves nothing and the empty message takes
    // its place.
    page->selectMistakeFilter(QStringLiteral("SILLY"));
    QApplication::processEvents();
    EXPECT_EQ(text(QStringLiteral("emptyTitle")), u"No Recurring Errors Found");
    settle();
}

TEST_F(MockDashboardScreenTest, WeakTopicsBuiltInsAreSamplesAndTheRetestTakesTheTopic) {
    serverDown();
    auto* page = showPage(new WeakTopicsScreen());
    ASSERT_TRUE(testing_support::waitUntil([page] { return !page->isLoading(); }));
    settle();
    EXPECT_EQ(text(QStringLiteral("weakCount")), u"3 Focus Areas Identified");
    EXPECT_NE(find(QStringLiteral("samplePill")), nullptr);
    auto* card0 = find(QStringLiteral("weakCard0"));
    ASSERT_NE(card0, nullptr);
    // Every card uses the same object names for its labels, so the search has to start from the
    // card and not from the page.
    EXPECT_EQ(card0->findChild<QLabel*>(QStringLiteral("weakBadge"))->text(), u"CRITICAL FOCUS");
    EXPECT_EQ(card0->findChild<QLabel*>(QStringLiteral("weakAccuracy"))->text(), u"Accuracy: 35%");
    EXPECT_EQ(card0->findChild<QLabel*>(QStringLiteral("weakFailed"))->text(), u"9 / 25 Failed");
    auto* card2 = find(QStringLiteral("weakCard2"));
    EXPECT_EQ(card2->findChild<QLabel*>(QStringLiteral("weakBadge"))->text(), u"NEEDS REVISION");
    auto* retest = find(QStringLiteral("weakCard1"))->findChild<QPushButton*>(QStringLiteral("weakRetest"));
    // The drill page is read right after the click with no events processed, so the navigation has
    // to happen inside the click handler.
    QTest::mouseClick(retest, Qt::LeftButton, {}, retest->rect().center());
    auto* drill = qobject_cast<RetestScreen*>(navigator->currentPage());
    ASSERT_NE(drill, nullptr);
    // The topic comes from the second card, the one whose button was clicked, which shows that
    // each button carries its own topic.
    EXPECT_EQ(drill->titleText(), u"Retest: Syllogism (Only a Few Cases)");
}

} // namespace
