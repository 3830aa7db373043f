// The community pages' first paint with a large store against the same page with nothing stored, each built
// offscreen in a window of the same size and painted once (grab): current affairs with a year of news stored
// (3,650 items) and the doubts board with 5,000 stored doubts. The API is a loopback test server that refuses
// every request, so each page keeps what is stored; the loads that follow the paint are not timed. Prints each
// median (target: within the 12 ms frame goal) and its ratio to the empty page.
#include "BenchSupport.h"
#include "TaskRunner.h"

#include "constants/StoreKeys.h"
#include "screens/learning/CurrentAffairsScreen.h"
#include "screens/learning/DoubtsScreen.h"
#include "store/LocalStorageService.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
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
        bench_support::endScreenIteration(state, screen, seconds, samples);
    }
    state.counters["median_ms"] = bench_support::median(samples) * 1000;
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

int communityBench(int argc, char** argv) {
    bench_support::BenchEnvironment env(argc, argv);
    if (!env.ready()) return 1;
    // The full pages take seconds each (every stored card is built), so they run fewer times.
    bench_support::registerTimed("community/news_empty_store", BM_NewsEmpty, 15);
    bench_support::registerTimed("community/news_year_3650_items", BM_NewsYear, 5);
    bench_support::registerTimed("community/doubts_empty_store", BM_DoubtsEmpty, 15);
    bench_support::registerTimed("community/doubts_5000_stored", BM_Doubts5000, 5);
    if (!bench_support::runRegisteredBenchmarks(argc, argv)) return 1;

    const bool news = bench_support::printFrameRatio("current affairs first paint, 3,650 items / empty store",
                                                     g_newsFull, g_newsEmpty);
    const bool doubts =
        bench_support::printFrameRatio("doubts first paint, 5,000 doubts / empty store", g_doubtsFull, g_doubtsEmpty);
    return news && doubts ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("community", communityBench);
