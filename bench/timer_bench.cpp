// What a running focus timer costs: the process's CPU time over 10 s of wall time while a countdown runs
// (200 ms ticker, one publication and one menu-bar message a second), first with no window, then with the
// floating timer view repainting once a second. Prints "ratio CPU time / wall time" for both (targets:
// at most 0.5 % without a window, at most 2 % with the repainting view).
#include "CompositionRoot.h"
#include "FakeKeyring.h"
#include "FakeLocalNotifications.h"
#include "TaskRunner.h"

#include "core/ServiceRegistry.h"
#include "platform/MethodChannel.h"
#include "screens/timer/PipTimerOverlay.h"
#include "services/timer/BackgroundTimerService.h"
#include "services/timer/MacMenuBarService.h"
#include "store/LocalStorageService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

constexpr int kWallMs = 10'000;

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

QString g_storeDir;
double g_ratioHeadless = -1;
double g_ratioWithView = -1;

void setUpServices() {
    ServiceRegistry::instance().reset();
    ServiceRegistry::instance().set<SecretBackend>(
        std::make_unique<testing_support::FakeKeyring>(testing_support::FakeKeyring::Mode::Unavailable));
    ServiceRegistry::instance().set<LocalNotifications>(std::make_unique<testing_support::FakeLocalNotifications>());
    testing_support::runTask(LocalStorageService::instance().init(g_storeDir));
    MacMenuBarService::instance().init();
    // A host end that takes the menu-bar messages, as the program's tray would.
    ChannelMessenger::instance().setHandler(MacMenuBarService::channelName(), ChannelEnd::Host,
                                            [](const MethodCall&) { return MethodResult::success(true); });
}

// Runs the event loop for the wall time with a countdown running; returns CPU seconds / wall seconds.
double measure(bool withView) {
    setUpServices();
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
    QTimer::singleShot(kWallMs, &loop, &QEventLoop::quit);
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = processCpuSeconds();
    loop.exec();
    const double cpu = processCpuSeconds() - cpuBefore;
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    view.reset();
    ServiceRegistry::instance().reset();
    return cpu / seconds;
}

void BM_RunningCountdownHeadless(benchmark::State& state) {
    for (auto _ : state) {
        g_ratioHeadless = measure(false);
        state.SetIterationTime(kWallMs / 1000.0);
    }
    state.counters["cpu_percent"] = g_ratioHeadless * 100;
}

void BM_RunningCountdownWithView(benchmark::State& state) {
    for (auto _ : state) {
        g_ratioWithView = measure(true);
        state.SetIterationTime(kWallMs / 1000.0);
    }
    state.counters["cpu_percent"] = g_ratioWithView * 100;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    CompositionRoot::registerServices(); // the services are built as the program builds them
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    g_storeDir = dir.path();

    benchmark::RegisterBenchmark("running_countdown/no_window", BM_RunningCountdownHeadless)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("running_countdown/view_repainting", BM_RunningCountdownWithView)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (g_ratioHeadless >= 0)
        std::printf("ratio CPU time / wall time, running countdown, no window: %.3f %% (target <= 0.5 %%)\n",
                    g_ratioHeadless * 100);
    if (g_ratioWithView >= 0)
        std::printf("ratio CPU time / wall time, running countdown, view repainting each second: %.3f %% "
                    "(target <= 2 %%)\n",
                    g_ratioWithView * 100);
    return 0;
}
