// What a running focus timer costs: the process's CPU time over 10 s of wall time while a countdown runs
// (200 ms ticker, one publication and one menu-bar message a second), first with no window, then with the
// floating timer view repainting once a second. Prints "ratio CPU time / wall time" for both (targets:
// at most 0.5 % without a window, at most 2 % with the repainting view).
#include "BenchSupport.h"
#include "FakeKeyring.h"
#include "FakeLocalNotifications.h"
#include "TaskRunner.h"

#include "core/ServiceRegistry.h"
#include "platform/MethodChannel.h"
#include "screens/timer/PipTimerOverlay.h"
#include "services/timer/BackgroundTimerService.h"
#include "services/timer/MacMenuBarService.h"
#include "store/LocalStorageService.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

constexpr int kTimerWallMs = 10'000;

double timerProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

QString g_timerStoreDir;
double g_timerRatioHeadless = -1;
double g_timerRatioWithView = -1;

void timerSetUpServices() {
    ServiceRegistry::instance().reset();
    ServiceRegistry::instance().set<SecretBackend>(
        std::make_unique<testing_support::FakeKeyring>(testing_support::FakeKeyring::Mode::Unavailable));
    ServiceRegistry::instance().set<LocalNotifications>(std::make_unique<testing_support::FakeLocalNotifications>());
    testing_support::runTask(LocalStorageService::instance().init(g_timerStoreDir));
    MacMenuBarService::instance().init();
    // A host end that takes the menu-bar messages, as the program's tray would.
    ChannelMessenger::instance().setHandler(MacMenuBarService::channelName(), ChannelEnd::Host,
                                            [](const MethodCall&) { return MethodResult::success(true); });
}

// Runs the event loop for the wall time with a countdown running; returns CPU seconds / wall seconds.
double timerMeasure(bool withView) {
    timerSetUpServices();
    std::unique_ptr<PipTimerOverlay> view;
    if (withView) {
        view = std::make_unique<PipTimerOverlay>();
        view->resize(340, 170);
        view->show();
    }
    testing_support::runTask(BackgroundTimerService::instance().startCountdown(
        1500, false, QStringLiteral("Pomodoro"), QStringLiteral("Mathematics")));
    QCoreApplication::processEvents();
    QEventLoop loop;
    QTimer::singleShot(kTimerWallMs, &loop, &QEventLoop::quit);
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = timerProcessCpuSeconds();
    loop.exec();
    const double cpu = timerProcessCpuSeconds() - cpuBefore;
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    view.reset();
    ServiceRegistry::instance().reset();
    return cpu / seconds;
}

void BM_RunningCountdownHeadless(benchmark::State& state) {
    for (auto _ : state) {
        g_timerRatioHeadless = timerMeasure(false);
        state.SetIterationTime(kTimerWallMs / 1000.0);
    }
    state.counters["cpu_percent"] = g_timerRatioHeadless * 100;
}

void BM_RunningCountdownWithView(benchmark::State& state) {
    for (auto _ : state) {
        g_timerRatioWithView = timerMeasure(true);
        state.SetIterationTime(kTimerWallMs / 1000.0);
    }
    state.counters["cpu_percent"] = g_timerRatioWithView * 100;
}

int timerBench(int argc, char** argv) {
    // A platform set in QT_QPA_PLATFORM is kept, so the view can be watched; each measure opens its own store.
    bench_support::BenchEnvironment env(argc, argv,
                                        {.forceOffscreen = false, .testHarness = false, .store = false, .server = false});
    QTemporaryDir dir;
    if (!env.ready() || !dir.isValid()) return 1;
    g_timerStoreDir = dir.path();

    bench_support::registerTimed("running_countdown/no_window", BM_RunningCountdownHeadless, 1);
    bench_support::registerTimed("running_countdown/view_repainting", BM_RunningCountdownWithView, 1);
    if (!bench_support::runRegisteredBenchmarks(argc, argv)) return 1;

    if (g_timerRatioHeadless >= 0)
        std::printf("ratio CPU time / wall time, running countdown, no window: %.3f %% (target <= 0.5 %%)\n",
                    g_timerRatioHeadless * 100);
    if (g_timerRatioWithView >= 0)
        std::printf("ratio CPU time / wall time, running countdown, view repainting each second: %.3f %% "
                    "(target <= 2 %%)\n",
                    g_timerRatioWithView * 100);
    return g_timerRatioHeadless >= 0 && g_timerRatioWithView >= 0 ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("timer", timerBench);
