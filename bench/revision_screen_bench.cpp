// The revision tracker page built and painted once (grab) with a year of data stored (24 trackers of 20 topics,
// 960 subtopics, half the stages ticked), then, once its load has ended, redrawn after one stage tick (R2 of a
// topic whose R1 is done); against the same page with nothing stored, whose redraw is a repaint after its load
// (there is nothing to tick). The API is a loopback test server that refuses every request, so the page keeps
// the stored trackers; the load between the two paints is not timed. Prints the medians of the full page
// (target: each within the 12 ms frame goal) and their ratios to the empty page.
#include "BenchSupport.h"
#include "TaskRunner.h"

#include "constants/StoreKeys.h"
#include "screens/revision/RevisionScreen.h"
#include "store/LocalStorageService.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRevisionWidth = 1200;
constexpr int kRevisionHeight = 900;
constexpr int kRevisionTrackers = 24;
constexpr int kRevisionTopics = 20;
// A topic without subtopics whose R1 alone is done, so ticking its R2 is allowed.
constexpr int kRevisionTickedTopic = 3;

struct RevisionSamples {
    std::vector<double> firstPaint;
    std::vector<double> tickRedraw;
};

RevisionSamples g_revisionEmpty;
RevisionSamples g_revisionFull;

// Even items have R1, R2, R3 and Test done, odd ones R1: half of all stages.
Json revisionStages(Json item, int i) {
    const bool even = i % 2 == 0;
    const Json date = "2026-06-01T10:00:00.000";
    item["r1"] = true;
    item["r1Date"] = date;
    item["r2"] = even;
    item["r2Date"] = even ? date : Json(nullptr);
    item["r3"] = even;
    item["r3Date"] = even ? date : Json(nullptr);
    item["testDone"] = even;
    item["testDate"] = even ? date : Json(nullptr);
    item["notesDone"] = false;
    item["notesDate"] = nullptr;
    return item;
}

// Topics 0 and 1 of every four carry four subtopics each: 240 of the 480 topics, 960 subtopics.
void storeRevisionYear(bool full) {
    static const char* exams[] = {"SSC CGL", "IBPS PO", "UPSC CSE", "RRB NTPC"};
    static const char* subjects[] = {"Quantitative Aptitude", "Reasoning", "English", "General Awareness",
                                     "History", "Geography"};
    JsonList list;
    if (full) {
        for (int t = 0; t < kRevisionTrackers; ++t) {
            Json topics = Json::array();
            for (int p = 0; p < kRevisionTopics; ++p) {
                Json subtopics = Json::array();
                if (p % 4 < 2)
                    for (int s = 0; s < 4; ++s)
                        subtopics.push_back(revisionStages(
                            Json{{"name", "Subtopic " + std::to_string(p) + "." + std::to_string(s)}}, s));
                topics.push_back(revisionStages(Json{{"name", "Topic " + std::to_string(p) + " of tracker " +
                                                                  std::to_string(t)},
                                                     {"confidence", p % 3 == 0 ? "high" : "medium"},
                                                     {"subtopics", subtopics}},
                                                p));
            }
            list.push_back(Json{{"id", "rev_" + std::to_string(t)},
                                {"exam", exams[t % 4]},
                                {"subject", subjects[t % 6]},
                                {"parentSubject", ""},
                                {"progress", 50},
                                {"topics", topics}});
        }
    }
    LocalStorageService::instance().saveEntityList(StoreKeys::revision, list);
}

// Builds and paints the page (timed), lets its load end (not timed), then ticks a stage and paints again (timed).
void revisionPaints(benchmark::State& state, RevisionSamples& samples, bool full) {
    for (auto _ : state) {
        storeRevisionYear(full); // the tick of the previous round was saved
        QElapsedTimer timer;
        timer.start();
        auto screen = std::make_unique<RevisionScreen>();
        screen->resize(kRevisionWidth, kRevisionHeight);
        benchmark::DoNotOptimize(screen->grab());
        const double first = double(timer.nsecsElapsed()) / 1e9;
        if (!bench_support::awaitLoad(state, screen.get(), &RevisionScreen::loadFinished)) break;
        timer.restart();
        if (full) screen->_onToggleStage(QStringLiteral("r2"), kRevisionTickedTopic, QStringLiteral("rev_0"));
        benchmark::DoNotOptimize(screen->grab());
        const double redraw = double(timer.nsecsElapsed()) / 1e9;
        bench_support::endPaintRound(state, screen, first, redraw, samples.firstPaint, samples.tickRedraw);
    }
    bench_support::reportPaintCounters(state, samples.firstPaint, samples.tickRedraw);
}

void BM_EmptyRevision(benchmark::State& state) { revisionPaints(state, g_revisionEmpty, false); }

void BM_YearOfRevision(benchmark::State& state) { revisionPaints(state, g_revisionFull, true); }

int revisionScreenBench(int argc, char** argv) {
    bench_support::BenchEnvironment env(argc, argv);
    if (!env.ready()) return 1;
    bench_support::registerTimed("revision/empty_page", BM_EmptyRevision, 20);
    bench_support::registerTimed("revision/page_24_trackers", BM_YearOfRevision, 20);
    if (!bench_support::runRegisteredBenchmarks(argc, argv)) return 1;

    const bool painted = bench_support::printFrameRatio("first paint, a year / empty page", g_revisionFull.firstPaint,
                                                        g_revisionEmpty.firstPaint);
    const bool redrawn = bench_support::printFrameRatio("stage tick, a year / empty page", g_revisionFull.tickRedraw,
                                                        g_revisionEmpty.tickRedraw);
    return painted && redrawn ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("revision_screen", revisionScreenBench);
