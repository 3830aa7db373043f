// The home dashboard's snapshot from the stores, built and painted, with 5,000 cached study sessions and 1,000
// stored to-dos, against the same with empty stores, in one run. Judged by the median against the 12 ms frame
// goal; prints "ratio dashboard full / empty" as well.
#include "BenchSupport.h"
#include "FakeKeyring.h"
#include "TaskRunner.h"
#include "constants/AppEnv.h"
#include "constants/StoreKeys.h"
#include "models/dashboard/RecordText.h"
#include "screens/dashboard/HomeDashboardScreen.h"
#include "core/ServiceRegistry.h"
#include "services/dashboard/DashboardService.h"
#include "services/infra/ApiClient.h"
#include "store/LocalStorageService.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

// Both benchmarks go through one routine that opens a store in its own temporary folder, fills it
// or leaves it empty, prints the time of the snapshot alone, and then builds and renders the
// screen once per iteration. The samples, in milliseconds, gather in these two vectors, which
// outlive the runs because the medians and the ratio are worked out only after both have ended.
std::vector<double> g_dashboardFullMs, g_dashboardEmptyMs;

void dashboardOpenStore(const QString& folder) {
    ServiceRegistry::instance().reset();
    ServiceRegistry::instance().set<SecretBackend>(
        std::make_unique<testing_support::FakeKeyring>(testing_support::FakeKeyring::Mode::Unavailable));
    testing_support::runTask(LocalStorageService::instance().init(folder));
    // Requests of the screen's load go nowhere: the port is closed.
    ApiClient::instance().setBaseUrl(QStringLiteral("http://127.0.0.1:9/api/app/v1"));
}

void dashboardFill() {
    auto& store = LocalStorageService::instance();
    const char* subjects[] = {"Polity", "History", "Geography", "Economy", "Science", "Ethics"};
    const QDateTime now = QDateTime::currentDateTime();
    JsonList sessions;
    // Sessions end 1,800 seconds apart going back from now, so 25-minute sessions leave
    // five-minute gaps and the last one (i = 4,999) ends about 104 days ago.
    for (int i = 0; i < 5000; ++i) {
        const QDateTime end = now.addSecs(-qint64(i) * 1800);
        sessions.push_back({{"id", "s_" + std::to_string(i)},
                            {"subject", subjects[i % 6]},
                            {"duration", 1500},
                            {"durationMinutes", 25},
                            {"durationSeconds", 1500},
                            {"type", "POMODORO"},
                            {"completedAt", json::toStd(record::isoText(end))},
                            {"createdAt", json::toStd(record::isoText(end))}});
    }
    store.saveEntityList(StoreKeys::cachedStudySessions, sessions);
    JsonList todos;
    // The remainders mix the to-dos: i = 9 gets priority value 0, false for the flag and a date
    // two days ahead. Dates run from today to six days ahead.
    for (int i = 0; i < 1000; ++i)
        todos.push_back(TodoModel(QStringLiteral("t") + QString::number(i), QStringLiteral("Task number ") + QString::number(i),
                                  TodoPriority(i % 3), i % 4 == 0, std::nullopt, now.addDays(i % 7))
                            .toJson());
    store.saveEntityList(StoreKeys::todos, todos);
}

// Returns milliseconds for construction, resizing, creating the pixmap and rendering. The result
// is computed before the locals are destroyed, so tearing down the screen is not counted.
double dashboardBuildAndPaint() {
    QElapsedTimer timer;
    timer.start();
    HomeDashboardScreen screen;
    screen.resize(1200, 900);
    QPixmap frame(screen.size());
    screen.render(&frame);
    return double(timer.nsecsElapsed()) / 1e6;
}

// The temporary folder is declared first so that it is deleted last, after the registry has been
// reset.
void dashboardRun(benchmark::State& state, bool full, std::vector<double>& times) {
    QTemporaryDir dir;
    dashboardOpenStore(dir.path());
    if (full) dashboardFill();
    {
        QElapsedTimer t;
        t.start();
        const DashboardData d = DashboardService::instance().getCachedDashboardData();
        std::printf("snapshot alone (%s): %.2f ms, %lld to-dos\n", full ? "full" : "empty", double(t.nsecsElapsed()) / 1e6, (long long)d.todos.size());
    }
    for (auto _ : state) {
        const double ms = dashboardBuildAndPaint();
        times.push_back(ms);
        // The benchmark library expects seconds here, while the samples stay in milliseconds: 8 ms
        // is passed as 0.008.
        state.SetIterationTime(ms / 1000.0);
        // Events still queued after the screen is gone run here, outside the timed part.
        QCoreApplication::processEvents();
    }
    testing_support::waitUntil([] { return false; }, 200); // the screens' failed requests finish
    // Comes after the wait, so that requests still ending do so before the registry is reset.
    ServiceRegistry::instance().reset();
}

void BM_DashboardEmpty(benchmark::State& state) { dashboardRun(state, false, g_dashboardEmptyMs); }
void BM_DashboardFull(benchmark::State& state) { dashboardRun(state, true, g_dashboardFullMs); }

int dashboardBench(int argc, char** argv) {
    // Each run opens its own store; the screen's requests go to a closed port.
    bench_support::BenchEnvironment env(argc, argv, {.store = false, .server = false});
    if (!env.ready()) return 1;
    bench_support::registerTimed("BM_DashboardEmpty", BM_DashboardEmpty, 15);
    bench_support::registerTimed("BM_DashboardFull", BM_DashboardFull, 15);
    if (!bench_support::runRegisteredBenchmarks(argc, argv)) return 1;
    const double full = bench_support::median(g_dashboardFullMs), empty = bench_support::median(g_dashboardEmptyMs);
    std::printf("median dashboard build+paint: full %.2f ms, empty %.2f ms (goal %.0f ms)\n", full, empty,
                bench_support::kFrameGoalMs);
    if (empty > 0) std::printf("ratio dashboard full / empty: %.2f\n", full / empty);
    std::printf("ratio dashboard full / frame goal: %.2f (target <= 1)\n", full / bench_support::kFrameGoalMs);
    // The exit code only says whether both medians are above zero. A full dashboard at 20 ms
    // misses the goal, prints a ratio above 1 and still returns 0.
    return full > 0 && empty > 0 ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("dashboard", dashboardBench);
