// The device part of the mock dashboard: reading "svo_store_mocks" and computing the snapshot, with a year of
// mocks (365, each 4 sections and 100 attempts) against an empty store, both in one run. Goal: the year's
// median within one 60 Hz frame (16 ms); the ratio to the empty store is printed beside it.
#include "BenchSupport.h"
#include "TaskRunner.h"
#include "constants/StoreKeys.h"
#include "services/mocks/MockService.h"
#include "store/LocalStorageService.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {


JsonList yearOfMocks() {
    JsonList mocks;
    for (int d = 0; d < 365; ++d) {
        MockTest m;
        m.id = QStringLiteral("mk_%1").arg(d);
        m.title = QStringLiteral("Full Mock #%1").arg(d + 1);
        m.scheduledAt = QDateTime(QDate(2025, 1, 1).addDays(d), QTime(9, 0));
        m.score = 100 + d % 50;
        m.accuracy = 60 + d % 30;
        m.percentile = 70 + d % 25;
        for (int s = 0; s < 4; ++s) {
            MockSection section;
            section.id = QStringLiteral("sec_%1_%2").arg(d).arg(s);
            section.name = QStringLiteral("Section %1").arg(s + 1);
            section.score = 30;
            m.sections.append(section);
        }
        for (int a = 0; a < 100; ++a) {
            MockAttempt attempt;
            attempt.id = QStringLiteral("att_%1_%2").arg(d).arg(a);
            attempt.questionNumber = a + 1;
            attempt.status = a % 3 == 0 ? AttemptStatus::INCORRECT : AttemptStatus::CORRECT;
            if (a % 9 == 0) attempt.mistakeTag = QStringLiteral("silly_mistake");
            m.attempts.append(attempt);
        }
        mocks.push_back(m.toJson());
    }
    return mocks;
}

std::vector<double> g_mockYearNs, g_mockEmptyNs;

double deviceDashboardNs() {
    QElapsedTimer timer;
    timer.start();
    const MockDashboardData d = MockService::computeDashboardFromMocks(MockService::instance().storedMocks());
    benchmark::DoNotOptimize(d.totalMocks);
    return double(timer.nsecsElapsed());
}

void BM_DeviceDashboard(benchmark::State& state) {
    const JsonList year = yearOfMocks();
    auto& store = LocalStorageService::instance();
    for (auto _ : state) {
        store.saveMocks(year);
        const double y = deviceDashboardNs();
        store.saveMocks({});
        const double e = deviceDashboardNs();
        g_mockYearNs.push_back(y);
        g_mockEmptyNs.push_back(e);
        state.SetIterationTime((y + e) / 1e9);
    }
}

int mockDashboardBench(int argc, char** argv) {
    bench_support::BenchEnvironment env(argc, argv, {.widgets = false, .testHarness = false, .server = false});
    if (!env.ready()) return 1;
    bench_support::registerTimed("BM_DeviceDashboard", BM_DeviceDashboard, 15);
    if (!bench_support::runRegisteredBenchmarks(argc, argv)) return 1;

    const double y = bench_support::median(g_mockYearNs), e = bench_support::median(g_mockEmptyNs);
    std::printf("device dashboard, a year of mocks: median %.2f ms (target <= 16 ms)\n", y / 1e6);
    if (e > 0) std::printf("ratio year / empty store: %.1f\n", y / e);
    return y > 0 && e > 0 ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("mock_dashboard", mockDashboardBench);
