// The flashcards page offscreen: the offline-first deck, the chips, flipping by keyboard and the deck steps.
#include "ApiFixture.h"
#include "TaskRunner.h"

#include "constants/StoreKeys.h"
#include "screens/learning/FlashcardsScreen.h"
#include "services/infra/ApiClient.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// Cards are numbered from 1, so flashDeck(3) gives s1 to s3, all in the one category passed in.
Json flashDeck(int count, const char* category = "QUANT") {
    Json list = Json::array();
    for (int i = 1; i <= count; ++i)
        list.push_back(Json{{"id", "s" + std::to_string(i)}, {"front", "F" + std::to_string(i)}, {"back", "B"},
                            {"category", category}});
    return list;
}

// A test routes the server's answer, may fill the store first, and calls open(), which returns
// before the load has ended. The spy is a member for that reason: a test can look at the screen in
// its first state and wait for loadFinished later.
class FlashcardsScreenTest : public ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        ApiClient::instance().setTokens(QStringLiteral("access-1"));
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(900, 760);
        navigator->show();
    }
    // Requests end first, then the navigator and its screen go, and the deferred deletions run
    // before the base fixture is taken down.
    void TearDown() override {
        server->waitIdle();
        navigator.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ApiFixture::TearDown();
    }
    // The spy is attached before setRoot() starts the load. Callers wait on it themselves when
    // they need the server's answer.
    FlashcardsScreen* open() {
        screen = new FlashcardsScreen();
        spy = std::make_unique<QSignalSpy>(screen.data(), &FlashcardsScreen::loadFinished);
        navigator->setRoot(screen);
        return screen;
    }
    // The label must exist, since the lookup is not checked for null.
    QString text(const char* name) { return screen->findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    QPushButton* nextButton() { return screen->findChild<QPushButton*>(QStringLiteral("flashcardNext")); }

    std::unique_ptr<Navigator> navigator;
    // The screen lives under the navigator; QPointer turns null when it is destroyed instead of
    // dangling.
    QPointer<FlashcardsScreen> screen;
    std::unique_ptr<QSignalSpy> spy;
};

TEST_F(FlashcardsScreenTest, SamplesWhenNothingAnywhereThenChipsAndSteps) {
    server->route("GET", "/flashcards", ScriptedResponse::json(200, {{"cards", Json::array()}}));
    open();
    // With an empty store there is nothing to show until the server has answered.
    EXPECT_TRUE(screen->isLoading());
    ASSERT_TRUE(spy->wait(3000));
    // Store and server are both empty, so the four samples are shown and also saved.
    EXPECT_EQ(screen->cards().size(), 4);
    EXPECT_EQ(store().getEntityList(StoreKeys::flashcards).size(), 4u);
    EXPECT_EQ(text("flashcardCounter"), u"Card 1 of 4");

    screen->selectCategory(QStringLiteral("REASONING"));
    EXPECT_EQ(text("flashcardsEmpty"), u"No flashcards found for REASONING");
    // The counter follows the filtered deck: two of the four samples are QUANT.
    screen->selectCategory(QStringLiteral("QUANT"));
    EXPECT_EQ(text("flashcardCounter"), u"Card 1 of 2");

    // Flip with the keyboard, then step: the next card shows its front.
    auto* card = screen->findChild<QAbstractButton*>(QStringLiteral("flashcard"));
    card->setFocus();
    QTest::keyClick(card, Qt::Key_Space);
    EXPECT_TRUE(screen->showAnswer());
    EXPECT_EQ(text("flashcardSide"), u"Answer Side");
    QTest::keyClick(card, Qt::Key_Return);
    EXPECT_FALSE(screen->showAnswer());
    // Space, Return and Enter each flip once, so after three flips the answer side is up. Stepping
    // from there checks that the next card starts on its front.
    QTest::keyClick(card, Qt::Key_Enter);
    QTest::mouseClick(nextButton(), Qt::LeftButton);
    EXPECT_EQ(screen->currentIndex(), 1);
    EXPECT_FALSE(screen->showAnswer());
    // Index 1 is the last of two cards, so the button changes its text; pressing it shows the
    // message and stays on the card.
    EXPECT_EQ(nextButton()->text(), u"Finish Deck");
    QTest::mouseClick(nextButton(), Qt::LeftButton);
    EXPECT_EQ(navigator->lastSnackBarText(), u"Deck Completed! Great revision session! 🎉");
    EXPECT_EQ(screen->currentIndex(), 1);
    // Two steps back from index 1: the first reaches 0 and the second must stop there.
    screen->previous();
    screen->previous();
    EXPECT_EQ(screen->currentIndex(), 0);
}

TEST_F(FlashcardsScreenTest, TabGoesFromBackToTheChipsThenTheCardAfterAChipWasChosen) {
    server->route("GET", "/flashcards", ScriptedResponse::json(200, {{"cards", Json::array()}}));
    open();
    ASSERT_TRUE(spy->wait(3000));
    // Qt puts newly created widgets at the end of the focus chain, so rebuilt chips would come
    // after the card unless the order is set again.
    screen->selectCategory(QStringLiteral("QUANT")); // the chips are built again
    // Starts at the Back button and follows the focus chain for up to eight stops, passing over
    // widgets that Tab does not reach. A stop without an accessible name is listed by its object
    // name.
    const auto order = [this] {
        QStringList names;
        QWidget* w = nullptr;
        for (QAbstractButton* b : screen->findChildren<QAbstractButton*>())
            if (!w && b->accessibleName() == u"Back") w = b;
        for (int i = 0; w && i < 8; ++i) {
            names << (w->accessibleName().isEmpty() ? w->objectName() : w->accessibleName());
            w = w->nextInFocusChain();
            while (w && (w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) w = w->nextInFocusChain();
        }
        return names;
    };
    const QStringList names = order();
    // Index 0 is Back, 1 to 5 are the chips and 6 is the card, so seven names are needed before
    // at(6) may be read.
    ASSERT_GE(names.size(), 7);
    EXPECT_EQ(names.mid(1, 5), QStringList({"ALL", "QUANT", "VOCAB", "GENERAL AWARENESS", "REASONING"}));
    EXPECT_EQ(names.at(6), screen->findChild<QAbstractButton*>(QStringLiteral("flashcard"))->accessibleName());
}

TEST_F(FlashcardsScreenTest, StoredDeckShowsAtOnceAndAServerDeckReplacesItWithoutAStalePosition) {
    JsonList six;
    for (const Json& c : flashDeck(6)) six.push_back(c);
    store().saveEntityList(StoreKeys::flashcards, six);
    ScriptedResponse three = ScriptedResponse::json(200, {{"cards", flashDeck(3)}});
    // The delay holds the server's deck back long enough to see and move through the stored one.
    three.delayMs = 300;
    server->route("GET", "/flashcards", three);
    open();
    EXPECT_FALSE(screen->isLoading());
    // Five steps from index 0 reach index 5, which is card 6 of 6.
    for (int i = 0; i < 5; ++i) screen->next();
    screen->flip();
    EXPECT_EQ(text("flashcardCounter"), u"Card 6 of 6");
    ASSERT_TRUE(spy->wait(3000));
    // Index 5 would lie outside the new deck of three, so the replacement goes back to the first
    // card and its front.
    EXPECT_EQ(screen->currentIndex(), 0);
    EXPECT_FALSE(screen->showAnswer());
    EXPECT_EQ(text("flashcardCounter"), u"Card 1 of 3");
    EXPECT_EQ(nextButton()->text(), u"Next Card");
    EXPECT_EQ(store().getEntityList(StoreKeys::flashcards).size(), 3u);
}

TEST_F(FlashcardsScreenTest, FailureKeepsTheStoredDeck) {
    JsonList two;
    // The stored category is lower case while the chip says VOCAB, and both cards must still
    // match.
    for (const Json& c : flashDeck(2, "vocab")) two.push_back(c);
    store().saveEntityList(StoreKeys::flashcards, two);
    server->route("GET", "/flashcards", ScriptedResponse::json(500, {{"message", "down"}}));
    open();
    ASSERT_TRUE(spy->wait(3000));
    // Two cards, not the four samples: a failed request leaves a stored deck alone.
    EXPECT_EQ(screen->cards().size(), 2);
    screen->selectCategory(QStringLiteral("VOCAB"));
    EXPECT_EQ(text("flashcardCounter"), u"Card 1 of 2");
}

} // namespace
