// The exam alerts page: stored first, the server's list replacing it, samples when there is nothing.
#include "sync/SyncFixture.h"

#include "PaintedPill.h"
#include "screens/examalerts/ExamAlertColors.h"
#include "screens/examalerts/ExamNotificationsScreen.h"
#include "theme/AppColors.h"
#include "services/exams/ExamAlertsService.h"
#include "store/LocalStorageService.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>

using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// The fixture opens the page inside a real navigator of a fixed size. The page is handed to the
// navigator with setRoot and kept here as a plain pointer that the fixture never deletes, so
// alertsScreen must not be used once TearDown has reset the navigator.
class ExamNotificationsScreenTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(720, 800);
        navigator->show();
    }
    void TearDown() override {
        // Requests still under way end here, while the page that asked for them exists.
        server->waitIdle();
        navigator.reset();
        // Objects dropped with deleteLater go only when their DeferredDelete event is handled. No
        // event loop runs at this point, so the events are sent by hand, before the base fixture
        // takes down what those objects may still use.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SyncFixture::TearDown();
    }
    ExamNotificationsScreen* openAlerts() {
        alertsScreen = new ExamNotificationsScreen();
        // The spy is connected before the page is shown, so a load that ends early is counted too.
        alertsLoaded = std::make_unique<QSignalSpy>(alertsScreen, &ExamNotificationsScreen::loadFinished);
        navigator->setRoot(alertsScreen);
        QApplication::processEvents();
        return alertsScreen;
    }
    // The count is a total since the page was opened, not since the last wait: a test that loads a
    // second time waits for 2.
    bool waitAlertsLoaded(int count = 1) { return waitUntil([&] { return alertsLoaded->count() >= count; }); }
    QStringList alertIds() const {
        QStringList out;
        for (const auto& a : alertsScreen->visibleAlerts()) out << a.id;
        return out;
    }
    std::unique_ptr<Navigator> navigator;
    ExamNotificationsScreen* alertsScreen = nullptr;
    std::unique_ptr<QSignalSpy> alertsLoaded;
};

TEST_F(ExamNotificationsScreenTest, FirstOfflineVisitShowsStoredSamples) {
    // The connection is dropped without an answer, so the fetch fails while the store is still
    // empty.
    server->route("GET", "/exam-notifications", ScriptedResponse::dropped());
    openAlerts();
    ASSERT_TRUE(waitAlertsLoaded());
    EXPECT_EQ(alertIds(), QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));
    EXPECT_EQ(LocalStorageService::instance().getExamNotifications().size(), 4u);
    // The samples are written to the store with their mark, so a later visit can still tell them
    // from real alerts.
    EXPECT_TRUE(LocalStorageService::instance().getExamNotifications().front()["isSample"].get<bool>());
    EXPECT_EQ(alertsScreen->findChildren<QLabel*>(QStringLiteral("examAlertSample")).size(), 4);
    EXPECT_EQ(alertsScreen->findChild<QLabel*>(QStringLiteral("examAlertVacancies"))->text(), u"11,558 Vacancies");

    // The filter narrows the rows already loaded: the ids are read at once, with no second load to
    // wait for.
    alertsScreen->selectFilter(QStringLiteral("RESULTS"));
    EXPECT_EQ(alertIds(), QStringList{QStringLiteral("4")});
}

TEST_F(ExamNotificationsScreenTest, ServerListReplacesAndAnEmptyOneKeeps) {
    // Stored before the page opens, so there is a list to show before the server answers.
    ExamAlertsService::instance().store(ExamAlertsService::defaultAlerts(clock->now()));
    // The second row carries nothing but its id and must still be listed: missing fields don't
    // drop a row.
    ScriptedResponse wrapped = ScriptedResponse::json(200, {{"data", Json::array({{{"id", "a"}, {"type", "RESULT"}}, {{"id", "b"}}})}});
    server->route("GET", "/exam-notifications", wrapped);
    openAlerts();
    // Read before waiting for the load: the four stored alerts are there and no loading state
    // hides them.
    EXPECT_FALSE(alertsScreen->isLoading());
    EXPECT_EQ(alertsScreen->alerts().size(), 4);
    ASSERT_TRUE(waitAlertsLoaded());
    EXPECT_EQ(alertIds(), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(LocalStorageService::instance().getExamNotifications().size(), 2u);

    // The list now comes under "items" instead of "data", and is empty. It counts as nothing to
    // apply, so "a" and "b" stay on the page.
    server->route("GET", "/exam-notifications", ScriptedResponse::json(200, {{"items", Json::array()}}));
    alertsScreen->_loadAlerts();
    ASSERT_TRUE(waitAlertsLoaded(2));
    EXPECT_EQ(alertIds(), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(ExamNotificationsScreenTest, OnlyWebLinksWithAHostOpen) {
    // Here the answer is a bare array, without a wrapping object.
    server->route("GET", "/exam-notifications", ScriptedResponse::json(200, Json::array()));
    openAlerts();
    ASSERT_TRUE(waitAlertsLoaded());
    // The first and last have a scheme that is not a web one; the middle one has a web scheme but
    // no host.
    for (const char* link : {"file:///etc/passwd", "https://", "javascript:alert(1)"}) {
        const std::optional<QString> target = QString::fromLatin1(link);
        testing_support::runTask(alertsScreen->_openAlertUrl(target));
        // The message ends with the link itself, so a message left from the previous pass can't
        // satisfy this one.
        EXPECT_EQ(navigator->lastSnackBarText(), QStringLiteral("Could not open link: ") + QString::fromLatin1(link));
    }
}

// Each pill is painted in its colour on a tint of it, not in the page's text colour on nothing.
TEST_F(ExamNotificationsScreenTest, PillsPaintTheirTextAndBackInTheirColour) {
    // The light sheet is set before the page is built and the former one comes back when the test
    // ends.
    painted_pill::StyleSheetScope sheet(false);
    server->route("GET", "/exam-notifications", ScriptedResponse::dropped());
    openAlerts();
    ASSERT_TRUE(waitAlertsLoaded());
    // The type label may hold more than the word, so it is found by a part of its text; its colour
    // is then looked up from the whole text.
    QLabel* resultType = nullptr;
    for (QLabel* l : alertsScreen->findChildren<QLabel*>(QStringLiteral("examAlertType")))
        if (l->text().contains(QStringLiteral("RESULT"))) resultType = l;
    ASSERT_NE(resultType, nullptr);
    const struct {
        QLabel* pill;
        QColor colour;
    } cases[] = {
        {resultType, QColor::fromRgba(exam_alert_colors::typeColor(resultType->text()))},
        {alertsScreen->findChild<QLabel*>(QStringLiteral("examAlertVacancies")), AppColors::success()},
        {alertsScreen->findChild<QLabel*>(QStringLiteral("examAlertExam")), AppColors::getTextSecondary(alertsScreen)},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.pill, nullptr);
        // A card placed into the shown page appears on a later turn of the event loop: only then is it painted.
        ASSERT_TRUE(waitUntil([&] { return c.pill->isVisible(); })) << c.pill->objectName().toStdString();
        const painted_pill::Look look = painted_pill::look(c.pill, c.colour);
        SCOPED_TRACE(c.pill->objectName().toStdString());
        // A transparent back would show the page's own colour and be equal to it. Being nearer to
        // the pill's colour than the page is what makes it a tint of that colour.
        EXPECT_NE(look.back, look.outside);
        EXPECT_LT(painted_pill::distance(look.back, c.colour), painted_pill::distance(look.outside, c.colour));
        // Pixels count when their channel differences to the colour add up to less than 40, so
        // smoothed edges may count; more than three are needed for the text to pass as painted.
        EXPECT_GT(look.textPixelsInColour, 3);
    }
}

} // namespace
