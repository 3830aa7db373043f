// The habit tracker screen offscreen, against the loopback server with a fake clock on 20 March 2026.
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

using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

class HabitsScreenTest : public ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        installFakeClock().setNow(QDateTime(QDate(2026, 3, 20), QTime(10, 0)).toMSecsSinceEpoch());
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(1100, 900);
        navigator->show();
        server->route("GET", "/habits", ScriptedResponse::json(200, {{"habits", Json::array()}}));
        server->route("GET", "/habits/analytics", ScriptedResponse::json(200, Json::object()));
        server->route("PUT", "/habits/entries", ScriptedResponse::json(200, Json::object()));
        server->route("PUT", "/habits/notes", ScriptedResponse::json(200, Json::object()));
        server->route("PATCH", "/habits/*", ScriptedResponse::json(200, Json::object()));
        server->route("DELETE", "/habits/*", ScriptedResponse::json(200, Json::object()));
        server->route("POST", "/habits", ScriptedResponse::json(201, {{"id", "srv1"}}));
    }
    void TearDown() override {
        server->waitIdle();
        navigator.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ApiFixture::TearDown();
    }

    HabitsScreen* open(QSize size = QSize(1100, 900)) {
        navigator->resize(size);
        screen = new HabitsScreen();
        loaded = std::make_unique<QSignalSpy>(screen.data(), &HabitsScreen::loadFinished);
        navigator->setRoot(screen);
        QApplication::processEvents();
        EXPECT_TRUE(waitUntil([&] { return loaded->count() >= 1; }));
        QApplication::processEvents();
        return screen;
    }
    template <typename T = QWidget>
    T* find(const QString& name) const {
        for (T* w : navigator->findChildren<T*>(name))
            if (w->isVisible()) return w;
        return nullptr;
    }
    template <typename T = QWidget>
    QList<T*> visible(const QString& name) const {
        QList<T*> out;
        for (T* w : navigator->findChildren<T*>(name))
            if (w->isVisible()) out.append(w);
        return out;
    }
    HabitTickCell* cell(int row, int day) const {
        const auto cells = visible<HabitTickCell>("habitTickCell");
        QList<HabitTickCell*> ofDay;
        for (auto* c : cells)
            if (c->day() == day) ofDay.append(c);
        return row < ofDay.size() ? ofDay[row] : nullptr;
    }
    static void click(QAbstractButton* b) {
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        QApplication::processEvents();
        QApplication::processEvents();
    }
    QStringList sentPaths() const {
        QStringList out;
        for (const auto& r : server->requests()) out << QString::fromLatin1(r.method) + u' ' + r.apiPath + u' ' + QString::fromUtf8(r.body);
        return out;
    }
    static JsonList storedMonth() { return LocalStorageService::instance().getEntityList(StoreKeys::habitsMonth(2026, 3)); }

    std::unique_ptr<Navigator> navigator;
    QPointer<HabitsScreen> screen;
    std::unique_ptr<QSignalSpy> loaded;
};

TEST_F(HabitsScreenTest, FirstVisitShowsTheStarterHabitsAndTheZeroAnalytics) {
    open();
    ASSERT_EQ(screen->habits().size(), 4);
    EXPECT_EQ(screen->habits()[0].id, "starter_1");
    EXPECT_EQ(find<QLabel>("habitSummary")->text(), "4 habits \u2022 20 days elapsed");
    EXPECT_EQ(find<QLabel>("habitOverallBadge")->text(), "0% overall");
    EXPECT_EQ(find<QLabel>("habitTrackerTitle")->accessibleName(), "MARCH 2026 HABIT TRACKER");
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

TEST_F(HabitsScreenTest, TapRuleTicksTodayAndYesterdayAndRefusesOtherDays) {
    LocalStorageService::instance().saveEntityList(StoreKeys::habitsMonth(2026, 3),
        JsonList{Json{{"id", "h1"}, {"name", "Read"}, {"color", "#10B981"}, {"position", 0}, {"days", {1, 2}}}});
    server->route("GET", "/habits", ScriptedResponse::json(200, {{"habits", Json::array({Json{{"id", "h1"}, {"name", "Read"}}})},
                                                                 {"entries", {{"h1", {1, 2}}}}}));
    open();
    server->clearRequests();
    click(cell(0, 17));
    EXPECT_EQ(screen->lastMessage(), "\U0001F4C5 Day 17: Missed. Only today (20) or yesterday (19) can be modified.");
    screen->_onDayTap(0, 21); // tomorrow is not shown under "Current"
    EXPECT_EQ(screen->lastMessage(), "\U0001F4C5 Future dates are locked until that day arrives.");
    EXPECT_TRUE(server->requests().isEmpty());

    click(cell(0, 19));
    EXPECT_TRUE(screen->habits()[0].isChecked(19));
    EXPECT_TRUE(cell(0, 19)->ticked());
    ASSERT_TRUE(waitUntil([&] { return server->requestsTo("/habits/entries").size() == 1; }));
    EXPECT_EQ(server->requestsTo("/habits/entries")[0].json(), Json({{"habitId", "h1"}, {"date", "2026-03-19"}, {"completed", true}}));
    click(cell(0, 19));
    ASSERT_TRUE(waitUntil([&] { return server->requestsTo("/habits/entries").size() == 2; }));
    EXPECT_EQ(server->requestsTo("/habits/entries")[1].json()["completed"], false);
    EXPECT_EQ(find<QLabel>("habitOverallBadge")->text(), "10% overall");
}

TEST_F(HabitsScreenTest, TickingAStarterCreatesItFirstAndNothingGoesOutUnderItsId) {
    open();
    server->clearRequests();
    click(cell(0, 20));
    click(cell(0, 19));
    server->waitIdle();
    ASSERT_TRUE(waitUntil([&] { return server->requestsTo("/habits/entries").size() == 2; }));
    EXPECT_EQ(server->requestsTo("/habits").size(), 1);
    EXPECT_EQ(server->requestsTo("/habits")[0].json(), Json({{"name", "Daily Revision"}, {"color", "#38BDF8"}}));
    for (const auto& r : server->requestsTo("/habits/entries")) EXPECT_EQ(r.json()["habitId"], "srv1");
    EXPECT_FALSE(sentPaths().join(u'\n').contains("starter_"));
    EXPECT_EQ(screen->habits()[0].id, "srv1");
}

TEST_F(HabitsScreenTest, NoteIsSavedAfterAPauseAndAtOnceWhenLeaving) {
    open();
    auto* field = find<QPlainTextEdit>("habitNoteField");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, "Plan");
    EXPECT_EQ(find<QLabel>("habitNoteCounter")->text(), "4/5000");
    clock->advance(800);
    server->waitIdle();
    EXPECT_TRUE(server->requestsTo("/habits/notes").isEmpty());
    clock->advance(100);
    ASSERT_TRUE(waitUntil([&] { return server->requestsTo("/habits/notes").size() == 1; }));
    EXPECT_EQ(server->requestsTo("/habits/notes")[0].json(), Json({{"content", "Plan"}, {"month", 3}, {"year", 2026}}));

    QTest::keyClicks(field, " more");
    navigator->setRoot(new QWidget()); // leave the screen within 900 ms
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(waitUntil([&] { return server->requestsTo("/habits/notes").size() == 2; }));
    EXPECT_EQ(server->requestsTo("/habits/notes")[1].json()["content"], "Plan more");
}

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
    EXPECT_EQ(chart->look().values, QList<double>({1.0, 0.0}));
    const int repaints = chart->repaintRequests();
    screen->_onDayTap(0, 20); // a rebuild with the same analytics list does not repaint the curve
    QApplication::processEvents();
    EXPECT_EQ(chart->repaintRequests(), repaints);

    auto* field = find<QPlainTextEdit>("habitNoteField");
    field->setFocus();
    field->moveCursor(QTextCursor::End);
    QTest::keyClicks(field, "!");
    screen->_loadHabits();
    ASSERT_TRUE(waitUntil([&] { return loaded->count() >= 2; }));
    EXPECT_EQ(screen->noteText(), "server note!");
}

TEST_F(HabitsScreenTest, RangesViewsAndTheWideAndNarrowLayouts) {
    open(QSize(1100, 900));
    screen->setRangeFilter("Full Month");
    QApplication::processEvents();
    EXPECT_EQ(visible<HabitTickCell>("habitTickCell").size(), 4 * 31);
    auto* bar = screen->matrixView()->dayScroll()->horizontalScrollBar();
    const int expected = std::min(520, bar->maximum());
    EXPECT_TRUE(waitUntil([&] { return bar->value() == expected; }));
    screen->setShowCards(true);
    EXPECT_EQ(visible<HabitTickCell>("habitDayChip").size(), 4 * 31);
    EXPECT_EQ(find<QLabel>("habitsAnalyticsHeading"), nullptr);
    navigator->resize(700, 900);
    QApplication::processEvents();
    EXPECT_FALSE(screen->isWide());
    EXPECT_NE(find<QLabel>("habitsAnalyticsHeading"), nullptr);
}

TEST_F(HabitsScreenTest, AddRenameAndDeleteThroughTheDialogsByKeyboard) {
    LocalStorageService::instance().saveEntityList(StoreKeys::habitsMonth(2026, 3),
        JsonList{Json{{"id", "h1"}, {"name", "Read"}, {"color", "#10B981"}, {"position", 0}, {"days", Json::array()}}});
    server->route("GET", "/habits", ScriptedResponse::json(200, {{"habits", Json::array({Json{{"id", "h1"}, {"name", "Read"}}})}}));
    open();
    click(find<QPushButton>("addHabitLink"));
    auto* name = find<QLineEdit>("habitNameField");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->hasFocus());
    QTest::keyClick(name, Qt::Key_Return); // blank: nothing happens
    EXPECT_EQ(navigator->overlayCount(), 1);
    QTest::keyClicks(name, "  Gym  ");
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return screen->habits().size() == 2; }));
    EXPECT_EQ(screen->habits()[1].name, "Gym");
    EXPECT_EQ(screen->habits()[1].id, "srv1");
    EXPECT_EQ(screen->habits()[1].position, 1);
    EXPECT_EQ(screen->habits()[1].color, 0xFF38BDF8u);
    EXPECT_EQ(screen->lastMessage(), "Added \"Gym\" to habits \u2713");

    click(visible<QAbstractButton>("habitNameRow").value(0));
    auto* title = find<QLineEdit>("habitNameField");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Read");
    title->selectAll();
    QTest::keyClicks(title, "Read more");
    QTest::keyClick(title, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return screen->habits()[0].name == "Read more"; }));
    EXPECT_EQ(screen->lastMessage(), "Habit updated \u2713");
    ASSERT_TRUE(waitUntil([&] { return !server->requestsTo("/habits/h1").isEmpty(); }));
    EXPECT_EQ(server->requestsTo("/habits/h1").value(0).json(), Json({{"name", "Read more"}}));

    click(visible<QAbstractButton>("habitNameRow").value(0));
    click(find<QAbstractButton>("deleteHabitButton"));
    auto* title2 = find<QLabel>("confirmDeleteTitle");
    ASSERT_NE(title2, nullptr);
    EXPECT_EQ(title2->text(), "Delete Habit \"Read more\"?");
    click(find<QPushButton>("confirmDeleteButton"));
    ASSERT_TRUE(waitUntil([&] { return screen->habits().size() == 1; }));
    EXPECT_EQ(screen->lastMessage(), "Deleted \"Read more\" \u2713");
    ASSERT_TRUE(waitUntil([&] { return server->requestsTo("/habits/h1").size() == 2; }));
    EXPECT_EQ(server->requestsTo("/habits/h1").back().method, "DELETE");
}

TEST_F(HabitsScreenTest, ExportWritesAReadablePdfThroughTheFileSeam) {
    open();
    QTemporaryDir dir;
    const QString path = dir.filePath("habits.pdf");
    FileDialogs::nextPdfFile = std::optional<QString>(path);
    click(find<QAbstractButton>("habitsPrintButton"));
    EXPECT_EQ(screen->lastMessage(), "Saved " + path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5).startsWith("%PDF"));
}

// A long month under "Full Month" in a short window: the rows out of view come after the first paint, and every
// cell, whenever it was built, keeps Tab going row by row, day by day, then on to the "Add habit..." link, in
// the order the cells are listed to accessibility as well.
TEST_F(HabitsScreenTest, EveryMatrixCellArrivesInRowThenDayTabOrder) {
    constexpr int kLongMonthHabits = 18;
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
    ASSERT_TRUE(waitUntil([&] { return visible<HabitTickCell>("habitTickCell").size() == kLongMonthHabits * 31; }));

    QStringList expected;
    for (int i = 0; i < kLongMonthHabits; ++i)
        for (int day = 1; day <= 31; ++day) expected << QStringLiteral("Habit %1, day %2").arg(i).arg(day);
    QStringList listed;
    for (auto* c : visible<HabitTickCell>("habitTickCell")) listed << c->accessibleName();
    EXPECT_EQ(listed, expected);

    QStringList tabbed;
    QWidget* after = nullptr;
    QWidget* start = find<QWidget>("habitNameRow");
    ASSERT_NE(start, nullptr);
    for (QWidget* w = start->nextInFocusChain(); w != start; w = w->nextInFocusChain()) {
        if (w->objectName() == "habitTickCell") {
            tabbed << w->accessibleName();
            after = nullptr;
        } else if (!after && !tabbed.isEmpty() && w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) {
            after = w;
        }
    }
    EXPECT_EQ(tabbed, expected);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->objectName(), "addHabitLink");
}

} // namespace
