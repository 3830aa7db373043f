// The change clock's asks and merges beside ten thousand changes made earlier in the run, against the same asks
// and merges on a clock that has seen none. What no open ask or try can still need is forgotten, so the "ratio"
// counter (after / fresh) should stay at or below 1.5, and "remembered" stays small.
#include "BenchSupport.h"

#include "services/sync/ChangeClock.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>

namespace {

constexpr int kClockChanges = 10'000;
constexpr int kClockAsks = 2'000;
double g_clockRatio = 0;
qsizetype g_clockRemembered = 0;

ChangeClock::Sources clockBenchSources() {
    ChangeClock::Sources sources;
    sources.account = [] { return QStringLiteral("u1"); };
    sources.outbox = [] { return std::vector<SyncAction>(); };
    sources.onTheirWay = [] { return std::vector<SyncAction>(); };
    sources.resolveId = [](const QString&, const QString& id) { return id; };
    return sources;
}

// Each round: an ask, one change written while it travels, its merge and a record's copy.
double clockAskRounds(ChangeClock& clock) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kClockAsks; ++i) {
        const ChangeClock::Ask asked = clock.ask();
        clock.touch(QStringLiteral("/goals/during") + QString::number(i));
        const ChangeClock::Merge merge = clock.merge(asked);
        benchmark::DoNotOptimize(merge.copyOf(QStringLiteral("/goals/g1")));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ClockAfterALongRun(benchmark::State& state) {
    double fresh = 0, after = 0;
    for (auto _ : state) {
        ChangeClock empty(clockBenchSources());
        fresh += clockAskRounds(empty);
        ChangeClock busy(clockBenchSources());
        for (int i = 0; i < kClockChanges; ++i) busy.touch(QStringLiteral("/goals/g") + QString::number(i));
        after += clockAskRounds(busy);
        g_clockRemembered = busy.remembered();
        state.SetIterationTime(after);
    }
    g_clockRatio = fresh > 0 ? after / fresh : 0;
    state.counters["ratio"] = g_clockRatio;
    state.counters["remembered"] = double(g_clockRemembered);
}

int changeClockBench(int argc, char** argv) {
    bench_support::BenchEnvironment env(argc, argv,
                                        {.widgets = false, .testHarness = false, .store = false, .server = false});
    if (!env.ready()) return 1;
    benchmark::RegisterBenchmark("BM_ClockAfterALongRun", BM_ClockAfterALongRun)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    if (!bench_support::runRegisteredBenchmarks(argc, argv)) return 1;
    std::printf("asks and merges after %d changes / on a fresh clock: %.2fx (target at most 1.5x), %lld writes "
                "remembered\n",
                kClockChanges, g_clockRatio, static_cast<long long>(g_clockRemembered));
    return g_clockRatio > 0 ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("change_clock", changeClockBench);
