// The dashboard's snapshot from the stores, the load over the loopback server, and the cards' figures.
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "models/dashboard/RecordText.h"
#include "screens/dashboard/DashboardFigures.h"
#include "services/dashboard/DashboardService.h"

#include <algorithm>
#include <functional>

using testing_support::runTask;
using testing_support::ScriptedResponse;

namespace {

// Gives each test the store, clock and loopback server of the base fixture, with today pinned to a
// Monday. The pinned day is what makes weekActivity[0] today's column and [2] Wednesday's in the
// tests below.
class DashboardDataTest : public SyncFixture {
protected:
    // The base set-up runs first because the steps after it use the clock and the server, which
    // come from that fixture.
    void SetUp() override {
        SyncFixture::SetUp();
        // Monday 3 March 2025, 10:00 local.
        clock->setNow(QDateTime(QDate(2025, 3, 3), QTime(10, 0)).toMSecsSinceEpoch());
        // All nine requests fail with 503 until a test scripts its own answer for the same method
        // and path, which then takes the place of this one. A test therefore names only the
        // answers it is about, and the rest exercise the failing side of the load.
        for (const char* path : {"/study-sessions/today-summary", "/analytics/streak", "/study-goals", "/todos",
                                 "/checkin/today", "/timetables", "/revision-tracker", "/analytics/weekly", "/study-sessions"})
            server->route("GET", path, ScriptedResponse::json(503, {{"message", "down"}}));
    }
    DashboardService& service() { return DashboardService::instance(); }
    DashboardData load() { return runTask(service().loadDashboardData()); }
};

// With nothing stored and no request made, the card still needs figures: a 120 minute target, a
// streak of 1 and four demo to-dos. The streak of 1 stands only while none is known;
// LoadMergesAnswersEachFailingAlone expects a 0 from the server to be kept.
TEST_F(DashboardDataTest, EmptyStoresGiveTheDefaultSnapshot) {
    const DashboardData d = service().getCachedDashboardData();
    EXPECT_EQ(d.todayMinutes, 0);
    EXPECT_EQ(d.targetMinutes, 120);
    EXPECT_EQ(d.todaySessions, 0);
    EXPECT_EQ(d.currentStreak, 1);
    EXPECT_EQ(d.weekActivity.size(), 7);
    EXPECT_EQ(d.weekTotalHours, 0.0);
    ASSERT_EQ(d.todos.size(), 4);
    EXPECT_EQ(d.todos.front().id, u"t_demo_1");
}

TEST_F(DashboardDataTest, SnapshotFiguresFromTheStores) {
    // The first four lists go into four store keys, the last three fields are the figures expected
    // from them. Note that sessions holds day totals, like summary, while cached holds single
    // study sessions.
    struct Case {
        const char* what;
        JsonList summary, sessions, cached, goals;
        int minutes, count, target;
    };
    // Zero minutes must not hide the 90 seconds beside them. The expected 2 minutes show a single
    // session rounding up from 1.5, whereas totalSeconds of 119 in the cases below gives 1, so day
    // totals round down.
    const Json session90s{{"completedAt", "2025-03-03T09:00:00.000"}, {"durationMinutes", 0}, {"durationSeconds", 90}};
    const Json yesterday{{"completedAt", "2025-03-02T09:00:00.000"}, {"durationMinutes", 50}};
    // When both totals are stored the larger minutes count: 30 and 45 give 45. A goal is daily by
    // its frequency, and by its type when it has no frequency, so DAILY_HOURS with WEEKLY leaves
    // the default 120. Numbers written as text are passed over, and totals marked with another
    // storedDay count as 0, though totals without that mark are used.
    const Case cases[] = {
        {"summary", {Json{{"todayMinutes", 30}, {"sessionCount", 2}}}, {}, {}, {}, 30, 2, 120},
        {"seconds only", {Json{{"totalSeconds", 119}}}, {}, {}, {}, 1, 0, 120},
        {"max of both", {Json{{"todayMinutes", 30}}}, {Json{{"todayMinutes", 45}, {"totalSessions", 1}}}, {}, {}, 45, 1, 120},
        {"sessions of today", {}, {}, {session90s, yesterday}, {}, 2, 1, 120},
        {"hours goal", {}, {}, {}, {Json{{"frequency", "DAILY"}, {"targetValue", 2.0}, {"unit", "hours"}}}, 0, 0, 120 * 1},
        {"minutes goal", {}, {}, {}, {Json{{"type", "DAILY"}, {"targetValue", 45}, {"unit", "minutes"}}}, 0, 0, 45},
        {"weekly is not daily", {}, {}, {}, {Json{{"type", "DAILY_HOURS"}, {"frequency", "WEEKLY"}, {"targetValue", 9}}}, 0, 0, 120},
        {"text number is ignored", {Json{{"todayMinutes", "40"}}}, {}, {}, {Json{{"frequency", "DAILY"}, {"targetValue", "3"}}}, 0, 0, 120},
        {"yesterday's stored totals", {Json{{"todayMinutes", 70}, {"storedDay", "2025-03-02"}}}, {}, {}, {}, 0, 0, 120},
    };
    // Every round writes all four lists, the empty ones too, so nothing stored by the case before
    // can leak into the next figures.
    for (const auto& c : cases) {
        store().saveEntityList(StoreKeys::cachedTodaySummary, c.summary);
        store().saveEntityList(StoreKeys::sessions, c.sessions);
        store().saveEntityList(StoreKeys::cachedStudySessions, c.cached);
        store().saveEntityList(StoreKeys::goals, c.goals);
        const DashboardData d = service().getCachedDashboardData();
        EXPECT_EQ(d.todayMinutes, c.minutes) << c.what;
        EXPECT_EQ(d.todaySessions, c.count) << c.what;
        EXPECT_EQ(d.targetMinutes, c.target) << c.what;
    }
}

// Two things are checked together: an answer that arrives beats what is stored, even when it is
// zero, and a request that fails costs only its own part of the data.
TEST_F(DashboardDataTest, LoadMergesAnswersEachFailingAlone) {
    // These 50 stored minutes are the bait: the server answers 0 minutes for today, and the
    // expected 0 shows that an answered zero is not treated as a missing value.
    store().saveEntityList(StoreKeys::cachedStudySessions,
                           JsonList{Json{{"completedAt", "2025-03-03T09:00:00.000"}, {"durationMinutes", 50}}});
    server->route("GET", "/study-sessions/today-summary", ScriptedResponse::json(200, {{"todayMinutes", 0}, {"count", 3}}));
    server->route("GET", "/analytics/streak", ScriptedResponse::json(200, {{"streak", 0}}));
    // 1.5 hours become 90 minutes, so the fraction has to survive the conversion; cutting to whole
    // hours first would give 60.
    server->route("GET", "/study-goals", ScriptedResponse::json(200, {{"goals", {{{"frequency", "DAILY"}, {"targetValue", 1.5}, {"unit", "hours"}}}}}));
    // The count and the list disagree on purpose, 3 against four topics, and the given count is
    // the one expected.
    server->route("GET", "/revision-tracker", ScriptedResponse::json(200, {{"dueCount", 3}, {"topics", Json::array({1, 2, 3, 4})}}));
    // Of the two slots, one with its day as a name and one with it as a number, a single one is
    // expected for this Monday.
    server->route("GET", "/timetables", ScriptedResponse::json(200, Json::array({{{"isActive", true}, {"slots", {{{"dayOfWeek", "monday"}}, {{"dayOfWeek", 0}}}}}})));
    // A days entry that is no list must not end the search: the week is then taken from data. Its
    // 5400 seconds are 90 minutes or 1.5 hours, on Monday's column.
    server->route("GET", "/analytics/weekly", ScriptedResponse::json(200, {{"days", "not a list"}, {"data", {{{"date", "2025-03-03T00:00:00Z"}, {"totalStudySeconds", 5400}}}}}));
    const DashboardData d = load();
    EXPECT_EQ(d.todayMinutes, 0);
    EXPECT_EQ(d.todaySessions, 3);
    EXPECT_EQ(d.currentStreak, 0);
    EXPECT_EQ(d.longestStreak, 0);
    EXPECT_EQ(d.targetMinutes, 90);
    EXPECT_EQ(d.revisionDue, 3);
    EXPECT_EQ(d.timetableSlots.size(), 1u);
    ASSERT_EQ(d.weekActivity.size(), 7);
    EXPECT_EQ(d.weekActivity[0].minutes, 90);
    EXPECT_DOUBLE_EQ(d.weekActivity[0].hours, 1.5);
    EXPECT_TRUE(d.todos.isEmpty());
    // The load also writes the day's totals back to the store, marked with the day they belong to.
    // That mark is what lets a snapshot taken the next morning leave them out.
    const JsonList stored = store().getEntityList(StoreKeys::sessions);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(json::str(stored.front(), {"storedDay"}), u"2025-03-03");
}

// The three forms are tried one after another in a single test, each by replacing the answer of
// the weekly route before loading again.
TEST_F(DashboardDataTest, WeekAnswerForms) {
    // A days list is taken as it is, also when it is shorter than a week.
    Json days = Json::array();
    // All five entries carry the same weekday name, so a result of five also shows that they are
    // neither merged by name nor filled up to seven.
    for (int i = 0; i < 5; ++i) days.push_back({{"dayName", "tuesday"}, {"totalSeconds", 3600}});
    server->route("GET", "/analytics/weekly", ScriptedResponse::json(200, {{"days", days}}));
    EXPECT_EQ(load().weekActivity.size(), 5);

    // A map by weekday name.
    server->route("GET", "/analytics/weekly", ScriptedResponse::json(200, {{"weekly", {{"days", {{{"dayName", "Wednesday"}, {"hours", 2}}}}}}}));
    // Days given by name are placed into a full Monday to Sunday week, so Wednesday is index 2.
    // Its 2 hours are 120 minutes, and a day with time but no session count is expected to show
    // one session.
    const auto week = load().weekActivity;
    ASSERT_EQ(week.size(), 7);
    EXPECT_EQ(week[2].minutes, 120);
    EXPECT_EQ(week[2].sessionCount, 1);

    // The server's sessions with the cache, where a session in both counts once.
    server->route("GET", "/analytics/weekly", ScriptedResponse::json(500, Json::object()));
    // With the weekly answer failing, the week is built from sessions. The server's duration is in
    // seconds: 1500 are the 25 minutes expected below.
    const Json server1{{"id", "srv1"}, {"subject", "Maths"}, {"type", "POMODORO"}, {"duration", 1500},
                       {"completedAt", "2025-03-03T08:00:00.000Z"}, {"startedAt", "2025-03-03T07:35:00.000Z"}};
    // The cached copy ends 30 seconds later and is written in local time, so it matches the
    // server's UTC end only if both are compared as moments and not as text.
    const QString localEnd = record::isoText(record::parseIso(QStringLiteral("2025-03-03T08:00:30.000Z"))->toLocalTime());
    // The ids differ, so the match rests on the rest: subject and type are equal apart from case
    // and a trailing space, and the lengths are one second apart.
    const Json cached1{{"id", "s_1"}, {"subject", "maths "}, {"type", "pomodoro"}, {"durationSeconds", 1501},
                       {"durationMinutes", 25}, {"completedAt", json::toStd(localEnd)}};
    store().saveEntityList(StoreKeys::cachedStudySessions, JsonList{cached1});
    server->route("GET", "/study-sessions", ScriptedResponse::json(200, {{"sessions", {server1}}}));
    const auto fromSessions = load().weekActivity;
    // Summing over the whole week catches a second copy on whichever day it lands; counted twice,
    // the session would give 50 minutes and a count of 2.
    int total = 0, count = 0;
    for (const auto& d : fromSessions) {
        total += d.minutes;
        count += d.sessionCount;
    }
    EXPECT_EQ(total, 25);
    EXPECT_EQ(count, 1);
}

// The store keeps every day's to-dos (a day's fetch replaces that day's only): the snapshot's card is today's, so it
// holds today's stored to-dos and those without a due date, never the other days' under today's label; the demo
// list stands in only when nothing is stored at all. The same on the first frame of a long stored list.
TEST_F(DashboardDataTest, TheSnapshotHoldsTodaysStoredToDosOnly) {
    // Goes through the model's own toJson, so the store holds the form the service reads back. A
    // null due leaves the to-do without a due date.
    const auto stored = [](const char* id, std::optional<QDate> due) {
        return TodoModel(QString::fromLatin1(id), QStringLiteral("Set"), TodoPriority::low, false, std::nullopt,
                         due ? std::optional<QDateTime>(QDateTime(*due, QTime(18, 0))) : std::nullopt,
                         QDateTime(QDate(2025, 2, 1), QTime(9, 0)))
            .toJson();
    };
    // Joins the ids in list order, so one comparison checks which to-dos are there, their order
    // and that there are no others. An empty string means an empty card.
    const auto ids = [](const DashboardData& d) {
        QStringList out;
        for (const TodoModel& t : d.todos) out << t.id;
        return out.join(u' ').toStdString();
    };
    store().saveEntityList(StoreKeys::todos, JsonList{stored("yesterday", QDate(2025, 3, 2)), stored("today", QDate(2025, 3, 3)),
                                                      stored("undated", std::nullopt), stored("tomorrow", QDate(2025, 3, 4))});
    EXPECT_EQ(ids(service().getCachedDashboardData()), "today undated");

    // The store is not empty here, so the card is expected to be empty and not to show the demo
    // to-dos.
    store().saveEntityList(StoreKeys::todos, JsonList{stored("yesterday", QDate(2025, 3, 2))});
    EXPECT_EQ(ids(service().getCachedDashboardData()), "");

    JsonList year;
    // The division drops the fraction, so four rows share each day: rows 0 to 3 are due on 2 March
    // and row 1199 is due 299 days before. None is due today. The temporary behind constData lives
    // until the whole statement ends, and the lambda copies the text before that.
    for (int i = 0; i < 1200; ++i) year.push_back(stored(QStringLiteral("old_%1").arg(i).toLatin1().constData(), QDate(2025, 3, 2).addDays(-i / 4)));
    // Today's only row sits between old ones, so it is found by its date and not by being first.
    year.insert(year.begin() + 5, stored("today", QDate(2025, 3, 3)));
    store().saveEntityList(StoreKeys::todos, year);
    // After the restart the first frame has to come from the store and not from a snapshot held
    // earlier. The clock is set again afterwards, because which to-dos belong on the card depends
    // on the day.
    restartApp();
    clock->setNow(QDateTime(QDate(2025, 3, 3), QTime(10, 0)).toMSecsSinceEpoch());
    EXPECT_EQ(ids(service().firstDashboardData().data), "today");
    EXPECT_EQ(ids(runTask(service().loadCachedDashboardData())), "today");
}

TEST_F(DashboardDataTest, SnapshotFollowsEachStoredListAndTheDay) {
    // Each visit reads the snapshot; a write to any list it is made from, or a new day, shows in the next one.
    const Json todayTwoMinutes{{"completedAt", "2025-03-03T09:00:00.000"}, {"durationMinutes", 2}};
    // One write and the sign by which the next snapshot proves it was noticed.
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<bool(const DashboardData&)> shows;
    };
    // The order matters, as each case builds on what the ones before stored. The 44 minutes show
    // because they exceed the 33 already there, and they still fill Monday's column after a
    // two-minute session is cached. Deleting t1 empties the to-do list, which brings the four demo
    // to-dos back.
    const Case cases[] = {
        {"to-dos", [&] { store().saveEntityList(StoreKeys::todos, JsonList{TodoModel(QStringLiteral("t1"), QStringLiteral("Read"), TodoPriority::low, false).toJson()}); },
         [](const DashboardData& d) { return d.todos.size() == 1 && d.todos.front().id == u"t1"; }},
        {"today's summary", [&] { store().saveEntityList(StoreKeys::cachedTodaySummary, JsonList{Json{{"todayMinutes", 33}, {"storedDay", "2025-03-03"}}}); },
         [](const DashboardData& d) { return d.todayMinutes == 33; }},
        {"session summary", [&] { store().saveEntityList(StoreKeys::sessions, JsonList{Json{{"todayMinutes", 44}, {"storedDay", "2025-03-03"}}}); },
         [](const DashboardData& d) { return d.todayMinutes == 44; }},
        {"cached sessions", [&] { store().saveEntityList(StoreKeys::cachedStudySessions, JsonList{todayTwoMinutes}); },
         [](const DashboardData& d) { return d.weekActivity.front().minutes == 44 && d.todaySessions == 1; }},
        {"goals", [&] { store().saveEntityList(StoreKeys::goals, JsonList{Json{{"frequency", "DAILY"}, {"targetValue", 3}, {"unit", "hours"}}}); },
         [](const DashboardData& d) { return d.targetMinutes == 180; }},
        {"a deleted to-do", [&] { store().deleteEntity(StoreKeys::todos, QStringLiteral("t1")); },
         [](const DashboardData& d) { return d.todos.size() == 4 && d.todos.front().id == u"t_demo_1"; }},
    };
    // The result of the first read is dropped on purpose: it gives the service a snapshot from
    // before the change, so one that is wrongly reused would fail the check after it.
    for (const auto& c : cases) {
        (void)service().getCachedDashboardData();
        c.change();
        EXPECT_TRUE(c.shows(service().getCachedDashboardData())) << c.what;
    }
    // The next morning yesterday's stored totals no longer count as today's.
    EXPECT_EQ(service().getCachedDashboardData().todayMinutes, 44);
    // Only the clock moves, nothing is written, so the snapshot has to notice the new day by
    // itself.
    clock->setNow(QDateTime(QDate(2025, 3, 4), QTime(8, 0)).toMSecsSinceEpoch());
    const DashboardData tomorrow = service().getCachedDashboardData();
    EXPECT_EQ(tomorrow.todayMinutes, 0);
    // The week still starts on Monday 3 March, which makes Tuesday the second entry.
    EXPECT_EQ(tomorrow.weekActivity[1].date.date(), QDate(2025, 3, 4));
}

// A heavy user's stored lists after a start: the page's first frame gets the stored to-dos' first rows only, and the
// whole snapshot read off the interface's thread is the one read in place; a to-do saved while it is read shows.
// The day's to-dos stored behind a year of others are on the first frame all the same.
TEST_F(DashboardDataTest, TheFirstFrameOfALongStoredListHoldsTheDaysToDosWhereverTheyAreStored) {
    JsonList todos;
    for (int i = 0; i < 1200; ++i)
        todos.push_back(TodoModel(QStringLiteral("old_%1").arg(i), QStringLiteral("Set %1").arg(i), TodoPriority::low,
                                  false, std::nullopt, QDateTime(QDate(2025, 3, 1), QTime(9, 0)).addDays(-i / 4))
                            .toJson());
    // These land at positions 1200 to 1202, far behind the rows a short first read would reach.
    for (int i = 0; i < 3; ++i)
        todos.push_back(TodoModel(QStringLiteral("today_%1").arg(i), QStringLiteral("Today %1").arg(i), TodoPriority::high,
                                  i == 0, std::nullopt, QDateTime(QDate(2025, 3, 3), QTime(18, 0)),
                                  QDateTime(QDate(2025, 3, 2), QTime(9, 0)))
                            .toJson());
    store().saveEntityList(StoreKeys::todos, todos);
    restartApp();
    clock->setNow(QDateTime(QDate(2025, 3, 3), QTime(10, 0)).toMSecsSinceEpoch());

    const DashboardService::FirstSnapshot first = service().firstDashboardData();
    // Not whole tells the page that the full snapshot is still to be loaded. The limit of 100 out
    // of 1,203 stored rows checks that the first frame stays small.
    EXPECT_FALSE(first.whole);
    ASSERT_LT(first.data.todos.size(), 100);
    QStringList ids;
    for (const TodoModel& t : first.data.todos)
        if (t.id.startsWith(u"today_")) ids << t.id;
    EXPECT_EQ(ids, (QStringList{"today_0", "today_1", "today_2"}));
}

TEST_F(DashboardDataTest, ALongStoredListOpensOnItsFirstRowsThenTheWholeSnapshot) {
    JsonList todos, sessions;
    // Four rows share each due day, so t_0 to t_3 are due today and the other 1,196 on earlier
    // days.
    for (int i = 0; i < 1200; ++i)
        todos.push_back(TodoModel(QStringLiteral("t_%1").arg(i), QStringLiteral("Set %1").arg(i), TodoPriority::low,
                                  i % 3 == 0, std::nullopt, QDateTime(QDate(2025, 3, 3), QTime(9, 0)).addDays(-i / 4))
                            .toJson());
    // Sessions lie five hours apart going back from 09:00, so two end today, at 09:00 and 04:00,
    // and the third already falls on 2 March at 23:00.
    for (int i = 0; i < 900; ++i)
        sessions.push_back(Json{{"id", "s_" + std::to_string(i)},
                                {"completedAt", json::toStd(record::isoText(QDateTime(QDate(2025, 3, 3), QTime(9, 0)).addSecs(-qint64(i) * 5 * 3600)))},
                                {"durationMinutes", 25}});
    store().saveEntityList(StoreKeys::todos, todos);
    store().saveEntityList(StoreKeys::cachedStudySessions, sessions);
    store().saveEntityList(StoreKeys::cachedTodaySummary, JsonList{Json{{"todayMinutes", 3}, {"storedDay", "2025-03-03"}}});
    // Taken before the restart as the yardstick for the snapshot that is loaded asynchronously
    // further down.
    const DashboardData inPlace = service().getCachedDashboardData();
    restartApp();
    clock->setNow(QDateTime(QDate(2025, 3, 3), QTime(10, 0)).toMSecsSinceEpoch());

    const DashboardService::FirstSnapshot first = service().firstDashboardData();
    EXPECT_FALSE(first.whole);
    ASSERT_GT(first.data.todos.size(), 0);
    ASSERT_LT(first.data.todos.size(), 100);
    EXPECT_EQ(first.data.todos.front().id, u"t_0");
    // The stored total of 3 is expected, not the 50 minutes that today's two cached sessions add
    // up to.
    EXPECT_EQ(first.data.todayMinutes, 3);

    const DashboardData whole = runTask(service().loadCachedDashboardData());
    // Today's four of the 1,200 stored, as read in place.
    ASSERT_EQ(whole.todos.size(), 4);
    ASSERT_EQ(inPlace.todos.size(), 4);
    for (qsizetype i = 0; i < 4; ++i) EXPECT_EQ(whole.todos[i].id, inPlace.todos[i].id);
    EXPECT_EQ(whole.todayMinutes, inPlace.todayMinutes);
    EXPECT_EQ(whole.todaySessions, inPlace.todaySessions);
    // Without this, two snapshots that both missed the sessions would agree at zero and pass.
    EXPECT_GT(whole.todaySessions, 0);
    ASSERT_EQ(whole.weekActivity.size(), 7);
    for (int d = 0; d < 7; ++d) EXPECT_EQ(whole.weekActivity[d].minutes, inPlace.weekActivity[d].minutes) << d;
    EXPECT_EQ(whole.weekTotalHours, inPlace.weekTotalHours);
    // Held now: the next visit's first frame is whole.
    EXPECT_TRUE(service().firstDashboardData().whole);

    // Read again after a start, a to-do saved while the worker reads is in what comes back.
    restartApp();
    clock->setNow(QDateTime(QDate(2025, 3, 3), QTime(10, 0)).toMSecsSinceEpoch());
    bool done = false;
    DashboardData again;
    // The coroutine gets its state as parameters and not as captures: captures live in the lambda
    // object, a temporary that is gone once this statement ends, while parameters are kept in the
    // coroutine's frame. The two references point at locals of the test, which waits for done
    // before it reads the result.
    async::startDetached(
        [](QCoro::Task<DashboardData> task, DashboardData& out, bool& finished) -> QCoro::Task<> {
            out = co_await std::move(task);
            finished = true;
        }(service().loadCachedDashboardData(), again, done),
        QStringLiteral("test snapshot"));
    // Saved after the load was started and before the test waits for it, so the result has to
    // include a write made since. The to-do has no due date and so belongs on today's card: four
    // and one make five.
    store().saveEntity(StoreKeys::todos, TodoModel(QStringLiteral("t_new"), QStringLiteral("Fresh"), TodoPriority::high, false).toJson());
    ASSERT_TRUE(testing_support::waitUntil([&] { return done; }, 20000));
    ASSERT_EQ(again.todos.size(), 5);
    EXPECT_EQ(again.todos.front().id, u"t_new");
}

// The status is 200 but the minutes are text, so the summary is treated like a failed request and
// the stored 20 stays. The streak, answered properly, is still taken.
TEST_F(DashboardDataTest, ABadAnswerIsAFailedRequestOnly) {
    server->route("GET", "/study-sessions/today-summary", ScriptedResponse::json(200, {{"todayMinutes", "many"}}));
    server->route("GET", "/analytics/streak", ScriptedResponse::json(200, {{"currentStreak", 6}}));
    store().saveEntityList(StoreKeys::cachedTodaySummary, JsonList{Json{{"todayMinutes", 20}}});
    const DashboardData d = load();
    EXPECT_EQ(d.todayMinutes, 20);
    EXPECT_EQ(d.currentStreak, 6);
}

// A long mixed list whose neighbours sit on every boundary of the rule (ids, subject and type spelling, length
// within 2 s, ends within 90 s, no time at all): the indexed pass keeps exactly what comparing pairs keeps.
TEST(DashboardSessionsTest, DeduplicationKeepsWhatThePairwiseRuleKeeps) {
    // A fixed seed gives the same list on every run, so a failure can be repeated.
    quint32 seed = 11;
    // Returns a number from 0 to n - 1, so n must be above zero. The unsigned arithmetic wraps by
    // design, and the lowest eight bits are dropped because they repeat soonest in a generator of
    // this kind.
    auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % quint32(n));
    };
    const char* subjects[] = {"Maths", " maths", "Physics"};
    const char* types[] = {"POMODORO", "pomodoro ", "TIMED"};
    const QDateTime base(QDate(2025, 3, 3), QTime(9, 0));
    JsonList list;
    for (int i = 0; i < 500; ++i) {
        Json s = Json::object();
        // One session in five has no id. The others draw from only 300 ids, under either key, so
        // equal ids turn up often among 500 sessions.
        if (next(5) != 0) s[next(2) ? "id" : "_id"] = "id" + std::to_string(next(300));
        if (next(4) == 0)
            s["subject"] = Json{{"name", subjects[next(3)]}};
        else
            s["subject"] = subjects[next(3)];
        s["type"] = types[next(3)];
        // Minutes give 1500 or 1560 seconds, seconds give 1497 to 1503. Pairs therefore differ by
        // less than, exactly and more than the 2 seconds allowed.
        if (next(3) == 0)
            s["durationMinutes"] = 25 + next(2);
        else
            s["durationSeconds"] = 1500 + next(7) - 3;
        // About one in twenty has no end time. The other ends fall on 7 second steps with up to 2
        // ms taken off: twelve steps, 84 s, are inside the 90 second limit and thirteen, 91 s, are
        // outside it.
        if (next(20) != 0)
            s[next(2) ? "completedAt" : "endedAt"] =
                json::toStd(base.addMSecs(qint64(next(40)) * 7'000 - next(3)).toString(Qt::ISODateWithMs));
        list.push_back(std::move(s));
    }
    list.push_back(Json("not a session"));
    // The plain rule, written out: a session is kept if it matches none of those kept so far.
    // Comparing with the kept ones only, in list order, matters because closeness does not carry
    // over: A may match B and B match C while A and C differ.
    JsonList reference;
    for (const Json& s : list)
        if (s.is_object() && std::none_of(reference.begin(), reference.end(),
                                          [&](const Json& k) { return DashboardService::isSameSession(k, s); }))
            reference.push_back(s);
    EXPECT_EQ(DashboardService::deduplicateSessions(list), reference);
    // The one taken off is the entry that is not a session. Fewer than that means real duplicates
    // were dropped, without which the comparison above would prove little.
    EXPECT_LT(reference.size(), list.size() - 1);
}

TEST(DashboardFiguresTest, GreetingByHour) {
    // The hours sit on the edges of each span: morning from 5 to 11, afternoon from 12 to 16,
    // evening from 17 to 20, and night from 21 through midnight to 4.
    const std::pair<int, const char*> cases[] = {{4, "Good Night"}, {5, "Good Morning"}, {11, "Good Morning"},
                                                 {12, "Good Afternoon"}, {16, "Good Afternoon"}, {17, "Good Evening"},
                                                 {20, "Good Evening"}, {21, "Good Night"}, {0, "Good Night"}};
    for (const auto& [hour, text] : cases) EXPECT_EQ(DashboardFigures::greeting(hour), QString::fromUtf8(text)) << hour;
    EXPECT_EQ(DashboardFigures::greetingLine(9, QStringLiteral("Aspirant")), QStringLiteral("Good Morning, Aspirant! \U0001F44B"));
}

TEST(DashboardFiguresTest, TodayCardTexts) {
    struct Case {
        int minutes, target, sessions;
        const char *percent, *studied, *goal, *line;
    };
    // Past the goal the percentage stops at 100 and the time left at 0, and a goal of 0 gives 0%
    // without dividing by it. The time left is capped at 999, where 1200 less 5 would be 1195. The
    // goal shows whole hours only, so 90 minutes read as 1h.
    const Case cases[] = {
        {119, 120, 2, "99%", "1h 59m", "/ 2h goal", "2 sessions \u2022 1m left"},
        {150, 120, 1, "100%", "2h 30m", "/ 2h goal", "1 sessions \u2022 0m left"},
        {0, 0, 0, "0%", "0h 0m", "/ 0h goal", "0 sessions \u2022 0m left"},
        {5, 1200, 0, "0%", "0h 5m", "/ 20h goal", "0 sessions \u2022 999m left"},
        {65, 90, 0, "72%", "1h 5m", "/ 1h goal", "0 sessions \u2022 25m left"},
    };
    for (const auto& c : cases) {
        const auto t = DashboardFigures::todayCard(c.minutes, c.target, c.sessions);
        EXPECT_EQ(t.percent, QString::fromUtf8(c.percent));
        EXPECT_EQ(t.studied, QString::fromUtf8(c.studied));
        EXPECT_EQ(t.goal, QString::fromUtf8(c.goal));
        EXPECT_EQ(t.sessionsLine, QString::fromUtf8(c.line));
    }
}

TEST(DashboardFiguresTest, HoursBarsAndLabels) {
    // Hours are rounded to whole minutes before they are split: 0.375 is 22.5 minutes and shows
    // 23, and 2.999 is 179.94, which becomes 180 and so 3h, never 2h 60m. Negative hours show as
    // 0m.
    const std::pair<double, const char*> hours[] = {{0, "0m"}, {0.004, "0m"}, {0.375, "23m"}, {0.5, "30m"},
                                                    {1.0, "1h"}, {1.5, "1h 30m"}, {2.999, "3h"}, {-1, "0m"}};
    for (const auto& [h, text] : hours) EXPECT_EQ(DashboardFigures::formatHours(h), QString::fromUtf8(text)) << h;
    // The longest day gets the full 60, and 0.1 of 3 hours would be 2 but is lifted to the least
    // height of 8. A lone half hour gets 30 and not 60, as though the scale reached at least one
    // hour.
    EXPECT_EQ(DashboardFigures::barHeights({3, 0.1, 0}), (QList<double>{60, 8, 8}));
    EXPECT_EQ(DashboardFigures::barHeights({0.5}), QList<double>{30});
    // The day is passed in, so the labels do not depend on the real date. Beyond the neighbouring
    // days a label has day and month only, even for another year.
    const QDate today(2025, 3, 3);
    EXPECT_EQ(DashboardFigures::todoDateLabel(today, today), u"Today");
    EXPECT_EQ(DashboardFigures::todoDateLabel(today.addDays(1), today), u"Tomorrow");
    EXPECT_EQ(DashboardFigures::todoDateLabel(today.addDays(-1), today), u"Yesterday");
    EXPECT_EQ(DashboardFigures::todoDateLabel(QDate(2026, 8, 15), today), u"15 Aug");
    EXPECT_EQ(DashboardFigures::toolColumns(549), 2);
    EXPECT_EQ(DashboardFigures::toolColumns(550), 3);
    EXPECT_EQ(DashboardFigures::toolColumns(900), 4);
    EXPECT_EQ(DashboardFigures::chipTone(QStringLiteral("Very high")), DashboardFigures::ChipTone::Red);
    EXPECT_EQ(DashboardFigures::chipTone(QStringLiteral("urgent")), DashboardFigures::ChipTone::Green);
    // With no medal line to show a dash stands in; otherwise the days left count down to seven, so
    // 4 leaves 3.
    EXPECT_EQ(DashboardFigures::medalLine(1, false), QStringLiteral("\u2014"));
    EXPECT_EQ(DashboardFigures::medalLine(4, true), QStringLiteral("3 days to Bronze Medal \U0001F6E1\uFE0F"));
}

} // namespace
