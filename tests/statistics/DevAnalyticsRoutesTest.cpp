// The dev server's analytics routes, computed from the sessions, to-dos and goals it holds for the signed-in
// user, read through AnalyticsService as the app reads them.
#include "StatisticsFixture.h"

// The dev server's state and its areas, linked into the test program.
#include "DevRoutes.h"

namespace {

using namespace statistics_test;

// The installed routes work on the state member, which a test fills before it fetches. TearDown
// stops the server before the test object and its state are destroyed.
class DevAnalyticsRoutesTest : public StatisticsFixture {
protected:
    void SetUp() override {
        // The base has to run first: it creates the clock that is moved below and gives the client
        // its tokens.
        StatisticsFixture::SetUp();
        // The key must equal the access token set by the fixture, as it is what ties the client's
        // requests to user u1.
        state.userIdByAccessToken.insert("access-1", "u1");
        // Only the analytics area is installed; qstrcmp compares the text of the names, where ==
        // on two C strings would compare pointers.
        for (const auto& [name, install] : devRouteInstallers())
            if (qstrcmp(name, "analytics") == 0) install(server, state);
        // The routes read the real calendar: the app's clock follows it here.
        clock->setNow(QDateTime::currentMSecsSinceEpoch());
    }

    // The text is in UTC, so its date can differ from the local day: 00:01 at two hours ahead of
    // UTC is written as 22:01 of the day before.
    static std::string at(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs).toStdString(); }
    // The given fields are applied last and override the defaults, which is how a test makes a
    // session that is still in progress. The counter gives the sessions the ids s1, s2 and so on.
    void addSession(const QDateTime& start, const Json& fields) {
        Json s{{"id", "s" + std::to_string(++_n)}, {"type", "POMODORO"}, {"startedAt", at(start)}, {"status", "COMPLETED"}};
        for (const auto& [k, v] : fields.items()) s[k] = v;
        state.userDoc("u1", "study-sessions").push_back(s);
    }

    DevState state;

private:
    int _n = 0;
};

TEST_F(DevAnalyticsRoutesTest, TheSnapshotFollowsTheSessionsHeld) {
    // One minute past local midnight: the latest session of the day, 9000 seconds on, starts at
    // about 02:31 and so stays within today.
    const QDateTime today = QDate::currentDate().startOfDay().addSecs(60);
    addSession(today, {{"subject", "Physics"}, {"duration", 1800}});
    addSession(today.addSecs(3600), {{"subject", "Physics"}, {"duration", 1200}});
    // A length given in minutes counts too: 1800 + 1200 + 10 * 60 = 3600 seconds for today.
    addSession(today.addSecs(7200), {{"subject", "Chemistry"}, {"durationMinutes", 10}});
    // The unfinished session must not be counted, which leaves three sessions today and two for
    // Physics.
    addSession(today.addSecs(9000), {{"subject", "Physics"}, {"status", "IN_PROGRESS"}, {"duration", 0}});
    addSession(today.addDays(-1), {{"subject", "Other"}, {"duration", 600}});
    // The day before yesterday has no session, so the streak stops at 2 while the active days come
    // to 3.
    addSession(today.addDays(-3), {{"subject", "Other"}, {"duration", 600}});
    state.userDoc("u1", "study-sessions").push_back("not a session");

    const AnalyticsData d = runTask(service().fetch());
    EXPECT_EQ(d.currentStreak, 2);
    EXPECT_EQ(d.totalActiveDays, 3);
    const QString todayKey = QDate::currentDate().toString("yyyy-MM-dd");
    EXPECT_NEAR(d.heatmap.value(todayKey), 3600.0 / 3600, 0.01);
    ASSERT_EQ(d.weekly.size(), 7u);
    // Qt numbers the weekdays from Monday = 1 to Sunday = 7, so the slot runs from 0 to 6.
    const int slot = QDate::currentDate().dayOfWeek() - 1;
    EXPECT_EQ(d.weekly[size_t(slot)].date.date(), QDate::currentDate());
    EXPECT_EQ(d.weekly[size_t(slot)].totalStudySeconds, 3600);
    EXPECT_EQ(d.weekly[size_t(slot)].totalSessions, 3);
    // Only a lower bound holds on every weekday: on a Monday the two earlier sessions belong to
    // last week and the total is 3600, on a Thursday both fall in this week and it is 4800.
    EXPECT_GE(d.weeklyTotalSeconds, 3600);
    ASSERT_FALSE(d.weeklySubjects.empty());
    // Physics leads with 1800 + 1200 = 3000 seconds, ahead of Other with at most 1200 and
    // Chemistry with 600.
    EXPECT_EQ(d.weeklySubjects[0].name, "Physics");
    EXPECT_EQ(d.weeklySubjects[0].seconds, 3000);
    EXPECT_EQ(d.weeklySubjects[0].sessions, 2);
    EXPECT_EQ(d.subjects[0].name, "Physics");
    EXPECT_FALSE(d.monthlySubjects.empty());
    EXPECT_FALSE(d.bestDayName.isEmpty());
    // What the drawer reads.
    EXPECT_EQ(stored(AnalyticsService::cacheKey)[0]["currentStreak"], 2);
}

TEST_F(DevAnalyticsRoutesTest, AStreakEndingYesterdayStillCountsAndAnEmptyUserHasNone) {
    AnalyticsData empty = runTask(service().fetch());
    EXPECT_EQ(empty.currentStreak, 0);
    EXPECT_TRUE(empty.heatmap.isEmpty());
    EXPECT_EQ(empty.weeklyTotalSeconds, 0);
    EXPECT_EQ(empty.bestDayHours, 0);

    // Two days in a row with none today: the streak is counted back from yesterday and gives 2.
    const QDateTime yesterday = QDate::currentDate().addDays(-1).startOfDay().addSecs(3600);
    addSession(yesterday, {{"subject", "Maths"}, {"duration", 900}});
    addSession(yesterday.addDays(-1), {{"subject", "Maths"}, {"duration", 900}});
    EXPECT_EQ(runTask(service().fetch()).currentStreak, 2);
}

TEST_F(DevAnalyticsRoutesTest, TrendsCountCompletedTodosAndGoalsInTwelveBuckets) {
    // The to-do that is not completed must be left out, so the total is 1.
    state.todosByUser["u1"] = Json::array({Json{{"id", "t1"}, {"completed", true}, {"date", QDate::currentDate().toString("yyyy-MM-dd").toStdString()}},
                                           Json{{"id", "t2"}, {"completed", false}}});
    // A goal is placed by the time in "completedAt", a to-do by its plain date.
    state.userDoc("u1", "goals").push_back(Json{{"id", "g1"}, {"status", "COMPLETED"}, {"completedAt", at(QDateTime::currentDateTime())}});
    for (const char* period : {"week", "month"}) {
        const TrendData todos = runTask(service().fetchTrends("todos", period));
        ASSERT_EQ(todos.buckets.size(), 12u);
        // The last bucket is the current week or month. As the total is also 1, the eleven before
        // it hold nothing.
        EXPECT_EQ(todos.buckets.back().value, 1);
        EXPECT_EQ(todos.totalValue, 1);
        EXPECT_EQ(todos.period, period);
        EXPECT_EQ(todos.metric, "todos");
        EXPECT_EQ(runTask(service().fetchTrends("goals", period)).activeBuckets(), 1);
    }
}

TEST_F(DevAnalyticsRoutesTest, RequestsWithoutASignedInUserAreRefused) {
    // Without a token the routes cannot find a user, so the fetch has nothing to merge and must
    // not store a snapshot.
    ApiClient::instance().clearTokens();
    LogCapture log;
    runTask(service().fetch());
    EXPECT_TRUE(stored(AnalyticsService::cacheKey).empty());
}

} // namespace
