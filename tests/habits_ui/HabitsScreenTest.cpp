// The habit tracker screen offscreen, against the loopback server with a fake clock on 20 March 2026.
#include "StoreFault.h"
#include "ApiFixture.h"
#include "TaskRunner.h"

#include "constants/StoreKeys.h"
#include "screens/habits/HabitAnalyticsCards.h"
#include "screens/habits/HabitTrackerViews.h"
#include "screens/habits/HabitsScreen.h"
#include "services/habits/HabitsService.h"
#include "widgets/common/FileDialogs.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextCursor>
#include <QTemporaryDir>
#include <QTest>
#include <limits>

using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// Runs the real screen inside a real Navigator, with the server and the clock under the test's
// control. The usual order is to seed the store and the routes, call open(), then clear the
// recorded requests so that the load itself is not counted.
class HabitsScreenTest : public ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        // Set before a screen exists, because the month, the elapsed days and the tap rule
        // expected below all follow from this date.
        installFakeClock().setNow(QDateTime(QDate(2026, 3, 20), QTime(10, 0)).toMSecsSinceEpoch());
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(1100, 900);
        navigator->show();
        // Default answers for an empty account. A test that needs another answer routes the same
        // method and path again, and the later answer is the one served.
        server->route("GET", "/habits", ScriptedResponse::json(200, {{"habits", Json::array()}}));
        server->route("GET", "/habits/analytics", ScriptedResponse::json(200, Json::object()));
        server->route("PUT", "/habits/entries", ScriptedResponse::json(200, Json::object()));
        server->route("PUT", "/habits/notes", ScriptedResponse::json(200, Json::object()));
        server->route("PATCH", "/habits/*", ScriptedResponse::json(200, Json::object()));
        server->route("DELETE", "/habits/*", ScriptedResponse::json(200, Json::object()));
        server->route("POST", "/habits", ScriptedResponse::json(201, {{"id", "srv1"}}));
    }
    // The order matters: requests finish while their screen still exists, then the navigator goes,
    // then the base fixture is taken down.
    void TearDown() override {
        server->waitIdle();
        navigator.reset();
        // No event loop returns here to carry out deleteLater, so the pending deletions are run by
        // hand before the services under them are torn down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ApiFixture::TearDown();
    }

    // Shows a new screen and returns once its first load has finished. Rows and cards can be read
    // straight after it.
    HabitsScreen* open(QSize size = QSize(1100, 900)) {
        navigator->resize(size);
        screen = new HabitsScreen();
        // Connected before the screen becomes the root, so a load that finishes early is still
        // counted.
        loaded = std::make_unique<QSignalSpy>(screen.data(), &HabitsScreen::loadFinished);
        navigator->setRoot(screen);
        QApplication::processEvents();
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // method that returns one.
        EXPECT_TRUE(waitUntil([&] { return loaded->count() >= 1; }));
        QApplication::processEvents();
        return screen;
    }
    // Gives the first visible match and skips hidden widgets of the same name. The answer is null
    // when nothing matches, which some tests use to show that a widget is absent.
    template <typename T = QWidget>
    T* find(const QString& name) const {
        for (T* w : navigator->findChildren<T*>(name))
            if (w->isVisible()) return w;
        return nullptr;
    }
    // The same filter as find(), keeping each visible match, for counting widgets or reading a row
    // of labels.
    template <typename T = QWidget>
    QList<T*> visible(const QString& name) const {
        QList<T*> out;
        for (T* w : navigator->findChildren<T*>(name))
            if (w->isVisible()) out.append(w);
        return out;
    }
    // Asked for anew at each use and not to be kept across a tick, since a rebuild replaces the
    // grid. It is null when no screen or no matrix is there.
    HabitDayGrid* grid() const { return screen && screen->matrixView() ? screen->matrixView()->dayGrid() : nullptr; }
    // Days are turned into columns through the range on show: under "Current" day 19 is column 5.
    // A day outside the range gives -1.
    int column(int day) const { return int(screen->displayedDays().indexOf(day)); }
    // Clicks a tick of the matrix where it is drawn, as the pointer does.
    void clickTick(int row, int day) {
        HabitDayGrid* g = grid();
        ASSERT_NE(g, nullptr);
        // Stops the test when the day is not shown, before a click is sent to a meaningless place.
        ASSERT_TRUE(g->hasCell(row, column(day)));
        QTest::mouseClick(g, Qt::LeftButton, {}, g->cellRect(row, column(day)).center());
        QApplication::processEvents();
        // The second pass handles what the first one posted, such as a rebuild queued by the tap.
        QApplication::processEvents();
    }
    // Reads what the grid draws, not the habit's data, so tests can check both. Without a grid the
    // answer is false.
    bool ticked(int row, int day) const { return grid() && grid()->ticked(row, column(day)); }
    // Checks for null first, so the result of find() can be passed in directly and a missing
    // button fails the test instead of crashing it.
    static void click(QAbstractButton* b) {
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        QApplication::processEvents();
        QApplication::processEvents();
    }
    // One line per request with its method, path and body, so a test can search everything sent
    // for a text that must not appear.
    QStringList sentPaths() const {
        QStringList out;
        for (const auto& r : server->requests()) out << QString::fromLatin1(r.method) + u' ' + r.apiPath + u' ' + QString::fromUtf8(r.body);
        return out;
    }
    // The month as the device holds it, under the same key the tests use to seed it. Besides
    // habits it can hold a note record, which has no "name".
    static JsonList storedMonth() { return LocalStorageService::instance().getEntityList(StoreKeys::habitsMonth(2026, 3)); }

    std::unique_ptr<Navigator> navigator;
    // The navigator deletes the screen when another root takes its place, so the pointer must be
    // able to turn null by itself.
    QPointer<HabitsScreen> screen;
    // Counts finished loads since open(); a test that loads again waits for the count to reach 2.
    std::unique_ptr<QSignalSpy> loaded;
};

TEST_F(HabitsScreenTest, FirstVisitShowsTheStarterHabitsAndTheZeroAnalytics) {
    open();
    ASSERT_EQ(screen->habits().size(), 4);
    EXPECT_EQ(screen->habits()[0].id, "starter_1");
    // The elapsed days come from the fake clock: 20 March is day 20.
    EXPECT_EQ(find<QLabel>("habitSummary")->text(), "4 habits \u2022 20 days elapsed");
    EXPECT_EQ(find<QLabel>("habitOverallBadge")->text(), "0% overall");
    EXPECT_EQ(find<QLabel>("habitTrackerTitle")->accessibleName(), "MARCH 2026 HABIT TRACKER");
    // The range at opening is "Current", seven days ending today.
    EXPECT_EQ(screen->displayedDays(), QList<int>({14, 15, 16, 17, 18, 19, 20}));
    EXPECT_FALSE(find<QAbstractButton>("habitsPreviousMonth")->isEnabled());
    QStringList stats;
    for (auto* l : visible<QLabel>("habitStatLabel")) stats << l->text();
    EXPECT_EQ(stats, QStringList({"Monthly Progress", "Best Streak", "Completed This Month", "Total Scheduled"}));
    EXPECT_EQ(visible<QWidget>("habitWeeklyBars").size(), 1);
    EXPECT_TRUE(screen->analyticsCards()->consistencyChart()->look().values.isEmpty());
    EXPECT_TRUE(screen->isWide());
    // The server's empty month is stored as it is: the starters are never stored.
    EXPECT_EQ(storedMonth(), JsonList({Json{{"__note", true}, {"content", ""}, {"id", nullptr}}}));
}

// A caption wider than its card in the face it happens to get (a wide fallback family, spaced-out letters) is cut
// where it is drawn; what it says, and what a screen reader reads, stays whole.
TEST_F(HabitsScreenTest, AStatCaptionStaysWholeInAFaceTooWideForItsCard) {
    // The font belongs to the whole application, so the old one is kept to be put back.
    const QFont before = QApplication::font();
    QFont wide = before;
    // At 200 percent the space after each character grows by that character's own width, which
    // makes the captions far wider than usual.
    wide.setLetterSpacing(QFont::PercentageSpacing, 200);
    // Set before the screen is built, so the cards are laid out with the wide face from the start.
    QApplication::setFont(wide);
    open();
    QStringList stats;
    for (auto* l : visible<QLabel>("habitStatLabel")) stats << l->text();
    // Put back before the comparison, so that later tests do not inherit the wide face.
    QApplication::setFont(before);
    EXPECT_EQ(stats, QStringList({"Monthly Progress", "Best Streak", "Completed This Month", "Total Scheduled"}));
}

TEST_F(HabitsScreenTest, TapRuleTicksTodayAndYesterdayAndRefusesOtherDays) {
    // The store and the server hold the same habit with the same two ticks, so the load changes
    // nothing and the figures below start from a known state.
    LocalStorageService::instance().saveEntityList(StoreKeys::habitsMonth(2026, 3),
        JsonList{Json{{"id", "h1"}, {"name", "Read"}, {"color", "#10B981"}, {"position", 0}, {"days", {1, 2}}}});
    server->route("GET", "/habits", ScriptedResponse::json(200, {{"habits", Json::array({Json{{"id", "h1"}, {"name", "Read"}}})},
                                                                 {"entries", {{"h1", {1, 2}}}}}));
    open();
    // Drops the requests made by the load; what is recorded from here on comes from taps.
    server->clearRequests();
    clickTick(0, 17);
    EXPECT_EQ(screen->lastMessage(), "\U0001F4C5 Day 17: Missed. Only today (20) or yesterday (19) can be modified.");
    // Day 21 has no cell to click, so the handler is called directly.
    screen->_onDayTap(0, 21); // tomorrow is not shown under "Current"
    EXPECT_EQ(screen->lastMessage(), "\U0001F4C5 Future dates are locked until that day arrives.");
    // Neither refused tap may reach the server.
    EXPECT_TRUE(server->requests().isEmpty());

    clickTick(0, 19);
    // The habit and the grid change at once, before the request is waited for.
    EXPECT_TRUE(screen->habits()[0].isChecked(19));
    EXPECT_TRUE(ticked(0, 19));
    ASSERT_TRUE(waitUntil([&] { return server->requestsTo("/habits/entries").size() == 1; }));
    EXPECT_EQ(server->requestsTo("/habits/entries")[0].json(), Json({{"habitId", "h1"}, {"date", "2026-03-19"}, {"completed", true}}));
    // A second tap on the same day takes the tick back and sends its own request with completed
    // false.
    clickTick(0, 19);
    ASSERT_TRUE(waitUntil([&] { return server->requestsTo("/habits/entries").size() == 2; }));
    EXPECT_EQ(server->requestsTo("/habits/entries")[1].json()["completed"], false);
    EXPECT_FALSE(ticked(0, 19));
    // Two ticks remain, days 1 and 2, over 20 elapsed days, which is 10 percent. With day 19 still
    // ticked it would be 15.
    EXPECT_EQ(find<QLabel>("habitOverallBadge")->text(), "10% overall");
}

TEST_F(HabitsScreenTest, ATickTheDeviceCannotKeepIsToldAndUndone) {
    LocalStorageService::instance().saveEntityList(StoreKeys::habitsMonth(2026, 3),
        JsonList{Json{{"id", "h1"}, {"name", "Read"}, {"color", "#10B981"}, {"position", 0}, {"days", {1, 2}}}});
    server->route("GET", "/habits", ScriptedResponse::json(200, {{"habits", Json::array({Json{{"id", "h1"}, {"name", "Read"}}})},
                                                                 {"entries", {{"h1", {1, 2}}}}}));
    open();
    server->clearRequests();
    // Taken before the fault, to prove afterwards that the failed save left the stored month as it
    // was.
    const JsonList before = storedMonth();
    {
        // The fault lasts as long as this object, so the block must still be open when the save is
        // tried. Waiting for the snack bar inside it makes sure of that.
        testing_support::StoreFault fault(LocalStorageService::instance().prefs(), testing_support::StoreFault::Kind::ReadOnly);
        clickTick(0, 19);
        ASSERT_TRUE(waitUntil([&] { return !navigator->lastSnackBarText().isEmpty(); }));
    }
    EXPECT_EQ(navigator->lastSnackBarText(), "Could not save on this device: attempt to write a readonly database.");
    EXPECT_EQ(navigator->lastSnackBarKind(), "error");
    // The tick may show for a moment before the failure is known, so its removal is waited for.
    ASSERT_TRUE(waitUntil([&] { return !ticked(0, 19); }));
    EXPECT_FALSE(screen->habits()[0].isChecked(19));
    EXPECT_EQ(storedMonth(), before);
    // A change the device could not keep must not be sent either, nor wait in the outbox to be
    // sent later.
    EXPECT_TRUE(server->requestsTo("/habits/entries").isEmpty());
    EXPECT_TRUE(LocalStorageService::instance().getOutbox().empty());
}

TEST_F(HabitsScreenTest, TickingAStarterCreatesItFirstAndNothingGoesOutUnderItsId) {
    open();
    server->clearRequests();
    // Two ticks in a row on a habit the server does not know yet. They must share one creation
    // instead of making the habit twice.
    clickTick(0, 20);
    clickTick(0, 19);
    server->waitIdle();
    ASSERT_TRUE(waitUntil([&] { return server->requestsTo("/habits/entries").size() == 2; }));
    // The load's own GET on this path was cleared above, so the single request is the POST.
    EXPECT_EQ(server->requestsTo("/habits").size(), 1);
    // The body carries the name and colour without the starter's local id.
    EXPECT_EQ(server->requestsTo("/habits")[0].json(), Json({{"name", "Daily Revision"}, {"color", "#38BDF8"}}));
    // Both ticks waited for the creation and went out under the id from its answer.
    for (const auto& r : server->requestsTo("/habits/entries")) EXPECT_EQ(r.json()["habitId"], "srv1");
    // Searches all paths and bodies at once, so a starter id would be found wherever it was sent.
    EXPECT_FALSE(sentPaths().join(u'\n').contains("starter_"));
    // The row on the page has taken the server's id, so later ticks can use it directly.
    EXPECT_EQ(screen->habits()[0].id, "srv1");
}

// The pause is measured on the fake clock, so the test decides exactly when the save falls due.
TEST_F(HabitsScreenTest, NoteIsSavedAfterAPauseAndAtOnceWhenLeaving) {
    open();
    auto* field = find<QPlainTextEdit>("habitNoteField");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, "Plan");
    EXPECT_EQ(find<QLabel>("habitNoteCounter")->text(), "4/5000");
    // 800 ms are not enough. The further 100 below bring the pause to 900 and the save goes out.
    clock->advance(800);
    // Without this wait a request already on its way could be missed and the check for none would
    // pass by luck.
    server->waitIdle();
    EXPECT_TRUE(server->requestsTo("/habits/notes").isEmpty());
    clock->advance(100);
    ASSERT_TRUE(waitUntil([&] { return server->requestsTo("/habits/notes").size() == 1; }));
    EXPECT_EQ(server->requestsTo("/habits/notes")[0].json(), Json({{"content", "Plan"}, {"month", 3}, {"year", 2026}}));

    QTest::keyClicks(field, " more");
    navigator->setRoot(new QWidget()); // leave the screen within 900 ms
    // Runs the old screen's deletion now. The clock is not moved again, so the second save can
    // come only from leaving and not from the pause.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(waitUntil([&] { return server->requestsTo("/habits/notes").size() == 2; }));
    // A save carries the whole note, not just the text added since the last one.
    EXPECT_EQ(server->requestsTo("/habits/notes")[1].json()["content"], "Plan more");
}

// The analytics name a strongest week and no weakest one, so the third card changes while the
// fourth keeps its fallback.
TEST_F(HabitsScreenTest, LoadKeepsWhatTheUserTypedAndFillsTheAnalytics) {
    server->route("GET", "/habits", ScriptedResponse::json(200, {{"habits", Json::array({Json{{"id", "h1"}, {"name", "Read"}}})},
                                                                 {"note", {{"id", "n1"}, {"content", "server note"}}}}));
    server->route("GET", "/habits/analytics",
                  ScriptedResponse::json(200, {{"monthlyProgress", {{"completed", 3}, {"total", 20}, {"percentage", 15}}},
                                               {"bestStreak", {{"streak", 2}, {"name", "Read"}}},
                                               {"weeklyAverages", Json::array({Json{{"average", 57}}, Json{{"average", 20}}, Json{{"average", 0}}, Json{{"average", 0}}, Json{{"average", 0}}})},
                                               {"dailyCompletions", Json::array({Json{{"count", 1}, {"total", 1}}, Json{{"count", 0}, {"total", 1}}})},
                                               {"strongestWeek", {{"week", 1}, {"score", 57}}}}));
    open();
    EXPECT_EQ(screen->noteText(), "server note");
    QStringList stats;
    for (auto* l : visible<QLabel>("habitStatLabel")) stats << l->text();
    EXPECT_EQ(stats, QStringList({"Monthly Progress", "Best Streak \u2022 Read", "Strongest Wk 1", "Total Scheduled"}));
    auto* chart = screen->analyticsCards()->consistencyChart();
    // Each point is a day's count over its total: 1 of 1 gives 1.0 and 0 of 1 gives 0.0.
    EXPECT_EQ(chart->look().values, QList<double>({1.0, 0.0}));
    const int repaints = chart->repaintRequests();
    screen->_onDayTap(0, 20); // a rebuild with the same analytics list does not repaint the curve
    QApplication::processEvents();
    EXPECT_EQ(chart->repaintRequests(), repaints);

    auto* field = find<QPlainTextEdit>("habitNoteField");
    field->setFocus();
    field->moveCursor(QTextCursor::End);
    // The clock stands still, so this character is not saved yet when the reload starts, and the
    // server still answers with the old note.
    QTest::keyClicks(field, "!");
    screen->_loadHabits();
    // The count was 1 after open(); reaching 2 means the reload has been applied and the note can
    // be judged.
    ASSERT_TRUE(waitUntil([&] { return loaded->count() >= 2; }));
    EXPECT_EQ(screen->noteText(), "server note!");
}

TEST_F(HabitsScreenTest, RangesViewsAndTheWideAndNarrowLayouts) {
    open(QSize(1100, 900));
    screen->setRangeFilter("Full Month");
    QApplication::processEvents();
    ASSERT_NE(grid(), nullptr);
    // Four starter habits over 31 days. The accessibility tree must count the same 124 cells
    // although they are drawn and not widgets.
    EXPECT_EQ(grid()->cellCount(), 4 * 31);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(grid())->childCount(), 4 * 31);
    auto* bar = screen->matrixView()->dayScroll()->horizontalScrollBar();
    // 520 is the offset for day 20 in a 31-day month. A bar that cannot go that far stops at its
    // maximum, which depends on the width left for the days.
    const int expected = std::min(520, bar->maximum());
    // The scroll position is waited for, as it need not be set by the time the grid exists.
    EXPECT_TRUE(waitUntil([&] { return bar->value() == expected; }));
    screen->setShowCards(true);
    // The card view shows the same cells as separate widgets, so they are counted by object name
    // here.
    EXPECT_EQ(visible<HabitTickCell>("habitDayChip").size(), 4 * 31);
    // The analytics heading belongs to the narrow layout: absent at 1100, shown once the window is
    // 700 wide.
    EXPECT_EQ(find<QLabel>("habitsAnalyticsHeading"), nullptr);
    navigator->resize(700, 900);
    QApplication::processEvents();
    EXPECT_FALSE(screen->isWide());
    EXPECT_NE(find<QLabel>("habitsAnalyticsHeading"), nullptr);
}

// One habit goes through its whole life here, so the steps depend on each other: the DELETE at the
// end is the second request on a path where the rename made the first.
TEST_F(HabitsScreenTest, AddRenameAndDeleteThroughTheDialogsByKeyboard) {
    LocalStorageService::instance().saveEntityList(StoreKeys::habitsMonth(2026, 3),
        JsonList{Json{{"id", "h1"}, {"name", "Read"}, {"color", "#10B981"}, {"position", 0}, {"days", Json::array()}}});
    server->route("GET", "/habits", ScriptedResponse::json(200, {{"habits", Json::array({Json{{"id", "h1"}, {"name", "Read"}}})}}));
    open();
    click(find<QPushButton>("addHabitLink"));
    auto* name = find<QLineEdit>("habitNameField");
    ASSERT_NE(name, nullptr);
    // The field has the keyboard as soon as the dialog opens, so typing needs no click.
    EXPECT_TRUE(name->hasFocus());
    QTest::keyClick(name, Qt::Key_Return); // blank: nothing happens
    // The dialog stays open after a blank name, ready for the real one.
    EXPECT_EQ(navigator->overlayCount(), 1);
    QTest::keyClicks(name, "  Gym  ");
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return screen->habits().size() == 2; }));
    // The spaces typed around the name are trimmed.
    EXPECT_EQ(screen->habits()[1].name, "Gym");
    EXPECT_EQ(screen->habits()[1].id, "srv1");
    // The new habit goes behind the last one: the stored habit has position 0, so this one gets 1.
    EXPECT_EQ(screen->habits()[1].position, 1);
    EXPECT_EQ(screen->habits()[1].color, 0xFF38BDF8u);
    EXPECT_EQ(screen->lastMessage(), "Added \"Gym\" to habits \u2713");

    // A click on a name opens the rename dialog. Its field has the same object name as the one for
    // adding, so it is looked up again.
    click(visible<QAbstractButton>("habitNameRow").value(0));
    auto* title = find<QLineEdit>("habitNameField");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Read");
    // Typing replaces the selection; without it the new text would be added to the old name.
    title->selectAll();
    QTest::keyClicks(title, "Read more");
    QTest::keyClick(title, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return screen->habits()[0].name == "Read more"; }));
    EXPECT_EQ(screen->lastMessage(), "Habit updated \u2713");
    ASSERT_TRUE(waitUntil([&] { return !server->requestsTo("/habits/h1").isEmpty(); }));
    // Only the changed field is sent, not the whole habit.
    EXPECT_EQ(server->requestsTo("/habits/h1").value(0).json(), Json({{"name", "Read more"}}));

    click(visible<QAbstractButton>("habitNameRow").value(0));
    // Deleting starts from the rename dialog and asks for confirmation before anything is sent.
    click(find<QAbstractButton>("deleteHabitButton"));
    auto* title2 = find<QLabel>("confirmDeleteTitle");
    ASSERT_NE(title2, nullptr);
    EXPECT_EQ(title2->text(), "Delete Habit \"Read more\"?");
    click(find<QPushButton>("confirmDeleteButton"));
    ASSERT_TRUE(waitUntil([&] { return screen->habits().size() == 1; }));
    EXPECT_EQ(screen->lastMessage(), "Deleted \"Read more\" \u2713");
    // Two requests on this path, first the rename and then the deletion, which is why the last one
    // is checked.
    ASSERT_TRUE(waitUntil([&] { return server->requestsTo("/habits/h1").size() == 2; }));
    EXPECT_EQ(server->requestsTo("/habits/h1").back().method, "DELETE");
}

// The new habit is kept on the device before it is sent: offline it is added under its local id with the usual
// message. Refused by the server, the device lets it go, the page adds nothing, and the dialog comes back with what
// was typed and the server's message, to be tried again.
TEST_F(HabitsScreenTest, AHabitAddedOfflineIsShownAndOneTheServerRefusesComesBackWithItsMessage) {
    open();
    // Types the name and presses Return without waiting for an outcome, because each caller
    // expects a different one.
    const auto addHabit = [&](const char* typed) {
        click(find<QPushButton>("addHabitLink"));
        auto* name = find<QLineEdit>("habitNameField");
        ASSERT_NE(name, nullptr);
        QTest::keyClicks(name, typed);
        QTest::keyClick(name, Qt::Key_Return);
    };
    // Counts records that have a name. The note record of the month has none and is left out.
    const auto habitsInStore = [] {
        int count = 0;
        for (const Json& item : storedMonth()) count += item.contains("name") ? 1 : 0;
        return count;
    };

    server->route("POST", "/habits", ScriptedResponse::json(422, {{"message", "Name taken"}}));
    addHabit("Gym");
    // Answered, settled and let go: the dialog is back on the outcome.
    ASSERT_TRUE(waitUntil([&] {
        // The path also received the GET of the load, so the POSTs are counted by method.
        const auto sent = server->requestsTo("/habits");
        const auto posts = std::count_if(sent.begin(), sent.end(), [](const auto& r) { return r.method == "POST"; });
        // All four must hold together: the answer came, the queue is empty, the stored habit is
        // gone and the refusal is on show. Waiting for the POST alone would look at the page
        // halfway.
        return posts == 1 && LocalStorageService::instance().getOutbox().empty() && habitsInStore() == 0 &&
               find<QLabel>("overlayRefusal") != nullptr;
    }));
    server->waitIdle();
    EXPECT_EQ(navigator->overlayCount(), 1);
    ASSERT_NE(find<QWidget>("addHabitDialog"), nullptr);
    EXPECT_EQ(find<QLineEdit>("habitNameField")->text(), "Gym");
    EXPECT_EQ(find<QLabel>("overlayRefusal")->text(), "Name taken");
    EXPECT_EQ(screen->habits().size(), 4); // the starters alone
    // The success message must not appear for a refused habit. The snack bar stays empty too,
    // since the dialog already tells the reason.
    EXPECT_TRUE(screen->lastMessage().isEmpty()) << screen->lastMessage().toStdString();
    EXPECT_TRUE(navigator->lastSnackBarText().isEmpty()) << navigator->lastSnackBarText().toStdString();

    // The same dialog, pressed again once the server takes the name.
    server->route("POST", "/habits", ScriptedResponse::json(201, {{"id", "srv9"}}));
    // Return is pressed in the dialog that came back, with the name still in it, so nothing is
    // typed again.
    QTest::keyClick(find<QLineEdit>("habitNameField"), Qt::Key_Return);
    // The four starters and the new habit.
    ASSERT_TRUE(waitUntil([&] { return screen->habits().size() == 5; }));
    EXPECT_EQ(screen->habits()[4].id, "srv9");
    EXPECT_EQ(screen->habits()[4].name, "Gym");
    EXPECT_EQ(screen->lastMessage(), "Added \"Gym\" to habits \u2713");
    EXPECT_EQ(navigator->overlayCount(), 0);
    server->waitIdle();

    // The connection is dropped without an answer, which counts as being offline and not as a
    // refusal.
    server->route("POST", "/habits", ScriptedResponse::dropped());
    addHabit("Yoga");
    ASSERT_TRUE(waitUntil([&] { return screen->habits().size() == 6; }));
    // Without an answer there is no server id, so the habit keeps the local one it was given on
    // the device.
    EXPECT_TRUE(screen->habits()[5].id.startsWith(u"hb_")) << screen->habits()[5].id.toStdString();
    EXPECT_EQ(screen->lastMessage(), "Added \"Yoga\" to habits \u2713");
    // Gym and Yoga. The page shows six habits, but the four starters are not in the store.
    ASSERT_EQ(habitsInStore(), 2);
    EXPECT_EQ(json::str(storedMonth()[1], {"id"}), screen->habits()[5].id);
    ASSERT_EQ(LocalStorageService::instance().getOutbox().size(), 1u);
    // The queued creation carries the same local id as the stored habit and the row on the page,
    // which ties the three together.
    EXPECT_EQ(LocalStorageService::instance().getOutbox().front().localId.value_or(QString()), screen->habits()[5].id);
}

// The user left the page while the answer was on its way: the dialog does not come back over another page, and a
// red snack bar names the habit and the reason instead. Nothing of it is kept.
TEST_F(HabitsScreenTest, AHabitRefusedAfterItsPageWasLeftIsToldInASnackBar) {
    open();
    ScriptedResponse refused = ScriptedResponse::json(422, {{"message", "Name taken"}});
    // The delay leaves time to replace the page while the request is still unanswered.
    refused.delayMs = 300;
    server->route("POST", "/habits", refused);
    click(find<QPushButton>("addHabitLink"));
    QTest::keyClicks(find<QLineEdit>("habitNameField"), "Gym");
    QTest::keyClick(find<QLineEdit>("habitNameField"), Qt::Key_Return);
    // The page is left only after the request has arrived and the dialog has closed; leaving
    // earlier would test a different case.
    ASSERT_TRUE(waitUntil([&] { return !server->requestsTo("/habits").isEmpty() && navigator->overlayCount() == 0; }));
    navigator->setRoot(new QLabel(QStringLiteral("Another page")));

    const QString told = QStringLiteral("Could not add \"Gym\" to habits: Name taken");
    ASSERT_TRUE(waitUntil([&] { return navigator->lastSnackBarText() == told; }));
    EXPECT_EQ(navigator->lastSnackBarKind(), "error");
    server->waitIdle();
    // Gives a dialog that wrongly came back the chance to appear before its absence is checked.
    QApplication::processEvents();
    EXPECT_EQ(navigator->overlayCount(), 0);
    EXPECT_TRUE(navigator->keepingContents().isEmpty());
    EXPECT_EQ(find<QLineEdit>("habitNameField"), nullptr);
    const JsonList kept = storedMonth();
    // A note record may remain, so the check looks for named records instead of an empty list.
    EXPECT_TRUE(std::none_of(kept.begin(), kept.end(), [](const Json& item) { return item.contains("name"); }));
    EXPECT_TRUE(LocalStorageService::instance().getOutbox().empty());
}

// A starter habit is made on the server when it is first ticked. Refused, it has no dialog to come back in: a red
// snack bar names it and the reason, on the page or after it was left, and the tick that waited for it goes.
TEST_F(HabitsScreenTest, AStarterHabitTheServerRefusesIsToldAndItsTickGoes) {
    // Both passes share one navigator, so the store, the requests and the route are set again at
    // the start of each.
    for (const bool leave : {false, true}) {
        SCOPED_TRACE(leave ? "the page left" : "the page shown");
        LocalStorageService::instance().saveEntityList(StoreKeys::habitsMonth(2026, 3), JsonList{});
        server->clearRequests();
        ScriptedResponse refused = ScriptedResponse::json(422, {{"message", "Name taken"}});
        // When the page stays, the refusal can come at once; when it is left, the answer must
        // arrive after the new root is in place.
        refused.delayMs = leave ? 300 : 0;
        server->route("POST", "/habits", refused);
        open();
        ASSERT_EQ(screen->habits()[0].id, "starter_1");
        clickTick(0, 20);
        EXPECT_TRUE(ticked(0, 20)); // shown at once
        // The creation must have reached the server before the page goes, otherwise the refusal
        // would not arrive after leaving.
        ASSERT_TRUE(waitUntil([&] { return !server->requestsTo("/habits").isEmpty(); }));
        if (leave) navigator->setRoot(new QLabel(QStringLiteral("Another page")));

        const QString told = QStringLiteral("Could not add \"Daily Revision\" to habits: Name taken");
        ASSERT_TRUE(waitUntil([&] { return navigator->lastSnackBarText() == told; }));
        EXPECT_EQ(navigator->lastSnackBarKind(), "error");
        server->waitIdle();
        QApplication::processEvents();
        // After leaving, the screen is no longer there to be asked, so the row and its tick are
        // checked on the first pass alone.
        if (!leave) {
            EXPECT_EQ(screen->habits()[0].id, "starter_1");
            EXPECT_FALSE(ticked(0, 20));
        }
        // The tick waited for the habit's id. No id came, so no entry may be sent.
        EXPECT_TRUE(server->requestsTo("/habits/entries").isEmpty());
        const JsonList kept = storedMonth();
        EXPECT_TRUE(std::none_of(kept.begin(), kept.end(), [](const Json& item) { return item.contains("name"); }));
        EXPECT_TRUE(LocalStorageService::instance().getOutbox().empty());
    }
}

TEST_F(HabitsScreenTest, ExportWritesAReadablePdfThroughTheFileSeam) {
    open();
    // Removed with its contents at the end of the test. The file below is declared later and is
    // therefore closed first.
    QTemporaryDir dir;
    const QString path = dir.filePath("habits.pdf");
    // Stands in for the user's choice in the save dialog, so it must be set before the button is
    // clicked.
    FileDialogs::nextPdfFile = std::optional<QString>(path);
    click(find<QAbstractButton>("habitsPrintButton"));
    EXPECT_EQ(screen->lastMessage(), "Saved " + path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // PDF files begin with this mark; an empty or plain text file would fail here.
    EXPECT_TRUE(file.read(5).startsWith("%PDF"));
}

// A long month under "Full Month" in a short window: the ticks are listed to accessibility row by row, day by
// day, the arrow keys go through them in that order, and Tab goes from the names to the grid, then on to the
// "Add habit..." link.
TEST_F(HabitsScreenTest, EveryMatrixCellArrivesInRowThenDayTabOrder) {
    // Enough rows to overflow a window 700 high, so the keyboard walk also has to scroll down the
    // page.
    constexpr int kLongMonthHabits = 18;
    // The same habits are built twice, as the device stores them and as the server sends them, so
    // the load does not change their order or ticks.
    JsonList records;
    Json habits = Json::array();
    Json entries = Json::object();
    for (int i = 0; i < kLongMonthHabits; ++i) {
        const std::string id = "h" + std::to_string(i);
        const std::string name = "Habit " + std::to_string(i);
        records.push_back(Json{{"id", id}, {"name", name}, {"color", "#10B981"}, {"position", i}, {"days", {1, 2}}});
        habits.push_back(Json{{"id", id}, {"name", name}, {"position", i}});
        entries[id] = Json::array({1, 2});
    }
    LocalStorageService::instance().saveEntityList(StoreKeys::habitsMonth(2026, 3), records);
    server->route("GET", "/habits", ScriptedResponse::json(200, {{"habits", habits}, {"entries", entries}}));
    open(QSize(1100, 700));
    screen->setRangeFilter("Full Month");
    QApplication::processEvents();
    HabitDayGrid* g = grid();
    ASSERT_NE(g, nullptr);

    // 18 habits times 31 days, 558 names, with the day running fastest. The accessibility list and
    // the keyboard walk are both compared with it.
    QStringList expected;
    for (int i = 0; i < kLongMonthHabits; ++i)
        for (int day = 1; day <= 31; ++day) expected << QStringLiteral("Habit %1, day %2").arg(i).arg(day);
    QAccessibleInterface* gridFace = QAccessible::queryAccessibleInterface(g);
    ASSERT_NE(gridFace, nullptr);
    QStringList listed;
    for (int i = 0; i < gridFace->childCount(); ++i) listed << gridFace->child(i)->text(QAccessible::Name);
    EXPECT_EQ(listed, expected);

    // Tab: every name, then the grid, then the link.
    QStringList tabbed;
    QWidget* start = find<QWidget>("habitNameRow");
    ASSERT_NE(start, nullptr);
    tabbed << start->objectName();
    // Follows the focus chain until it holds the 18 names and two more stops, or comes round to
    // the start. The limit also keeps a broken chain from running on.
    for (QWidget* w = start->nextInFocusChain(); w != start && tabbed.size() < kLongMonthHabits + 2; w = w->nextInFocusChain())
        if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) tabbed << w->objectName();
    QStringList expectedTabs(kLongMonthHabits, QStringLiteral("habitNameRow"));
    expectedTabs << "habitDayGrid" << "addHabitLink";
    EXPECT_EQ(tabbed, expectedTabs);

    // The keyboard: each row from its first day to its last, then down to the next row.
    QApplication::setActiveWindow(navigator.get());
    g->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(g->hasFocus());
    QStringList walked;
    for (int row = 0; row < kLongMonthHabits; ++row) {
        // The grid starts on today and each row ends on its last day, so Home brings the walk to
        // day 1 before reading.
        QTest::keyClick(g, Qt::Key_Home);
        for (int day = 1; day <= 31; ++day) {
            walked << gridFace->focusChild()->text(QAccessible::Name);
            // The name is read before the move. The 31st press has nowhere to go and stays on the
            // last day, and Down then changes the row alone.
            QTest::keyClick(g, Qt::Key_Right);
        }
        QTest::keyClick(g, Qt::Key_Down);
    }
    EXPECT_EQ(walked, expected);
    // The last tick is scrolled into view, sideways and down the page.
    EXPECT_FALSE(gridFace->focusChild()->state().offscreen);
}

// A tick ticked from the keyboard keeps the keyboard on it: the grid rebuilt with the new state has the focus and
// the same current tick, and the old grid's ticks are gone from the screen reader's view.
TEST_F(HabitsScreenTest, KeyboardTickKeepsFocusOnItsTickThroughTheRebuild) {
    LocalStorageService::instance().saveEntityList(StoreKeys::habitsMonth(2026, 3),
        JsonList{Json{{"id", "h1"}, {"name", "Read"}, {"color", "#10B981"}, {"position", 0}, {"days", {1, 2}}}});
    server->route("GET", "/habits", ScriptedResponse::json(200, {{"habits", Json::array({Json{{"id", "h1"}, {"name", "Read"}}})},
                                                                 {"entries", {{"h1", {1, 2}}}}}));
    open();
    QApplication::setActiveWindow(navigator.get());
    // A guarded pointer, so the test can see when the rebuild has deleted this grid.
    QPointer<HabitDayGrid> old = grid();
    ASSERT_NE(old, nullptr);
    old->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(old->currentCell(), QPoint(column(20), 0)); // the keyboard starts on today
    QTest::keyClick(old, Qt::Key_Left);
    QAccessibleInterface* oldFace = QAccessible::queryAccessibleInterface(old);
    QList<QAccessible::Id> oldIds;
    // The ids are taken while the old grid lives; once it is gone they are the means to ask
    // whether its ticks can still be reached.
    for (int i = 0; i < oldFace->childCount(); ++i) oldIds << QAccessible::uniqueId(oldFace->child(i));
    QTest::keyClick(old, Qt::Key_Space);
    // Waits for both halves of the rebuild: the old grid deleted and a new one in place.
    ASSERT_TRUE(waitUntil([&] { return old.isNull() && grid(); }));
    EXPECT_TRUE(ticked(0, 19));
    EXPECT_TRUE(grid()->hasFocus());
    // One step left of today, column 5, carried over to the new grid.
    EXPECT_EQ(grid()->currentCell(), QPoint(column(19), 0));
    // An id that still resolved would let a screen reader hold a tick of a deleted grid.
    for (QAccessible::Id id : oldIds) EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
    QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(grid())->focusChild();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->text(QAccessible::Name), "Read, day 19");
    EXPECT_EQ(focused->text(QAccessible::Description), "done");
}

// ---- the day grid on its own ----

// Two habits over four days, today the third: each state a tick can be in, between two other Tab stops.
class HabitDayGridTest : public ::testing::Test {
protected:
    // The creation order sets the Tab order: the button before, the grid, the button after. With
    // day 3 as today, day 4 is the locked one.
    void SetUp() override {
        HabitRow read;
        read.name = "Read";
        read.color = 0xFF10B981u;
        read.checks = {{1, true}, {3, true}};
        HabitRow gym;
        gym.name = "Gym";
        gym.checks = {{2, true}};
        context.year = 2026;
        context.month = 3;
        context.activeDay = 3;
        context.days = {1, 2, 3, 4};
        // Taps are only recorded as {day, row} and no state changes, so the grid is not rebuilt
        // during a test.
        context.onDayTap = [this](int row, int day) { taps << QPoint(day, row); };
        host = std::make_unique<QWidget>();
        before = new QPushButton("before", host.get());
        makeGrid({read, gym});
        after = new QPushButton("after", host.get());
        host->resize(400, 300);
        host->show();
        QApplication::setActiveWindow(host.get());
    }
    void TearDown() override {
        host.reset();
    }
    // The host owns the grid. A second call does not remove the first grid, so a test that wants a
    // new one deletes the old one beforehand.
    void makeGrid(const QList<HabitRow>& rows) {
        grid = new HabitDayGrid(rows, context, host.get());
        grid->setColumnWidth(40);
        // Four columns of 40 make 160. The height is the header strip, 48 for each row, a gap of 8
        // and the totals strip: 38 + 96 + 8 + 38 = 180 for two habits.
        grid->setGeometry(0, 30, 160, 38 + 48 * int(rows.size()) + 8 + 38);
    }
    // Asked for at each use, because the grid behind it can be replaced within a test.
    QAccessibleInterface* face() const { return QAccessible::queryAccessibleInterface(grid); }

    HabitTrackerContext context;
    std::unique_ptr<QWidget> host;
    QPushButton* before = nullptr;
    QPushButton* after = nullptr;
    QPointer<HabitDayGrid> grid;
    QList<QPoint> taps; // {day, row}
};

TEST_F(HabitDayGridTest, KeysMoveTheCurrentTickWithinTheGridAndTapIt) {
    struct Case {
        const char* what;
        QPoint start; // {column, row}
        QList<QKeyCombination> keys;
        QPoint current;
        QList<QPoint> taps; // {day, row}
    };
    // Positions are {column, row} while taps are {day, row}, so a tap at column 1 is recorded as
    // day 2. Day 4 is locked, yet Enter on it is still reported: the grid passes taps on and
    // leaves the rule to its handler.
    const QList<Case> cases = {
        {"right", {0, 0}, {Qt::Key_Right}, {1, 0}, {}},
        {"left stops at the first day", {0, 0}, {Qt::Key_Left}, {0, 0}, {}},
        {"right stops at the last day", {3, 1}, {Qt::Key_Right, Qt::Key_Right}, {3, 1}, {}},
        {"down stops at the last habit", {2, 0}, {Qt::Key_Down, Qt::Key_Down}, {2, 1}, {}},
        {"up", {1, 1}, {Qt::Key_Up}, {1, 0}, {}},
        {"end and home", {1, 1}, {Qt::Key_End}, {3, 1}, {}},
        {"home", {2, 0}, {Qt::Key_Home}, {0, 0}, {}},
        {"space taps", {1, 1}, {Qt::Key_Space}, {1, 1}, {{2, 1}}},
        {"return taps once", {2, 0}, {Qt::Key_Return}, {2, 0}, {{3, 0}}},
        {"keypad enter taps once", {3, 1}, {Qt::KeypadModifier | Qt::Key_Enter}, {3, 1}, {{4, 1}}},
        {"moves then taps", {0, 0}, {Qt::Key_Down, Qt::Key_Right, Qt::Key_Space}, {1, 1}, {{2, 1}}},
        {"a modified arrow is left alone", {0, 0}, {Qt::ControlModifier | Qt::Key_Right}, {0, 0}, {}},
    };
    grid->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(grid->hasFocus());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The setter takes the row first and the point holds the column first, hence y before x.
        grid->setCurrentCell(c.start.y(), c.start.x());
        taps.clear();
        // Sent to the focused widget through the application, so the app's key filters see them first.
        for (QKeyCombination key : c.keys) QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
        EXPECT_EQ(grid->currentCell(), c.current);
        // Comparing the whole list also catches a key that taps twice.
        EXPECT_EQ(taps, c.taps);
        EXPECT_TRUE(grid->hasFocus());
    }
    // Tab leaves the grid for the next stop at once, and comes back to it.
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    QTest::keyClick(after, Qt::Key_Backtab);
    EXPECT_TRUE(grid->hasFocus());
}

TEST_F(HabitDayGridTest, AClickTapsTheTickUnderThePointerOnly) {
    // Row 1, column 2 is Gym on day 3. The click also makes this tick current and gives the grid
    // the keyboard.
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(1, 2).center());
    EXPECT_EQ(taps, QList<QPoint>({{3, 1}}));
    EXPECT_EQ(grid->currentCell(), QPoint(2, 1));
    EXPECT_TRUE(grid->hasFocus());
    taps.clear();
    QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(20, 10)); // the day header
    QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(20, grid->height() - 10)); // the totals
    // The right button over a real tick must do nothing either.
    QTest::mouseClick(grid, Qt::RightButton, {}, grid->cellRect(0, 0).center());
    // Press and release fall on different ticks, which counts as no tap on either of them.
    QTest::mousePress(grid, Qt::LeftButton, {}, grid->cellRect(0, 0).center());
    QTest::mouseRelease(grid, Qt::LeftButton, {}, grid->cellRect(0, 1).center()); // dragged off its tick
    EXPECT_TRUE(taps.isEmpty());
    // The hand over the ticks, the arrow over the strips.
    QTest::mouseMove(grid, grid->cellRect(0, 1).center());
    EXPECT_EQ(grid->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(grid, QPoint(20, 10));
    EXPECT_EQ(grid->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(HabitDayGridTest, EachTickIsAButtonToAScreenReader) {
    QAccessibleInterface* gridFace = face();
    ASSERT_NE(gridFace, nullptr);
    EXPECT_EQ(gridFace->object(), grid.data());
    EXPECT_EQ(gridFace->role(), QAccessible::Grouping);
    // Two habits times four days; the header and the totals are not children.
    ASSERT_EQ(gridFace->childCount(), 8);
    struct Case {
        int index;
        QString name;
        QString description;
    };
    // Children run row by row, so index 5 is row 1, column 1: Gym, day 2. Day 4 is after today and
    // is called locked instead of not done.
    const QList<Case> cases = {
        {0, "Read, day 1", "done"},     {1, "Read, day 2", "not done"}, {2, "Read, day 3", "done"},
        {3, "Read, day 4", "locked"},   {4, "Gym, day 1", "not done"},  {5, "Gym, day 2", "done"},
        {6, "Gym, day 3", "not done"},  {7, "Gym, day 4", "locked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QAccessibleInterface* tick = gridFace->child(c.index);
        ASSERT_NE(tick, nullptr);
        EXPECT_TRUE(tick->isValid());
        EXPECT_EQ(tick->role(), QAccessible::Button);
        EXPECT_EQ(tick->text(QAccessible::Name), c.name);
        EXPECT_EQ(tick->text(QAccessible::Description), c.description);
        EXPECT_TRUE(tick->state().focusable);
        EXPECT_EQ(tick->parent(), gridFace);
        EXPECT_EQ(gridFace->indexOfChild(tick), c.index);
        const QRect cell = grid->cellRect(c.index / 4, c.index % 4);
        // Screen readers work in screen coordinates, so the cell's rectangle is moved from the
        // grid to the global position.
        EXPECT_EQ(tick->rect(), QRect(grid->mapToGlobal(cell.topLeft()), cell.size()));
        // The way back from a point on the screen must lead to the same tick.
        EXPECT_EQ(gridFace->childAt(tick->rect().center().x(), tick->rect().center().y()), tick);
        // One interface and one id per tick while the grid lives.
        EXPECT_EQ(gridFace->child(c.index), tick);
        EXPECT_EQ(QAccessible::accessibleInterface(QAccessible::uniqueId(tick)), tick);
        EXPECT_EQ(tick->childCount(), 0);
        EXPECT_EQ(tick->child(0), nullptr);
    }
}

TEST_F(HabitDayGridTest, AStaleOrForeignAskAnswersNothing) {
    QAccessibleInterface* gridFace = face();
    // 8 is the first index past the end. The extreme values would expose an index computed with
    // before it is checked.
    for (int index : {-1, 8, 9, 1000, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()})
        EXPECT_EQ(gridFace->child(index), nullptr) << index;
    EXPECT_EQ(gridFace->indexOfChild(nullptr), -1);
    // A valid interface of another widget, so the refusal cannot rest on a null check.
    EXPECT_EQ(gridFace->indexOfChild(QAccessible::queryAccessibleInterface(before)), -1);
    EXPECT_EQ(gridFace->childAt(-5000, -5000), nullptr);
    // A tick of another grid is no child of this one.
    HabitDayGrid other(QList<HabitRow>(2), context);
    // This tick has index 0 in its own grid. An answer of 0 would mean the position was compared
    // and not the grid it belongs to.
    QAccessibleInterface* foreign = QAccessible::queryAccessibleInterface(&other)->child(0);
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(gridFace->indexOfChild(foreign), -1);
}

TEST_F(HabitDayGridTest, TheGridsTicksGoWithItAndANewGridHasItsOwn) {
    QList<QAccessible::Id> ids;
    // Asking for each child and its id first makes sure the interfaces exist, so there is
    // something to disappear.
    for (int i = 0; i < face()->childCount(); ++i) ids << QAccessible::uniqueId(face()->child(i));
    const QAccessible::Id gridId = QAccessible::uniqueId(face());
    // Deleted directly, so the interfaces must be gone by the next line without any event being
    // processed.
    delete grid.data();
    for (QAccessible::Id id : ids) EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
    EXPECT_EQ(QAccessible::accessibleInterface(gridId), nullptr);

    HabitRow one;
    one.name = "Walk";
    makeGrid({one});
    ASSERT_EQ(face()->childCount(), 4);
    EXPECT_EQ(face()->child(0)->text(QAccessible::Name), "Walk, day 1");
    // Index 4 was a tick of the two-row grid. With one habit the ticks end at index 3.
    EXPECT_EQ(face()->child(4), nullptr);
}

TEST_F(HabitDayGridTest, ThePressActionTapsAndTheFocusedChildIsTheCurrentTick) {
    // Index 5 is Gym on day 2, recorded as {2, 1}.
    QAccessibleInterface* tick = face()->child(5);
    ASSERT_NE(tick->actionInterface(), nullptr);
    EXPECT_EQ(tick->actionInterface()->actionNames(),
              QStringList({QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::setFocusAction()}));
    tick->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Toggle is not among the names listed above, yet it taps like press; two identical taps are
    // expected.
    tick->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(taps, QList<QPoint>({{2, 1}, {2, 1}}));

    // The grid has a current tick, but without keyboard focus it reports no focused child.
    EXPECT_EQ(face()->focusChild(), nullptr);
    grid->setCurrentCell(0, 1);
    grid->setFocus(Qt::TabFocusReason);
    // Row 0, column 1 is child 1. Down adds one row of four days, so child 5 is next.
    EXPECT_EQ(face()->focusChild(), face()->child(1));
    EXPECT_TRUE(face()->child(1)->state().focused);
    EXPECT_FALSE(face()->child(2)->state().focused);
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(face()->focusChild(), face()->child(5));
    EXPECT_TRUE(face()->child(5)->state().focused);
    EXPECT_FALSE(face()->child(1)->state().focused);
    // Focus leaves the grid and its current tick no longer counts as focused.
    after->setFocus();
    EXPECT_EQ(face()->focusChild(), nullptr);
    EXPECT_FALSE(face()->child(5)->state().focused);
}


// A tick drawn by the grid is, to a screen reader, what the tick widget of the card view is for the same habit and
// day: the same role, name, description and actions; and its focus action gives the grid the keyboard on that tick.
TEST_F(HabitDayGridTest, ADrawnTickOffersWhatATickWidgetOffers) {
    struct Case {
        int row;
        int day;
    };
    // Ticked, unticked and locked days are all among these, taken from both rows.
    const QList<Case> cases = {{0, 1}, {0, 2}, {0, 4}, {1, 2}, {1, 3}};
    // The same names and ticks as the grid was built with. They must stay alike, or the two sides
    // would differ for the wrong reason.
    QList<HabitRow> habits(2);
    habits[0].name = "Read";
    habits[0].checks = {{1, true}, {3, true}};
    habits[1].name = "Gym";
    habits[1].checks = {{2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1, day %2").arg(habits[c.row].name).arg(c.day).toStdString());
        auto* widget = new HabitTickCell(habits[c.row], c.day, context, host.get());
        widget->show();
        QAccessibleInterface* real = QAccessible::queryAccessibleInterface(widget);
        // Four children per row and days counted from 1: row 1, day 3 is child 6.
        QAccessibleInterface* drawn = face()->child(c.row * 4 + c.day - 1);
        ASSERT_TRUE(real && drawn && real->actionInterface() && drawn->actionInterface());
        EXPECT_EQ(drawn->role(), real->role());
        EXPECT_EQ(drawn->text(QAccessible::Name), real->text(QAccessible::Name));
        EXPECT_EQ(drawn->text(QAccessible::Description), real->text(QAccessible::Description));
        EXPECT_EQ(drawn->state().focusable, real->state().focusable);
        EXPECT_EQ(drawn->actionInterface()->actionNames(), real->actionInterface()->actionNames());

        drawn->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
        EXPECT_TRUE(grid->hasFocus());
        EXPECT_EQ(grid->currentCell(), QPoint(c.day - 1, c.row));
        EXPECT_EQ(face()->focusChild(), drawn);
        // Giving a tick the focus must not tap it.
        EXPECT_TRUE(taps.isEmpty());
        // Removed before the next case, so one tick widget at a time sits beside the grid. If an
        // assertion ends the test early, the host deletes it.
        delete widget;
    }
}

} // namespace
