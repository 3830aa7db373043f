// The habit tracker under "Full Month" built and painted once (grab), with a year of data stored (twelve months of
// 20 habits, every elapsed day ticked) and the server answering the month and a 31-day analytics record, against
// the same page with nothing stored. The load that follows the paint is not timed. Prints the median of the full
// page (target: within the 12 ms frame goal) and its ratio to the empty page.
#include "BenchSupport.h"
#include "TaskRunner.h"

#include "constants/StoreKeys.h"
#include "screens/habits/HabitsScreen.h"
#include "store/LocalStorageService.h"

#include <QDate>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 900;
constexpr int kHabits = 20;

std::vector<double> g_habitsEmptyPage;
std::vector<double> g_habitsFullPage;

Json habitsBenchRecord(int i, int days) {
    Json ticked = Json::array();
    for (int d = 1; d <= days; ++d) ticked.push_back(d);
    return Json{{"id", "h" + std::to_string(i)}, {"name", "Habit number " + std::to_string(i)}, {"color", "#38BDF8"},
                {"position", i}, {"days", ticked}};
}

// Twelve months ending with this one; every day up to today (or the month's end) ticked.
void storeYear(bool full) {
    const QDate today = QDate::currentDate();
    for (int back = 0; back < 12; ++back) {
        const QDate first = QDate(today.year(), today.month(), 1).addMonths(-back);
        JsonList list;
        if (full) {
            const int days = back == 0 ? today.day() : first.daysInMonth();
            for (int i = 0; i < kHabits; ++i) list.push_back(habitsBenchRecord(i, days));
            list.push_back(Json{{"__note", true}, {"content", "Keep going"}, {"id", nullptr}});
        }
        LocalStorageService::instance().saveEntityList(StoreKeys::habitsMonth(first.year(), first.month()), list);
    }
}

Json analyticsAnswer() {
    Json daily = Json::array();
    for (int d = 1; d <= 31; ++d) daily.push_back({{"day", d}, {"count", kHabits}, {"total", kHabits}});
    Json weeks = Json::array();
    for (int w = 1; w <= 5; ++w) weeks.push_back({{"week", w}, {"average", 100}});
    return Json{{"monthlyProgress", {{"completed", 400}, {"total", 400}, {"percentage", 100}}},
                {"bestStreak", {{"streak", 20}, {"name", "Habit number 1"}}},
                {"weeklyAverages", weeks},
                {"dailyCompletions", daily},
                {"strongestWeek", {{"week", 1}, {"score", 100}}},
                {"weakestWeek", {{"week", 5}, {"score", 100}}}};
}

void fullMonthPaint(benchmark::State& state, std::vector<double>& samples) {
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto screen = std::make_unique<HabitsScreen>();
        screen->resize(kWidth, kHeight);
        screen->setRangeFilter(QStringLiteral("Full Month"));
        benchmark::DoNotOptimize(screen->grab());
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!bench_support::awaitLoad(state, screen.get(), &HabitsScreen::loadFinished)) break;
        bench_support::endScreenIteration(state, screen, seconds, samples);
    }
    state.counters["median_ms"] = bench_support::median(samples) * 1000;
}

void BM_EmptyHabits(benchmark::State& state) {
    storeYear(false);
    fullMonthPaint(state, g_habitsEmptyPage);
}

void BM_YearOfHabits(benchmark::State& state) {
    storeYear(true);
    fullMonthPaint(state, g_habitsFullPage);
}

int habitsScreenBench(int argc, char** argv) {
    // Only the two habit routes are answered; anything else the page asks is left to the server's own answer.
    bench_support::BenchEnvironment env(argc, argv, {.refuseUnrouted = false});
    if (!env.ready()) return 1;
    // The month answer is the stored month itself, so the page after the load looks like the page before it.
    env.server().route("GET", "/habits", [](const testing_support::RecordedRequest&) {
        const QDate today = QDate::currentDate();
        Json habits = Json::array();
        Json entries = Json::object();
        for (const Json& record : LocalStorageService::instance().getEntityList(StoreKeys::habitsMonth(today.year(), today.month()))) {
            if (!record.contains("name")) continue;
            habits.push_back({{"id", record["id"]}, {"name", record["name"]}, {"color", record["color"]}, {"position", record["position"]}});
            entries[record["id"].get<std::string>()] = record["days"];
        }
        return testing_support::ScriptedResponse::json(200, {{"habits", habits}, {"entries", entries}});
    });
    env.server().route("GET", "/habits/analytics", testing_support::ScriptedResponse::json(200, analyticsAnswer()));
    bench_support::registerTimed("habits/empty_page", BM_EmptyHabits, 15);
    bench_support::registerTimed("habits/full_month_year_of_data", BM_YearOfHabits, 15);
    if (!bench_support::runRegisteredBenchmarks(argc, argv)) return 1;
    return bench_support::printFrameRatio("full month / empty page", g_habitsFullPage, g_habitsEmptyPage) ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("habits_screen", habitsScreenBench);
