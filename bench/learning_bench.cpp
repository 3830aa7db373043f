// The learning pages' first paint with a large store against the same page with nothing stored, each built
// offscreen in a window of the same size and painted once (grab): Quick Formula Sheets with 2,000 stored sheets
// (then one search keystroke, "π", re-filtering and repainting), and Tutorials & Guides with 500 cached
// playlists of 20 lessons. The API is a loopback test server that refuses every request, so each page keeps
// what is stored; the load that follows the paint is not timed. Prints each median (target: within the 12 ms frame
// goal) and its ratio to the empty page.
#include "BenchSupport.h"
#include "TaskRunner.h"

#include "constants/StoreKeys.h"
#include "screens/learning/FormulaSheetsScreen.h"
#include "screens/learning/TutorialsScreen.h"
#include "store/LocalStorageService.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

constexpr int kLearningWidth = 1200;
constexpr int kLearningHeight = 900;
constexpr int kLearningSheets = 2000;
constexpr int kLearningPlaylists = 500;
constexpr int kLearningLessons = 20;

std::vector<double> g_formulasEmpty;
std::vector<double> g_formulasFull;
std::vector<double> g_formulasKeyEmpty;
std::vector<double> g_formulasKeyFull;
std::vector<double> g_tutorialsEmpty;
std::vector<double> g_tutorialsFull;

void storeLearningSheets(int count) {
    static const char* subjects[] = {"ALGEBRA", "GEOMETRY", "TRIGONOMETRY", "MENSURATION", "ARITHMETIC"};
    JsonList list;
    list.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        list.push_back(Json{{"id", "f" + n},
                            {"title", "Formula sheet " + n + ": identities and their uses"},
                            {"formula", i % 5 ? "(a + b)² = a² + 2ab + b²\n(a - b)² = a² - 2ab + b²"
                                              : "Area = πr²\nCircumference = 2πr"},
                            {"subject", subjects[i % 5]},
                            {"description", "Frequently asked in the quantitative section, set " + n + "."}});
    }
    LocalStorageService::instance().saveEntityList(StoreKeys::formulaSheets, list);
}

void storeLearningPlaylists(int count) {
    static const char* categories[] = {"SSC", "BANKING", "RAILWAYS", "UPSC"};
    JsonList list;
    list.reserve(size_t(count));
    for (int p = 0; p < count; ++p) {
        Json videos = Json::array();
        for (int l = 0; l < kLearningLessons; ++l) {
            const std::string n = std::to_string(l + 1);
            videos.push_back({{"title", "Lesson " + n + ": concepts and solved questions"},
                              {"durationSecs", 600 + l * 37},
                              {"videoUrl", "https://video.example.com/watch/" + std::to_string(p) + "/" + n},
                              {"description", "Worked examples from previous papers."}});
        }
        list.push_back(Json{{"id", "pl" + std::to_string(p)},
                            {"title", "Playlist " + std::to_string(p) + ": complete course"},
                            {"targetExamCategory", categories[p % 4]},
                            {"videos", videos}});
    }
    LocalStorageService::instance().saveEntityList(StoreKeys::cachedPlaylists, list);
}

// Builds the page and paints it once (timed); then, when asked, one search keystroke and a paint (timed);
// then lets the load end (not timed).
template <typename Screen>
void learningFirstPaint(benchmark::State& state, std::vector<double>& samples, std::vector<double>* keystroke) {
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto screen = std::make_unique<Screen>();
        screen->resize(kLearningWidth, kLearningHeight);
        benchmark::DoNotOptimize(screen->grab());
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!bench_support::awaitLoad(state, screen.get(), &Screen::loadFinished)) break;
        if constexpr (std::is_same_v<Screen, FormulaSheetsScreen>) {
            if (keystroke) {
                timer.restart();
                screen->setSearchQuery(QStringLiteral("π"));
                benchmark::DoNotOptimize(screen->grab());
                keystroke->push_back(double(timer.nsecsElapsed()) / 1e9);
            }
        }
        bench_support::endScreenIteration(state, screen, seconds, samples);
    }
    state.counters["median_ms"] = bench_support::median(samples) * 1000;
    if (keystroke) state.counters["keystroke_ms"] = bench_support::median(*keystroke) * 1000;
}

void BM_FormulasEmpty(benchmark::State& state) {
    storeLearningSheets(0);
    learningFirstPaint<FormulaSheetsScreen>(state, g_formulasEmpty, &g_formulasKeyEmpty);
}

void BM_Formulas2000(benchmark::State& state) {
    storeLearningSheets(kLearningSheets);
    learningFirstPaint<FormulaSheetsScreen>(state, g_formulasFull, &g_formulasKeyFull);
}

void BM_TutorialsEmpty(benchmark::State& state) {
    storeLearningPlaylists(0);
    learningFirstPaint<TutorialsScreen>(state, g_tutorialsEmpty, nullptr);
}

void BM_Tutorials500(benchmark::State& state) {
    storeLearningPlaylists(kLearningPlaylists);
    learningFirstPaint<TutorialsScreen>(state, g_tutorialsFull, nullptr);
}

int learningBench(int argc, char** argv) {
    bench_support::BenchEnvironment env(argc, argv);
    if (!env.ready()) return 1;
    // The full pages take seconds each (every stored card is built), so they run fewer times.
    bench_support::registerTimed("learning/formulas_empty_store", BM_FormulasEmpty, 15);
    bench_support::registerTimed("learning/formulas_2000_sheets", BM_Formulas2000, 5);
    bench_support::registerTimed("learning/tutorials_empty_store", BM_TutorialsEmpty, 15);
    bench_support::registerTimed("learning/tutorials_500_playlists", BM_Tutorials500, 5);
    if (!bench_support::runRegisteredBenchmarks(argc, argv)) return 1;

    const bool formulas = bench_support::printFrameRatio("formulas first paint, 2,000 sheets / empty store",
                                                         g_formulasFull, g_formulasEmpty);
    const bool keystroke = bench_support::printFrameRatio("formulas search keystroke, 2,000 sheets / empty store",
                                                          g_formulasKeyFull, g_formulasKeyEmpty);
    const bool tutorials = bench_support::printFrameRatio("tutorials first paint, 500 playlists / empty store",
                                                          g_tutorialsFull, g_tutorialsEmpty);
    return formulas && keystroke && tutorials ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("learning", learningBench);
