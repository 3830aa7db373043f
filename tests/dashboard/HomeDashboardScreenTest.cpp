// The home dashboard screen offscreen: cached figures at once, the load, the to-do card's flows and the cards.
#include "QtPrinters.h"
#include "StoreFault.h"
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "screens/dashboard/DashboardDialogs.h"
#include "screens/dashboard/DashboardParts.h"
#include "screens/dashboard/HomeDashboardScreen.h"
#include "services/dashboard/DashboardService.h"
#include "services/shell/FeatureFlagService.h"
#include "widgets/common/DatePicker.h"
#include "widgets/common/FileDialogs.h"
#include "widgets/common/PullToRefreshArea.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// Each test runs against a scripted server, with the clock and the dialog answers under its
// control. A test routes the paths it cares about, calls open(), waits with loaded() or drives a
// coroutine to its end with runTask, then reads the widgets by object name. The order matters:
// whatever is stored or routed before open() is what the new screen starts from.
class HomeDashboardScreenTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        // 3 March 2025 is a Monday, and ten o'clock gives the "Good Morning" greeting.
        // Expectations throughout lean on this moment: today is bar 0 of the week, bar 2 is 5
        // March, and "Tomorrow" is 4 March.
        clock->setNow(QDateTime(QDate(2025, 3, 3), QTime(10, 0)).toMSecsSinceEpoch());
        // A path without a route of its own answers 503, so a load still completes but leaves the
        // cached, sample or default figures standing. A test that wants a figure from the server
        // has to route it.
        server->setFallback([](const testing_support::RecordedRequest&) { return ScriptedResponse::json(503, {{"message", "down"}}); });
        server->route("GET", "/flags", ScriptedResponse::json(503, Json::object()));
    }
    // The screen goes first, while the server and the store of the base fixture still exist. The
    // dialog answers are static and outlive a test, so one left unused here would answer a dialog
    // in a later test.
    void TearDown() override {
        screen.reset();
        DashboardDialogs::nextConfirm.reset();
        DatePicker::nextDate.reset();
        DashboardDialogs::nextEdit.reset();
        FileDialogs::nextPdfFile.reset();
        SyncFixture::TearDown();
    }
    // Returns without waiting for the load, so a test can look at the page as it first stands. A
    // second call replaces the screen with a fresh one on the same store, which is how tests check
    // what survives a rebuild. The new screen is constructed before the old one is destroyed.
    HomeDashboardScreen& open(int width = 1000) {
        screen = std::make_unique<HomeDashboardScreen>();
        screen->resize(width, 900);
        screen->show();
        return *screen;
    }
    QString label(const char* name) const {
        auto* l = screen->findChild<QLabel*>(QString::fromLatin1(name));
        return l ? l->text() : QStringLiteral("<none>");
    }
    QString buttonText(const char* name) const {
        auto* b = screen->findChild<QPushButton*>(QString::fromLatin1(name));
        return b ? b->text() : QStringLiteral("<none>");
    }
    // The count belongs to one screen and starts again with each open(). Waiting for "at least n"
    // cannot miss a load that finished early, but a test that wants a later load must ask for a
    // higher number: after one load, loaded() is already true.
    bool loaded(int n = 1) { return waitUntil([&] { return screen->loadsCompleted() >= n; }); }
    std::unique_ptr<HomeDashboardScreen> screen;
};

TEST_F(HomeDashboardScreenTest, OpensOnTheCachedFiguresThenLoads) {
    // 119 minutes is chosen to sit just under the goal: it reads as 1h 59m, and the two-hour goal
    // of 120 minutes leaves 1m.
    store().saveEntityList(StoreKeys::cachedTodaySummary, JsonList{Json{{"todayMinutes", 119}, {"sessionCount", 2}}});
    open();
    // Nothing has waited since open(), so the labels from here to the routes show what the screen
    // has without any answer: the cached summary, and defaults for the rest, such as a streak of
    // one day.
    EXPECT_EQ(label("dashGreeting"), QStringLiteral("Good Morning, Aspirant! \U0001F44B"));
    EXPECT_EQ(label("todayStudied"), u"1h 59m");
    EXPECT_EQ(label("todayGoal"), u"/ 2h goal");
    EXPECT_EQ(label("todaySessions"), QStringLiteral("2 sessions \u2022 1m left"));
    EXPECT_EQ(label("streakText"), u"1 day streak");
    EXPECT_EQ(label("streakMedal"), QStringLiteral("\u2014"));
    EXPECT_EQ(screen->dashboardData().todos.size(), 4); // the sample to-dos
    EXPECT_EQ(label("leaderboardEmpty"), u"No rankings recorded this week yet");
    EXPECT_EQ(label("journalPromptCaption"), u"Today's Prompt:");
    EXPECT_EQ(buttonText("journalButton"), u"Write");
    EXPECT_TRUE(screen->isWide());

    server->route("GET", "/analytics/streak", ScriptedResponse::json(200, {{"currentStreak", 4}}));
    server->route("GET", "/study-sessions/today-summary", ScriptedResponse::json(200, {{"todayMinutes", 30}, {"totalSessions", 1}}));
    server->route("GET", "/journal", ScriptedResponse::json(200, {{"entry", {{"date", "2025-03-03"}, {"wentWell", "focus"}, {"mood", "GOOD"}}}}));
    // The load that open() set going is let finish first, then another is run with all three
    // routes surely in place. The figures below therefore do not depend on which answers the first
    // load caught.
    ASSERT_TRUE(loaded());
    runTask(screen->_loadDashboardData());
    EXPECT_EQ(label("streakText"), u"4 day streak");
    // Four days with three to go: this medal is reached at a streak of seven.
    EXPECT_EQ(label("streakMedal"), QStringLiteral("3 days to Bronze Medal \U0001F6E1\uFE0F"));
    EXPECT_EQ(label("todayStudied"), u"0h 30m");
    EXPECT_EQ(label("journalLogged"), QStringLiteral("Today's Reflection Logged \U0001F60A"));
    EXPECT_EQ(buttonText("journalButton"), u"Edit");
}

TEST_F(HomeDashboardScreenTest, LaunchersOpenTheTimerInTheirMode) {
    open();
    QStringList modes;
    QObject::connect(screen.get(), &HomeDashboardScreen::openTimerRequested, [&](const QString& m) { modes << m; });
    // findChildren walks the children in order, so the expected list pins the order of the cards
    // as well as the mode each one asks for.
    for (auto* b : screen->findChildren<QPushButton*>(QStringLiteral("studyModeCard"))) b->click();
    EXPECT_EQ(modes, (QStringList{"Pomodoro", "Stopwatch", "Timed"}));
}

TEST_F(HomeDashboardScreenTest, RepeatTillAddsEachDayAndListsTheFirst) {
    open();
    ASSERT_TRUE(loaded());
    // Answers the date picker that _toggleRepeatTill would otherwise open. From 3 March to 6 March
    // with both ends counted is four days, hence the four stored to-dos and the "4 days" in the
    // message.
    DatePicker::nextDate = std::optional<QDate>(QDate(2025, 3, 6));
    runTask(screen->_toggleRepeatTill());
    EXPECT_TRUE(screen->repeatTillEnabled());
    screen->findChild<QLineEdit*>(QStringLiteral("todoInput"))->setText(QStringLiteral("Revise algebra"));
    runTask(screen->_addNewTodo());
    // The repeat applies to one task: adding it switches the repeat off, so the next task is not
    // spread over the same days by accident.
    EXPECT_FALSE(screen->repeatTillEnabled());
    EXPECT_EQ(screen->lastMessage(), u"Added task across 4 days until 6 Mar!");
    EXPECT_EQ(store().getEntityList(StoreKeys::todos).size(), 4u);
    ASSERT_FALSE(screen->dashboardData().todos.isEmpty());
    // The card lists one day at a time, so of the four to-dos made the one for today is expected
    // here, at the front of the list.
    EXPECT_EQ(screen->dashboardData().todos.front().title, u"Revise algebra");
    EXPECT_TRUE(screen->findChild<QLineEdit*>(QStringLiteral("todoInput"))->text().isEmpty());
}

TEST_F(HomeDashboardScreenTest, ATaskTheDeviceCannotKeepIsToldAndStaysInTheField) {
    Navigator navigator;
    // The snack bar's text is read back from this navigator. It is a local of the test, so the
    // service has to let go of it before the body ends.
    NavigationService::instance().setNavigator(&navigator);
    open();
    ASSERT_TRUE(loaded());
    const qsizetype listed = screen->dashboardData().todos.size();
    screen->findChild<QLineEdit*>(QStringLiteral("todoInput"))->setText(QStringLiteral("Revise algebra"));
    {
        // The braces bound the fault: the add meets a read-only store, while the hub opened again
        // further down works on a writable one.
        testing_support::StoreFault fault(prefs(), testing_support::StoreFault::Kind::ReadOnly);
        // The failed write has to be dealt with inside _addNewTodo. Nothing may escape to the
        // caller; the user hears of it through the error snack bar and keeps the typed text to try
        // again.
        EXPECT_NO_THROW(runTask(screen->_addNewTodo()));
    }
    EXPECT_EQ(navigator.lastSnackBarText(), u"Could not save on this device: attempt to write a readonly database.");
    EXPECT_EQ(navigator.lastSnackBarKind(), u"error");
    EXPECT_EQ(screen->findChild<QLineEdit*>(QStringLiteral("todoInput"))->text(), u"Revise algebra");
    EXPECT_EQ(screen->dashboardData().todos.size(), listed);
    // Neither the stored list nor the outbox may hold a trace. A create left in the outbox would
    // be a task waiting to be sent although the user was told it could not be saved.
    EXPECT_TRUE(store().getEntityList(StoreKeys::todos).empty());
    EXPECT_TRUE(store().getOutbox().empty());

    // The hub built afresh does not list it either.
    open();
    ASSERT_TRUE(loaded());
    for (const TodoModel& todo : screen->dashboardData().todos) EXPECT_NE(todo.title, u"Revise algebra");
    NavigationService::instance().setNavigator(nullptr);
}

TEST_F(HomeDashboardScreenTest, TickEditAndDeleteOfStoredAndSampleTodos) {
    open();
    ASSERT_TRUE(loaded());
    screen->findChild<QLineEdit*>(QStringLiteral("todoInput"))->setText(QStringLiteral("Essay"));
    runTask(screen->_addNewTodo());
    // Taken as a copy, because the toggle changes the very list this entry comes from.
    const TodoModel added = screen->dashboardData().todos.front();
    runTask(screen->_toggleTodo(added));
    EXPECT_TRUE(screen->dashboardData().todos.front().completed);
    // The tick must reach the store and not just the list on screen, or it would be gone when the
    // hub is built again.
    EXPECT_TRUE(json::boolean(store().getEntityList(StoreKeys::todos).front(), {"completed"}));

    DashboardDialogs::nextEdit = DashboardDialogs::EditAnswer{DashboardDialogs::EditAnswer::Action::Save, QStringLiteral("Essay 2"), QStringLiteral("Low")};
    // The edit takes the row's position in the day's list, whereas the tick and the delete take
    // the to-do itself. Position 0 is the task just added, since new tasks go to the front.
    runTask(screen->_openEditTodoDialog(0));
    EXPECT_EQ(screen->dashboardData().todos.front().title, u"Essay 2");
    EXPECT_EQ(screen->lastMessage(), QStringLiteral("Task updated successfully \u2713"));

    // Stands for a yes to the confirmation that the delete asks for before it removes anything.
    DashboardDialogs::nextConfirm = true;
    runTask(screen->_deleteTodoFromRow(screen->dashboardData().todos.front()));
    EXPECT_TRUE(store().getEntityList(StoreKeys::todos).empty());
}

TEST_F(HomeDashboardScreenTest, DayStepsAndCustomPriorities) {
    open();
    ASSERT_TRUE(loaded());
    runTask(screen->_changeTodoDate(screen->selectedTodoDate().addDays(1)));
    EXPECT_TRUE(buttonText("todoDayLabel").startsWith(u"Tomorrow"));
    // The server answers 503 for the day and nothing is stored for it, so the card says it is
    // empty. The sample to-dos that fill the first view are not carried over to another day.
    EXPECT_EQ(label("todoEmpty"), u"No tasks for this day");
    // The spaces around the word are deliberate: the priority is expected trimmed, as "Revision".
    DashboardDialogs::nextCustomPriority = std::optional<QString>(QStringLiteral(" Revision "));
    runTask(screen->_showCustomPriorityDialog());
    EXPECT_EQ(screen->selectedPriority(), u"Revision");
    screen->_removeCustomPriority(QStringLiteral("Revision"));
    // Deleting the priority that is selected must not leave the selection on a name no longer
    // offered, so it falls back to "High", the first of the built-in three.
    EXPECT_EQ(screen->selectedPriority(), u"High");
    EXPECT_EQ(screen->lastMessage(), u"Deleted priority \"Revision\"");
    EXPECT_EQ(screen->priorityOptions(), (QStringList{"High", "Medium", "Low"}));
}

TEST_F(HomeDashboardScreenTest, PullingDownLoadsAgainAndStopsTheIndicator) {
    open();
    ASSERT_TRUE(loaded());
    server->route("GET", "/analytics/streak", ScriptedResponse::json(200, {{"currentStreak", 9}}));
    PullToRefreshArea* area = screen->refreshArea();
    ASSERT_NE(area, nullptr);
    area->startRefresh();
    EXPECT_TRUE(area->isRefreshing());
    // The load from open() was the first, so the pull's own load is the second.
    ASSERT_TRUE(loaded(2));
    // Waited for separately, because the indicator may stop a moment after the load has been
    // counted.
    EXPECT_TRUE(waitUntil([&] { return !area->isRefreshing(); }));
    EXPECT_EQ(label("streakText"), u"9 day streak");
}

TEST_F(HomeDashboardScreenTest, ALoadBuildsAgainOnlyTheCardsWhoseFiguresChanged) {
    open();
    ASSERT_TRUE(loaded());
    QApplication::processEvents();
    const QStringList names = {"greetingCard", "startStudyingCard", "todaySummaryCard", "dailyTodoCard",
                               "weekCard",     "studyToolsSection", "leaderboardCard",  "journalCard"};
    // Maps each card's name to the widget that bears it now. The same pointer before and after a
    // load means the card was kept; a different one means it was built again.
    const auto cards = [&] {
        QMap<QString, QWidget*> out;
        for (const QString& name : names) out[name] = screen->findChild<QWidget*>(name);
        return out;
    };
    const QMap<QString, QWidget*> first = cards();
    for (const QString& name : names) ASSERT_NE(first[name], nullptr) << name.toStdString();

    // The same figures again: every card stays as it is.
    runTask(screen->_loadDashboardData());
    EXPECT_EQ(cards(), first);

    // A longer streak and a journal entry: their two cards are built again, the others stay.
    server->route("GET", "/analytics/streak", ScriptedResponse::json(200, {{"currentStreak", 4}}));
    server->route("GET", "/journal", ScriptedResponse::json(200, {{"entry", {{"date", "2025-03-03"}, {"wentWell", "focus"}, {"mood", "GOOD"}}}}));
    runTask(screen->_loadDashboardData());
    EXPECT_EQ(label("streakText"), u"4 day streak");
    EXPECT_EQ(label("journalLogged"), QStringLiteral("Today's Reflection Logged \U0001F60A"));
    const QMap<QString, QWidget*> after = cards();
    for (const QString& name : names) {
        ASSERT_NE(after[name], nullptr) << name.toStdString();
        const bool changed = name == u"greetingCard" || name == u"journalCard";
        // One comparison checks both directions: the two cards whose figures changed must be new
        // widgets, and the other six must be the old ones.
        EXPECT_EQ(after[name] != first[name], changed) << name.toStdString();
        // A child made under a parent already on screen stays hidden until it is shown, so a
        // rebuilt card could be in place and still not be seen.
        EXPECT_TRUE(after[name]->isVisible()) << name.toStdString();
    }
}

TEST_F(HomeDashboardScreenTest, APageNeverShownStillLoads) {
    // Built without open(), so show() is never called. Nor does the test ask for a load, so
    // constructing the screen must be enough to set one going.
    screen = std::make_unique<HomeDashboardScreen>();
    server->route("GET", "/analytics/streak", ScriptedResponse::json(200, {{"currentStreak", 6}}));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(screen->dashboardData().currentStreak, 6);
}

TEST_F(HomeDashboardScreenTest, ChoosingADaySlidesTheWeekBarsInPlace) {
    // A single session of 90 minutes on Monday gives that day's bar 1h 30m and leaves the other
    // days at 0m, so the text tells which day is chosen.
    store().saveEntityList(StoreKeys::cachedStudySessions,
                           JsonList{Json{{"completedAt", "2025-03-03T09:00:00.000"}, {"durationMinutes", 90}}});
    open();
    const QList<DayColumn*> columns = screen->dayColumns();
    ASSERT_EQ(columns.size(), 7);
    QWidget* card = columns.front()->parentWidget();
    EXPECT_EQ(label("weekSelectedDay"), u"3 Mar: 1h 30m"); // Monday, today
    // Bar 0 is Monday 3 March, so bar 2 is Wednesday 5 March.
    QTest::mouseClick(columns[2], Qt::LeftButton);
    EXPECT_EQ(screen->selectedDayIndex(), 2);
    EXPECT_EQ(screen->dayColumns(), columns); // the same card, not a new page
    EXPECT_EQ(columns[2]->parentWidget(), card);
    // Read straight after the click, with no wait between, so the slide is still under way. The
    // colour below must already be that of the chosen day at this point.
    EXPECT_TRUE(columns[2]->isAnimating());
    EXPECT_EQ(columns[2]->barColor(), QColor(0x38, 0xBD, 0xF8));
    EXPECT_EQ(label("weekSelectedDay"), u"5 Mar: 0m");
}

TEST_F(HomeDashboardScreenTest, ADayBeingFetchedShowsTheSpinner) {
    open();
    ASSERT_TRUE(loaded());
    ScriptedResponse slow = ScriptedResponse::json(200, Json::array());
    // Holds the answer back long enough for the spinner to be seen turning; an instant answer
    // could remove it before the first look.
    slow.delayMs = 300;
    server->route("GET", "/todos", slow);
    // Started detached because runTask would return only when the day had been fetched, and the
    // spinner is there only while it is being fetched.
    async::startDetached(screen->_changeTodoDate(screen->selectedTodoDate().addDays(1)), QStringLiteral("test day"));
    auto* spinner = screen->findChild<SmallSpinner*>(QStringLiteral("todoSpinner"));
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(waitUntil([&] { return spinner->isSpinning(); }));
    // The spinner is looked up anew on every try. The earlier pointer may belong to a widget
    // already deleted, so it is not touched again.
    EXPECT_TRUE(waitUntil([&] { return screen->findChild<SmallSpinner*>(QStringLiteral("todoSpinner")) == nullptr; }));
    EXPECT_EQ(label("todoEmpty"), u"No tasks for this day");
}

TEST_F(HomeDashboardScreenTest, TheFieldKeepsTheFocusForTheNextTask) {
    open();
    ASSERT_TRUE(loaded());
    screen->activateWindow();
    // A widget has the keyboard focus only in the active window, so the focus checks below would
    // never hold without this.
    QApplication::setActiveWindow(screen.get());
    for (const char* title : {"Mock test", "Essay plan"}) {
        // Fetched again on each pass, since adding a task may rebuild the card and with it the
        // field.
        auto* field = screen->findChild<QLineEdit*>(QStringLiteral("todoInput"));
        ASSERT_NE(field, nullptr);
        // Needed for the first task only: the end of each pass checks that the field has the focus
        // again, so the second task is typed without touching it.
        if (QApplication::focusWidget() != field) field->setFocus();
        ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); })) << title;
        const qsizetype before = screen->dashboardData().todos.size();
        QTest::keyClicks(field, QString::fromLatin1(title));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return screen->dashboardData().todos.size() == before + 1; })) << title;
        auto* fresh = screen->findChild<QLineEdit*>(QStringLiteral("todoInput"));
        EXPECT_TRUE(waitUntil([&] { return fresh && fresh->isVisible() && QApplication::focusWidget() == fresh; })) << title;
    }
    EXPECT_EQ(screen->dashboardData().todos.front().title, u"Essay plan");
}

// The hub's cards in the order a keyboard user meets them: the window's Tab chain from its start, each card once
// for its run of stops.
QStringList cardsInTabOrder(QWidget* window, QStringList* stopNames = nullptr) {
    static const QStringList cards = {"greetingCard", "startStudyingCard", "todaySummaryCard", "dailyTodoCard",
                                      "weekCard",     "studyToolsSection", "leaderboardCard",  "journalCard"};
    QStringList order;
    // The focus chain is a ring, so the walk ends when it comes back to the window.
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        // The policy is a set of bits, and a strong focus includes the Tab bit along with the
        // click bit. Masking keeps such widgets in and drops those that take the focus by click
        // alone.
        if ((w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || !w->isEnabled() || !w->isVisibleTo(window)) continue;
        // A stop outside the cards is entered as "(page)", so it shows up in the order and breaks
        // the comparison.
        QString card = QStringLiteral("(page)");
        for (QWidget* p = w; p && p != window; p = p->parentWidget())
            if (cards.contains(p->objectName())) {
                card = p->objectName();
                break;
            }
        if (stopNames) *stopNames << card + u'/' + w->objectName();
        // Merges neighbouring stops only. If Tab left a card and came back to it later, the card
        // would be listed twice, which is the fault in order this is meant to expose.
        if (order.isEmpty() || order.back() != card) order << card;
    }
    return order;
}

// Whatever the last load built again (only the to-do card, only the week's bars, the to-do card after a task
// added from the keyboard), Tab walks the cards as the page reads, at either width: the to-do card's controls
// right after the summary's, "Add a task..." among them after its day row; and from the keyboard alone a task
// is added with Enter in the field and with Enter on the add button, the focus staying in the add row.
TEST_F(HomeDashboardScreenTest, TabWalksTheCardsInReadingOrderAfterEveryLoad) {
    // Both the store and the server's answers use this builder, so "t1" is the same to-do in each
    // and brings no change of its own.
    const auto todo = [](const char* id, const char* title) {
        return TodoModel(QString::fromLatin1(id), QString::fromLatin1(title), TodoPriority::medium, false, std::nullopt,
                         QDateTime(QDate(2025, 3, 3), QTime(18, 0)), QDateTime(QDate(2025, 3, 1), QTime(9, 0)))
            .toJson();
    };
    // A week cut short: 3 gives 3 to 5 March, 7 gives the whole week to 9 March. The seconds stay
    // zero, so the missing days are what differs.
    const auto week = [](int days) {
        Json list = Json::array();
        for (int d = 0; d < days; ++d)
            list.push_back({{"date", QDate(2025, 3, 3).addDays(d).toString(Qt::ISODate).toStdString()},
                            {"dayName", "Mon"},
                            {"totalStudySeconds", 0}});
        return Json{{"days", list}};
    };
    // The greeting card is left out because it has no Tab stop. The comparison is exact, so a
    // focusable control added to it would have to be entered here.
    const QStringList reading = {"startStudyingCard", "todaySummaryCard", "dailyTodoCard", "weekCard",
                                 "studyToolsSection", "leaderboardCard",  "journalCard"};
    const QStringList todoCardStart = {"dailyTodoCard/textLink",        "dailyTodoCard/todoPrevDay",
                                       "dailyTodoCard/todoDayLabel",    "dailyTodoCard/todoNextDay",
                                       "dailyTodoCard/todoPrintButton", "dailyTodoCard/todoInput",
                                       "dailyTodoCard/priorityButton",  "dailyTodoCard/addTodoButton"};
    // One width on each side of the 768 pixels at which the page turns wide.
    const struct {
        const char* name;
        int width;
    } widths[] = {{"wide", 1000}, {"narrow", 600}};
    for (const auto& c : widths) {
        SCOPED_TRACE(c.name);
        // Written afresh for each width, replacing the list that the pass before left with its
        // added tasks.
        store().saveEntityList(StoreKeys::todos, JsonList{todo("t1", "Stored task")});
        store().saveEntityList(StoreKeys::cachedStudySessions,
                               JsonList{Json{{"completedAt", "2025-03-03T09:00:00.000"}, {"durationMinutes", 90}}});
        server->route("GET", "/todos", ScriptedResponse::json(200, {{"todos", {todo("t1", "Stored task")}}}));
        server->route("GET", "/analytics/weekly", ScriptedResponse::json(200, week(3)));
        open(c.width);
        ASSERT_TRUE(loaded());
        QApplication::processEvents();
        ASSERT_EQ(screen->isWide(), c.width >= 768);
        const auto cards = [&] {
            QMap<QString, QWidget*> out;
            for (const QString& name : reading) out[name] = screen->findChild<QWidget*>(name);
            return out;
        };
        // Tab order after each kind of load, checked the same way.
        const auto checkOrder = [&](const char* after) {
            SCOPED_TRACE(after);
            QApplication::processEvents();
            QStringList stops;
            EXPECT_EQ(cardsInTabOrder(screen.get(), &stops).join(u' '), reading.join(u' '));
            const qsizetype log = stops.indexOf(QStringLiteral("todaySummaryCard/logSessionButton"));
            ASSERT_GE(log, 0);
            // Takes exactly as many stops as the list has, starting right after the summary's last
            // button, so a stray stop in between fails as well as a wrong order.
            EXPECT_EQ(stops.mid(log + 1, todoCardStart.size()).join(u' '), todoCardStart.join(u' '));
        };

        // A load that brings one more to-do and the same figures: only the to-do card is built again.
        QMap<QString, QWidget*> before = cards();
        server->route("GET", "/todos",
                      ScriptedResponse::json(200, {{"todos", {todo("t2", "Served task"), todo("t1", "Stored task")}}}));
        runTask(screen->_loadDashboardData());
        QMap<QString, QWidget*> after = cards();
        for (const QString& name : reading) EXPECT_EQ(after[name] != before[name], name == u"dailyTodoCard") << name.toStdString();
        checkOrder("a load that built the to-do card again");

        // A load that brings the whole week: only the week card grows its missing days' bars.
        before = after;
        const qsizetype bars = screen->dayColumns().size();
        server->route("GET", "/analytics/weekly", ScriptedResponse::json(200, week(7)));
        runTask(screen->_loadDashboardData());
        ASSERT_EQ(screen->dayColumns().size(), 7);
        // Makes sure the week began incomplete; with seven bars from the start, nothing would have
        // grown and the check would prove nothing.
        ASSERT_LT(bars, 7);
        // The new bars go into the existing week card, and the to-do card stays too, as its list
        // did not change.
        EXPECT_EQ(cards(), before);
        checkOrder("a load that grew the week card");

        // From the keyboard alone: Tab from the summary's last control into the to-do card and on to its field.
        screen->activateWindow();
        QApplication::setActiveWindow(screen.get());
        auto* log = screen->findChild<QWidget*>(QStringLiteral("logSessionButton"));
        ASSERT_NE(log, nullptr);
        log->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return log->hasFocus(); }));
        const auto focused = [] {
            QWidget* w = QApplication::focusWidget();
            return w ? w->objectName() : QStringLiteral("(none)");
        };
        // Looks the card up on each call, because adding a task may build it again.
        const auto inTodoCard = [&] {
            QWidget* card = screen->findChild<QWidget*>(QStringLiteral("dailyTodoCard"));
            QWidget* w = QApplication::focusWidget();
            return card && w && card->isAncestorOf(w);
        };
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(inTodoCard()) << focused().toStdString();
        // The first Tab lands on the card's link and five more reach the field: previous day, day
        // label, next day, print, input. The limit of six ends the loop if the chain is broken,
        // and the assertion then reports where the focus stood.
        for (int step = 0; step < 6 && focused() != u"todoInput"; ++step) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(focused(), u"todoInput");

        // Enter in the field adds the task.
        qsizetype listed = screen->dashboardData().todos.size();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Plan essay"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return screen->dashboardData().todos.size() == listed + 1; }));
        EXPECT_EQ(screen->dashboardData().todos.front().title, u"Plan essay");
        ASSERT_TRUE(waitUntil([&] { return focused() == u"todoInput"; })) << focused().toStdString();
        checkOrder("a task added with Enter in the field");

        // Enter on the add button adds the task and leaves the focus in the add row.
        listed = screen->dashboardData().todos.size();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Mock test"));
        // Two Tabs from the field: the first to the priority button, the second to the add button.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(focused(), u"addTodoButton");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return screen->dashboardData().todos.size() == listed + 1; }));
        EXPECT_EQ(screen->dashboardData().todos.front().title, u"Mock test");
        QApplication::processEvents();
        EXPECT_TRUE(inTodoCard()) << focused().toStdString();
        // Which control of the add row holds the focus is left open; the rule is that a rebuilt
        // card does not throw the keyboard user out of that row.
        EXPECT_TRUE((QStringList{"todoInput", "priorityButton", "addTodoButton"}.contains(focused()))) << focused().toStdString();
        checkOrder("a task added with Enter on the add button");
        // open() builds the next screen before it drops the old one, so the old window is closed
        // here to keep two from being alive at once.
        screen.reset();
    }
}

TEST_F(HomeDashboardScreenTest, EveryControlHasANameAndTheRoleOfWhatItIs) {
    open();
    ASSERT_TRUE(loaded());
    int checked = 0;
    for (QWidget* w : screen->findChildren<QWidget*>()) {
        // Hidden widgets and those that never take the focus are not controls a user can reach, so
        // no name is asked of them.
        if (!w->isVisibleTo(screen.get()) || w->focusPolicy() == Qt::NoFocus) continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        const QString name = a->text(QAccessible::Name);
        EXPECT_FALSE(name.trimmed().isEmpty()) << w->objectName().toStdString();
        // Tested before the general button case, because a QCheckBox is also a QAbstractButton and
        // would otherwise be held to the Button role.
        if (qobject_cast<QCheckBox*>(w)) {
            EXPECT_EQ(a->role(), QAccessible::CheckBox) << w->objectName().toStdString();
        } else if (qobject_cast<QAbstractButton*>(w)) {
            EXPECT_EQ(a->role(), QAccessible::Button) << w->objectName().toStdString();
        } else if (qobject_cast<QLineEdit*>(w)) {
            EXPECT_EQ(a->role(), QAccessible::EditableText) << w->objectName().toStdString();
        }
        ++checked;
    }
    // Keeps the test from passing because the loop found next to nothing to check.
    EXPECT_GT(checked, 20);
}

TEST_F(HomeDashboardScreenTest, ToolsFollowTheFlagsAndPdfsAreWritten) {
    open(549);
    EXPECT_EQ(label("studyToolsCount"), u"8 Tools");
    FeatureFlagService::instance().applyServerFlags({{"flags", {{"study_tools", false}}}});
    // Read with no wait and no load in between: the tiles must go as soon as the flags are
    // applied.
    EXPECT_EQ(screen->findChildren<QPushButton*>(QStringLiteral("studyToolTile")).size(), 0);

    QTemporaryDir dir;
    const QString summary = dir.filePath(QStringLiteral("summary.pdf"));
    const QString todos = dir.filePath(QStringLiteral("todos.pdf"));
    FileDialogs::nextPdfFile = std::optional<QString>(summary);
    screen->_exportTodaySummary();
    FileDialogs::nextPdfFile = std::optional<QString>(todos);
    screen->_exportTodos();
    // Both files must be complete enough to open once the export calls return. The first bytes
    // show that a PDF was written; its contents are not looked at.
    for (const QString& path : {summary, todos}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_TRUE(f.read(5).startsWith("%PDF"));
    }
}

// A task is added while the network drops the answer (the server made it): the card shows it once, at every load
// of the page until the create's replay goes through.
TEST_F(HomeDashboardScreenTest, ATaskWhoseAnswerWasLostIsListedOnceAtEveryLoad) {
    sync().setSettleWaitMs(200);
    // Shared by both routes, which hold it by copy, so it stays alive for as long as the server
    // keeps the handlers, even past the end of the test body.
    auto made = std::make_shared<std::optional<Json>>();
    server->route("POST", "/todos", [made](const testing_support::RecordedRequest& r) {
        // The first create makes the to-do; replays find it made and add no second one. The body
        // the client sent is kept apart from the id and the completed mark.
        if (!*made) {
            Json todo = r.json();
            todo["id"] = "srv_1";
            todo["completed"] = false;
            *made = todo;
        }
        // Every attempt loses its answer, so the client never learns of "srv_1" and goes on
        // holding its own copy, while the day's list already gives the server's.
        return ScriptedResponse::dropped();
    });
    server->route("GET", "/todos", [made](const testing_support::RecordedRequest&) {
        Json day = Json::array();
        if (*made) day.push_back(**made);
        return ScriptedResponse::json(200, {{"todos", day}});
    });
    open();
    ASSERT_TRUE(loaded());
    screen->findChild<QLineEdit*>(QStringLiteral("todoInput"))->setText(QStringLiteral("Mock test"));
    runTask(screen->_addNewTodo());
    // The loads below start only once the server has the to-do and the client has stopped trying,
    // so each of them meets both copies.
    ASSERT_TRUE(waitUntil([&] { return made->has_value() && !sync().isSyncing(); }));

    PullToRefreshArea* area = screen->refreshArea();
    ASSERT_NE(area, nullptr);
    // open() made load 1, so the three pulls are loads 2 to 4.
    for (int load = 2; load <= 4; ++load) {
        area->startRefresh();
        ASSERT_TRUE(loaded(load));
        ASSERT_TRUE(waitUntil([&] { return !area->isRefreshing(); }));
        QStringList titles;
        for (const TodoModel& t : screen->dashboardData().todos) titles << t.title;
        // Zero would mean the task was lost from the card; two would mean the client's copy stood
        // beside the server's.
        EXPECT_EQ(titles.count(QStringLiteral("Mock test")), 1) << "load " << load << ": " << titles.join(u',').toStdString();
    }
}

} // namespace
