// AnalyticsService against the loopback server: the five requests, the merge over the stored snapshot, the
// stored copy, the subject and trend fetches, and answers or stored copies that cannot be read.
#include "StatisticsFixture.h"

#include "services/sync/SyncService.h"

#include <QUrlQuery>

namespace {

using namespace statistics_test;

// The tests script the server's answers, run each service task to its end with runTask, then check
// the returned data and usually the entity list in the store as well, because a fetch can both
// return a snapshot and write one.
class AnalyticsServiceTest : public StatisticsFixture {
protected:
    // A full stored snapshot whose values differ from a default one, such as the streak of 6 and
    // the 80.5 year hours, so a field that was kept can be told from one that was reset. The
    // weekly and monthly lists are empty, which leaves the "Stored" subject as the last fallback
    // for the default breakdown.
    static Json cachedSnapshot() {
        return Json::parse(R"({"weekly":[],"weeklyTotalSeconds":7200,"weeklyActiveDays":2,"bestDayName":"Tuesday",
            "bestDayHours":2.0,"subjects":[{"name":"Stored","seconds":60,"hours":0.02,"percentage":100,"sessions":1}],
            "weeklySubjects":[],"monthlySubjects":[],"currentStreak":6,"totalActiveDays":40,
            "heatmap":{"2026-03-01":2.0},"yearTotalHours":80.5,"yearActiveDays":30})");
    }
};

TEST_F(AnalyticsServiceTest, OfflineFirstFetchIsEmptyAndStoresNothing) {
    allDown();
    // The capture has to exist before the fetch, since the lines it looks for are written while
    // the fetch runs.
    LogCapture log;
    const AnalyticsData d = runTask(service().fetch());
    EXPECT_TRUE(d.weekly.empty());
    EXPECT_TRUE(d.subjects.empty());
    EXPECT_EQ(d.bestDayName, "");
    EXPECT_TRUE(d.heatmap.isEmpty());
    EXPECT_EQ(d.currentStreak, 0);
    // An empty list proves that nothing was written; a saved default snapshot would show up here
    // as one entry.
    EXPECT_TRUE(stored(AnalyticsService::cacheKey).empty());
    EXPECT_TRUE(log.containsPart("[Analytics /analytics/weekly offline/failed]: "));
    EXPECT_TRUE(log.containsPart("[Analytics /analytics/heatmap offline/failed]: "));
}

TEST_F(AnalyticsServiceTest, SendsTheFiveRequestsWithEncodedQueries) {
    // No route is scripted, so the fallback answers everything with 503: each request is recorded
    // while none brings data.
    server.setFallback([](const testing_support::RecordedRequest&) { return ScriptedResponse::json(503, Json::object()); });
    runTask(service().fetch());
    QStringList seen;
    // The query is joined to the path and the list sorted, so the comparison does not depend on
    // the order in which the requests arrive. The year 2026 matches the fixture's clock.
    for (const auto& r : server.requests()) seen << r.apiPath + (r.query.isEmpty() ? QString() : "?" + r.query);
    seen.sort();
    EXPECT_EQ(seen, (QStringList{"/analytics/heatmap?year=2026", "/analytics/streak", "/analytics/subjects?period=month",
                                 "/analytics/subjects?period=week", "/analytics/weekly"}));
    // Drops the requests of the fetch above, so that the count of 1 and index 0 below refer to the
    // trend request alone.
    server.clearRequests();
    runTask(service().fetchTrends("goals & more", "week"));
    ASSERT_EQ(server.requests().size(), 1);
    // The space becomes %20 and the ampersand %26; a raw ampersand would end the metric's value
    // and begin another parameter.
    EXPECT_EQ(server.requests()[0].query, "metric=goals%20%26%20more&period=week");
}

TEST_F(AnalyticsServiceTest, MergesEachAnswerByItsRules) {
    // The stored snapshot must be there before the fetch: the checks below tell apart fields that
    // are replaced, reset or kept from it.
    storeCached(cachedSnapshot());
    // The answer leaves out "totalSeconds", puts a string among the days and gives a best day of
    // 5400 seconds.
    routeJson("/analytics/weekly", R"({"days":[{"date":"2026-03-09T00:00:00Z","dayName":"Monday","totalStudySeconds":3600},
        "junk",{"date":"2026-03-10T00:00:00Z","totalStudySeconds":1800}],"activeDays":2,"bestDay":{"dayName":"Monday","totalStudySeconds":5400}})");
    // Both subject requests share one path, so the handler chooses by the period: the week gets an
    // empty breakdown, the month one entry without a name followed by a number that is not an
    // object.
    server.route("GET", "/analytics/subjects", [](const testing_support::RecordedRequest& r) {
        if (r.queryItem("period") == "week") return ScriptedResponse::json(200, Json::parse(R"({"breakdown":[]})"));
        return ScriptedResponse::json(200, Json::parse(R"({"breakdown":[{"seconds":600,"hours":0.17,"percentage":100,"sessions":1},7]})"));
    });
    routeJson("/analytics/streak", R"({"totalActiveDays":41})");
    // Two entries share 9 March, one has no date and one has a date but no hours, so the checks
    // below cover duplicates and both kinds of gap.
    routeJson("/analytics/heatmap", R"({"heatmap":[{"date":"2026-03-09","hours":1},{"hours":5},{"date":"2026-03-09","hours":2.5},
        {"date":"2026-03-10"}],"activeDays":31})");

    const AnalyticsData d = runTask(service().fetch());
    ASSERT_EQ(d.weekly.size(), 2u);                 // the non-object is skipped
    EXPECT_EQ(d.weeklyTotalSeconds, 0);             // missing "totalSeconds" resets the stored 7200
    EXPECT_EQ(d.weeklyActiveDays, 2);
    EXPECT_EQ(d.bestDayName, "Monday");
    // 5400 seconds / 3600 = 1.5 hours, in place of the stored 2.0.
    EXPECT_DOUBLE_EQ(d.bestDayHours, 1.5);
    EXPECT_TRUE(d.weeklySubjects.empty());
    ASSERT_EQ(d.monthlySubjects.size(), 1u);
    // An entry without a name is kept under "Unknown", while the bare 7 beside it is dropped,
    // hence the size of 1.
    EXPECT_EQ(d.monthlySubjects[0].name, "Unknown");
    ASSERT_EQ(d.subjects.size(), 1u);               // weekly empty: the monthly breakdown
    EXPECT_EQ(d.subjects[0].name, "Unknown");
    EXPECT_EQ(d.currentStreak, 6);                  // kept: not in the answer
    EXPECT_EQ(d.totalActiveDays, 41);
    EXPECT_EQ(d.heatmap.size(), 2);                 // a new map; the entry without a date is skipped
    EXPECT_EQ(d.heatmap.value("2026-03-09"), 2.5);  // the later entry wins
    // The default of -1 would come back for a missing key, so a 0 shows that the date was entered
    // with zero hours.
    EXPECT_EQ(d.heatmap.value("2026-03-10", -1), 0);
    // The stored 1 March is gone because the answer's map replaces the stored one and is not
    // merged into it.
    EXPECT_FALSE(d.heatmap.contains("2026-03-01"));
    EXPECT_DOUBLE_EQ(d.yearTotalHours, 80.5);       // kept
    EXPECT_EQ(d.yearActiveDays, 31);

    // The list holds a single snapshot, equal to the one returned, so the next offline fetch
    // starts from the merged state.
    const JsonList saved = stored(AnalyticsService::cacheKey);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], d.toJson());
    // The drawer's streak is read from the stored copy.
    EXPECT_EQ(saved[0]["currentStreak"], 6);
}

TEST_F(AnalyticsServiceTest, BothBreakdownsEmptyKeepTheStoredDefaultBreakdown) {
    storeCached(cachedSnapshot());
    // The route ignores the query, so week and month both get an empty list. With neither to use,
    // the default breakdown stays as stored; in the test above the month's entry took its place.
    routeJson("/analytics/subjects", R"({"breakdown":[]})");
    routeDown("/analytics/weekly");
    routeDown("/analytics/streak");
    routeDown("/analytics/heatmap");
    const AnalyticsData d = runTask(service().fetch());
    ASSERT_EQ(d.subjects.size(), 1u);
    EXPECT_EQ(d.subjects[0].name, "Stored");
    EXPECT_EQ(d.weeklyTotalSeconds, 7200); // no weekly answer: kept
    // One entry was stored before the fetch and there is still one after it: a snapshot is not
    // appended to the list.
    EXPECT_EQ(stored(AnalyticsService::cacheKey).size(), 1u);
}

// Three answers carry a number as a string and the heat map is well formed, which shows that
// answers are judged one by one. One bad field rejects its whole answer: the valid "totalSeconds"
// of 99 beside the bad day is not taken, and the stored 7200 remains.
TEST_F(AnalyticsServiceTest, AnAnswerOfTheWrongKindCountsAsAFailedRequest) {
    storeCached(cachedSnapshot());
    routeJson("/analytics/weekly", R"({"days":[{"date":"2026-03-09T00:00:00Z","totalStudySeconds":"3600"}],"totalSeconds":99})");
    routeJson("/analytics/subjects", R"({"breakdown":[{"name":"Maths","hours":"2"}]})");
    routeJson("/analytics/streak", R"({"currentStreak":"9"})");
    routeJson("/analytics/heatmap", R"({"heatmap":[{"date":"2026-03-09","hours":2}],"totalHours":12.5})");
    LogCapture log;
    const AnalyticsData d = runTask(service().fetch());
    EXPECT_EQ(d.weeklyTotalSeconds, 7200); // the whole weekly answer is ignored
    EXPECT_EQ(d.currentStreak, 6);
    EXPECT_EQ(d.subjects[0].name, "Stored");
    EXPECT_EQ(d.heatmap.value("2026-03-09"), 2); // the readable answer still applies
    EXPECT_DOUBLE_EQ(d.yearTotalHours, 12.5);
    EXPECT_TRUE(log.containsPart("[Analytics /analytics/weekly unreadable answer]: "));
    EXPECT_EQ(stored(AnalyticsService::cacheKey)[0]["currentStreak"], 6);
}

TEST_F(AnalyticsServiceTest, AllAnswersUnreadableWritesNothing) {
    routeJson("/analytics/weekly", R"({"totalSeconds":"1"})");
    routeJson("/analytics/subjects", R"({"breakdown":[{"seconds":"1"}]})");
    routeJson("/analytics/streak", R"({"currentStreak":[]})");
    routeJson("/analytics/heatmap", R"({"heatmap":[{"date":"2026-03-09","hours":"2"}]})");
    const AnalyticsData d = runTask(service().fetch());
    // With nothing stored and nothing readable, the result is a default snapshot; comparing the
    // JSON covers every serialized field at once.
    EXPECT_EQ(d.toJson(), AnalyticsData().toJson());
    EXPECT_TRUE(stored(AnalyticsService::cacheKey).empty());
}

TEST_F(AnalyticsServiceTest, AnUnreadableStoredCopyIsNoneAndLogged) {
    // Three mismatches: a number where a day object belongs, a string for a number, and an array
    // for the heat map's object.
    const char* bad[] = {R"({"weekly":[5]})", R"({"currentStreak":"3"})", R"({"heatmap":[]})"};
    for (const char* text : bad) {
        storeCached(Json::parse(text));
        // A new capture for each copy, so that a line logged for an earlier one cannot satisfy the
        // check for this one.
        LogCapture log;
        EXPECT_FALSE(service().getCached().has_value()) << text;
        EXPECT_TRUE(log.containsPart("[Analytics cache parse error]: ")) << text;
    }
    // A service built afresh reads the same stored copy the same way.
    EXPECT_FALSE(AnalyticsService(ApiClient::instance(), store(), SyncService::instance()).getCached().has_value());
    // An empty list counts as no stored copy, just as an unreadable entry does.
    store().saveEntityList(AnalyticsService::cacheKey, JsonList{});
    EXPECT_FALSE(service().getCached().has_value());
    // A readable copy is found right after the failures, so an earlier failed read must not be
    // remembered as the answer.
    storeCached(cachedSnapshot());
    ASSERT_TRUE(service().getCached().has_value());
    EXPECT_EQ(service().getCached()->currentStreak, 6);
}

TEST_F(AnalyticsServiceTest, FetchSubjectsReadsTheBreakdownOrNothing) {
    // The month gets a proper array and the week an object in its place, which has to read as no
    // breakdown.
    server.route("GET", "/analytics/subjects", [](const testing_support::RecordedRequest& r) {
        if (r.queryItem("period") == "month")
            return ScriptedResponse::json(200, Json::parse(R"({"breakdown":[{"name":"A"},{"name":"B"}]})"));
        return ScriptedResponse::json(200, Json::parse(R"({"breakdown":{"name":"A"}})"));
    });
    const auto month = runTask(service().fetchSubjects("month"));
    ASSERT_EQ(month.size(), 2u);
    EXPECT_EQ(month[1].name, "B");
    EXPECT_TRUE(runTask(service().fetchSubjects("week")).empty());
    // Scripting the path again takes over from the handler above. The string in "seconds" makes
    // the whole list come back empty, not only that entry.
    routeJson("/analytics/subjects", R"({"breakdown":[{"name":"A","seconds":"x"}]})");
    EXPECT_TRUE(runTask(service().fetchSubjects("week")).empty());
    routeDown("/analytics/subjects");
    EXPECT_TRUE(runTask(service().fetchSubjects("week")).empty());
    // Even the month's successful answer was only returned: this fetch leaves the stored snapshot
    // untouched.
    EXPECT_TRUE(stored(AnalyticsService::cacheKey).empty());
}

TEST_F(AnalyticsServiceTest, TrendsAreStoredUnderTheRequestedKeyWithTheAnswersNames) {
    // The answer omits its period and metric. The stored key must therefore come from the
    // arguments: under the answer's own names, the default "week" and an empty metric, a later
    // request for goals by month would not find the series.
    routeJson("/analytics/trends", R"({"buckets":[{"label":"Jan","value":2},{"label":"Feb","value":0}],"totalValue":2})");
    const TrendData t = runTask(service().fetchTrends("goals", "month"));
    EXPECT_EQ(t.period, "week"); // the answer lacks "period"
    EXPECT_EQ(t.metric, "");     // and "metric"
    // Only buckets with a value count as active: January has 2 and February 0, which gives 1.
    EXPECT_EQ(t.activeBuckets(), 1);
    const JsonList saved = stored("svo_cached_trend_goals_month");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], t.toJson());

    // Offline: the stored series.
    routeDown("/analytics/trends");
    const TrendData offline = runTask(service().fetchTrends("goals", "month"));
    EXPECT_EQ(offline.toJson(), t.toJson());
    // Nothing stored, or a stored series that cannot be read: an empty series of the requested names.
    store().saveEntityList("svo_cached_trend_todos_week", JsonList{Json::parse(R"({"buckets":5})")});
    // The week has the unreadable copy stored above and the month has nothing. The route is still
    // down, so both calls have to fall back to the store.
    const std::pair<const char*, const char*> cases[] = {{"todos", "week"}, {"todos", "month"}};
    for (const auto& [metric, period] : cases) {
        const TrendData empty = runTask(service().fetchTrends(metric, period));
        EXPECT_EQ(empty.metric, metric);
        EXPECT_EQ(empty.period, period);
        EXPECT_TRUE(empty.buckets.empty());
        EXPECT_EQ(empty.activeBuckets(), 0);
    }
}

TEST_F(AnalyticsServiceTest, AnUnreadableTrendAnswerKeepsTheStoredSeries) {
    store().saveEntityList("svo_cached_trend_todos_week",
                           JsonList{Json::parse(R"({"metric":"todos","period":"week","buckets":[{"label":"W1","value":3}],"totalValue":3})")});
    // The label matches the stored series but the value is a string, so the answer must neither be
    // returned nor written over the stored total of 3.
    routeJson("/analytics/trends", R"({"buckets":[{"label":"W1","value":"3"}]})");
    const TrendData t = runTask(service().fetchTrends("todos", "week"));
    EXPECT_EQ(t.totalValue, 3);
    EXPECT_EQ(stored("svo_cached_trend_todos_week")[0]["totalValue"], 3.0);
    // A non-object answer is no answer either.
    routeJson("/analytics/trends", R"([1,2])");
    EXPECT_EQ(runTask(service().fetchTrends("todos", "week")).totalValue, 3);
}

} // namespace
