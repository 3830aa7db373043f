// A screen reader reads the window while every screen of the table is opened, used and closed: the coach through
// a question, a suggested prompt, a dropped request and the server's return, and clearing the chat; the current
// affairs quiz through its answers. No id a reader was given may stop leading to its widget while the widget lives.
#include "ScreenReader.h"
#include "ShellFixture.h"

#include "screens/coach/AIChatScreen.h"
#include "screens/coach/ChatParts.h"
#include "screens/learning/CurrentAffairsScreen.h"
#include "screens/learning/LearningParts.h"
#include "services/infra/ConnectivityService.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

namespace shell_test {
namespace {

using testing_support::ScreenReader;

class ScreenReaderTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        server.route("POST", "/assistant/chat", ScriptedResponse::json(200, {{"reply", "**Sure.**"}}));
        server.route("GET", "/current-affairs/quiz/today",
                     ScriptedResponse::json(200, {{"questions", Json::array({Json{{"q", "One?"}, {"options", {"a", "b"}}, {"correct", 1}},
                                                                              Json{{"q", "Two?"}, {"options", {"c", "d"}}, {"correct", 0}}})}}));
        server.route("GET", "/current-affairs", ScriptedResponse::json(200, {{"items", Json::array()}}));
        signIn();
        openMain();
    }

    QWidget* open(int slot) {
        main->_setScreenIndex(slot);
        QApplication::processEvents();
        return main->scaffold()->currentScreen();
    }

    // Lets deferred deletions and posted events run, as the event loop of the running app does between inputs.
    void idle() {
        QApplication::processEvents();
        reader.check();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        reader.check();
    }

    void useCoach() {
        auto* screen = qobject_cast<AIChatScreen*>(open(3));
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
        const auto visibleNamed = [&](const QString& name) {
            for (auto* b : screen->findChildren<QAbstractButton*>(name))
                if (b->isVisible()) return b;
            return static_cast<QAbstractButton*>(nullptr);
        };
        // A suggested prompt sends itself, which takes the prompts away.
        QAbstractButton* prompt = visibleNamed(QStringLiteral("promptTile"));
        ASSERT_NE(prompt, nullptr);
        click(prompt);
        ASSERT_TRUE(waitUntil([&] { return screen->messages().size() == 3 && !screen->isThinking(); }));
        idle();
        // The server drops the next question, then comes back.
        server.route("POST", "/assistant/chat", ScriptedResponse::dropped());
        screen->inputField()->setText(QStringLiteral("one"));
        QTest::keyClick(screen->inputField(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return screen->messages().size() == 5 && !screen->isThinking(); }));
        idle();
        server.route("POST", "/assistant/chat", ScriptedResponse::json(200, {{"reply", "Back."}}));
        ConnectivityService::instance().reportUnreachable();
        idle();
        screen->inputField()->setText(QStringLiteral("offline"));
        QTest::keyClick(screen->inputField(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return screen->messages().size() == 7 && !screen->isThinking(); }));
        idle();
        ConnectivityService::instance().reportReachable();
        idle();
        for (int i = 0; i < 4; ++i) {
            screen->inputField()->setText(QStringLiteral("again %1").arg(i));
            QTest::keyClick(screen->inputField(), Qt::Key_Return);
            ASSERT_TRUE(waitUntil([&] { return screen->messages().size() == 9 + 2 * i && !screen->isThinking(); }));
            idle();
        }
        // Clearing takes every bubble away and brings the prompts back.
        click(visibleNamed(QStringLiteral("clearChatButton")));
        ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 1; }));
        auto* confirm = navigator->overlayContents().last()->findChild<QPushButton*>(QStringLiteral("clearChatConfirm"));
        click(confirm);
        ASSERT_TRUE(waitUntil([&] { return screen->messages().isEmpty(); }));
        idle();
        // And a prompt from the sidebar.
        QAbstractButton* side = visibleNamed(QStringLiteral("sidebarPrompt"));
        if (!side) side = visibleNamed(QStringLiteral("promptTile"));
        ASSERT_NE(side, nullptr);
        click(side);
        ASSERT_TRUE(waitUntil([&] { return screen->messages().size() == 2 && !screen->isThinking(); }));
        idle();
    }

    void useQuiz() {
        auto* screen = qobject_cast<CurrentAffairsScreen*>(open(22));
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !screen->questions().isEmpty(); }));
        screen->tabs()->setCurrentIndex(1);
        idle();
        const auto visibleOption = [&](int i) {
            QList<learning_ui::ChoiceTile*> shown;
            for (auto* t : screen->findChildren<learning_ui::ChoiceTile*>(QStringLiteral("quizOption")))
                if (t->isVisible()) shown << t;
            return i < shown.size() ? shown[i] : nullptr;
        };
        const auto visibleButton = [&](const QString& name) {
            for (auto* b : screen->findChildren<QPushButton*>(name))
                if (b->isVisible()) return b;
            return static_cast<QPushButton*>(nullptr);
        };
        for (int question = 0; question < 2; ++question) {
            click(visibleOption(1));
            idle();
            click(visibleButton(QStringLiteral("quizNext")));
            idle();
        }
        click(visibleButton(QStringLiteral("quizTryAgain")));
        idle();
        click(visibleOption(0));
        idle();
    }

    ScreenReader reader;
};

TEST_F(ScreenReaderTest, EveryScreenOpenedUsedAndClosedWhileAReaderReads) {
    useCoach();
    useQuiz();
    for (int i = 0; i < MainNavigationApp::kSlotCount; ++i) {
        ASSERT_NE(open(i), nullptr) << i;
        idle();
        main->_setScreenIndex(i); // picked again: built afresh, the old one goes
        idle();
    }
    main->_setScreenIndex(0);
    idle();
    settle();
    navigator.reset();
    idle();
    EXPECT_GT(reader.read(), 0);
    EXPECT_TRUE(reader.faults().isEmpty()) << reader.faults().mid(0, 20).join(u'\n').toStdString();
}

} // namespace
} // namespace shell_test
