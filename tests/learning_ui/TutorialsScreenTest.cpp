// The tutorials page offscreen: cached cards first, categories and counts, search, delete, create, the pull
// that really reloads, and the player's link and ticks.
#include "ApiFixture.h"
#include "FakeLinkOpener.h"
#include "TaskRunner.h"

#include "constants/LearningConstants.h"
#include "constants/StoreKeys.h"
#include "core/ServiceRegistry.h"
#include "screens/learning/TutorialsScreen.h"
#include "services/infra/ApiClient.h"
#include "widgets/common/SharedViews.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// Three playlists, each with a case of its own. p1 has a lesson with a web link and one with a
// file link; p2's lesson has neither link nor length, and "attempt" stands nowhere but in its
// description; p3 has no "videos" key at all. The tests pick them by position and count, so a
// change of order or number here breaks them. The parse result is dereferenced unchecked: the text
// must stay valid JSON.
Json tutorialsAnswer() {
    return *json::parse(std::string_view(R"({"playlists":[
        {"id":"p1","title":"Timer basics","targetExamCategory":"b tools","videos":[
            {"title":"Pomodoro","durationSecs":300,"videoUrl":"https://video.example.org/1","description":"cycles and breaks"},
            {"title":"Stats","durationSecs":60,"videoUrl":"file:///etc/passwd","description":""}]},
        {"id":"p2","title":"Mocks","targetExamCategory":"B Strategy","videos":[{"title":"Order","description":"attempt plan"}]},
        {"id":"p3","title":"Soon","targetExamCategory":"Alpha"}]})"));
}

class TutorialsScreenTest : public ApiFixture {
protected:
    // The base fixture comes first because the route set at the end needs its server. That route
    // is just the default: a test that wants another answer sets the same method and path again,
    // before the page opens or between two loads.
    void SetUp() override {
        ApiFixture::SetUp();
        ApiClient::instance().setTokens(QStringLiteral("access-1"));
        // The cast holds because the object handed in on this very line is a FakeLinkOpener. The
        // registry owns it; links merely borrows it to read which addresses the page asked to
        // open.
        links = static_cast<testing_support::FakeLinkOpener*>(&ServiceRegistry::instance().set<LinkOpener>(
            std::make_unique<testing_support::FakeLinkOpener>()));
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(1000, 800);
        navigator->show();
        server->route("GET", "/tutorials/playlists", ScriptedResponse::json(200, tutorialsAnswer()));
    }
    // The order matters. The server finishes its open requests first, then the navigator goes.
    // Objects given to deleteLater would wait for an event loop that no longer runs, so they are
    // deleted here by hand, while the base fixture still stands.
    void TearDown() override {
        server->waitIdle();
        navigator.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ApiFixture::TearDown();
    }
    // Returns once the page has reported a finished load, so the caller can check cards without
    // waiting. The spy is made before the page is shown, or a signal sent early would be missed. A
    // load that never finishes is recorded as a failure and the page is still returned: the ASSERT
    // macros cannot be used in a function that returns a value.
    TutorialsScreen* open(QSize size = QSize(1000, 800)) {
        navigator->resize(size);
        screen = new TutorialsScreen();
        QSignalSpy done(screen.data(), &TutorialsScreen::loadFinished);
        navigator->setRoot(screen);
        EXPECT_TRUE(waitUntil([&] { return done.count() >= 1; }));
        return screen;
    }
    // Reads the title labels in the order of the object tree, whether or not they are visible yet.
    // It tells which cards were built, not where they stand on the screen.
    QStringList shownTitles() {
        QStringList out;
        for (QLabel* l : screen->findChildren<QLabel*>(QStringLiteral("playlistTitle"))) out << l->text();
        return out;
    }
    QStringList pills() { return screen->findChild<CategoryPillBar*>()->pillTexts(); }

    testing_support::FakeLinkOpener* links = nullptr;
    std::unique_ptr<Navigator> navigator;
    QPointer<TutorialsScreen> screen;
};

TEST_F(TutorialsScreenTest, CategoriesCountsSearchAndAVanishedSelection) {
    open();
    // The entry for everything leads, and the playlists' own categories follow sorted, not in the
    // order the server sent them (b tools, B Strategy, Alpha).
    EXPECT_EQ(screen->categories(), QStringList({"All Playlists", "Alpha", "B Strategy", "b tools"}));
    screen->selectCategory(QStringLiteral("b tools"));
    EXPECT_EQ(shownTitles(), QStringList({"Timer basics"}));
    screen->selectCategory(QStringLiteral("All Playlists"));
    // The search is trimmed and ignores case: "  ATTEMPT " finds "attempt plan", the description
    // of a lesson in "Mocks". The pill still says 3 while one card is shown, as the counts do not
    // follow the search.
    screen->setSearchText(QStringLiteral("  ATTEMPT "));
    EXPECT_EQ(shownTitles(), QStringList({"Mocks"}));
    EXPECT_EQ(pills().first(), u"All Playlists (3)");
    // Spaces alone trim to nothing and count as no search, so all three cards return.
    screen->setSearchText(QStringLiteral("   "));
    EXPECT_EQ(shownTitles().size(), 3);
    screen->setSearchText(QStringLiteral("nothing like it"));
    EXPECT_TRUE(screen->findChild<EmptyStateView*>());

    screen->setSearchText({});
    // The chosen category is made to vanish: with Alpha selected, the next answer holds p1 alone,
    // whose category is "b tools". The selection must fall back to the entry for everything, or
    // the page would go on filtering by a category no playlist has.
    screen->selectCategory(QStringLiteral("Alpha"));
    server->route("GET", "/tutorials/playlists",
                  ScriptedResponse::json(200, {{"playlists", Json::array({tutorialsAnswer()["playlists"][0]})}}));
    runTask(screen->refresh());
    EXPECT_EQ(screen->selectedCategory(), u"All Playlists");
    EXPECT_FALSE(screen->isLoading());
}

TEST_F(TutorialsScreenTest, CachedCardsShowAtOnceAndCreatedPlaylistsSurviveARealPull) {
    // The cache holds p2 alone and the server takes 300 ms, so what stands on the page right after
    // setRoot can come from nowhere but the cache. That is also why this test does not use open(),
    // which waits until the load is over.
    store().saveEntityList(StoreKeys::cachedPlaylists, JsonList{tutorialsAnswer()["playlists"][1]});
    ScriptedResponse slow = ScriptedResponse::json(200, tutorialsAnswer());
    slow.delayMs = 300;
    server->route("GET", "/tutorials/playlists", slow);
    screen = new TutorialsScreen();
    navigator->setRoot(screen);
    EXPECT_FALSE(screen->isLoading());
    EXPECT_EQ(shownTitles(), QStringList({"Mocks"}));
    ASSERT_TRUE(waitUntil([this] { return screen->playlists().size() == 3; }));

    // Create: a blank title does nothing; then a playlist with the sample link.
    QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("adminPlaylistManager")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 1; }));
    auto* create = navigator->findChild<QPushButton*>(QStringLiteral("playlistCreate"));
    // The title field is still empty, so the dialog has to stay: the overlay count remains 1 and
    // the same button can be pressed again below.
    QTest::mouseClick(create, Qt::LeftButton);
    EXPECT_EQ(navigator->overlayCount(), 1);
    QTest::keyClicks(navigator->findChild<QLineEdit*>(QStringLiteral("playlistTitleField")), QStringLiteral("  Mine "));
    QTest::mouseClick(create, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 0; }));
    EXPECT_EQ(navigator->lastSnackBarText(), u"Created playlist \"Mine\" ✓");
    // Three from the server and the new one at the end. The title was typed as "  Mine " and is
    // kept trimmed.
    ASSERT_EQ(screen->playlists().size(), 4);
    EXPECT_EQ(screen->playlists().last().targetExamCategory, u"Study Tools - Features");
    EXPECT_EQ(screen->playlists().last().lessons[0].videoUrl, LearningConstants::sampleVideoUrl);

    server->route("GET", "/tutorials/playlists", ScriptedResponse::json(200, tutorialsAnswer()));
    // The earlier requests are forgotten, so the single one counted below proves that refresh()
    // asked the server and did not settle for the cache. Its answer knows nothing of "Mine", yet
    // the list stays at 4: the server's three are renewed and the one made here is kept.
    server->clearRequests();
    runTask(screen->refresh());
    EXPECT_EQ(server->requestsTo(QStringLiteral("/tutorials/playlists")).size(), 1);
    EXPECT_EQ(screen->playlists().size(), 4);
    EXPECT_EQ(screen->playlists().last().title, u"Mine");
}

// A large cache shows a screenful at once and the rest right after, in store order, with an unreadable record
// left out; the pills count every readable cached playlist from the first frame on.
TEST_F(TutorialsScreenTest, LargeCacheCountsEveryPlaylistAtOnceAndListsTheRestInOrder) {
    // Sixty records, of which number 40 has text where its videos should be a list and cannot be
    // read: 59 remain. Indexes divisible by 3 go to Alpha (20 of them), the others to "Study Tools
    // - Features".
    JsonList cached;
    for (int i = 0; i < 60; ++i)
        cached.push_back(i == 40 ? Json{{"id", "bad"}, {"targetExamCategory", "Alpha"}, {"videos", "none"}}
                                 : Json{{"id", "c" + std::to_string(i)},
                                        {"title", "Cached " + std::to_string(i)},
                                        {"targetExamCategory", i % 3 ? "Study Tools - Features" : "Alpha"}});
    store().saveEntityList(StoreKeys::cachedPlaylists, cached);
    // A late failure: the server never supplies a playlist here, so every one that appears comes
    // from the cache.
    ScriptedResponse slow = ScriptedResponse::json(500, Json::object());
    slow.delayMs = 300;
    server->route("GET", "/tutorials/playlists", slow);
    screen = new TutorialsScreen();
    navigator->setRoot(screen);
    EXPECT_FALSE(screen->isLoading());
    // Checked before the event loop turns, thus before the rest of the cards is listed. Of the 40
    // indexes not divisible by 3, number 40 is the unreadable one, which leaves 39; with the 20 in
    // Alpha that makes 59.
    EXPECT_EQ(pills(), QStringList({"All Playlists (59)", "Sign In & Create Account (0)", "Study Tools - Features (39)",
                                    "Exam Preparation & Strategy (0)", "AI Study Assistant Tips (0)"}));
    ASSERT_TRUE(waitUntil([this] { return screen->playlists().size() == 59; }));
    for (int i = 0; i < 59; ++i) {
        // From the gap on, the place in the list lags one behind the place in the cache: list
        // index 40 is "c41". The accent follows the cache, so that playlist has 41 % 6 = 5 and not
        // 40 % 6 = 4.
        const int position = i < 40 ? i : i + 1;
        EXPECT_EQ(screen->playlists()[i].id, QStringLiteral("c%1").arg(position));
        EXPECT_EQ(screen->playlists()[i].accent, position % 6);
    }
}

TEST_F(TutorialsScreenTest, DeleteAsksThenRemovesEveryPlaylistWithThatId) {
    Json twins = tutorialsAnswer();
    // The second playlist gets the first one's id. Deleting goes by id, so one confirmed delete
    // takes both and leaves p3 alone, while the dialog and the message name the playlist whose
    // button was pressed.
    twins["playlists"][1]["id"] = "p1";
    server->route("GET", "/tutorials/playlists", ScriptedResponse::json(200, twins));
    open();
    // The button's own press (what a screen reader's action does): a mouse click can land on the loading
    // placeholder while it still fades out over the page.
    screen->findChildren<QToolButton*>(QStringLiteral("deletePlaylist"))[0]->click();
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 1; }));
    EXPECT_EQ(navigator->findChild<QLabel*>(QStringLiteral("confirmDeleteTitle"))->text(),
              u"Delete Playlist \"Timer basics\"?");
    QTest::mouseClick(navigator->findChild<QPushButton*>(QStringLiteral("confirmDeleteButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen->playlists().size() == 1; }));
    EXPECT_EQ(navigator->lastSnackBarText(), u"Deleted \"Timer basics\" ✓");
}

TEST_F(TutorialsScreenTest, PlayerOpensOnlyWebLinksAndStoresTicks) {
    open();
    const auto starts = screen->findChildren<QPushButton*>(QStringLiteral("startWatching"));
    ASSERT_EQ(starts.size(), 3);
    // p3 came without videos, so there is nothing to start.
    EXPECT_FALSE(starts[2]->isEnabled());
    // A card placed into the shown page appears on a later turn of the event loop: only then can it be pressed.
    ASSERT_TRUE(waitUntil([&] { return starts[0]->isVisible(); }));
    QTest::mouseClick(starts[0], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 1; }));
    // 300 seconds are written as 5:00, with a dash in place of the position.
    EXPECT_EQ(navigator->findChild<QLabel*>(QStringLiteral("playerTime"))->text(), u"— / 5:00");
    QTest::mouseClick(navigator->findChild<QAbstractButton*>(QStringLiteral("playButton")), Qt::LeftButton);
    EXPECT_EQ(links->opened, QStringList({"https://video.example.org/1"}));

    // The second lesson's link is not a web link: nothing opens.
    QCoreApplication::processEvents();
    QTest::mouseClick(navigator->findChildren<QAbstractButton*>(QStringLiteral("lessonRow"))[1], Qt::LeftButton);
    QCoreApplication::processEvents();
    auto* play = navigator->findChild<QAbstractButton*>(QStringLiteral("playButton"));
    QTest::mouseClick(play, Qt::LeftButton);
    QCoreApplication::processEvents();
    QTest::mouseClick(navigator->findChild<QAbstractButton*>(QStringLiteral("playButton")), Qt::LeftButton);
    EXPECT_EQ(links->opened.size(), 1);

    auto* check = navigator->findChildren<QCheckBox*>(QStringLiteral("lessonCheck"))[0];
    // Ticked from the keyboard, because the focus the box has now is the starting point for the
    // Tab steps further down.
    check->setFocus();
    QTest::keyClick(check, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return prefs().getStringList(StoreKeys::tutorialCompletedLessons).has_value(); }));
    // A tick is stored as the playlist's id, "::" and the lesson's title. Renaming a lesson or
    // changing this form would leave ticks already stored without their lesson.
    EXPECT_EQ(*prefs().getStringList(StoreKeys::tutorialCompletedLessons), QStringList({"p1::Pomodoro"}));
    EXPECT_TRUE(screen->playlists()[0].lessons[0].isCompleted);

    // The keyboard goes on from the ticked box to the next lesson and ticks that one too.
    ASSERT_TRUE(waitUntil([&] {
        // The box is looked for by focus, name and state and not through check, so this holds even
        // if the tick builds the rows anew. Being checked tells it from the second lesson's box,
        // which is not ticked yet.
        auto* focused = qobject_cast<QCheckBox*>(QApplication::focusWidget());
        return focused && focused->objectName() == u"lessonCheck" && focused->isChecked() && focused->isVisible();
    }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), u"lessonRow");
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), screen->playlists()[0].lessons[1].title);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget()->objectName(), u"lessonCheck");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return screen->playlists()[0].lessons[1].isCompleted; }));
}

TEST_F(TutorialsScreenTest, TwoColumnsFromEightHundredTwentyPixels) {
    // 819 is the last width with one column and 820 the first with two. The page is resized while
    // open, so the change has to reach a page already laid out; all three cards must come through
    // it, none lost or doubled.
    open(QSize(819, 800));
    EXPECT_FALSE(screen->isWideLayout());
    navigator->resize(820, 800);
    ASSERT_TRUE(waitUntil([this] { return screen->isWideLayout(); }));
    EXPECT_EQ(shownTitles().size(), 3);
}

} // namespace
