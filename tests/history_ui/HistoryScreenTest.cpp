/*
 * Drives the real history screen inside a Navigator against a scripted server, then checks the
 * drawing of its parts pixel by pixel. A screen test sets the server's answers and any stored
 * sessions first, opens the screen, waits for loadFinished, and then clicks and types as a user
 * would. Results are read from the cards, the chips, the dialogs, the recorded requests and the
 * local store. The picture tests at the end use no server: they compare widgets that reuse
 * pictures or measurements with the same shapes and texts drawn or measured directly.
 */
#include "PixelCompare.h"
#include "sessions/SessionFixture.h"

#include "screens/history/SessionHistoryCards.h"
#include "screens/history/SessionHistoryScreen.h"
#include "widgets/common/PullToRefreshArea.h"
#include "widgets/common/SharedViews.h"
#include "widgets/common/Skeleton.h"
#include "theme/AppColors.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <QApplication>
#include <QLabel>
#include <QSet>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace sessions_test;

namespace {

// Wraps the sessions in an object under "data", the shape the list request is answered with here.
// The tags answer below is a bare array instead, so the two helpers cannot be swapped.
Json listAnswer(const QList<StudySessionModel>& sessions) {
    Json items = Json::array();
    for (const auto& s : sessions) items.push_back(s.toJson());
    Json answer = Json::object();
    answer["data"] = items;
    return answer;
}

Json tagsAnswer(const QStringList& tags) {
    Json items = Json::array();
    for (const QString& t : tags) items.push_back(json::toStd(t));
    return items;
}

// Places the session a number of hours before morning(), so a higher hoursAgo means an older
// session. With hoursAgo 1 the card reads 09:00 AM, which puts morning() at 10:00. Tests list
// their sessions with rising hoursAgo, and so from newest to oldest.
StudySessionModel session(const QString& id, const QString& subject, const QString& topic, int seconds, int hoursAgo,
                          const QString& mood = QStringLiteral("GREAT"), const QString& notes = {},
                          const QString& type = QStringLiteral("POMODORO")) {
    StudySessionModel s = makeSession(id, subject, seconds, morning().addSecs(-3600 * hoursAgo), type, mood, notes);
    s.topic = topic;
    return s;
}

class HistoryScreenTest : public SessionFixture {
protected:
    void SetUp() override {
        // The base fixture comes first because it provides the server that the routes below are
        // set on.
        SessionFixture::SetUp();
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(1100, 900);
        navigator->show();
        // An empty tag list makes the screen keep its built-in chips. A test that needs other tags
        // sets this route again, and the later answer takes over.
        server->route("GET", "/user/subjects", ScriptedResponse::json(200, Json::array()));
        server->route("DELETE", "/study-sessions/*", ScriptedResponse::json(200, Json::object()));
        server->route("POST", "/study-sessions/bulk-delete", ScriptedResponse::json(200, Json::object()));
    }

    void TearDown() override {
        // Teardown runs in the reverse order of use: requests finish, then the navigator goes with
        // its widgets, then deletions that were merely posted are carried out. The base fixture
        // comes last, so no widget is left to reach for the server after it is gone.
        server->waitIdle();
        navigator.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SessionFixture::TearDown();
    }

    // SetUp registers no session list, so a test that needs one calls this before open(). Calling
    // it again changes what the next load receives.
    void serve(const QList<StudySessionModel>& sessions) {
        server->route("GET", "/study-sessions", ScriptedResponse::json(200, listAnswer(sessions)));
    }

    // Opens the screen as the frame does and waits for its first loading sequence.
    SessionHistoryScreen* open(QSize size = QSize(1100, 900)) {
        navigator->resize(size);
        screen = new SessionHistoryScreen();
        // The spy is attached before the screen becomes the root, so even a load that ends very
        // early is counted.
        finished = std::make_unique<QSignalSpy>(screen.data(), &SessionHistoryScreen::loadFinished);
        navigator->setRoot(screen);
        // This handles the events already pending but does not wait for loadFinished. Tests can
        // therefore look at the state during loading and call waitLoaded() when they need the
        // result.
        QApplication::processEvents();
        return screen;
    }
    // The count runs from open() onwards and is not reset, so waiting for a second load, after a
    // refresh, takes the argument 2.
    bool waitLoaded(int count = 1) { return waitUntil([&] { return finished->count() >= count; }); }

    // The shown widget of that name (a closed dialog's parts may linger until deferred deletion).
    template <typename T = QWidget>
    T* find(const QString& name) const {
        // A visible match wins, but a hidden one is still returned when nothing else has the name.
        // That lets tests assert that a widget is hidden; a null result means it does not exist.
        const QList<T*> all = navigator->findChildren<T*>(name);
        for (T* w : all)
            if (w->isVisible()) return w;
        return all.isEmpty() ? nullptr : all.first();
    }
    static void click(QAbstractButton* b) {
        // A failed ASSERT leaves just this helper, not the test that called it, so the steps after
        // a failed click still run. The visibility check keeps a test from pressing a control that
        // a user could not reach.
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isVisible()) << b->objectName().toStdString();
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        QApplication::processEvents();
    }
    void click(const QString& name) { click(find<QAbstractButton>(name)); }

    // The ids come in the order the screen holds its cards, so comparing them checks both the
    // selection and the sorting.
    QStringList cardIds() const {
        QStringList out;
        for (auto* card : screen->cards()) out << card->row().id;
        return out;
    }
    SessionHistoryCard* card(const QString& id) const {
        for (auto* c : screen->cards())
            if (c->row().id == id) return c;
        return nullptr;
    }
    QPushButton* chip(const QString& text) const {
        for (auto* pill : screen->categoryBar()->findChildren<QPushButton*>())
            if (pill->text() == text) return pill;
        return nullptr;
    }
    QStringList chipTexts() const { return screen->categoryBar()->pillTexts(); }
    QString dialogTitle() const {
        auto* title = find<QLabel>(QStringLiteral("confirmDeleteTitle"));
        // Without a dialog the result is an empty string, so a comparison fails with a readable
        // message instead of crashing on a null label.
        return title ? title->text() : QString();
    }
    // Returns the paths for one method in recorded order, without the query: a list request with a
    // limit still appears as "/study-sessions".
    QStringList requests(const QByteArray& method) const {
        QStringList out;
        for (const auto& r : server->requests())
            if (r.method == method) out << r.apiPath;
        return out;
    }

    std::unique_ptr<Navigator> navigator;
    // The navigator is given the screen as its root and may delete it, so a guarded pointer is
    // used that turns null when that happens.
    QPointer<SessionHistoryScreen> screen;
    std::unique_ptr<QSignalSpy> finished;
};

// Built once on first use and shared by the tests, so it must stay unchanged; a test that needs a
// further session copies the list first. The entries differ in mode, mood, notes and topic, so
// that each filter picks out a different subset.
const QList<StudySessionModel>& fourSessions() {
    static const QList<StudySessionModel> list = {
        session("m1", "Mathematics", "Algebra", 1500, 1, "GREAT", "Worked on ALGEBRA drills"),
        session("p1", "Physics", "", 600, 2, "BAD", "kinematics", "STOPWATCH"),
        session("r1", "Reasoning", "Puzzles", 900, 3, "", "", "TIMED"),
        session("e1", "English", "", 1200, 4, "OKAY"),
    };
    return list;
}

TEST_F(HistoryScreenTest, FirstVisitOfflineWithNothingStored) {
    goOffline();
    open();
    // With nothing stored there is nothing to show yet, so the skeleton is up until loading ends.
    // With stored sessions the screen skips this state, as the next test shows.
    EXPECT_TRUE(screen->isLoading());
    auto* loader = screen->findChild<SkeletonLoader*>();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->currentKey(), QStringLiteral("skeleton_view"));

    ASSERT_TRUE(waitLoaded());
    EXPECT_FALSE(screen->isLoading());
    EXPECT_EQ(loader->currentKey(), QStringLiteral("loaded_content"));
    EXPECT_TRUE(find(QStringLiteral("historyEmpty"))->isVisible());
    EXPECT_EQ(find<QLabel>(QStringLiteral("emptyStateTitle"))->text(), QStringLiteral("No Study Sessions Found"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("emptyStateMessage"))->text(),
              QStringLiteral("Start a focus timer to record your study sessions!"));
    EXPECT_TRUE(find(QStringLiteral("historyStartTimer"))->isVisible());
    // With no tags from the server, the built-in chips remain: "All" and seven subjects.
    EXPECT_EQ(chipTexts(), (QStringList{"All", "Mathematics", "Reasoning", "English", "General Awareness",
                                        "Current Affairs", "Mock Test", "Vocabulary"}));
    EXPECT_EQ(screen->figureValues(), (QStringList{"0", "0m", "0m", "90%"}));
    EXPECT_EQ(screen->distributionCard()->lineTexts(), QStringList());
    EXPECT_TRUE(find(QStringLiteral("historyDistributionEmpty"))->isVisible());
    EXPECT_EQ(screen->distributionCard()->moodText(),
              QStringLiteral("Start a focus timer to track your productivity and focus state."));
    goOnline();
}

TEST_F(HistoryScreenTest, StoredSessionsShowAtOnceThenTheServersWithItsTags) {
    // Storing fewer sessions than the server has makes the two stages visible: two cards at once,
    // four after the answer.
    storeSessions({fourSessions()[0], fourSessions()[1]});
    serve(fourSessions());
    server->route("GET", "/user/subjects", ScriptedResponse::json(200, tagsAnswer({"Physics", "Chemistry"})));
    open();
    EXPECT_FALSE(screen->isLoading());
    EXPECT_EQ(cardIds(), (QStringList{"m1", "p1"}));

    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(cardIds(), (QStringList{"m1", "p1", "r1", "e1"}));
    EXPECT_EQ(chipTexts(), (QStringList{"All", "Physics", "Chemistry"}));
    // The lengths add up to 1500 + 600 + 900 + 1200 = 4200 seconds, or 70 minutes. The average is
    // 70 / 4 = 17.5 minutes, shown as 18m.
    EXPECT_EQ(screen->figureValues(), (QStringList{"4", "1h 10m", "18m", "90%"}));
    EXPECT_EQ(requests("GET").filter(QStringLiteral("/study-sessions")), QStringList{"/study-sessions"});
    // The requests are held in one local list so that begin, end and the iterator found all belong
    // to the same container.
    const auto sentRequests = server->requests();
    const auto get = std::find_if(sentRequests.begin(), sentRequests.end(),
                                  [](const RecordedRequest& r) { return r.apiPath == u"/study-sessions"; });
    ASSERT_NE(get, sentRequests.end());
    EXPECT_EQ(get->queryItem(QStringLiteral("limit")), QStringLiteral("50"));

    // A card shows the session's mode, mood, time, length and notes.
    SessionHistoryCard* maths = card(QStringLiteral("m1"));
    ASSERT_NE(maths, nullptr);
    EXPECT_EQ(maths->findChild<ElidedText*>(QStringLiteral("sessionHistoryTitle"))->text(),
              QStringLiteral("Mathematics • Algebra"));
    EXPECT_EQ(maths->findChild<QWidget*>(QStringLiteral("sessionHistoryMode"))->accessibleName(),
              QStringLiteral("Pomodoro"));
    EXPECT_EQ(maths->findChild<QWidget*>(QStringLiteral("sessionHistoryMood"))->accessibleName(),
              QStringLiteral("😄 Great"));
    EXPECT_EQ(maths->findChild<QLabel*>(QStringLiteral("sessionHistoryTime"))->text(),
              QStringLiteral("Tue, Mar 4, 2025 at 09:00 AM"));
    EXPECT_EQ(maths->findChild<QLabel*>(QStringLiteral("sessionHistoryDuration"))->text(), QStringLiteral("25m 0s"));
    EXPECT_EQ(maths->findChild<QLabel*>(QStringLiteral("sessionHistoryNotes"))->text(),
              QStringLiteral("Worked on ALGEBRA drills"));
    EXPECT_NE(maths->findChild<QWidget*>(QStringLiteral("sessionHistoryNotesIcon")), nullptr);
    // The mood chip and the mode box keep their emoji as text, and measure and draw it: the chip is wide enough
    // for the emoji and its word, and the box is not left blank.
    auto* moodText = maths->findChild<QWidget*>(QStringLiteral("sessionHistoryMood"))->findChild<QLabel*>();
    ASSERT_NE(moodText, nullptr);
    EXPECT_EQ(moodText->text(), QStringLiteral("😄 Great"));
    // The expected minimum is the measured width of the word plus one font size for the emoji. It
    // is a lower bound, since the real width of the emoji depends on the font that supplies it.
    const QFontMetrics moodMetrics(moodText->font());
    EXPECT_GE(moodText->sizeHint().width(),
              moodMetrics.horizontalAdvance(QStringLiteral(" Great")) + moodText->font().pixelSize());
    maths->resize(maths->sizeHint().expandedTo(QSize(480, 0)));
    const QImage drawn = maths->grab().toImage();
    // Cutting the area to the picture matters because QImage::copy fills whatever lies outside
    // with blank pixels, which would add a colour to the count.
    const QImage box = drawn.copy(QRect(14, 12, 44, 44) & drawn.rect()); // where the layout puts the mode box
    // An empty box yields few colours: its fill, its edge and some smoothing. A drawn emoji adds
    // many more, so counting distinct pixel values detects it without depending on how a font
    // draws it.
    QSet<QRgb> colours;
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x) colours.insert(box.pixel(x, y));
    EXPECT_GT(colours.size(), 8) << "the mode emoji is not drawn";
    // Without a mood or notes, neither the chip nor the notes show.
    SessionHistoryCard* reasoning = card(QStringLiteral("r1"));
    EXPECT_EQ(reasoning->findChild<QWidget*>(QStringLiteral("sessionHistoryMood")), nullptr);
    EXPECT_EQ(reasoning->findChild<QWidget*>(QStringLiteral("sessionHistoryNotesBox")), nullptr);
    EXPECT_EQ(reasoning->findChild<QWidget*>(QStringLiteral("sessionHistoryNotesIcon")), nullptr);
}

TEST_F(HistoryScreenTest, SearchAndFilterCombinations) {
    QList<StudySessionModel> list = fourSessions();
    // Without a subject or topic, the notes give the title: exactly "Mathematics", under "General Study".
    list << session("m2", "", "", 300, 5, "GOOD", "Mathematics");
    // The order matters for the cases below: "m2" is the oldest session and comes last wherever it
    // matches.
    serve(list);
    open();
    ASSERT_TRUE(waitLoaded());
    auto* search = find<QLineEdit>(QStringLiteral("historySearch"));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->placeholderText(), QStringLiteral("Search session notes or subjects..."));

    struct Case {
        const char* category;
        const char* typed;
        QStringList ids;
    } cases[] = {
        {"All", "", {"m1", "p1", "r1", "e1", "m2"}},
        {"Mathematics", "", {"m1", "m2"}}, // by subject, or by a title that is exactly the category
        {"All", "ALGEBRA", {"m1"}},
        {"All", "Kinematics", {"p1"}},
        {"Reasoning", "puzz", {"r1"}},
        {"Reasoning", "algebra", {}},
        {"Mathematics", "algebra", {"m1"}},
        {"Mathematics", "MATH", {"m1", "m2"}},
        {"English", "", {"e1"}},
        {"All", "chemistry", {}},
        {"Vocabulary", "", {}},
    };
    for (const auto& c : cases) {
        // The cases share one open screen, so both the search and the category are set again each
        // time. Otherwise the text or chip of the previous case would still narrow the list.
        search->clear();
        QTest::keyClicks(search, QString::fromUtf8(c.typed));
        click(chip(QString::fromUtf8(c.category)));
        EXPECT_EQ(screen->selectedCategory(), QString::fromUtf8(c.category));
        EXPECT_EQ(screen->searchQuery(), QString::fromUtf8(c.typed).toLower());
        EXPECT_EQ(cardIds(), c.ids) << c.category << " / " << c.typed;
        EXPECT_EQ(find(QStringLiteral("historyEmpty"))->isVisible(), c.ids.isEmpty()) << c.category << " / " << c.typed;
        // Reading the first character tells whether anything was typed: for an empty string it is
        // the terminating zero, and the clear icon must then be hidden.
        EXPECT_EQ(find(QStringLiteral("historySearchClear"))->isVisible(), *c.typed != 0);
        // The figures count every session, whatever is shown.
        EXPECT_EQ(screen->figureValues().first(), QStringLiteral("5"));
        EXPECT_TRUE(chip(QString::fromUtf8(c.category))->property("selected").toBool());
    }

    // The close icon empties the field and the search; tapping the selected chip again changes nothing.
    click(chip(QStringLiteral("All")));
    // The last case left the field empty, so "drills" is the whole query here. It occurs just in
    // the notes of "m1".
    QTest::keyClicks(search, QStringLiteral("drills"));
    EXPECT_EQ(cardIds(), QStringList{"m1"});
    click(QStringLiteral("historySearchClear"));
    EXPECT_EQ(search->text(), QString());
    EXPECT_EQ(screen->searchQuery(), QString());
    EXPECT_FALSE(find(QStringLiteral("historySearchClear"))->isVisible());
    EXPECT_EQ(cardIds().size(), 5);
    click(chip(QStringLiteral("All")));
    EXPECT_EQ(screen->selectedCategory(), QStringLiteral("All"));
    EXPECT_EQ(cardIds().size(), 5);
}

TEST_F(HistoryScreenTest, SelectedChipStaysWhenTheTagsChange) {
    serve(fourSessions());
    open();
    ASSERT_TRUE(waitLoaded());
    click(chip(QStringLiteral("Vocabulary")));
    // The new tags leave out the selected "Vocabulary". They take effect on the next load, which
    // the refresh below starts.
    server->route("GET", "/user/subjects", ScriptedResponse::json(200, tagsAnswer({"Physics"})));
    auto* pull = find<PullToRefreshArea>(QStringLiteral("historyScroll"));
    ASSERT_NE(pull, nullptr);
    pull->startRefresh(); // as a pull past the top does
    ASSERT_TRUE(waitLoaded(2));
    EXPECT_FALSE(pull->isRefreshing());
    EXPECT_EQ(chipTexts(), (QStringList{"All", "Physics"}));
    // The selection outlives its chip and keeps filtering. No session belongs to "Vocabulary", so
    // the list is empty although four sessions are loaded.
    EXPECT_EQ(screen->selectedCategory(), QStringLiteral("Vocabulary"));
    EXPECT_EQ(cardIds(), QStringList());
}

TEST_F(HistoryScreenTest, DeleteOneThroughTheDialog) {
    serve(fourSessions());
    open();
    ASSERT_TRUE(waitLoaded());
    // The dialog's title joins the row's title and its length as text, so it names the very card
    // that was pressed.
    click(card(QStringLiteral("m1"))->deleteButton());
    ASSERT_EQ(navigator->overlayCount(), 1);
    EXPECT_EQ(dialogTitle(), QStringLiteral("Delete Session \"Mathematics • Algebra (25m 0s)\"?"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("confirmDeleteMessage"))->text(),
              QStringLiteral("Are you sure you want to delete this study session log?"));

    // Cancel keeps everything.
    click(QStringLiteral("confirmDeleteCancel"));
    // The overlay may need some turns of the event loop to close, so its removal is awaited rather
    // than checked at once.
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 0; }));
    EXPECT_EQ(cardIds(), (QStringList{"m1", "p1", "r1", "e1"}));
    EXPECT_TRUE(requests("DELETE").isEmpty());

    // The answer is held back: the card goes at once, the message once the server has answered.
    ScriptedResponse slow = ScriptedResponse::json(200, Json::object());
    // The delay leaves time to see the card gone while the request is still open. With an
    // immediate answer, the check that no message has appeared yet could fail at random.
    slow.delayMs = 1500;
    server->route("DELETE", "/study-sessions/*", slow);
    click(card(QStringLiteral("m1"))->deleteButton());
    click(QStringLiteral("confirmDeleteButton"));
    EXPECT_EQ(cardIds(), (QStringList{"p1", "r1", "e1"}));
    // The figures drop to three sessions together with the card, before the server has confirmed
    // anything.
    EXPECT_EQ(screen->figureValues().first(), QStringLiteral("3"));
    EXPECT_NE(navigator->lastSnackBarText(), QStringLiteral("Session log deleted ✓"));
    ASSERT_TRUE(waitUntil([&] { return navigator->lastSnackBarText() == u"Session log deleted ✓"; }));
    EXPECT_EQ(requests("DELETE"), QStringList{"/study-sessions/m1"});
    EXPECT_EQ(storedIds(), (QStringList{"p1", "r1", "e1"}));
}

TEST_F(HistoryScreenTest, DeleteWhileOfflineIsQueued) {
    serve(fourSessions());
    open();
    ASSERT_TRUE(waitLoaded());
    // The list is loaded while online and the connection is cut afterwards, so there is a card to
    // delete and the deletion itself meets the offline state.
    goOffline();
    click(card(QStringLiteral("p1"))->deleteButton());
    EXPECT_EQ(dialogTitle(), QStringLiteral("Delete Session \"Physics (10m 0s)\"?"));
    click(QStringLiteral("confirmDeleteButton"));
    EXPECT_EQ(cardIds(), (QStringList{"m1", "r1", "e1"}));
    ASSERT_TRUE(waitUntil([&] { return navigator->lastSnackBarText() == u"Session log deleted ✓"; }));
    // The user gets the same message as when online, while the request waits in the outbox. The
    // endpoint is compared by its ending because it may carry the server's base address in front.
    const auto queued = outbox();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].method, QStringLiteral("DELETE"));
    EXPECT_TRUE(queued[0].endpoint.endsWith(QStringLiteral("/study-sessions/p1")));
    goOnline();
}

TEST_F(HistoryScreenTest, ClearHistoryThroughTheDialog) {
    serve(fourSessions());
    open();
    ASSERT_TRUE(waitLoaded());
    click(QStringLiteral("historyClear"));
    ASSERT_EQ(navigator->overlayCount(), 1);
    EXPECT_EQ(dialogTitle(), QStringLiteral("Delete All Session History?"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("confirmDeleteMessage"))->text(),
              QStringLiteral("Are you sure you want to permanently delete all logged study sessions? This action "
                             "cannot be undone."));
    click(QStringLiteral("confirmDeleteCancel"));
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 0; }));
    EXPECT_EQ(cardIds().size(), 4);

    // After the clear, the server has nothing left to list.
    serve({});
    // The empty list is set before the deletion is confirmed, so a reload that follows the clear
    // cannot bring the four sessions back.
    click(QStringLiteral("historyClear"));
    click(QStringLiteral("confirmDeleteButton"));
    EXPECT_EQ(cardIds(), QStringList());
    ASSERT_TRUE(waitUntil([&] { return navigator->lastSnackBarText() == u"All session history cleared ✓"; }));
    // One bulk request covers the whole history, in place of one deletion per session.
    EXPECT_EQ(requests("POST"), QStringList{"/study-sessions/bulk-delete"});
    EXPECT_FALSE(screen->isLoading());
    EXPECT_TRUE(find(QStringLiteral("historyEmpty"))->isVisible());
    EXPECT_EQ(screen->figureValues(), (QStringList{"0", "0m", "0m", "90%"}));
    EXPECT_EQ(storedIds(), QStringList());

    // With no rows, the button does nothing.
    click(QStringLiteral("historyClear"));
    // The click helper has already checked that the button is visible, so it stays in place on an
    // empty history and simply opens no dialog.
    EXPECT_EQ(navigator->overlayCount(), 0);
}

TEST_F(HistoryScreenTest, EveryWayBackLeadsToTheTimer) {
    // No session list is served, which leads to the empty state. That is needed here, since the
    // start button belongs to it and must be visible to be clicked.
    open();
    ASSERT_TRUE(waitLoaded());
    QSignalSpy spy(screen.data(), &SessionHistoryScreen::navigateRequested);
    const char* controls[] = {"historyBreadcrumbStudy", "historyBack", "historyStartTimer"};
    // The three controls are pressed one after another on the same screen, so each must merely
    // emit the signal and leave the screen in place for the next. Each sends the same target, 1.
    for (const char* name : controls) click(QString::fromLatin1(name));
    ASSERT_EQ(spy.count(), 3);
    for (const auto& call : spy) EXPECT_EQ(call.at(0).toInt(), 1);
    EXPECT_EQ(find<QToolButton>(QStringLiteral("historyBack"))->toolTip(), QStringLiteral("Back to Focus Timer"));
}

TEST_F(HistoryScreenTest, WideLayoutShowsTheFiveLargestSubjects) {
    QList<StudySessionModel> list;
    const char* subjects[] = {"Mathematics", "Reasoning", "English", "Physics", "Chemistry", "Biology", "History"};
    int i = 0;
    for (const char* s : subjects) {
        // The lengths rise by ten minutes from 10 to 70, so the largest subjects are the last ones
        // listed. The card must turn the order round and drop Mathematics and Reasoning, the two
        // smallest. Even positions are GOOD: four of seven, or 57%.
        list << session(QStringLiteral("s%1").arg(i), QString::fromLatin1(s), {}, 600 * (i + 1), i + 1,
                        i % 2 ? QStringLiteral("BAD") : QStringLiteral("GOOD"));
        ++i;
    }
    serve(list);
    open(QSize(1100, 900));
    ASSERT_TRUE(waitLoaded());
    EXPECT_TRUE(screen->isWide());
    EXPECT_TRUE(screen->distributionCard()->isVisible());
    EXPECT_EQ(screen->distributionCard()->lineTexts(),
              (QStringList{"History: 1h 10m", "Biology: 1h 0m", "Chemistry: 50m", "Physics: 40m", "English: 30m"}));
    EXPECT_EQ(screen->distributionCard()->moodText(),
              QStringLiteral("57% of logged study sessions were in high focus or productive state."));

    // The page's side margins are 20 each: 820 of available width is the first wide one.
    struct Width {
        int window;
        bool wide;
    } widths[] = {{860, true}, {859, false}, {700, false}, {1400, true}};
    // The window is resized back and forth on one screen, so the layout has to switch in both
    // directions. At 860 the width left is 860 - 40 = 820, which is wide; at 859 it is 819 and the
    // distribution card hides. The seven cards must survive each switch.
    for (const auto& w : widths) {
        navigator->resize(w.window, 900);
        QApplication::processEvents();
        EXPECT_EQ(screen->isWide(), w.wide) << w.window;
        EXPECT_EQ(screen->distributionCard()->isVisible(), w.wide) << w.window;
        EXPECT_EQ(cardIds().size(), 7) << w.window;
    }
}

TEST_F(HistoryScreenTest, OutsideTextIsShownAsPlainText) {
    // Subject, topic, mood and notes each carry markup, since each of them reaches a label by its
    // own path.
    serve({session("x1", "<b>Maths</b>", "<img src=x>", 600, 1, "<i>calm</i>", "<a href='http://x'>link</a>")});
    open();
    ASSERT_TRUE(waitLoaded());
    SessionHistoryCard* c = card(QStringLiteral("x1"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->findChild<ElidedText*>(QStringLiteral("sessionHistoryTitle"))->text(),
              QStringLiteral("<b>Maths</b> • <img src=x>"));
    // A QLabel left at its default format guesses from the content and would render such tags as
    // rich text. Each label on the card must therefore be set to plain text, and the dialog's
    // title below as well, because it repeats the subject.
    for (auto* label : c->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    EXPECT_EQ(c->findChild<QLabel*>(QStringLiteral("sessionHistoryNotes"))->text(),
              QStringLiteral("<a href='http://x'>link</a>"));
    click(c->deleteButton());
    EXPECT_EQ(find<QLabel>(QStringLiteral("confirmDeleteTitle"))->textFormat(), Qt::PlainText);
    click(QStringLiteral("confirmDeleteCancel"));
}

TEST_F(HistoryScreenTest, LongHistoryGrowsAsItIsScrolled) {
    QList<StudySessionModel> list;
    for (int i = 0; i < 45; ++i) list << session(QStringLiteral("s%1").arg(i), QStringLiteral("English"), {}, 600, i);
    storeSessions(list);
    serve(list);
    open(QSize(700, 700));
    ASSERT_TRUE(waitLoaded());
    // The cards that fill the window come first, the rest of the first batch right after.
    EXPECT_TRUE(waitUntil([&] { return screen->cards().size() == SessionHistoryScreen::cardBatch; }))
        << screen->cards().size();
    // The figures already count 45 sessions while just one batch of cards exists, so they come
    // from the rows and not from the cards built so far.
    EXPECT_EQ(screen->figureValues().first(), QStringLiteral("45"));
    auto* bar = find<QScrollArea>(QStringLiteral("historyScroll"))->verticalScrollBar();
    // Added cards make the page longer and raise the maximum, so a single jump to the end need not
    // be enough. The bar is pushed down again on each poll until the 45 cards exist.
    ASSERT_TRUE(waitUntil([&] {
        bar->setValue(bar->maximum());
        return screen->cards().size() == 45;
    })) << screen->cards().size() << " max " << bar->maximum() << " value " << bar->value();
    EXPECT_EQ(cardIds().first(), QStringLiteral("s0"));
    EXPECT_EQ(cardIds().last(), QStringLiteral("s44"));
}

TEST_F(HistoryScreenTest, FirstFrameHoldsTheCardsThatFillTheWindowAndTheBatchFollows) {
    QList<StudySessionModel> list;
    // Every fourth session has notes, so the cards differ in height. The number that fills the
    // window then has to follow from real heights, not from one fixed card height.
    for (int i = 0; i < 45; ++i)
        list << session(QStringLiteral("s%1").arg(i), QStringLiteral("English"), {}, 600, i, QStringLiteral("GOOD"),
                        i % 4 ? QString() : QStringLiteral("Solved the exercises"));
    storeSessions(list);
    serve(list);
    // The screen is built without the navigator, because open() would process events and the first
    // frame could no longer be seen alone.
    auto owned = std::make_unique<SessionHistoryScreen>();
    SessionHistoryScreen* s = owned.get();
    QSignalSpy loaded(s, &SessionHistoryScreen::loadFinished);
    s->resize(1100, 900);
    const QPixmap frame = s->grab(); // lays the page out and paints it, before the event loop runs
    const QList<SessionHistoryCard*> first = s->cards();
    ASSERT_FALSE(first.isEmpty());
    // Fewer cards than a batch shows that the first frame is limited by the window. The check
    // below sets the other bound: there must be enough of them to leave no gap at the bottom.
    EXPECT_LT(first.size(), SessionHistoryScreen::cardBatch);
    // The first frame is filled: the last card built reaches below the window's bottom.
    auto* area = s->findChild<QScrollArea*>(QStringLiteral("historyScroll"));
    const QWidget* last = first.last();
    // The card's lower edge is converted to the viewport's coordinates, because the card sits
    // inside the scrolled page and its own position says nothing about the window.
    EXPECT_GE(last->mapTo(area->viewport(), QPoint(0, last->height())).y(), area->viewport()->height());
    EXPECT_EQ(first.first()->row().id, QStringLiteral("s0"));
    ASSERT_TRUE(waitUntil([&] { return s->cards().size() == SessionHistoryScreen::cardBatch; })) << s->cards().size();
    QStringList ids;
    for (auto* c : s->cards()) ids << c->row().id;
    EXPECT_EQ(ids.first(), QStringLiteral("s0"));
    EXPECT_EQ(ids.last(), QStringLiteral("s19"));
    // Waiting for the load to end lets it finish while the screen still exists, as the screen is
    // destroyed at the end of this test.
    EXPECT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
}

} // namespace

namespace {

TEST_F(HistoryScreenTest, EveryControlHasANameAndTheRoleOfWhatItIs) {
    serve(fourSessions());
    open();
    ASSERT_TRUE(waitLoaded());
    QStringList seen;
    for (QWidget* w : screen->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        // Buttons of any kind and text fields count as controls; labels and containers are passed
        // over. Hidden widgets were skipped above, as they are not offered to the user at that
        // moment.
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w);
        if (!control) continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        const QString name = a->text(QAccessible::Name);
        EXPECT_FALSE(name.trimmed().isEmpty()) << w->objectName().toStdString();
        const QAccessible::Role role = a->role();
        // A text field must be editable text. A button may also present itself as a tab or a link,
        // which leaves room for the chips and the breadcrumb.
        if (qobject_cast<QLineEdit*>(w)) EXPECT_EQ(role, QAccessible::EditableText);
        else EXPECT_TRUE(role == QAccessible::Button || role == QAccessible::PageTab || role == QAccessible::Link)
                 << w->objectName().toStdString() << " role " << int(role);
        // The names are collected so that the check after the loop can prove that the expected
        // controls were really visited. An empty page would pass the loop without testing
        // anything.
        seen << name;
    }
    for (const char* expected : {"Study", "Back to Focus Timer", "Clear History", "Search session notes or subjects...",
                                 "Mathematics", "Delete session"})
        EXPECT_TRUE(seen.contains(QString::fromUtf8(expected))) << expected;
    // Each card reads as a list item named by its session.
    QAccessibleInterface* cardA = QAccessible::queryAccessibleInterface(card(QStringLiteral("m1")));
    EXPECT_EQ(cardA->role(), QAccessible::ListItem);
    EXPECT_EQ(cardA->text(QAccessible::Name), QStringLiteral("Mathematics • Algebra"));
}

} // namespace

// ---- Kept pictures and measures: what is copied or remembered matches what is painted or measured directly ----

namespace {

// A bare widget that paints nothing but the card box, so the box can be compared without texts or
// child widgets over it. The fill colour is readable from outside, which lets the test draw the
// expected shape with the same colour.
class HistoryBoxProbe final : public QWidget {
public:
    explicit HistoryBoxProbe(int radius, bool light = false) : _radius(radius), _light(light) {}
    QColor fill() const { return _light ? AppColors::getCardSurfaceLight(this) : AppColors::getCardSurface(this); }

protected:
    void paintEvent(QPaintEvent*) override {
        // The default variant passes no colour, so the test also checks that the box's own default
        // fill equals getCardSurface.
        if (_light) history_cards::paintBox(this, _radius, fill());
        else history_cards::paintBox(this, _radius);
    }

private:
    int _radius;
    bool _light;
};

// The widget drawn one to one (as on screen) over a plain backdrop.
QImage historyRendered(QWidget* w) {
    // The empty render flags leave out the window background and the child widgets. With the
    // default flags the background could cover the backdrop, and the pixels outside the rounded
    // corners would no longer match the direct drawing.
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(240, 236, 230));
    w->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// Must use the same format and colour as the image in historyRendered, because transparent and
// smoothed pixels mix with it and any difference would show up in the comparison.
QImage historyBackdrop(const QSize& size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(240, 236, 230));
    return image;
}

} // namespace

TEST(HistoryPictures, CardBoxesMatchTheShapePaintedDirectly) {
    // Boxes far larger than their corners, just large enough to be copied, and too small for that (painted).
    const struct {
        int radius;
        QSize size;
        bool light = false; // the notes' lighter fill
    } cases[] = {{16, {640, 132}}, {16, {37, 37}}, {16, {37, 300}}, {20, {360, 420}}, {14, {700, 44}},
                 {16, {30, 30}},   {16, {300, 20}}, {20, {43, 43}},  {12, {560, 90}, true}, {12, {27, 27}, true}};
    for (const auto& c : cases) {
        // One probe is rendered twice: first against the direct drawing, then against its own
        // first result. With a radius of 16, two corners need 32 pixels, so the 30 x 30 box and
        // the one 20 high have no straight edge to stretch.
        HistoryBoxProbe probe(c.radius, c.light);
        probe.resize(c.size);
        const QImage copied = historyRendered(&probe);
        QImage direct = historyBackdrop(c.size);
        {
            QPainter p(&direct);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(AppColors::getCardBorder(&probe), 1));
            p.setBrush(probe.fill());
            // A pen one pixel wide is centred on its path. Moving the edges in by half a pixel
            // puts the border on whole pixels instead of smearing it over two rows.
            p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(c.size)).adjusted(0.5, 0.5, -0.5, -0.5), c.radius, c.radius);
        }
        // Smoothed edges may differ slightly between the two ways of drawing, so three steps per
        // colour channel are allowed. The repeated drawing after it gets no such allowance and
        // must be identical.
        EXPECT_LE(testing_support::largestChannelDifference(copied, direct), 3) << c.radius << " " << c.size.width() << "x" << c.size.height();
        // Painted a second time, from the kept picture.
        EXPECT_EQ(historyRendered(&probe), copied) << c.size.width() << "x" << c.size.height();
    }
}

TEST(HistoryPictures, ElidedTextsMatchTheTextPaintedDirectly) {
    const struct {
        const char* text;
        int width;
    } cases[] = {{"Mathematics \u2022 Algebra", 300}, {"Mathematics \u2022 Algebra", 70}, {"1h 25m", 120}, {"5000", 12}};
    for (const auto& c : cases) {
        ElidedText text(QString::fromUtf8(c.text), 15, 700);
        text.resize(c.width, text.sizeHint().height());
        const QImage copied = historyRendered(&text);
        QImage direct = historyBackdrop(text.size());
        {
            QPainter p(&direct);
            // The expected text uses the widget's own font, colour and size, and is shortened by
            // elidedText to the same width. The comparison therefore holds both for texts that fit
            // and for those that are cut.
            p.setFont(text.font());
            p.setPen(AppColors::getTextPrimary(&text));
            p.drawText(text.rect(), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(text.font()).elidedText(text.text(), Qt::ElideRight, c.width));
        }
        EXPECT_LE(testing_support::largestChannelDifference(copied, direct), 3) << c.text << " at " << c.width;
        // The preferred width belongs to the full text plus 2 pixels, even when the widget is
        // narrower and shows a shortened one.
        EXPECT_EQ(text.sizeHint().width(), QFontMetrics(text.font()).horizontalAdvance(text.text()) + 2) << c.text;
    }
    // A new text at the same size is drawn anew, not copied from the last.
    ElidedText figure(QStringLiteral("12"), 18, 800);
    figure.resize(120, figure.sizeHint().height());
    const QImage twelve = historyRendered(&figure);
    // The size, font and length of the text stay the same, so the text itself is the one thing
    // that tells the new picture from the old.
    figure.setText(QStringLiteral("13"));
    EXPECT_NE(historyRendered(&figure), twelve);
    EXPECT_EQ(figure.sizeHint().width(), QFontMetrics(figure.font()).horizontalAdvance(QStringLiteral("13")) + 2);
}

TEST(HistoryPictures, NotesMeasureAsAPlainSelectableLabel) {
    SessionHistoryRow row;
    row.id = QStringLiteral("n1");
    row.subject = QStringLiteral("Mathematics");
    row.category = QStringLiteral("Mathematics");
    row.mode = QStringLiteral("Pomodoro");
    row.durationSeconds = 1500;
    row.notes = QStringLiteral("Revised chapter 4 and solved the exercises on quadratic equations");
    SessionHistoryCard card(row);
    card.resize(600, 200);
    card.show();
    auto* notes = card.findChild<QLabel*>(QStringLiteral("sessionHistoryNotes"));
    ASSERT_NE(notes, nullptr);
    // The reference label shares the parent of the notes, so inherited fonts and styles reach both
    // alike. The parent also owns it and deletes it with the card.
    auto* reference = new QLabel(notes->parentWidget());
    frame::dressLabel(reference, notes->text(), 13, 500, QStringLiteral("secondary"));
    reference->setWordWrap(true);
    reference->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The reference is added after the card was shown and stays hidden, so it has not been styled
    // yet. Without this call it could be measured with an unstyled font.
    reference->ensurePolished();
    // Compares what a layout asks of a label: both size hints and the height at a given width. The
    // widths run from very narrow, with many lines, to 2000, so that wrapping is tested at several
    // points.
    const auto expectSame = [&](const char* when) {
        EXPECT_EQ(notes->sizeHint(), reference->sizeHint()) << when;
        EXPECT_EQ(notes->minimumSizeHint(), reference->minimumSizeHint()) << when;
        for (const int width : {60, 180, 420, 2000})
            EXPECT_EQ(notes->heightForWidth(width), reference->heightForWidth(width)) << when << " at " << width;
    };
    expectSame("as built");
    // Nothing has changed since the first round, so this checks that a remembered measurement is
    // returned as correctly as a fresh one.
    expectSame("asked again");
    const QString longer = row.notes + QStringLiteral(", then went over the mistakes of the last mock test twice");
    // From here on one property changes at a time: text, then font, then wrapping. Each change
    // must discard remembered measurements, or the notes would keep the size they had before.
    notes->setText(longer);
    reference->setText(longer);
    expectSame("with a longer text");
    QFont larger = notes->font();
    larger.setPixelSize(17);
    notes->setFont(larger);
    reference->setFont(larger);
    expectSame("in a larger font");
    notes->setWordWrap(false);
    reference->setWordWrap(false);
    expectSame("on one line");
}

TEST(HistoryPictures, DistributionLinesMatchTheLinesPaintedDirectly) {
    HistoryDistributionCard card;
    card.resize(420, 400);
    // The rows have distinct subjects in falling order of length, so the card's sorting leaves
    // them as they are and line i belongs to row i. The checks below rely on that.
    QList<SessionHistoryRow> rows;
    const struct {
        const char* subject;
        qint64 seconds;
    } sessions[] = {{"Mathematics", 5400}, {"English", 1500}, {"A subject whose name is far too long for its line", 600}};
    for (const auto& s : sessions) {
        SessionHistoryRow r;
        r.id = QString::fromUtf8(s.subject);
        r.subject = r.category = QString::fromUtf8(s.subject);
        r.durationSeconds = s.seconds;
        rows << r;
    }
    card.setRows(rows);
    card.show();
    const QList<QWidget*> lines = card.findChildren<QWidget*>(QStringLiteral("historyDistributionLine"));
    ASSERT_EQ(lines.size(), 3);
    // These are the minutes of the three rows, 125 in total. The bars should thus fill 72%, 20%
    // and 8% of their tracks.
    const qint64 total = 90 + 25 + 10;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QWidget* line = lines[i];
        // Without a width from the layout, the pictures would be empty and the comparison would
        // prove nothing.
        ASSERT_GT(line->width(), 0);
        const QString subject = rows[i].subject;
        const QString time = SessionHistoryFigures::minutesText(rows[i].durationSeconds / 60);
        EXPECT_EQ(line->accessibleName(), subject + QStringLiteral(": ") + time);
        // The time at the right in the subject's colour, the subject cut to the room left, and a bar of the share.
        QImage direct = historyBackdrop(line->size());
        {
            QPainter p(&direct);
            p.setRenderHint(QPainter::Antialiasing);
            const QFontMetrics fm(line->font());
            const QColor color = SessionHistoryFigures::subjectColor(subject);
            p.setFont(line->font());
            p.setPen(color);
            p.drawText(QRect(0, 0, line->width(), fm.height()), Qt::AlignRight | Qt::AlignVCenter, time);
            p.setPen(AppColors::getTextPrimary(line));
            // The time keeps its full width and a gap of 12 pixels, and the subject gets the rest.
            // On a very narrow line the rest would be negative, so it stops at zero.
            const int room = qMax(0, line->width() - fm.horizontalAdvance(time) - 12);
            p.drawText(QRect(0, 0, room, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       fm.elidedText(subject, Qt::ElideRight, room));
            const QRectF bar(0, fm.height() + 6, line->width(), 5);
            p.setPen(Qt::NoPen);
            p.setBrush(AppColors::getProgressTrack(line));
            p.drawRoundedRect(bar, 2.5, 2.5);
            p.setBrush(color);
            // The division is done in floating point because whole numbers would turn 25 / 125
            // into 0 and leave no bar at all.
            p.drawRoundedRect(QRectF(bar.x(), bar.y(), bar.width() * double(rows[i].durationSeconds / 60) / double(total),
                                     bar.height()),
                              2.5, 2.5);
        }
        const QImage copied = historyRendered(line);
        EXPECT_LE(testing_support::largestChannelDifference(copied, direct), 3) << subject.toStdString();
        // The second drawing must equal the first exactly, so a kept picture may not drift from
        // what was painted at first.
        EXPECT_EQ(historyRendered(line), copied) << subject.toStdString();
    }
}
