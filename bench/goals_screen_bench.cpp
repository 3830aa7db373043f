// The goals screen built and painted once (grab) with a year of goals stored (365, a third of them completed)
// against the same screen with none stored. The API is a loopback test server that refuses every request, so
// the screen keeps the stored goals; the load that follows the paint is not timed. Prints the median of the full
// screen (target: within the 12 ms frame goal) and its ratio to the empty screen.
#include "BenchSupport.h"
#include "TaskRunner.h"

#include "constants/StoreKeys.h"
#include "models/goals/StudyGoal.h"
#include "screens/goals/GoalsScreen.h"
#include "store/LocalStorageService.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

constexpr int kGoalsWidth = 1200;
constexpr int kGoalsHeight = 900;
constexpr int kGoalsYear = 365;

std::vector<double> g_goalsEmpty;
std::vector<double> g_goalsFull;

void storeGoals(int count) {
    static const char* types[] = {"DAILY_HOURS", "WEEKLY_HOURS", "SUBJECT_HOURS", "SESSIONS", "CUSTOM"};
    static const char* frequencies[] = {"DAILY", "WEEKLY", "MONTHLY"};
    static const char* subjects[] = {"Mathematics", "Reasoning", "English", "General Awareness"};
    JsonList list;
    list.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        StudyGoal g;
        g.id = QStringLiteral("goal_%1").arg(i);
        g.title = QStringLiteral("Goal number %1").arg(i);
        g.type = QString::fromLatin1(types[i % 5]);
        g.frequency = QString::fromLatin1(frequencies[i % 3]);
        g.unit = g.type == u"SESSIONS" ? QStringLiteral("sessions") : QStringLiteral("hours");
        g.targetValue = 2 + i % 6;
        const bool completed = i % 3 == 0;
        g.status = completed ? QStringLiteral("COMPLETED") : QStringLiteral("ACTIVE");
        g.currentValue = completed ? g.targetValue : double(i % 5) * 0.5;
        if (g.type == u"SUBJECT_HOURS") g.subject = QString::fromLatin1(subjects[i % 4]);
        list.push_back(g.toJson());
    }
    LocalStorageService::instance().saveEntityList(StoreKeys::goals, list);
}

void goalsFirstPaint(benchmark::State& state, std::vector<double>& samples) {
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto screen = std::make_unique<GoalsScreen>();
        screen->resize(kGoalsWidth, kGoalsHeight);
        benchmark::DoNotOptimize(screen->grab());
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!bench_support::awaitLoad(state, screen.get(), &GoalsScreen::loadFinished)) break;
        bench_support::endScreenIteration(state, screen, seconds, samples);
    }
    state.counters["median_ms"] = bench_support::median(samples) * 1000;
}

void BM_EmptyGoals(benchmark::State& state) {
    storeGoals(0);
    goalsFirstPaint(state, g_goalsEmpty);
}

void BM_YearOfGoals(benchmark::State& state) {
    storeGoals(kGoalsYear);
    goalsFirstPaint(state, g_goalsFull);
}

int goalsScreenBench(int argc, char** argv) {
    bench_support::BenchEnvironment env(argc, argv);
    if (!env.ready()) return 1;
    bench_support::registerTimed("goals/empty_screen", BM_EmptyGoals, 20);
    bench_support::registerTimed("goals/screen_365_goals", BM_YearOfGoals, 20);
    if (!bench_support::runRegisteredBenchmarks(argc, argv)) return 1;
    return bench_support::printFrameRatio("365 goals / empty screen", g_goalsFull, g_goalsEmpty) ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("goals_screen", goalsScreenBench);
