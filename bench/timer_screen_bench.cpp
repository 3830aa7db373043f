// Switching to the focus-timer screen with 5,000 stored study sessions (today's history card and figures computed
// from them), built and painted, against building the same screen on an empty store, in one run. Judged by what
// the sessions add to the median, against the 12 ms frame goal: "ratio timer screen (full - empty) CPU / frame
// goal" at most 1 (the thread's CPU time, so other work on the machine does not count; the wall-clock figures are
// printed beside it). Prints "ratio timer screen full / empty" as well.
#include "BenchSupport.h"
#include "FakeKeyring.h"
#include "FakeLocalNotifications.h"
#include "TaskRunner.h"
#include "constants/StoreKeys.h"
#include "core/ServiceRegistry.h"
#include "models/sessions/StudySessionModel.h"
#include "platform/LocalNotifications.h"
#include "screens/timer/TimerScreen.h"
#include "services/infra/ApiClient.h"
#include "services/sessions/FocusTimerService.h"
#include "store/LocalStorageService.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

namespace {

std::vector<double> g_timerFullMs, g_timerEmptyMs, g_timerFullCpuMs, g_timerEmptyCpuMs;

// The thread's own CPU time: what the build costs, whatever else the machine is running.
double timerScreenThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void timerScreenOpenStore(const QString& folder) {
    ServiceRegistry::instance().reset();
    ServiceRegistry::instance().set<SecretBackend>(
        std::make_unique<testing_support::FakeKeyring>(testing_support::FakeKeyring::Mode::Unavailable));
    ServiceRegistry::instance().set<LocalNotifications>(std::make_unique<testing_support::FakeLocalNotifications>());
    testing_support::runTask(LocalStorageService::instance().init(folder));
    // The screen's refresh goes nowhere: the port is closed.
    ApiClient::instance().setBaseUrl(QStringLiteral("http://127.0.0.1:9/api/app/v1"));
}

void timerScreenFill() {
    const char* subjects[] = {"Mathematics", "Reasoning", "English", "General Awareness", "Mock Test", "Vocabulary"};
    const char* moods[] = {"GREAT", "GOOD", "OKAY", "BAD", "TERRIBLE"};
    const QDateTime now = QDateTime::currentDateTime();
    JsonList sessions;
    for (int i = 0; i < 5000; ++i) {
        StudySessionModel m;
        m.id = QStringLiteral("ss_") + QString::number(i);
        m.subject = QString::fromUtf8(subjects[i % 6]);
        m.topic = QStringLiteral("Chapter ") + QString::number(i % 40);
        m.durationSeconds = 600 + (i % 50) * 30;
        m.durationMinutes = m.durationSeconds / 60;
        m.type = i % 3 == 0 ? QStringLiteral("STOPWATCH") : QStringLiteral("POMODORO");
        m.mood = QString::fromUtf8(moods[i % 5]);
        m.completedAt = now.addSecs(-qint64(i) * 1800);
        m.createdAt = m.completedAt;
        m.xpEarned = m.durationMinutes * 2;
        sessions.push_back(m.toJson());
    }
    LocalStorageService::instance().saveEntityList(StoreKeys::cachedStudySessions, sessions);
}

// Wall and CPU milliseconds of building the screen and painting its first frame.
std::pair<double, double> timerScreenBuildAndPaint() {
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = timerScreenThreadCpuMs();
    TimerScreen screen;
    screen.resize(1200, 900);
    QPixmap frame(screen.size());
    screen.render(&frame);
    return {double(timer.nsecsElapsed()) / 1e6, timerScreenThreadCpuMs() - cpuBefore};
}

void timerScreenRun(benchmark::State& state, bool full, std::vector<double>& times, std::vector<double>& cpu) {
    QTemporaryDir dir;
    timerScreenOpenStore(dir.path());
    if (full) timerScreenFill();
    {
        QElapsedTimer t;
        t.start();
        const auto sessions = FocusTimerService::instance()._loadCachedSessions();
        const double listMs = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        const auto today = FocusTimerService::instance()._loadCachedTodaySummary();
        std::printf("stored sessions alone (%s): %.2f ms for %lld, today's summary %.2f ms\n", full ? "full" : "empty", listMs,
                    (long long)sessions.size(), double(t.nsecsElapsed()) / 1e6);
    }
    for (auto _ : state) {
        const auto [ms, cpuMs] = timerScreenBuildAndPaint();
        times.push_back(ms);
        cpu.push_back(cpuMs);
        state.SetIterationTime(ms / 1000.0);
        QCoreApplication::processEvents();
    }
    testing_support::waitUntil([] { return false; }, 200); // the screens' failed requests finish
    ServiceRegistry::instance().reset();
}

void BM_TimerScreenEmpty(benchmark::State& state) { timerScreenRun(state, false, g_timerEmptyMs, g_timerEmptyCpuMs); }
void BM_TimerScreenFull(benchmark::State& state) { timerScreenRun(state, true, g_timerFullMs, g_timerFullCpuMs); }

int timerScreenBench(int argc, char** argv) {
    // Each run opens its own store; the screen's requests go to a closed port.
    bench_support::BenchEnvironment env(argc, argv, {.store = false, .server = false});
    if (!env.ready()) return 1;
    bench_support::registerTimed("BM_TimerScreenEmpty", BM_TimerScreenEmpty, 15);
    bench_support::registerTimed("BM_TimerScreenFull", BM_TimerScreenFull, 15);
    if (!bench_support::runRegisteredBenchmarks(argc, argv)) return 1;
    const double full = bench_support::median(g_timerFullMs), empty = bench_support::median(g_timerEmptyMs);
    const double fullC = bench_support::median(g_timerFullCpuMs), emptyC = bench_support::median(g_timerEmptyCpuMs);
    std::printf("median timer screen build+paint wall: full %.2f ms, empty %.2f ms (goal %.0f ms)\n", full,
                empty, bench_support::kFrameGoalMs);
    std::printf("median timer screen build+paint CPU: full %.2f ms, empty %.2f ms\n", fullC, emptyC);
    if (empty > 0) std::printf("ratio timer screen full / empty: %.2f\n", full / empty);
    std::printf("ratio timer screen (full - empty) wall / frame goal: %.2f\n", (full - empty) / bench_support::kFrameGoalMs);
    std::printf("ratio timer screen (full - empty) CPU / frame goal: %.2f (target <= 1)\n",
                (fullC - emptyC) / bench_support::kFrameGoalMs);
    return full > 0 && empty > 0 ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("timer_screen", timerScreenBench);
