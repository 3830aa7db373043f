// The current-affairs quiz and the doubts board offscreen.
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "screens/learning/CurrentAffairsScreen.h"
#include "screens/learning/DoubtsScreen.h"
#include "screens/learning/LearningParts.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// Each test routes its answers, puts a screen at the root of a real Navigator, waits for the
// screen's load signal and then works the widgets, which it finds by object name. Results are read
// from the screen, the store, the outbox and the server's request log.
class CommunityScreensTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        navigator = std::make_unique<Navigator>();
        // The service gets a plain pointer while the fixture keeps ownership, so the navigator has
        // to outlive whatever a screen does through the service.
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(900, 760);
        navigator->show();
        // Empty defaults for both lists, which a test can override by routing the path again
        // before it opens a screen. The daily quiz has no default here, so tests that open the
        // current-affairs screen route it themselves.
        server->route("GET", "/current-affairs", ScriptedResponse::json(200, {{"items", Json::array()}}));
        server->route("GET", "/doubts", ScriptedResponse::json(200, {{"doubts", Json::array()}}));
    }
    // The order matters: requests under way finish while the screens still exist, then the
    // navigator goes, then the pending deferred deletions run, and only after that does the base
    // fixture take down what the screens were using.
    void TearDown() override {
        server->waitIdle();
        navigator.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SyncFixture::TearDown();
    }
    // The quiz as shown: a replaced question's widgets are deleted from the event loop, let that happen first.
    QList<learning_ui::ChoiceTile*> options() const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return navigator->findChildren<learning_ui::ChoiceTile*>(QStringLiteral("quizOption"));
    }
    // Without the flush, findChild could return the button of the previous question, which still
    // waits for deletion under the same name. The result is null when nothing matches, and callers
    // use it directly.
    template <typename T> T* shown(const QString& name) const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return navigator->findChild<T*>(name);
    }
    std::unique_ptr<Navigator> navigator;
};

TEST_F(CommunityScreensTest, QuizScoresOnTheDeviceAndTryAgainSendsNothing) {
    // The third question has a string where its options list belongs and is dropped, which is why
    // two questions are expected and the final score is out of 2.
    server->route("GET", "/current-affairs/quiz/today",
                  ScriptedResponse::json(200, {{"questions", Json::array({Json{{"q", "One?"}, {"options", {"a", "b"}}, {"correct", 1}},
                                                                           Json{{"q", "Two?"}, {"options", {"c", "d"}}, {"correct", 0}},
                                                                           Json{{"q", "Bad"}, {"options", "x"}, {"correct", 0}}})}}));
    auto* screen = new CurrentAffairsScreen();
    // The spy is attached before setRoot() so that no emission can slip by between opening the
    // screen and waiting.
    QSignalSpy quiz(screen, &CurrentAffairsScreen::quizLoaded);
    navigator->setRoot(screen);
    ASSERT_TRUE(quiz.wait(3000));
    screen->tabs()->setCurrentIndex(1);
    ASSERT_EQ(screen->questions().size(), 2);
    ASSERT_EQ(options().size(), 2);
    EXPECT_EQ(options()[1]->label(), u"B.  b");
    // The first answer is given by keyboard, so the tile must take focus and react to Space as it
    // would to a click.
    options()[1]->setFocus();
    QTest::keyClick(options()[1], Qt::Key_Space);
    EXPECT_EQ(screen->score(), 1);
    EXPECT_EQ(options()[1]->tone(), learning_ui::ChoiceTile::Tone::Right);
    // The question is already answered, so a second pick must change neither the score nor the
    // tone of the tile.
    QTest::mouseClick(options()[0], Qt::LeftButton);
    EXPECT_EQ(screen->score(), 1);
    EXPECT_EQ(options()[0]->tone(), learning_ui::ChoiceTile::Tone::Plain);
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("quizNext"))->text(), u"Next Question");
    QTest::mouseClick(shown<QPushButton>(QStringLiteral("quizNext")), Qt::LeftButton);
    // The correct option is index 0, and index 1 is picked: the pick turns Wrong and the right
    // option is revealed beside it. options() is called afresh because the tiles belong to a new
    // question.
    QTest::mouseClick(options()[1], Qt::LeftButton);
    EXPECT_EQ(options()[1]->tone(), learning_ui::ChoiceTile::Tone::Wrong);
    EXPECT_EQ(options()[0]->tone(), learning_ui::ChoiceTile::Tone::Right);
    auto* complete = shown<QPushButton>(QStringLiteral("quizNext"));
    // Question 2 of 2 is the last, so the same button now offers to complete the quiz.
    EXPECT_EQ(complete->text(), u"Complete Quiz");
    QTest::mouseClick(complete, Qt::LeftButton);
    EXPECT_EQ(shown<QLabel>(QStringLiteral("quizScoreLine"))->text(),
              u"You scored 1 out of 2 points today.");
    server->waitIdle();
    // The log is emptied once the server is idle, so whatever it holds afterwards was caused by
    // Try Again.
    server->clearRequests();
    QTest::mouseClick(shown<QPushButton>(QStringLiteral("quizTryAgain")), Qt::LeftButton);
    EXPECT_EQ(screen->questionIndex(), 0);
    EXPECT_EQ(screen->score(), 0);
    // A request started by the click would have to arrive before the check, or an empty log would
    // mean nothing.
    server->waitIdle();
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/current-affairs/quiz/today")).isEmpty());
}

TEST_F(CommunityScreensTest, QuizFallsBackAndAnEmptyListSaysSo) {
    // A failed request brings up three built-in questions instead of an empty page.
    server->route("GET", "/current-affairs/quiz/today", ScriptedResponse::json(500, {{"message", "x"}}));
    auto* screen = new CurrentAffairsScreen();
    QSignalSpy quiz(screen, &CurrentAffairsScreen::quizLoaded);
    navigator->setRoot(screen);
    ASSERT_TRUE(quiz.wait(3000));
    EXPECT_EQ(screen->questions().size(), 3);

    // A successful answer with no questions is taken at its word: no built-in questions, just the
    // message.
    server->route("GET", "/current-affairs/quiz/today", ScriptedResponse::json(200, {{"questions", Json::array()}}));
    auto* second = new CurrentAffairsScreen();
    QSignalSpy quiz2(second, &CurrentAffairsScreen::quizLoaded);
    navigator->setRoot(second);
    ASSERT_TRUE(quiz2.wait(3000));
    EXPECT_EQ(shown<QLabel>(QStringLiteral("quizEmpty"))->text(), u"No daily quiz available today.");
}

TEST_F(CommunityScreensTest, NewsFilterReadsCategoriesUpperCased) {
    // The screen loads the quiz as well as the news when it opens, so this route is needed even
    // though the test looks at news alone.
    server->route("GET", "/current-affairs/quiz/today", ScriptedResponse::json(200, {{"questions", Json::array()}}));
    server->route("GET", "/current-affairs",
                  ScriptedResponse::json(200, {{"items", Json::array({Json{{"id", "a"}, {"title", "A"}, {"category", "National"}},
                                                                       Json{{"id", "b"}, {"title", "B"}, {"category", "General"}}})}}));
    auto* screen = new CurrentAffairsScreen();
    QSignalSpy news(screen, &CurrentAffairsScreen::newsLoaded);
    navigator->setRoot(screen);
    ASSERT_TRUE(news.wait(3000));
    // The chip is upper case while the item says "National", so the comparison must not depend on
    // case; ALL lets both items through.
    EXPECT_EQ(CurrentAffairsScreen::filtered(screen->news(), QStringLiteral("NATIONAL")).size(), 1);
    EXPECT_EQ(CurrentAffairsScreen::filtered(screen->news(), QStringLiteral("ALL")).size(), 2);
    screen->selectCategory(QStringLiteral("NATIONAL"));
    EXPECT_EQ(navigator->findChildren<QWidget*>(QStringLiteral("newsCard")).size(), 1);
}

TEST_F(CommunityScreensTest, AskingOfflineShowsStoresAndQueuesOnceThenSendsOnce) {
    auto* screen = new DoubtsScreen();
    QSignalSpy loaded(screen, &DoubtsScreen::loadFinished);
    navigator->setRoot(screen);
    ASSERT_TRUE(loaded.wait(3000));
    // The default route answers with an empty list, and nothing is stored yet, so the board shows
    // its samples.
    EXPECT_EQ(screen->doubts().size(), 3); // the samples
    // From here on the app counts as offline, so a posted doubt has to go to the outbox.
    ConnectivityService::instance().reportUnreachable();

    QTest::mouseClick(screen->askButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 1; }));
    auto* post = navigator->findChild<QPushButton*>(QStringLiteral("postDoubt"));
    // A title of spaces counts as empty: the dialog stays open and nothing is queued.
    QTest::keyClicks(navigator->findChild<QLineEdit*>(QStringLiteral("doubtTitleField")), QStringLiteral("   "));
    QTest::mouseClick(post, Qt::LeftButton);
    // Gives a dialog that was wrongly accepted the chance to close before the overlay is counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator->overlayCount(), 1);
    EXPECT_TRUE(store().getOutbox().empty());

    // setText() replaces the spaces typed before. The blanks around both texts are there to be
    // trimmed, as the expected title and payload show.
    navigator->findChild<QLineEdit*>(QStringLiteral("doubtTitleField"))->setText(QStringLiteral(" Ratio trick? "));
    navigator->findChild<QPlainTextEdit*>(QStringLiteral("doubtExplanationField"))->setPlainText(QStringLiteral(" details "));
    QTest::mouseClick(post, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 0; }));
    EXPECT_EQ(navigator->lastSnackBarText(), u"Doubt saved locally & queued for sync! 🚀");
    EXPECT_EQ(screen->doubts().first().title, u"Ratio trick?");
    EXPECT_EQ(screen->doubts().first().userName, u"You");
    // The local id is built from the fixture's clock, so this matches as long as the clock has not
    // moved since the post. The same id must turn up on the screen, at the front of the stored
    // list and in the outbox entry.
    const QString localId = QStringLiteral("doubt_") + QString::number(clock->nowMs());
    EXPECT_EQ(screen->doubts().first().id, localId);
    EXPECT_EQ(store().getEntityList(StoreKeys::doubts).front()["id"], json::toStd(localId));
    // No category was picked in the dialog, so the doubt is filed under QUANT.
    EXPECT_EQ(DoubtsScreen::filtered(screen->doubts(), QStringLiteral("QUANT")).first().id, localId);
    const auto outbox = store().getOutbox();
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(outbox[0].endpoint, u"/doubts");
    EXPECT_EQ(outbox[0].method, u"POST");
    EXPECT_EQ(outbox[0].localId, localId);
    // Comparing the dumped text fixes the key order too, and shows that neither the local id nor
    // the user name is sent.
    EXPECT_EQ(json::dump(outbox[0].payload), R"({"title":"Ratio trick?","content":"details","category":"QUANT"})");

    server->route("POST", "/doubts", ScriptedResponse::json(201, {{"doubt", Json::object()}}));
    // The route for the post is in place before the app is told it is online, so a sync started by
    // either of the next two calls finds its answer.
    ConnectivityService::instance().reportReachable();
    runSync();
    server->waitIdle();
    const auto posts = server->requestsTo(QStringLiteral("/doubts"));
    // Loading the board also asks for this path with GET, so posts are counted by method. Exactly
    // one may arrive, with the payload unchanged from the outbox.
    int postCount = 0;
    for (const auto& r : posts)
        if (r.method == "POST") {
            ++postCount;
            EXPECT_EQ(r.body.toStdString(), R"({"title":"Ratio trick?","content":"details","category":"QUANT"})");
        }
    EXPECT_EQ(postCount, 1);
}

} // namespace
