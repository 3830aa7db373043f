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
#include <QGlyphRun>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QRawFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <vector>

using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// For each face that paints the characters [start, end) of a reply line, whether it is monospaced: "i" as wide as
// "M". The faces are the ones the line's layout really draws with, whatever fonts the machine has and whatever the
// font database says about their pitch.
std::vector<bool> drawnMonospaced(const CoachTextBlock& block, int start, int end) {
    // Each distinct answer is kept once, in order of first appearance: text drawn wholly in a code
    // face gives {true}, a mix of faces gives two entries, and an empty result means that no face
    // could be judged.
    std::vector<bool> faces;
    const QTextBlock paragraph = block.laidOut()->findBlock(start);
    // The early return hands back an empty vector, which differs from both {true} and {false}, so
    // a caller comparing against either one fails instead of passing on a line that was not laid
    // out.
    if (!paragraph.isValid() || !paragraph.layout()) return faces;
    // The arguments count from the start of the document, while glyphRuns wants an offset inside
    // the paragraph and a length. For a paragraph at position 10, the range [12, 16) becomes
    // offset 2, length 4.
    for (const QGlyphRun& run : paragraph.layout()->glyphRuns(start - paragraph.position(), end - start)) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = font.glyphIndexesForString(QStringLiteral("iM"));
        // Glyph index 0 is a font's missing glyph. A face without an "i" or an "M", such as an
        // emoji face, says nothing about pitch and is passed over.
        if (glyphs.size() != 2 || glyphs.contains(0u)) continue;
        const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs);
        // The advances are floating-point values, so they are compared with a relative tolerance
        // rather than for exact equality.
        const bool monospaced = qFuzzyCompare(advances[0].x(), advances[1].x());
        if (std::find(faces.begin(), faces.end(), monospaced) == faces.end()) faces.push_back(monospaced);
    }
    return faces;
}

// Gives each test a shown Navigator and a canned answer for the chat endpoint. A test calls open()
// to build the page, then drives it through its widgets or by running its tasks, and checks both
// the conversation held by the page and the requests that reached the server.
class AIChatScreenTest : public ApiFixture {
protected:
    void SetUp() override {
        // The base class goes first, because the routing at the end of this method uses the server
        // it provides.
        ApiFixture::SetUp();
        ApiClient::instance().setTokens(QStringLiteral("access-1"));
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(1100, 800);
        navigator->show();
        // The default answer. A test that needs another one routes the same path again, and the
        // later route takes over. The asterisks are there to show that a message keeps its raw
        // markup.
        server->route("POST", "/assistant/chat", ScriptedResponse::json(200, {{"reply", "**Sure.**"}}));
    }

    void TearDown() override {
        // The order matters: requests settle while the page still exists, then the navigator goes,
        // then the widgets queued for deletion, and the base fixture is taken down last.
        server->waitIdle();
        navigator.reset();
        // No event loop runs between tests, so widgets queued with deleteLater are destroyed here,
        // before the base fixture is dismantled.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ApiFixture::TearDown();
    }

    // Resizes the window before the page is built, so that its first layout already has the
    // requested width. It returns once loading has ended, when the conversation holds the welcome
    // as its one message; the counts in the tests include it.
    AIChatScreen* open(QSize size = QSize(1100, 800)) {
        navigator->resize(size);
        screen = new AIChatScreen();
        navigator->setRoot(screen);
        EXPECT_TRUE(waitUntil([this] { return !screen->isLoading(); }));
        return screen;
    }

    // Gives a null Json when nothing was sent, since last() must not be called on an empty list. A
    // test that expects a body then fails on the comparison.
    Json lastBody() const {
        const auto sent = server->requestsTo(QStringLiteral("/assistant/chat"));
        return sent.isEmpty() ? Json() : sent.last().json();
    }

    // The prefix puts the sender next to the text, so one list comparison checks who spoke, what
    // was said and in which order. Tests drop the welcome with mid(1).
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
        // Because this destroys widgets awaiting deletion, a pointer from an earlier call may
        // dangle afterwards: fetch the list again after a change to the chat. A null name matches
        // every object of the type.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return screen->findChildren<T*>(name);
    }
    // Judges by whether the card exists, not by visibility, so a card scrolled out of view still
    // counts.
    bool promptsCardShown() const { return !shown<SuggestedPromptsCard>().isEmpty(); }

    std::unique_ptr<Navigator> navigator;
    // A QPointer turns null when the page is destroyed, which is how a test can tell that a
    // replaced page is really gone.
    QPointer<AIChatScreen> screen;
};

// The chosen persona changes the placeholder and the persona line, but the request must hold
// nothing beyond the message and the history.
TEST_F(AIChatScreenTest, FirstQuestionCarriesTheWelcomeAsModelAndNoPersona) {
    open();
    EXPECT_TRUE(promptsCardShown());
    screen->selectPersona(QStringLiteral("Doubt Solver"));
    EXPECT_EQ(screen->inputField()->placeholderText(), QStringLiteral("Ask Gemini (Doubt Solver)..."));
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("activePersonaLine"))->text(),
              QStringLiteral("Active Persona: Doubt Solver"));
    // runTask drives the task to its end, so the reply is already in the conversation on the next
    // line. The blanks around the question check that it is trimmed both in the request and in the
    // chat.
    runTask(screen->_sendMessage(QStringLiteral("  What is a quadratic?  ")));
    Json expected = Json::object();
    expected["message"] = "What is a quadratic?";
    Json turn = Json::object();
    // The history holds the turns that came before the question, not the question itself. On a
    // fresh page that is one turn, the welcome, sent under the role "model".
    turn["role"] = "model";
    turn["text"] = json::toStd(AIChatScreen::welcomeText());
    expected["history"] = Json::array({turn});
    // Comparing the complete serialized bodies makes an additional key, such as one for the
    // persona, fail the test as surely as a wrong value.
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
    // Three newline characters separate the reply from the first action, leaving two blank lines,
    // while a single one separates the actions. Each action gets its own check mark.
    EXPECT_EQ(screen->messages().last().text, QStringLiteral("Done\n\n\n✅ Created to-do: A\n✅ Added slot B"));
}

// An error status and a broken connection both end as a coach message in the chat. The wording is
// the page's own: the "x" in the server's error body does not appear.
TEST_F(AIChatScreenTest, FailuresBecomeNoticesAndThinkingAlwaysClears) {
    open();
    server->route("POST", "/assistant/chat", ScriptedResponse::json(429, {{"message", "x"}}));
    runTask(screen->_sendMessage(QStringLiteral("one")));
    EXPECT_EQ(screen->messages().last().text,
              QStringLiteral("⚠️ You're sending messages too quickly. Please wait a minute and try again."));
    server->route("POST", "/assistant/chat", ScriptedResponse::dropped());
    // This second question also shows that the first failure released the page, because a page
    // that is still thinking refuses to send.
    runTask(screen->_sendMessage(QStringLiteral("two")));
    EXPECT_EQ(screen->messages().last().text,
              QStringLiteral("⚠️ Could not reach the AI Study Coach. Please try again."));
    EXPECT_FALSE(screen->isThinking());
}

TEST_F(AIChatScreenTest, OfflineQuestionIsAnsweredLocallyAndJoinsTheNextHistory) {
    open();
    // The service is told directly that the network is gone; the loopback server is still up, so a
    // question sent by mistake would reach it and be counted below.
    ConnectivityService::instance().reportUnreachable();
    screen->inputField()->setText(QStringLiteral("offline q"));
    QTest::keyClick(screen->inputField(), Qt::Key_Return);
    // Three messages are the welcome, the question and the local notice.
    ASSERT_TRUE(waitUntil([this] { return screen->messages().size() == 3; }));
    EXPECT_EQ(screen->messages()[2].text,
              QStringLiteral("📡 You're offline. The AI Study Coach needs an internet connection — your message wasn't sent."));
    // The question has joined the conversation even though it was not sent, so the field is
    // emptied, unlike after a blank or refused send.
    EXPECT_TRUE(screen->inputField()->text().isEmpty());
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/assistant/chat")).isEmpty());

    // Without this the next question would also be answered locally and there would be no request
    // body to look at.
    ConnectivityService::instance().reportReachable();
    runTask(screen->_sendMessage(QStringLiteral("online q")));
    const Json history = lastBody()["history"];
    // The welcome, the offline question and the offline notice make three turns. The question
    // being asked now travels as "message" and is not counted.
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[1]["role"], "user");
    EXPECT_EQ(history[1]["text"], "offline q");
    EXPECT_EQ(history[2]["role"], "model");
}

TEST_F(AIChatScreenTest, OneQuestionAtATimeAndBlankSendsDoNothing) {
    ScriptedResponse slow = ScriptedResponse::json(200, {{"reply", "late"}});
    // The delay keeps the first question unanswered long enough for the second click to meet a
    // busy page.
    slow.delayMs = 300;
    server->route("POST", "/assistant/chat", slow);
    open();
    QLineEdit* field = screen->inputField();
    field->setText(QStringLiteral("   "));
    auto* send = screen->findChild<QAbstractButton*>(QStringLiteral("sendButton"));
    QTest::mouseClick(send, Qt::LeftButton);
    // A blank send leaves even the spaces in place: the field is cleared when a question is
    // accepted, not on each click.
    EXPECT_EQ(field->text(), QStringLiteral("   "));
    EXPECT_EQ(screen->messages().size(), 1);

    field->setText(QStringLiteral("first"));
    QTest::mouseClick(send, Qt::LeftButton);
    // The page has to be thinking as soon as the click returns, with no wait in between; otherwise
    // a quick second click could slip through.
    ASSERT_TRUE(screen->isThinking());
    field->setText(QStringLiteral("second"));
    QTest::mouseClick(send, Qt::LeftButton);
    // The refused draft stays in the field, so the user can send it once the answer has come.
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
    // Replacing the root destroys the page while its task still awaits the delayed answer. From
    // here on the test touches the page just through the QPointer, and a late answer must not
    // reach the destroyed object.
    navigator->setRoot(new QWidget());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(waitUntil([this] { return screen.isNull(); }));
    EXPECT_TRUE(server->waitIdle(100));
}

TEST_F(AIChatScreenTest, ClearingAsksFirstAndEmptiesTheWholeConversation) {
    open();
    auto* clear = screen->findChild<QToolButton*>(QStringLiteral("clearChatButton"));
    ASSERT_TRUE(clear);
    // Waits for exactly one overlay, so the previous dialog has to be gone before this is called
    // again. That is why each step below first waits for the count to return to zero.
    const auto openDialog = [&] {
        QTest::mouseClick(clear, Qt::LeftButton);
        return waitUntil([&] { return navigator->overlayCount() == 1; });
    };
    ASSERT_TRUE(openDialog());
    QTest::mouseClick(topButton("clearChatCancel"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 0; }));
    // The one message left is the welcome: cancelling has removed nothing.
    EXPECT_EQ(screen->messages().size(), 1);

    ASSERT_TRUE(openDialog());
    // Escape goes to whichever widget has the focus, as a real key press would, so the dialog must
    // have taken the focus when it opened.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 0; }));
    EXPECT_EQ(screen->messages().size(), 1);

    runTask(screen->_sendMessage(QStringLiteral("hello")));
    EXPECT_FALSE(promptsCardShown());
    ASSERT_TRUE(openDialog());
    QTest::mouseClick(topButton("clearChatConfirm"), Qt::LeftButton);
    // Clearing removes the welcome as well: the list is empty here, whereas a freshly opened page
    // starts with one message. The suggested prompts come back all the same.
    ASSERT_TRUE(waitUntil([&] { return screen->messages().isEmpty(); }));
    EXPECT_EQ(navigator->lastSnackBarText(), QStringLiteral("Chat history cleared ✓"));
    EXPECT_TRUE(shown<ChatBubble>().isEmpty());
    EXPECT_TRUE(promptsCardShown());

    // Nothing to clear: no dialog.
    QTest::mouseClick(clear, Qt::LeftButton);
    // Gives a dialog the chance to open before its absence is checked; without this the count
    // could be zero simply because nothing had run yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator->overlayCount(), 0);
}

TEST_F(AIChatScreenTest, UnavailableMicrophoneShowsTheSnackAndTriesAgainNextTap) {
    open();
    auto* mic = screen->findChild<QAbstractButton*>(QStringLiteral("micButton"));
    // No fake has been installed by this test yet, so this first attempt ends in the snack.
    runTask(screen->_toggleListening());
    EXPECT_FALSE(screen->isListening());
    EXPECT_EQ(navigator->lastSnackBarText(),
              QStringLiteral("Microphone permission required for voice search. Please enable it in Settings."));
    auto& fake = testing_support::FakeSpeechRecognizer::install();
    fake.available = false;
    QTest::mouseClick(mic, Qt::LeftButton);
    // The fake arrived after the first failure, so its single "initialize" call can come from the
    // second tap alone. It proves that the failure was not remembered, and the lack of a "listen"
    // call that an unavailable recogniser is not started.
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
    // Each result replaces the whole field. The typed words go with the first one, and "explain"
    // is overwritten by "explain ratios", not extended by it.
    fake.sendResult(QStringLiteral("explain"));
    fake.sendResult(QStringLiteral("explain ratios"), true);
    EXPECT_EQ(field->text(), QStringLiteral("explain ratios"));
    // The recogniser's own "done" status ends the listening without another tap, and even a final
    // result leaves the sending to the user.
    fake.sendStatus(QStringLiteral("done"));
    EXPECT_FALSE(screen->isListening());
    EXPECT_EQ(screen->messages().size(), 1);
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/assistant/chat")).isEmpty());

    // A long dictation stays whole, so the client tells the user to shorten it.
    runTask(screen->_toggleListening());
    // The second dictation goes straight to "listen": a recogniser that initialized successfully
    // is not initialized again.
    EXPECT_EQ(fake.calls, QStringList({QStringLiteral("initialize"), QStringLiteral("listen"), QStringLiteral("listen")}));
    // Longer than the 250 units that typing allows. The field must not cut dictated text, or the
    // user would send a shortened question without noticing.
    const QString longWords(300, u'w');
    fake.sendResult(longWords, true);
    EXPECT_EQ(field->text(), longWords);
    // While listening, the same call stops the dictation.
    runTask(screen->_toggleListening());
    EXPECT_FALSE(screen->isListening());
    runTask(screen->_sendMessage(field->text()));
    EXPECT_EQ(screen->messages().last().text,
              QStringLiteral("⚠️ Please shorten your question to 250 characters or less."));
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/assistant/chat")).isEmpty());

    // Typing is held to 250 units.
    field->clear();
    field->setFocus();
    // Ten keys more than the limit: the last ten must have no effect.
    QTest::keyClicks(field, QString(260, u'k'));
    EXPECT_EQ(field->text().size(), AIChatScreen::kFieldLimit);
}

TEST_F(AIChatScreenTest, SidebarFromEightHundredTwentyPixelsKeepsTheConversation) {
    // One pixel below the switch to the wide layout. The resize to 820 further down is the first
    // width that shows the sidebar in place of the pills.
    open(QSize(819, 700));
    EXPECT_FALSE(screen->isWideLayout());
    EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("personaPills"))->isVisible());
    runTask(screen->_sendMessage(QStringLiteral("keep me")));
    navigator->resize(820, 700);
    ASSERT_TRUE(waitUntil([this] { return screen->isWideLayout(); }));
    EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("aiSidebar"))->isVisible());
    EXPECT_FALSE(screen->findChild<QWidget*>(QStringLiteral("personaPills"))->isVisible());
    EXPECT_EQ(screen->messages().size(), 3);
    // The welcome, the question and the reply each still have one bubble, so the change of layout
    // neither lost nor doubled them.
    EXPECT_EQ(shown<ChatBubble>().size(), 3);
}

TEST_F(AIChatScreenTest, PromptTilesSendTheirTextAndPersonasAreRadioButtons) {
    open();
    const auto tiles = screen->findChildren<PersonaButton*>(QStringLiteral("personaTile"));
    ASSERT_EQ(tiles.size(), 4);
    QTest::mouseClick(tiles[3], Qt::LeftButton);
    EXPECT_EQ(screen->selectedPersona(), QStringLiteral("Schedule Planner"));
    // The tile draws itself as a button, so its role for assistive tools has to be asked from its
    // accessible interface.
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(tiles[3]);
    ASSERT_TRUE(a11y);
    EXPECT_EQ(a11y->role(), QAccessible::RadioButton);
    // value(0) gives a null pointer for an empty list, which the next line catches, where an index
    // would be out of range.
    auto* card = shown<SuggestedPromptsCard>().value(0);
    ASSERT_TRUE(card);
    const auto prompts = card->findChildren<QPushButton*>(QStringLiteral("promptTile"));
    ASSERT_EQ(prompts.size(), 3);
    EXPECT_EQ(prompts[1]->accessibleName(), QStringLiteral("Add a task: \"Revise SBI PO Mock #4 Errors\" tomorrow"));
    QTest::mouseClick(prompts[1], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return screen->messages().size() == 3; }));
    // The text sent is the same string that the tile announces as its accessible name.
    EXPECT_EQ(lastBody()["message"], "Add a task: \"Revise SBI PO Mock #4 Errors\" tomorrow");
}

TEST_F(AIChatScreenTest, ALongConversationKeepsItsOlderBubblesForScrollingUp) {
    std::string reply;
    // Forty lines make each reply taller than the 700 pixel window, so a few bubbles are enough to
    // fill the view.
    for (int i = 0; i < 40; ++i) reply += "Line " + std::to_string(i) + " of a long plan for the week ahead.\n";
    server->route("POST", "/assistant/chat", ScriptedResponse::json(200, {{"reply", reply}}));
    open(QSize(1100, 700));
    for (int i = 0; i < 10; ++i) runTask(screen->_sendMessage(QStringLiteral("question %1").arg(i)));
    // The welcome plus ten pairs of question and reply makes 21.
    ASSERT_EQ(screen->messages().size(), 21);
    // Far fewer bubbles than messages are built; the newest is the last reply.
    QList<ChatBubble*> bubbles = shown<ChatBubble>();
    EXPECT_LT(bubbles.size(), 21);
    ASSERT_FALSE(bubbles.isEmpty());

    // Scrolling up builds the older ones above, and the view keeps its place while they come in.
    auto* stream = screen->findChild<QScrollArea*>(QStringLiteral("chatStream"));
    ASSERT_TRUE(stream);
    // Each pass jumps to the top, which has the page add a batch of older bubbles. The limit of 30
    // passes ends the loop if the page stops adding them, and the count below then fails.
    for (int step = 0; step < 30 && shown<ChatBubble>().size() < 21; ++step) {
        const int before = int(shown<ChatBubble>().size());
        stream->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        if (shown<ChatBubble>().size() > before && before < 21) {
            // Bubbles inserted above push the content down. If the view keeps its place, the bar
            // moves off zero; if it stayed at zero, the reader would have been thrown to the top
            // of the new batch.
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
    // An empty list is refused explicitly because all_of is true for it. The width check passes
    // over the moment before the blocks have been given their real width.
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
    // The newline splits the reply into two blocks. Their text has lost the asterisks and
    // backticks, which is the form that must be read aloud and copied.
    server->route("POST", "/assistant/chat",
                  ScriptedResponse::json(200, {{"reply", "Revise **percentages** and `ratios` daily.\nThen rest."}}));
    open(QSize(1200, 800));
    runTask(screen->_sendMessage(QStringLiteral("plan")));
    // Polls for the block whose text matches and which is visible at a real width, since dragging
    // across an unlaid block would select nothing. Gives null if it does not turn up in time,
    // which the caller checks.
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

        // Emptied on each round, so text copied earlier cannot pass for this line's copy.
        QApplication::clipboard()->clear();
        const int middle = block->height() / 2;
        if (line == lines.last()) {
            QTest::mouseMove(block, QPoint(block->width() / 2, middle));
            // The editor that carries the selection is created when the pointer comes over the
            // block. The first line skips this and has to get its editor from the press itself.
            ASSERT_TRUE(waitUntil([&] { return block->hasEditor(); }));
        }
        // QTest delivers an event to the widget it is given, without looking for the one under the
        // pointer. The press must therefore go to the editor if there is one, and otherwise to the
        // block.
        QWidget* target = block->childAt(2, middle) ? block->childAt(2, middle) : block;
        QTest::mousePress(target, Qt::LeftButton, {}, target->mapFrom(block, QPoint(1, middle)));
        // Dragging from one pixel inside the left edge to two inside the right covers the whole
        // line, so the selection has to equal the full text.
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


// A reply as a screen reader walks it through the accessibility bus: headings and number badges are labels, every
// other line a read-only text whose characters and formatting runs (slant, weight, a monospace face for code) can
// be read and selected; what looks like markup, a link or an image is read as the characters it is.
TEST_F(AIChatScreenTest, AReplyIsReadAsLabelsAndReadOnlyFormattedTexts) {
    // Ten source lines, each at an edge of the markup rules: indented or four-hash headings, a
    // dash without a space, loose asterisks, and HTML, link and image syntax.
    const QString reply = QStringLiteral(
        "### Plan\n  ### x\n#### y\n## **Goal**\n  - item\n-x\n12. Twelve\n2 * 3 * 4\n`code` and **bold** a ** b\n"
        "<b>x</b> [l](javascript:alert(1)) ![i](file:///etc/passwd)");
    server->route("POST", "/assistant/chat", ScriptedResponse::json(200, {{"reply", json::toStd(reply)}}));
    open(QSize(1200, 800));
    runTask(screen->_sendMessage(QStringLiteral("plan")));
    CoachMessageView* view = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (ChatBubble* bubble : shown<ChatBubble>())
            if (bubble->accessibleName() == reply) view = bubble->findChild<CoachMessageView*>();
        return view && view->isVisible() && view->width() > 200;
    }));

    // Everything under the reply, depth first, as a reader walks it.
    QList<QAccessibleInterface*> read;
    // A failed ASSERT leaves just the current call of this lambda, so a broken node ends its own
    // branch while its siblings are still walked.
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        ASSERT_TRUE(node && node->isValid());
        EXPECT_NE(node->role(), QAccessible::Link) << node->text(QAccessible::Name).toStdString();
        // Plain containers have the role Client. They are left out of the list, but their children
        // are still visited.
        if (node->role() != QAccessible::Client) read << node;
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(view));

    struct Line {
        QAccessible::Role role;
        QString name;
        QString italic;    // a run read in italics
        QString heavy;     // a run of weight 700 or more
        QString monospace; // a run in a fixed-pitch face
    };
    // Hashes after leading spaces, or four of them, stay ordinary text. "2 * 3 * 4" loses its
    // asterisks but keeps the spaces around them, giving "2  3  4" with " 3 " in italics, and the
    // unpaired ** in the code line disappears in the same way.
    const QList<Line> lines{
        {QAccessible::StaticText, QStringLiteral("Plan"), {}, {}, {}},
        {QAccessible::EditableText, QStringLiteral("  ### x"), {}, {}, {}},
        {QAccessible::EditableText, QStringLiteral("#### y"), {}, {}, {}},
        {QAccessible::StaticText, QStringLiteral("Goal"), {}, {}, {}},
        {QAccessible::EditableText, QStringLiteral("item"), {}, {}, {}},
        {QAccessible::EditableText, QStringLiteral("-x"), {}, {}, {}},
        {QAccessible::StaticText, QStringLiteral("12"), {}, {}, {}},
        {QAccessible::EditableText, QStringLiteral("Twelve"), {}, {}, {}},
        {QAccessible::EditableText, QStringLiteral("2  3  4"), QStringLiteral(" 3 "), {}, {}},
        {QAccessible::EditableText, QStringLiteral("code and bold a  b"), {}, QStringLiteral("bold"), QStringLiteral("code")},
        {QAccessible::EditableText, QStringLiteral("<b>x</b> [l](javascript:alert(1)) ![i](file:///etc/passwd)"), {}, {}, {}},
    };
    // Ten source lines give eleven nodes, because "12. Twelve" is read as a badge and a text.
    // Equal sizes also make the pairing by index below valid.
    ASSERT_EQ(read.size(), lines.size());

    // The attributes of the run at an offset, with the run's extent.
    struct Run {
        QHash<QString, QString> attributes;
        int start = -1;
        int end = -1;
    };
    const auto runAt = [](QAccessibleTextInterface* text, int offset) {
        Run run;
        // The attributes come as one string of name:value pairs separated by semicolons. Each pair
        // is cut at its first colon, so "font-weight:700" is stored as 700 under "font-weight".
        // The call also fills in where the run starts and ends.
        for (const QString& pair : text->attributes(offset, &run.start, &run.end).split(u';', Qt::SkipEmptyParts)) {
            const qsizetype colon = pair.indexOf(u':');
            run.attributes.insert(pair.left(colon), pair.mid(colon + 1));
        }
        return run;
    };
    const auto weight = [](const Run& run) { return run.attributes.value(QStringLiteral("font-weight")).toInt(); };

    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        QAccessibleInterface* node = read[i];
        SCOPED_TRACE(line.name.toStdString());
        EXPECT_EQ(node->role(), line.role);
        EXPECT_EQ(node->text(QAccessible::Name), line.name);
        if (line.role != QAccessible::EditableText) continue;
        EXPECT_TRUE(node->state().readOnly);
        EXPECT_TRUE(node->state().selectableText);
        QAccessibleTextInterface* text = node->textInterface();
        ASSERT_TRUE(text);
        EXPECT_EQ(text->characterCount(), line.name.size());
        EXPECT_EQ(text->text(0, text->characterCount()), line.name);
        // The first character is the line's ordinary text: upright, regular, proportional.
        const Run plain = runAt(text, line.name.startsWith(u"code") ? 4 : 0);
        EXPECT_EQ(plain.attributes.value(QStringLiteral("font-style")), QStringLiteral("normal"));
        EXPECT_LT(weight(plain), 700);
        auto* block = qobject_cast<CoachTextBlock*>(node->object());
        ASSERT_TRUE(block);
        // Exactly one answer is accepted, so a run painted partly in a monospaced face fails as
        // well.
        EXPECT_EQ(drawnMonospaced(*block, plain.start, plain.end), std::vector<bool>{false});
        EXPECT_TRUE(plain.attributes.contains(QStringLiteral("color")));
        // Looks up the run at the first occurrence of the part and requires it to cover that part
        // exactly. In "code and bold a  b" the heavy run has to be 9 to 13, so formatting that
        // spills onto a neighbouring space is caught.
        const auto styled = [&](const QString& part) {
            const int at = int(line.name.indexOf(part));
            EXPECT_GE(at, 0);
            const Run run = runAt(text, at);
            EXPECT_EQ(text->text(run.start, run.end), part);
            return run;
        };
        if (!line.italic.isEmpty()) {
            EXPECT_EQ(styled(line.italic).attributes.value(QStringLiteral("font-style")), u"italic");
        }
        if (!line.heavy.isEmpty()) {
            EXPECT_GE(weight(styled(line.heavy)), 700);
        }
        if (!line.monospace.isEmpty()) {
            const Run code = styled(line.monospace);
            EXPECT_EQ(drawnMonospaced(*block, code.start, code.end), std::vector<bool>{true});
        }
    }

    // A selection a reader makes is the line's selection, the one the keyboard copies.
    QAccessibleTextInterface* last = read.last()->textInterface();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->selectionCount(), 0);
    // "<b>x</b> " is 9 characters long and the link syntax after it 24, so the range 9 to 33
    // covers the link syntax exactly.
    last->setSelection(0, 9, 33);
    int start = 0, end = 0;
    ASSERT_EQ(last->selectionCount(), 1);
    last->selection(0, &start, &end);
    EXPECT_EQ(last->text(start, end), QStringLiteral("[l](javascript:alert(1))"));
    auto* block = qobject_cast<CoachTextBlock*>(read.last()->object());
    ASSERT_TRUE(block);
    // The block's editor must show the same selection, otherwise a copy from the keyboard would
    // take something else than the reader selected.
    EXPECT_EQ(block->selectable()->textCursor().selectedText(), QStringLiteral("[l](javascript:alert(1))"));

    // The question stays one plain text that is not selectable.
    QLabel* question = nullptr;
    for (QLabel* label : shown<QLabel>(QStringLiteral("userBubbleText")))
        if (label->text() == u"plan") question = label;
    ASSERT_TRUE(question);
    QAccessibleInterface* asked = QAccessible::queryAccessibleInterface(question);
    EXPECT_EQ(asked->role(), QAccessible::StaticText);
    EXPECT_EQ(asked->text(QAccessible::Name), u"plan");
    EXPECT_FALSE(asked->state().selectableText);
    // Without a text interface the question is offered to a reader as a name alone, with nothing
    // to select.
    EXPECT_EQ(asked->textInterface(), nullptr);
}

} // namespace
