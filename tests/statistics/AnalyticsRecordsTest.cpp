// The analytics records: their readers (defaults, numbers cut toward zero, texts from any value, wrong kinds
// refused) and their stored form.
#include "models/statistics/AnalyticsData.h"
#include "QtPrinters.h"
#include "models/statistics/TrendData.h"

#include <gtest/gtest.h>
#include <stdexcept>


namespace {

// An empty object is valid input: each reader fills in its defaults instead of throwing. Counts
// start at 0, lists and the heat map start empty.
TEST(AnalyticsRecords, MissingMembersGiveTheDefaults) {
    const AnalyticsData d = AnalyticsData::fromJson(Json::object());
    EXPECT_TRUE(d.weekly.empty());
    EXPECT_EQ(d.weeklyTotalSeconds, 0);
    EXPECT_EQ(d.bestDayName, "");
    EXPECT_EQ(d.currentStreak, 0);
    EXPECT_TRUE(d.heatmap.isEmpty());
    EXPECT_EQ(d.yearTotalHours, 0);

    // The fallback text differs by field: a slice without a name reads as "Unknown", while
    // bestDayName and metric fall back to an empty text and period to "week".
    const SubjectSlice s = SubjectSlice::fromJson(Json::object());
    EXPECT_EQ(s.name, "Unknown");
    EXPECT_EQ(s.sessions, 0);

    const TrendData t = TrendData::fromJson(Json::object());
    EXPECT_EQ(t.metric, "");
    EXPECT_EQ(t.period, "week");
    EXPECT_TRUE(t.buckets.empty());
    EXPECT_EQ(t.activeBuckets(), 0);
}

TEST(AnalyticsRecords, NumbersAreCutTowardZeroAndTextsTakeAnyValue) {
    // Whole-number fields drop the fraction, so 12.9 gives 12 and -3.7 gives -3; rounding down
    // would give -4. Real fields keep theirs, and 1.25 and 62.5 are exact in binary, so plain
    // equality works.
    const SubjectSlice s = SubjectSlice::fromJson(
        Json::parse(R"({"name":42,"seconds":12.9,"hours":1.25,"percentage":62.5,"sessions":-3.7})"));
    EXPECT_EQ(s.name, "42");
    EXPECT_EQ(s.seconds, 12);
    EXPECT_EQ(s.hours, 1.25);
    EXPECT_EQ(s.percentage, 62.5);
    EXPECT_EQ(s.sessions, -3);
    // A null member counts as missing, so it takes the default rather than being refused or turned
    // into the text "null".
    const SubjectSlice nulls = SubjectSlice::fromJson(Json::parse(R"({"name":null,"hours":null})"));
    EXPECT_EQ(nulls.name, "Unknown");
    EXPECT_EQ(nulls.hours, 0);
}

TEST(AnalyticsRecords, WrongKindsAreRefused) {
    const char* cases[] = {
        R"({"weeklyTotalSeconds":"3600"})",         // a number as text
        R"({"bestDayHours":true})",                  // a boolean for a real
        R"({"weekly":{"date":"2026-03-09"}})",       // an object where a list is read
        R"({"weekly":[1]})",                         // a list element that is not an object
        R"({"subjects":[{"seconds":"10"}]})",        // inside an element
        R"({"heatmap":[1,2]})",                      // a list where an object is read
        R"({"heatmap":{"2026-03-01":"2"}})",         // a heat-map value as text
    };
    // The input is streamed into the assertion so that a failure names the case that broke.
    for (const char* text : cases) EXPECT_THROW(AnalyticsData::fromJson(Json::parse(text)), std::invalid_argument) << text;
    EXPECT_THROW(AnalyticsData::fromJson(Json::array()), std::invalid_argument);
    EXPECT_THROW(TrendData::fromJson(Json::parse(R"({"buckets":{"a":1}})")), std::invalid_argument);
    // An object in the bucket list must still have members of the right kind; a number given as
    // text throws here too.
    EXPECT_THROW(TrendData::fromJson(Json::parse(R"({"buckets":[{"value":"3"}]})")), std::invalid_argument);
}

TEST(AnalyticsRecords, HeatMapNullIsZeroAndTrendBucketsSkipNonObjects) {
    const AnalyticsData d = AnalyticsData::fromJson(Json::parse(R"({"heatmap":{"2026-03-01":null,"2026-03-02":1.5}})"));
    // The fallback of -1 tells a stored zero from an absent key: the null day stays in the map
    // with the value 0.
    EXPECT_EQ(d.heatmap.value("2026-03-01", -1), 0);
    EXPECT_EQ(d.heatmap.value("2026-03-02"), 1.5);
    const TrendData t = TrendData::fromJson(
        Json::parse(R"({"metric":"goals","buckets":[{"label":"W1","value":2},"x",3,{"label":"W2","value":0}],"totalValue":2})"));
    // Four elements go in and two come out: "x" and 3 are dropped without an error, unlike the
    // weekly list, which refuses such elements. Of the two kept, only W1 with 2 is active, since
    // W2 holds 0.
    ASSERT_EQ(t.buckets.size(), 2u);
    EXPECT_EQ(t.activeBuckets(), 1);
}

TEST(AnalyticsRecords, WeeklyDayKeepsAZonedInstantInUtcAndReadsLocalTextAsLocal) {
    const WeeklyDay utc = WeeklyDay::fromJson(Json::parse(R"({"date":"2025-03-03T00:00:00Z","dayName":"Monday"})"));
    EXPECT_EQ(utc.date.timeSpec(), Qt::UTC);
    EXPECT_EQ(utc.date.date(), QDate(2025, 3, 3));
    // 01:00 at +02:00 is 23:00 UTC on the day before, so the calendar date moves from 3 March to 2
    // March.
    const WeeklyDay offset = WeeklyDay::fromJson(Json::parse(R"({"date":"2025-03-03T01:00:00+02:00"})"));
    EXPECT_EQ(offset.date.timeSpec(), Qt::UTC);
    EXPECT_EQ(offset.date.date(), QDate(2025, 3, 2));
    // Text without a zone keeps its written date and is marked as local time, with no shift to
    // UTC.
    const WeeklyDay local = WeeklyDay::fromJson(Json::parse(R"({"date":"2025-03-03T00:00:00"})"));
    EXPECT_EQ(local.date.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(local.date.date(), QDate(2025, 3, 3));
    // Text that is no date does not throw, unlike a value of the wrong kind.
    const WeeklyDay bad = WeeklyDay::fromJson(Json::parse(R"({"date":"yesterday"})"));
    EXPECT_TRUE(bad.date.isValid()); // the time of reading
}

TEST(AnalyticsRecords, StoredFormWritesEveryKeyInOrderAndReadsBack) {
    AnalyticsData d;
    WeeklyDay day = WeeklyDay::fromJson(Json::parse(R"({"date":"2026-03-09T00:00:00.000Z","dayName":"Monday","totalStudySeconds":5400,"totalSessions":2})"));
    d.weekly.push_back(day);
    d.weeklyTotalSeconds = 5400;
    d.weeklyActiveDays = 1;
    d.bestDayName = "Monday";
    d.bestDayHours = 1.5;
    d.subjects.push_back(SubjectSlice::fromJson(Json::parse(R"({"name":"Physics","seconds":5400,"hours":1.5,"percentage":100,"sessions":2})")));
    d.currentStreak = 3;
    d.heatmap.insert("2026-03-09", 1.5);
    const Json j = d.toJson();
    std::vector<std::string> keys;
    // The expected list is in writing order, so Json has to keep insertion order; an object that
    // sorts its keys would put "bestDayHours" first.
    for (const auto& [key, value] : j.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"weekly", "weeklyTotalSeconds", "weeklyActiveDays", "bestDayName",
                                              "bestDayHours", "subjects", "weeklySubjects", "monthlySubjects",
                                              "currentStreak", "totalActiveDays", "heatmap", "yearTotalHours",
                                              "yearActiveDays"}));
    EXPECT_EQ(j["weekly"][0].dump(),
              R"({"date":"2026-03-09T00:00:00.000Z","dayName":"Monday","totalStudySeconds":5400,"totalSessions":2})");
    // The percentage was read from the integer 100 but is written as 100.0 because it is held as a
    // real, while seconds and sessions stay integers.
    EXPECT_EQ(j["subjects"][0].dump(), R"({"name":"Physics","seconds":5400,"hours":1.5,"percentage":100.0,"sessions":2})");
    const AnalyticsData back = AnalyticsData::fromJson(j);
    // Comparing the two stored forms covers the whole record at once, including the members left
    // at their defaults.
    EXPECT_EQ(back.toJson(), j);
    EXPECT_EQ(back.weekly[0].date.timeSpec(), Qt::UTC);

    TrendData t;
    t.metric = "todos";
    // The total is a field of its own, not a sum of the buckets: it is written as 0.0 although W1
    // holds 2.
    t.buckets.push_back({"W1", 2});
    EXPECT_EQ(t.toJson().dump(), R"({"metric":"todos","period":"week","buckets":[{"label":"W1","value":2.0}],"totalValue":0.0})");
}

TEST(AnalyticsRecords, CopyWithReplacesOnlyTheListsGivenAndTheWeeklyAverage) {
    AnalyticsData d;
    d.weeklySubjects = {SubjectSlice{}};
    d.monthlySubjects = {SubjectSlice{}, SubjectSlice{}};
    // nullopt keeps the weekly list, whereas an empty vector counts as a given value and clears
    // the monthly one. The source record is unchanged, as its two monthly slices below show.
    const AnalyticsData monthly = d.copyWith(std::nullopt, std::vector<SubjectSlice>{});
    EXPECT_EQ(monthly.weeklySubjects.size(), 1u);
    EXPECT_TRUE(monthly.monthlySubjects.empty());
    EXPECT_EQ(d.copyWith().monthlySubjects.size(), 2u);

    // With no active days the average is 0; a bare 0/0 in floating point would give NaN and fail
    // this check.
    EXPECT_EQ(d.weeklyAvgHours(), 0);
    // 36000 seconds are 10 hours, and over 4 active days that makes 2.5; the divisor is the active
    // days, not the seven days of a week.
    d.weeklyTotalSeconds = 36000;
    d.weeklyActiveDays = 4;
    EXPECT_DOUBLE_EQ(d.weeklyAvgHours(), 2.5);
}

} // namespace
