// The goals screen built and painted once (grab) with a year of goals stored (365, a third of them completed)
// against the same screen with none stored. The API is a loopback test server that refuses every request, so
// the screen keeps the stored goals; the load that follows the paint is not timed. Prints the median of the full
// screen (target: within one 60 Hz frame, 16.7 ms) and its ratio to the empty screen.
#include "CompositionRoot.h"
#include "FakeKeyring.h"
#include "TaskRunner.h"
#include "TestServer.h"

#include "constants/StoreKeys.h"
#include "core/ServiceRegistry.h"
#include "models/goals/StudyGoal.h"
#include "screens/goals/GoalsScreen.h"
#include "services/infra/ApiClient.h"
#include "store/LocalStorageService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

constexpr int kGoalsWidth = 1200;
constexpr int kGoalsHeight = 900;
constexpr int kGoalsYear = 365;

std::vector<double> g_goalsEmpty;
std::vector<double> g_goalsFull;

double goalsMedian(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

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
        QSignalSpy finished(screen.get(), &GoalsScreen::loadFinished);
        if (!testing_support::waitUntil([&] { return finished.count() > 0; }, 10000)) {
            state.SkipWithError("the load did not end");
            break;
        }
        screen.reset();
        testing_support::waitUntil([] { return false; }, 5); // lets deferred deletions run
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
    }
    state.counters["median_ms"] = goalsMedian(samples) * 1000;
}

void BM_EmptyGoals(benchmark::State& state) {
    storeGoals(0);
    goalsFirstPaint(state, g_goalsEmpty);
}

void BM_YearOfGoals(benchmark::State& state) {
    storeGoals(kGoalsYear);
    goalsFirstPaint(state, g_goalsFull);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("STRIVORA_TEST", "1");
    QApplication app(argc, argv);
    CompositionRoot::registerServices();
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    ServiceRegistry::instance().set<SecretBackend>(
        std::make_unique<testing_support::FakeKeyring>(testing_support::FakeKeyring::Mode::Unavailable));
    testing_support::runTask(LocalStorageService::instance().init(dir.path()));
    testing_support::TestServer server;
    if (!server.start()) return 1;
    server.setFallback([](const testing_support::RecordedRequest&) {
        return testing_support::ScriptedResponse::json(503, Json::object());
    });
    ApiClient::instance().setBaseUrl(server.apiBase());
    ApiClient::instance().setTokens(QStringLiteral("bench"), QStringLiteral("bench"));

    benchmark::RegisterBenchmark("goals/empty_screen", BM_EmptyGoals)
        ->Iterations(20)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("goals/screen_365_goals", BM_YearOfGoals)
        ->Iterations(20)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double empty = goalsMedian(g_goalsEmpty), full = goalsMedian(g_goalsFull);
    if (empty <= 0 || full <= 0) {
        std::printf("ratio 365 goals / empty screen: not measured\n");
        return 1;
    }
    std::printf("ratio 365 goals / empty screen: %.2f (medians %.2f ms / %.2f ms; one 60 Hz frame, 16.7 ms: %s)\n",
                full / empty, full * 1000, empty * 1000, full <= 1.0 / 60 ? "within" : "over");
    server.stop();
    ServiceRegistry::instance().reset();
    return 0;
}
