// The change clock's asks and merges beside ten thousand changes made earlier in the run, against the same asks
// and merges on a clock that has seen none. What no open ask or try can still need is forgotten, so the "ratio"
// counter (after / fresh) should stay at or below 1.5, and "remembered" stays small. The same asks and merges
// beside a queue of 300 waiting changes (a heavy user's week offline) that does not move between them: what waits
// is named once, so they cost about what they cost beside an empty queue.
#include "BenchSupport.h"

#include "services/sync/ChangeClock.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>

namespace {

constexpr int kClockChanges = 10'000;
constexpr int kClockAsks = 2'000;
constexpr int kClockWaiting = 300;
double g_clockRatio = 0;
double g_queueRatio = 0;
qsizetype g_clockRemembered = 0;

// A queue of changes of the kinds a week offline leaves: deletions, edits and creates.
std::vector<SyncAction> clockBenchQueue() {
    std::vector<SyncAction> out;
    for (int i = 0; i < kClockWaiting; ++i) {
        SyncAction a;
        a.id = QStringLiteral("q%1").arg(i);
        a.userId = QStringLiteral("u1");
        switch (i % 3) {
        case 0:
            a.method = QStringLiteral("DELETE");
            a.endpoint = QStringLiteral("/study-sessions/ss_%1").arg(i);
            break;
        case 1:
            a.method = QStringLiteral("PATCH");
            a.endpoint = QStringLiteral("/todos/t_%1").arg(i);
            a.payload = Json{{"completed", true}};
            break;
        default:
            a.method = QStringLiteral("POST");
            a.endpoint = QStringLiteral("/study-goals");
            a.localId = QStringLiteral("gl_%1").arg(i);
            a.payload = Json{{"title", "Goal"}};
            break;
        }
        out.push_back(std::move(a));
    }
    return out;
}

ChangeClock::Sources clockBenchSources(std::vector<SyncAction> queue = {}) {
    ChangeClock::Sources sources;
    sources.account = [] { return QStringLiteral("u1"); };
    sources.outbox = [queue = std::move(queue)] { return queue; };
    sources.marks = [] { return std::optional<std::vector<quint64>>(std::vector<quint64>{1, 0, 0}); };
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

void BM_ClockBesideAWaitingQueue(benchmark::State& state) {
    double empty = 0, beside = 0;
    for (auto _ : state) {
        ChangeClock none(clockBenchSources());
        empty += clockAskRounds(none);
        ChangeClock queued(clockBenchSources(clockBenchQueue()));
        beside += clockAskRounds(queued);
        state.SetIterationTime(beside);
    }
    g_queueRatio = empty > 0 ? beside / empty : 0;
    state.counters["ratio"] = g_queueRatio;
}

int changeClockBench(int argc, char** argv) {
    bench_support::BenchEnvironment env(argc, argv,
                                        {.widgets = false, .testHarness = false, .store = false, .server = false});
    if (!env.ready()) return 1;
    benchmark::RegisterBenchmark("BM_ClockAfterALongRun", BM_ClockAfterALongRun)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("BM_ClockBesideAWaitingQueue", BM_ClockBesideAWaitingQueue)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    if (!bench_support::runRegisteredBenchmarks(argc, argv)) return 1;
    std::printf("asks and merges after %d changes / on a fresh clock: %.2fx (target at most 1.5x), %lld writes "
                "remembered\n",
                kClockChanges, g_clockRatio, static_cast<long long>(g_clockRemembered));
    std::printf("asks and merges beside %d waiting changes / beside none: %.2fx (target at most 1.5x)\n", kClockWaiting,
                g_queueRatio);
    return g_clockRatio > 0 && g_queueRatio > 0 ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("change_clock", changeClockBench);
