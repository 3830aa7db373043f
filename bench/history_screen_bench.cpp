// The session history screen's first paint with 5,000 stored sessions against its first paint with none, each
// built offscreen in a window of the same size and painted once (grab). With none stored, the first paint is
// the list screens' loading placeholder, as on a new user's first visit; with 5,000 it is the page itself:
// the stored sessions read, the figures and the distribution over all of them, and the first cards of the
// list. The API is a loopback test server that refuses every request, so each screen keeps the stored
// sessions; the load that follows the paint is not timed. Prints "ratio 5,000 sessions / empty screen"
// (target: at most 3).
#include "BenchSupport.h"
#include "TaskRunner.h"

#include "constants/StoreKeys.h"
#include "models/sessions/StudySessionModel.h"
#include "screens/history/SessionHistoryScreen.h"
#include "store/LocalStorageService.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

constexpr int kHistoryWidth = 1200;
constexpr int kHistoryHeight = 900;
constexpr int kSessions = 5000;

std::vector<double> g_historyEmpty;
std::vector<double> g_historyFull;
std::vector<double> g_historyBuild;
std::vector<double> g_historyPaint;

void storeSessions(int count) {
    static const char* subjects[] = {"Mathematics",     "Reasoning", "English",    "General Awareness",
                                     "Current Affairs", "Mock Test", "Vocabulary", "Physics"};
    static const char* types[] = {"POMODORO", "STOPWATCH", "TIMED"};
    static const char* moods[] = {"GREAT", "GOOD", "OKAY", "BAD", ""};
    const QDateTime newest = QDateTime::currentDateTime();
    JsonList list;
    list.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        StudySessionModel s;
        s.id = QStringLiteral("ss_%1").arg(i);
        s.subject = QString::fromLatin1(subjects[i % 8]);
        s.topic = i % 3 ? QStringLiteral("Topic %1").arg(i % 40) : QString();
        s.durationSeconds = 300 + (i * 97) % 3300;
        s.durationMinutes = s.durationSeconds / 60;
        s.type = QString::fromLatin1(types[i % 3]);
        s.mood = QString::fromLatin1(moods[i % 5]);
        s.notes =
            i % 4 ? QString() : QStringLiteral("Revised chapter %1 and solved the exercises").arg(i % 30);
        s.completedAt = newest.addSecs(-qint64(i) * 3 * 3600);
        s.createdAt = s.completedAt;
        list.push_back(s.toJson());
    }
    LocalStorageService::instance().saveEntityList(StoreKeys::cachedStudySessions, list);
}

// Builds the screen, paints it once (timed), then lets its load end (not timed).
void historyFirstPaint(benchmark::State& state, std::vector<double>& samples) {
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto screen = std::make_unique<SessionHistoryScreen>();
        screen->resize(kHistoryWidth, kHistoryHeight);
        const double built = double(timer.nsecsElapsed()) / 1e9;
        benchmark::DoNotOptimize(screen->grab());
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        g_historyBuild.push_back(built);
        g_historyPaint.push_back(seconds - built);
        if (!bench_support::awaitLoad(state, screen.get(), &SessionHistoryScreen::loadFinished)) break;
        bench_support::endScreenIteration(state, screen, seconds, samples);
    }
    state.counters["median_ms"] = bench_support::median(samples) * 1000;
    state.counters["build_ms"] = bench_support::median(g_historyBuild) * 1000;
    state.counters["paint_ms"] = bench_support::median(g_historyPaint) * 1000;
    g_historyBuild.clear();
    g_historyPaint.clear();
}

void BM_EmptyHistory(benchmark::State& state) {
    storeSessions(0);
    historyFirstPaint(state, g_historyEmpty);
}

void BM_History5000(benchmark::State& state) {
    storeSessions(kSessions);
    historyFirstPaint(state, g_historyFull);
}

int historyScreenBench(int argc, char** argv) {
    bench_support::BenchEnvironment env(argc, argv);
    if (!env.ready()) return 1;
    bench_support::registerTimed("history/empty_screen", BM_EmptyHistory, 20);
    bench_support::registerTimed("history/screen_5000_sessions", BM_History5000, 20);
    if (!bench_support::runRegisteredBenchmarks(argc, argv)) return 1;

    const double empty = bench_support::median(g_historyEmpty), full = bench_support::median(g_historyFull);
    if (empty <= 0 || full <= 0) {
        std::printf("ratio 5,000 sessions / empty screen: not measured\n");
        return 1;
    }
    std::printf(
        "ratio 5,000 sessions / empty screen: %.2f (medians %.2f ms / %.2f ms; target at most 3: %s)\n",
        full / empty, full * 1000, empty * 1000, full <= 3 * empty ? "within" : "over");
    return 0;
}

} // namespace

STRIVORA_BENCH_PROGRAM("history_screen", historyScreenBench);
