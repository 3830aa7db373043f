// The statistics screen built and painted with a year of daily data (365 heat-map days, two trend series of 52
// weekly buckets), against an empty screen of the same size built and painted the same way. Offscreen, with
// the API on a loopback test server. Each iteration times: building the screen and its first paint (trend cards
// loading), then, once the trend series have arrived (not timed), a paint with both charts drawn.
// Prints "ratio statistics screen / empty screen" and whether the median fits the 12 ms frame goal.
#include "BenchSupport.h"
#include "TaskRunner.h"

#include "screens/statistics/AnalyticsTrendChartCard.h"
#include "screens/statistics/StatisticsScreen.h"
#include "services/statistics/AnalyticsService.h"
#include "store/LocalStorageService.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

using testing_support::ScriptedResponse;

constexpr int kStatsWidth = 1200;
constexpr int kStatsHeight = 900;

Json yearSnapshot() {
    AnalyticsData d;
    const QDate today = QDate::currentDate();
    const QDate monday = today.addDays(-(today.dayOfWeek() - 1));
    for (int i = 0; i < 7; ++i) {
        WeeklyDay day;
        day.date = monday.addDays(i).startOfDay(Qt::UTC);
        day.dayName = QLocale(QLocale::English).dayName(i + 1);
        day.totalStudySeconds = 1800 * (i + 1);
        d.weekly.push_back(day);
    }
    d.weeklyTotalSeconds = 50400;
    d.weeklyActiveDays = 7;
    d.bestDayName = "Sunday";
    d.bestDayHours = 3.5;
    for (int i = 0; i < 6; ++i) {
        SubjectSlice s;
        s.name = QStringLiteral("Subject %1").arg(i + 1);
        s.hours = 6 - i;
        s.seconds = qint64(s.hours * 3600);
        s.percentage = 100.0 * (6 - i) / 21;
        s.sessions = 10 - i;
        d.weeklySubjects.push_back(s);
    }
    d.subjects = d.monthlySubjects = d.weeklySubjects;
    d.currentStreak = 12;
    d.totalActiveDays = 300;
    for (int i = 0; i < 365; ++i)
        d.heatmap.insert(today.addDays(-i).toString(QStringLiteral("yyyy-MM-dd")), (i * 37 % 50) / 10.0);
    d.yearTotalHours = 900;
    d.yearActiveDays = 300;
    return d.toJson();
}

Json trendSeries(const std::string& metric) {
    Json buckets = Json::array();
    double total = 0;
    for (int i = 0; i < 52; ++i) {
        const double value = (i * 7) % 11;
        buckets.push_back(Json{{"label", "W" + std::to_string(i + 1)}, {"value", value}});
        total += value;
    }
    return Json{{"metric", metric}, {"period", "week"}, {"buckets", buckets}, {"totalValue", total}};
}

std::vector<double> g_statsScreen;
std::vector<double> g_statsEmpty;
std::vector<double> g_statsBuild;
std::vector<double> g_statsFirstPaint;
std::vector<double> g_statsChartPaint;

void BM_StatsEmptyScreen(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto screen = std::make_unique<QWidget>();
        screen->resize(kStatsWidth, kStatsHeight);
        benchmark::DoNotOptimize(screen->grab());
        double seconds = double(timer.nsecsElapsed()) / 1e9;
        timer.restart();
        benchmark::DoNotOptimize(screen->grab());
        seconds += double(timer.nsecsElapsed()) / 1e9;
        screen.reset();
        state.SetIterationTime(seconds);
        g_statsEmpty.push_back(seconds);
    }
    state.counters["median_ms"] = bench_support::median(g_statsEmpty) * 1000;
}

void BM_StatisticsScreen(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto screen = std::make_unique<StatisticsScreen>();
        screen->resize(kStatsWidth, kStatsHeight);
        const double built = double(timer.nsecsElapsed()) / 1e9;
        benchmark::DoNotOptimize(screen->grab());
        double seconds = double(timer.nsecsElapsed()) / 1e9;
        g_statsBuild.push_back(built);
        g_statsFirstPaint.push_back(seconds - built);
        // The fresh snapshot and both series arrive from the loopback server (not timed).
        const bool loaded = testing_support::waitUntil([&] {
            for (auto* card : screen->trendCards())
                if (!card || card->isLoading()) return false;
            return true;
        }, 10000);
        if (!loaded) {
            state.SkipWithError("the trend series did not arrive");
            break;
        }
        timer.restart();
        benchmark::DoNotOptimize(screen->grab());
        g_statsChartPaint.push_back(double(timer.nsecsElapsed()) / 1e9);
        seconds += g_statsChartPaint.back();
        screen.reset();
        testing_support::waitUntil([] { return false; }, 5); // lets deferred deletions run
        state.SetIterationTime(seconds);
        g_statsScreen.push_back(seconds);
    }
    state.counters["median_ms"] = bench_support::median(g_statsScreen) * 1000;
    state.counters["build_ms"] = bench_support::median(g_statsBuild) * 1000;
    state.counters["first_paint_ms"] = bench_support::median(g_statsFirstPaint) * 1000;
    state.counters["chart_paint_ms"] = bench_support::median(g_statsChartPaint) * 1000;
}

int statisticsBench(int argc, char** argv) {
    bench_support::BenchEnvironment env(argc, argv);
    if (!env.ready()) return 1;
    const Json snapshot = yearSnapshot();
    LocalStorageService::instance().saveEntityList(AnalyticsService::cacheKey, JsonList{snapshot});
    // The other analytics answers are refused, so each load keeps the stored year of data.
    env.server().route("GET", "/analytics/trends", [](const testing_support::RecordedRequest& r) {
        return ScriptedResponse::json(200, trendSeries(r.queryItem("metric").toStdString()));
    });
    bench_support::registerTimed("statistics/empty_screen", BM_StatsEmptyScreen, 30);
    bench_support::registerTimed("statistics/screen_365_days_52_buckets", BM_StatisticsScreen, 30);
    if (!bench_support::runRegisteredBenchmarks(argc, argv)) return 1;

    const double empty = bench_support::median(g_statsEmpty), screen = bench_support::median(g_statsScreen);
    if (empty <= 0 || screen <= 0) {
        std::printf("ratio statistics screen / empty screen: not measured\n");
        return 1;
    }
    std::printf("ratio statistics screen / empty screen: %.1f (medians %.2f ms / %.3f ms; goal %.0f ms: %s)\n",
                screen / empty, screen * 1000, empty * 1000, bench_support::kFrameGoalMs,
                screen * 1000 <= bench_support::kFrameGoalMs ? "within" : "over");
    return 0;
}

} // namespace

STRIVORA_BENCH_PROGRAM("statistics", statisticsBench);
