// The coach chat page offscreen, against the loopback server and a fake speech recogniser.
#include "ApiFixture.h"
#include "FakeSpeechRecognizer.h"
#include "TaskRunner.h"

#include "screens/coach/AIChatScreen.h"
#include "screens/coach/ChatParts.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ConnectivityService.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTest>
#include <QToolButton>
#include <algorithm>

using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

class AIChatScreenTest : public ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        ApiClient::instance().setTokens(QStringLiteral("access-1"));
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(1100, 800);
        navigator->show();
        server->route("POST", "/assistant/chat", ScriptedResponse::json(200, {{"reply", "**Sure.**"}}));
    }

    void TearDown() override {
        server->waitIdle();
        navigator.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ApiFixture::TearDown();
    }

    AIChatScreen* open(QSize size = QSize(1100, 800)) {
        navigator->resize(size);
        screen = new AIChatScreen();
        navigator->setRoot(screen);
        EXPECT_TRUE(waitUntil([this] { return !screen->isLoading(); }));
        return screen;
    }

    Json lastBody() const {
        const auto sent = server->requestsTo(QStringLiteral("/assistant/chat"));
        return sent.isEmpty() ? Json() : sent.last().json();
    }

    QStringList texts() const {
        QStringList out;
        for (const ChatMessage& m : screen->messages()) out << (m.isUser ? QStringLiteral("U:") : QStringLiteral("C:")) + m.text;
        return out;
    }

    // A button of the dialog on top (closed dialogs may linger until their deferred deletion).
    QPushButton* topButton(const char* name) const {
        const auto contents = navigator->overlayContents();
        return contents.isEmpty() ? nullptr : contents.last()->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    // Widgets that left the chat are hidden at once and deleted from the event loop: let that happen first.
    template <typename T> QList<T*> shown(const QString& name = QString()) const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return screen->findChildren<T*>(name);
    }
    bool promptsCardShown() const { return !shown<SuggestedPromptsCard>().isEmpty(); }

    std::unique_ptr<Navigator> navigator;
    QPointer<AIChatScreen> screen;
};

TEST_F(AIChatScreenTest, FirstQuestionCarriesTheWelcomeAsModelAndNoPersona) {
    open();
    EXPECT_TRUE(promptsCardShown());
    screen->selectPersona(QStringLiteral("Doubt Solver"));
    EXPECT_EQ(screen->inputField()->placeholderText(), QStringLiteral("Ask Gemini (Doubt Solver)..."));
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("activePersonaLine"))->text(),
              QStringLiteral("Active Persona: Doubt Solver"));
    runTask(screen->_sendMessage(QStringLiteral("  What is a quadratic?  ")));
    Json expected = Json::object();
    expected["message"] = "What is a quadratic?";
    Json turn = Json::object();
    turn["role"] = "model";
    turn["text"] = json::toStd(AIChatScreen::welcomeText());
    expected["history"] = Json::array({turn});
    EXPECT_EQ(json::dump(lastBody()), json::dump(expected));
    EXPECT_EQ(texts().mid(1), QStringList({QStringLiteral("U:What is a quadratic?"), QStringLiteral("C:**Sure.**")}));
    EXPECT_FALSE(screen->isThinking());
    EXPECT_FALSE(promptsCardShown());
}

TEST_F(AIChatScreenTest, ActionLinesFollowTheReplyAfterTwoLineBreaks) {
    server->route("POST", "/assistant/chat",
                  ScriptedResponse::json(200, {{"reply", "Done"}, {"actions", {"Created to-do: A", "Added slot B"}}}));
    open();
    runTask(screen->_sendMessage(QStringLiteral("plan")));
    EXPECT_EQ(screen->messages().last().text, QStringLiteral("Done\n\n\n✅ Created to-do: A\n✅ Added slot B"));
}

TEST_F(AIChatScreenTest, FailuresBecomeNoticesAndThinkingAlwaysClears) {
    open();
    server->route("POST", "/assistant/chat", ScriptedResponse::json(429, {{"message", "x"}}));
    runTask(screen->_sendMessage(QStringLiteral("one")));
    EXPECT_EQ(screen->messages().last().text,
              QStringLiteral("⚠️ You're sending messages too quickly. Please wait a minute and try again."));
    server->route("POST", "/assistant/chat", ScriptedResponse::dropped());
    runTask(screen->_sendMessage(QStringLiteral("two")));
    EXPECT_EQ(screen->messages().last().text,
              QStringLiteral("⚠️ Could not reach the AI Study Coach. Please try again."));
    EXPECT_FALSE(screen->isThinking());
}

TEST_F(AIChatScreenTest, OfflineQuestionIsAnsweredLocallyAndJoinsTheNextHistory) {
    open();
    ConnectivityService::instance().reportUnreachable();
    screen->inputField()->setText(QStringLiteral("offline q"));
    QTest::keyClick(screen->inputField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return screen->messages().size() == 3; }));
    EXPECT_EQ(screen->messages()[2].text,
              QStringLiteral("📡 You're offline. The AI Study Coach needs an internet connection — your message wasn't sent."));
    EXPECT_TRUE(screen->inputField()->text().isEmpty());
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/assistant/chat")).isEmpty());

    ConnectivityService::instance().reportReachable();
    runTask(screen->_sendMessage(QStringLiteral("online q")));
    const Json history = lastBody()["history"];
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[1]["role"], "user");
    EXPECT_EQ(history[1]["text"], "offline q");
    EXPECT_EQ(history[2]["role"], "model");
}

TEST_F(AIChatScreenTest, OneQuestionAtATimeAndBlankSendsDoNothing) {
    ScriptedResponse slow = ScriptedResponse::json(200, {{"reply", "late"}});
    slow.delayMs = 300;
    server->route("POST", "/assistant/chat", slow);
    open();
    QLineEdit* field = screen->inputField();
    field->setText(QStringLiteral("   "));
    auto* send = screen->findChild<QAbstractButton*>(QStringLiteral("sendButton"));
    QTest::mouseClick(send, Qt::LeftButton);
    EXPECT_EQ(field->text(), QStringLiteral("   "));
    EXPECT_EQ(screen->messages().size(), 1);

    field->setText(QStringLiteral("first"));
    QTest::mouseClick(send, Qt::LeftButton);
    ASSERT_TRUE(screen->isThinking());
    field->setText(QStringLiteral("second"));
    QTest::mouseClick(send, Qt::LeftButton);
    EXPECT_EQ(field->text(), QStringLiteral("second"));
    ASSERT_TRUE(waitUntil([this] { return !screen->isThinking(); }));
    EXPECT_EQ(texts().mid(1), QStringList({QStringLiteral("U:first"), QStringLiteral("C:late")}));
    EXPECT_EQ(server->requestsTo(QStringLiteral("/assistant/chat")).size(), 1);
}

TEST_F(AIChatScreenTest, PageClosedWhileAwaitingDropsTheAnswer) {
    ScriptedResponse slow = ScriptedResponse::json(200, {{"reply", "late"}});
    slow.delayMs = 200;
    server->route("POST", "/assistant/chat", slow);
    open();
    screen->inputField()->setText(QStringLiteral("q"));
    QTest::keyClick(screen->inputField(), Qt::Key_Return);
    ASSERT_TRUE(screen->isThinking());
    navigator->setRoot(new QWidget());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(waitUntil([this] { return screen.isNull(); }));
    EXPECT_TRUE(server->waitIdle(100));
}

TEST_F(AIChatScreenTest, ClearingAsksFirstAndEmptiesTheWholeConversation) {
    open();
    auto* clear = screen->findChild<QToolButton*>(QStringLiteral("clearChatButton"));
    ASSERT_TRUE(clear);
    const auto openDialog = [&] {
        QTest::mouseClick(clear, Qt::LeftButton);
        return waitUntil([&] { return navigator->overlayCount() == 1; });
    };
    ASSERT_TRUE(openDialog());
    QTest::mouseClick(topButton("clearChatCancel"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 0; }));
    EXPECT_EQ(screen->messages().size(), 1);

    ASSERT_TRUE(openDialog());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 0; }));
    EXPECT_EQ(screen->messages().size(), 1);

    runTask(screen->_sendMessage(QStringLiteral("hello")));
    EXPECT_FALSE(promptsCardShown());
    ASSERT_TRUE(openDialog());
    QTest::mouseClick(topButton("clearChatConfirm"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen->messages().isEmpty(); }));
    EXPECT_EQ(navigator->lastSnackBarText(), QStringLiteral("Chat history cleared ✓"));
    EXPECT_TRUE(shown<ChatBubble>().isEmpty());
    EXPECT_TRUE(promptsCardShown());

    // Nothing to clear: no dialog.
    QTest::mouseClick(clear, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator->overlayCount(), 0);
}

TEST_F(AIChatScreenTest, UnavailableMicrophoneShowsTheSnackAndTriesAgainNextTap) {
    open();
    auto* mic = screen->findChild<QAbstractButton*>(QStringLiteral("micButton"));
    runTask(screen->_toggleListening());
    EXPECT_FALSE(screen->isListening());
    EXPECT_EQ(navigator->lastSnackBarText(),
              QStringLiteral("Microphone permission required for voice search. Please enable it in Settings."));
    auto& fake = testing_support::FakeSpeechRecognizer::install();
    fake.available = false;
    QTest::mouseClick(mic, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return fake.calls.size() == 1; }));
    EXPECT_EQ(fake.calls, QStringList({QStringLiteral("initialize")}));
}

TEST_F(AIChatScreenTest, DictationReplacesTheFieldAndNeverSends) {
    auto& fake = testing_support::FakeSpeechRecognizer::install();
    open();
    QLineEdit* field = screen->inputField();
    field->setText(QStringLiteral("typed words"));
    runTask(screen->_toggleListening());
    ASSERT_TRUE(screen->isListening());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("🎙️ Listening... speak your question"));
    fake.sendResult(QStringLiteral("explain"));
    fake.sendResult(QStringLiteral("explain ratios"), true);
    EXPECT_EQ(field->text(), QStringLiteral("explain ratios"));
    fake.sendStatus(QStringLiteral("done"));
    EXPECT_FALSE(screen->isListening());
    EXPECT_EQ(screen->messages().size(), 1);
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/assistant/chat")).isEmpty());

    // A long dictation stays whole, so the client tells the user to shorten it.
    runTask(screen->_toggleListening());
    EXPECT_EQ(fake.calls, QStringList({QStringLiteral("initialize"), QStringLiteral("listen"), QStringLiteral("listen")}));
    const QString longWords(300, u'w');
    fake.sendResult(longWords, true);
    EXPECT_EQ(field->text(), longWords);
    runTask(screen->_toggleListening());
    EXPECT_FALSE(screen->isListening());
    runTask(screen->_sendMessage(field->text()));
    EXPECT_EQ(screen->messages().last().text,
              QStringLiteral("⚠️ Please shorten your question to 250 characters or less."));
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/assistant/chat")).isEmpty());

    // Typing is held to 250 units.
    field->clear();
    field->setFocus();
    QTest::keyClicks(field, QString(260, u'k'));
    EXPECT_EQ(field->text().size(), AIChatScreen::kFieldLimit);
}

TEST_F(AIChatScreenTest, SidebarFromEightHundredTwentyPixelsKeepsTheConversation) {
    open(QSize(819, 700));
    EXPECT_FALSE(screen->isWideLayout());
    EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("personaPills"))->isVisible());
    runTask(screen->_sendMessage(QStringLiteral("keep me")));
    navigator->resize(820, 700);
    ASSERT_TRUE(waitUntil([this] { return screen->isWideLayout(); }));
    EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("aiSidebar"))->isVisible());
    EXPECT_FALSE(screen->findChild<QWidget*>(QStringLiteral("personaPills"))->isVisible());
    EXPECT_EQ(screen->messages().size(), 3);
    EXPECT_EQ(shown<ChatBubble>().size(), 3);
}

TEST_F(AIChatScreenTest, PromptTilesSendTheirTextAndPersonasAreRadioButtons) {
    open();
    const auto tiles = screen->findChildren<PersonaButton*>(QStringLiteral("personaTile"));
    ASSERT_EQ(tiles.size(), 4);
    QTest::mouseClick(tiles[3], Qt::LeftButton);
    EXPECT_EQ(screen->selectedPersona(), QStringLiteral("Schedule Planner"));
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(tiles[3]);
    ASSERT_TRUE(a11y);
    EXPECT_EQ(a11y->role(), QAccessible::RadioButton);
    auto* card = shown<SuggestedPromptsCard>().value(0);
    ASSERT_TRUE(card);
    const auto prompts = card->findChildren<QPushButton*>(QStringLiteral("promptTile"));
    ASSERT_EQ(prompts.size(), 3);
    EXPECT_EQ(prompts[1]->accessibleName(), QStringLiteral("Add a task: \"Revise SBI PO Mock #4 Errors\" tomorrow"));
    QTest::mouseClick(prompts[1], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return screen->messages().size() == 3; }));
    EXPECT_EQ(lastBody()["message"], "Add a task: \"Revise SBI PO Mock #4 Errors\" tomorrow");
}

TEST_F(AIChatScreenTest, ALongConversationKeepsItsOlderBubblesForScrollingUp) {
    std::string reply;
    for (int i = 0; i < 40; ++i) reply += "Line " + std::to_string(i) + " of a long plan for the week ahead.\n";
    server->route("POST", "/assistant/chat", ScriptedResponse::json(200, {{"reply", reply}}));
    open(QSize(1100, 700));
    for (int i = 0; i < 10; ++i) runTask(screen->_sendMessage(QStringLiteral("question %1").arg(i)));
    ASSERT_EQ(screen->messages().size(), 21);
    // Far fewer bubbles than messages are built; the newest is the last reply.
    QList<ChatBubble*> bubbles = shown<ChatBubble>();
    EXPECT_LT(bubbles.size(), 21);
    ASSERT_FALSE(bubbles.isEmpty());

    // Scrolling up builds the older ones above, and the view keeps its place while they come in.
    auto* stream = screen->findChild<QScrollArea*>(QStringLiteral("chatStream"));
    ASSERT_TRUE(stream);
    for (int step = 0; step < 30 && shown<ChatBubble>().size() < 21; ++step) {
        const int before = int(shown<ChatBubble>().size());
        stream->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        if (shown<ChatBubble>().size() > before && before < 21) {
            ASSERT_TRUE(waitUntil([&] { return stream->verticalScrollBar()->value() > 0; }));
        }
    }
    bubbles = shown<ChatBubble>();
    ASSERT_EQ(bubbles.size(), 21);
    QCoreApplication::processEvents();
    // Top to bottom, the bubbles read as the conversation went.
    std::sort(bubbles.begin(), bubbles.end(), [](ChatBubble* a, ChatBubble* b) { return a->y() < b->y(); });
    for (int i = 0; i < 21; ++i) EXPECT_EQ(bubbles[i]->accessibleName(), screen->messages()[i].text) << i;
    EXPECT_EQ(bubbles[1]->accessibleName(), u"question 0");
}


TEST_F(AIChatScreenTest, EveryTextLineIsAsTallAsItsWrappedTextWhereverItWasFirstLaidOut) {
    // A bubble is built before it has its width: its lines must still end up as tall as their text at the width
    // they are given, with no blank band under a short notice.
    server->route("POST", "/assistant/chat", ScriptedResponse::json(429, {{"message", "Too many requests"}}));
    open(QSize(1200, 800));
    runTask(screen->_sendMessage(QStringLiteral("six")));
    // Let the page run its layout passes as a shown window does (the answer lands between them).
    for (int i = 0; i < 20; ++i) QTest::qWait(10);
    const auto blocksFit = [this] {
        const auto blocks = shown<CoachTextBlock>();
        return !blocks.isEmpty() && std::all_of(blocks.begin(), blocks.end(), [](CoachTextBlock* block) {
            return block->width() > 100 && block->height() == block->heightForWidth(block->width());
        });
    };
    EXPECT_TRUE(waitUntil(blocksFit));
    const auto bubbles = shown<ChatBubble>();
    const auto notice = std::find_if(bubbles.begin(), bubbles.end(),
                                     [](ChatBubble* b) { return b->accessibleName().startsWith(u"⚠️"); });
    ASSERT_NE(notice, bubbles.end());
    auto* line = (*notice)->findChild<CoachTextBlock*>();
    ASSERT_TRUE(line);
    // One line of text at this width.
    EXPECT_LT(line->height(), 2 * QFontMetrics(line->font()).lineSpacing() + 8);
}

// A coach line reads its text to a screen reader, and the user selects it with the pointer and copies it, as in any
// read-only text: whether the pointer came over the line first or pressed it straight away.
TEST_F(AIChatScreenTest, ACoachLineIsReadAloudSelectedByDraggingAndCopied) {
    server->route("POST", "/assistant/chat",
                  ScriptedResponse::json(200, {{"reply", "Revise **percentages** and `ratios` daily.\nThen rest."}}));
    open(QSize(1200, 800));
    runTask(screen->_sendMessage(QStringLiteral("plan")));
    const auto lineBlock = [this](const QString& text) {
        CoachTextBlock* found = nullptr;
        waitUntil([&] {
            for (CoachTextBlock* b : shown<CoachTextBlock>())
                if (b->text() == text && b->isVisible() && b->width() > 100) found = b;
            return found != nullptr;
        });
        return found;
    };
    // The first line is pressed straight away, the second has the pointer come over it first.
    const QStringList lines{QStringLiteral("Revise percentages and ratios daily."), QStringLiteral("Then rest.")};
    for (const QString& line : lines) {
        SCOPED_TRACE(line.toStdString());
        CoachTextBlock* block = lineBlock(line);
        ASSERT_TRUE(block);
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(block);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->text(QAccessible::Name), line);

        QApplication::clipboard()->clear();
        const int middle = block->height() / 2;
        if (line == lines.last()) {
            QTest::mouseMove(block, QPoint(block->width() / 2, middle));
            ASSERT_TRUE(waitUntil([&] { return block->hasEditor(); }));
        }
        QWidget* target = block->childAt(2, middle) ? block->childAt(2, middle) : block;
        QTest::mousePress(target, Qt::LeftButton, {}, target->mapFrom(block, QPoint(1, middle)));
        QTest::mouseMove(target, target->mapFrom(block, QPoint(block->width() - 2, middle)));
        QTest::mouseRelease(target, Qt::LeftButton, {}, target->mapFrom(block, QPoint(block->width() - 2, middle)));
        QTextEdit* editor = block->selectable();
        EXPECT_EQ(editor->textCursor().selectedText(), line);
        QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), line);
        // Nothing edits it.
        QTest::keyClick(editor, Qt::Key_X);
        EXPECT_EQ(block->text(), line);
    }
}

} // namespace
