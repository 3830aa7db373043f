// The community pages' first paint with a large store against the same page with nothing stored, each built
// offscreen in a window of the same size and painted once (grab): current affairs with a year of news stored
// (3,650 items) and the doubts board with 5,000 stored doubts. The API is a loopback test server that refuses
// every request, so each page keeps what is stored; the loads that follow the paint are not timed. Prints each
// median (target: within one 60 Hz frame, 16.7 ms) and its ratio to the empty page.
#include "CompositionRoot.h"
#include "FakeKeyring.h"
#include "TaskRunner.h"
#include "TestServer.h"

#include "constants/StoreKeys.h"
#include "core/ServiceRegistry.h"
#include "screens/learning/CurrentAffairsScreen.h"
#include "screens/learning/DoubtsScreen.h"
#include "services/infra/ApiClient.h"
#include "store/LocalStorageService.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kCommunityWidth = 1200;
constexpr int kCommunityHeight = 900;
constexpr int kCommunityNews = 3650;
constexpr int kCommunityDoubts = 5000;

std::vector<double> g_newsEmpty;
std::vector<double> g_newsFull;
std::vector<double> g_doubtsEmpty;
std::vector<double> g_doubtsFull;

double communityMedian(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string communityIso(const QDateTime& at) { return at.toUTC().toString(Qt::ISODateWithMs).toStdString(); }

// Ten items a day for a year, newest first.
void storeCommunityNews(int count) {
    static const char* categories[] = {"National", "International", "Economy", "Science", "Sports"};
    const QDateTime now = QDateTime::currentDateTime();
    JsonList list;
    list.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        list.push_back(Json{{"id", "ca" + n},
                            {"title", "Cabinet approves the policy framework number " + n},
                            {"summary", "The decision widens the scheme to every district and sets aside funds "
                                        "for the next three years; relevant for the economy section."},
                            {"category", categories[i % 5]},
                            {"date", communityIso(now.addSecs(-qint64(i) * 8640))}});
    }
    LocalStorageService::instance().saveEntityList(StoreKeys::currentAffairs, list);
}

void storeCommunityDoubts(int count) {
    static const char* subjects[] = {"Quant", "Reasoning", "English", "General Awareness"};
    const QDateTime now = QDateTime::currentDateTime();
    JsonList list;
    list.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        list.push_back(Json{{"id", "d" + n},
                            {"title", "How do I solve question " + n + " of the time and work set?"},
                            {"description", "I get a different answer from the key every time; where is the slip?"},
                            {"subject", subjects[i % 4]},
                            {"user", {{"name", "Aspirant " + std::to_string(i % 97)}}},
                            {"upvotes", i % 23},
                            {"answersCount", i % 7},
                            {"isResolved", i % 3 == 0},
                            {"createdAt", communityIso(now.addSecs(-qint64(i) * 3600))}});
    }
    LocalStorageService::instance().saveDoubts(list);
}

// Builds the page and paints it once (timed), then lets its loads end (not timed).
template <typename Screen>
void communityFirstPaint(benchmark::State& state, std::vector<double>& samples,
                         const std::function<bool(Screen&)>& settled) {
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto screen = std::make_unique<Screen>();
        screen->resize(kCommunityWidth, kCommunityHeight);
        benchmark::DoNotOptimize(screen->grab());
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!settled(*screen)) {
            state.SkipWithError("the load did not end");
            break;
        }
        screen.reset();
        testing_support::waitUntil([] { return false; }, 5); // lets deferred deletions run
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
    }
    state.counters["median_ms"] = communityMedian(samples) * 1000;
}

bool communityNewsSettled(CurrentAffairsScreen& screen) {
    QSignalSpy news(&screen, &CurrentAffairsScreen::newsLoaded);
    QSignalSpy quiz(&screen, &CurrentAffairsScreen::quizLoaded);
    return testing_support::waitUntil([&] { return news.count() > 0 && quiz.count() > 0; }, 10000);
}

bool communityDoubtsSettled(DoubtsScreen& screen) {
    QSignalSpy finished(&screen, &DoubtsScreen::loadFinished);
    return testing_support::waitUntil([&] { return finished.count() > 0; }, 10000);
}

void BM_NewsEmpty(benchmark::State& state) {
    storeCommunityNews(0);
    communityFirstPaint<CurrentAffairsScreen>(state, g_newsEmpty, communityNewsSettled);
}

void BM_NewsYear(benchmark::State& state) {
    storeCommunityNews(kCommunityNews);
    communityFirstPaint<CurrentAffairsScreen>(state, g_newsFull, communityNewsSettled);
}

void BM_DoubtsEmpty(benchmark::State& state) {
    storeCommunityDoubts(0);
    communityFirstPaint<DoubtsScreen>(state, g_doubtsEmpty, communityDoubtsSettled);
}

void BM_Doubts5000(benchmark::State& state) {
    storeCommunityDoubts(kCommunityDoubts);
    communityFirstPaint<DoubtsScreen>(state, g_doubtsFull, communityDoubtsSettled);
}

void printCommunityRatio(const char* what, const std::vector<double>& fullSamples,
                         const std::vector<double>& emptySamples) {
    const double empty = communityMedian(emptySamples), full = communityMedian(fullSamples);
    if (empty <= 0 || full <= 0) {
        std::printf("%s: not measured\n", what);
        return;
    }
    std::printf("%s: %.2f (medians %.2f ms / %.2f ms; one 60 Hz frame, 16.7 ms: %s)\n", what, full / empty,
                full * 1000, empty * 1000, full <= 1.0 / 60 ? "within" : "over");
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

    // The full pages take seconds each (every stored card is built), so they run fewer times.
    struct { const char* name; void (*fn)(benchmark::State&); int iterations; } const communityBenches[] = {
        {"community/news_empty_store", BM_NewsEmpty, 15},
        {"community/news_year_3650_items", BM_NewsYear, 5},
        {"community/doubts_empty_store", BM_DoubtsEmpty, 15},
        {"community/doubts_5000_stored", BM_Doubts5000, 5},
    };
    for (const auto& [name, fn, iterations] : communityBenches)
        benchmark::RegisterBenchmark(name, fn)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    printCommunityRatio("ratio current affairs first paint, 3,650 items / empty store", g_newsFull, g_newsEmpty);
    printCommunityRatio("ratio doubts first paint, 5,000 doubts / empty store", g_doubtsFull, g_doubtsEmpty);
    server.stop();
    ServiceRegistry::instance().reset();
    return 0;
}
