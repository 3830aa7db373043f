// The mock dashboard and the two insight pages it opens, each against the same work over an empty store, in one
// run. The API is a loopback test server that refuses every request, so every page keeps what is stored (and an
// empty store shows the built-in sample rows).
// - The device part of the dashboard: reading "svo_store_mocks" and computing the snapshot, with a year of mocks
//   (365, each 4 sections and 100 attempts).
// - The error analysis page with 300 recurring errors stored: one switch of its mistake-type chips ("All Mistake
//   Types" to "Conceptual Gaps" and back, each switch a sample) with the repaint.
// - The weak topics page with 300 topics stored for every exam and 300 others for one preset: one switch of its
//   exam filter (every exam to that preset and back, each switch a sample) with the repaint.
// Page loads between the timed steps are not timed. Prints the medians (target: each within the 12 ms frame
// goal) and their ratios to the empty store.
#include "BenchSupport.h"
#include "TaskRunner.h"

#include "constants/StoreKeys.h"
#include "models/mocks/MockRecords.h"
#include "screens/mocks/ErrorAnalysisScreen.h"
#include "screens/mocks/WeakTopicsScreen.h"
#include "services/mocks/MockService.h"
#include "store/LocalStorageService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <initializer_list>
#include <QEvent>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kMockPageWidth = 1200;
constexpr int kMockPageHeight = 900;
constexpr int kMockInsightRows = 300;
// A preset name, so the weak topics page offers it in its exam filter.
const QString kMockSwitchExam = QStringLiteral("SSC CGL Tier 1");

JsonList yearOfMocks() {
    JsonList mocks;
    for (int d = 0; d < 365; ++d) {
        MockTest m;
        m.id = QStringLiteral("mk_%1").arg(d);
        m.title = QStringLiteral("Full Mock #%1").arg(d + 1);
        m.scheduledAt = QDateTime(QDate(2025, 1, 1).addDays(d), QTime(9, 0));
        m.score = 100 + d % 50;
        m.accuracy = 60 + d % 30;
        m.percentile = 70 + d % 25;
        for (int s = 0; s < 4; ++s) {
            MockSection section;
            section.id = QStringLiteral("sec_%1_%2").arg(d).arg(s);
            section.name = QStringLiteral("Section %1").arg(s + 1);
            section.score = 30;
            m.sections.append(section);
        }
        for (int a = 0; a < 100; ++a) {
            MockAttempt attempt;
            attempt.id = QStringLiteral("att_%1_%2").arg(d).arg(a);
            attempt.questionNumber = a + 1;
            attempt.status = a % 3 == 0 ? AttemptStatus::INCORRECT : AttemptStatus::CORRECT;
            if (a % 9 == 0) attempt.mistakeTag = QStringLiteral("silly_mistake");
            m.attempts.append(attempt);
        }
        mocks.push_back(m.toJson());
    }
    return mocks;
}

std::vector<double> g_mockYearSeconds, g_mockEmptySeconds;

double deviceDashboardSeconds() {
    QElapsedTimer timer;
    timer.start();
    const MockDashboardData d = MockService::computeDashboardFromMocks(MockService::instance().storedMocks());
    benchmark::DoNotOptimize(d.totalMocks);
    return bench_support::secondsSince(timer);
}

void BM_DeviceDashboard(benchmark::State& state) {
    const JsonList year = yearOfMocks();
    auto& store = LocalStorageService::instance();
    for (auto _ : state) {
        store.saveMocks(year);
        const double y = deviceDashboardSeconds();
        store.saveMocks({});
        const double e = deviceDashboardSeconds();
        g_mockYearSeconds.push_back(y);
        g_mockEmptySeconds.push_back(e);
        state.SetIterationTime(y + e);
    }
}

// ---- the insight pages ----

struct MockSectionChapters {
    const char* section;
    const char* chapters[4];
};
constexpr MockSectionChapters kMockSections[] = {
    {"Quantitative Aptitude", {"Arithmetic", "Algebra", "Geometry", "Data Interpretation"}},
    {"Reasoning Ability", {"Syllogism", "Puzzles", "Blood Relations", "Coding-Decoding"}},
    {"English Language", {"Grammar", "Reading Comprehension", "Vocabulary", "Para Jumbles"}},
    {"General Awareness", {"Static GK", "Current Affairs", "Banking Awareness", "History"}},
    {"Computer Knowledge", {"Networking", "Hardware", "MS Office", "Security"}},
};
// One of five types per row: four chips' own and one that only "All Mistake Types" shows.
constexpr const char* kMockMistakeTypes[] = {"Silly Mistake", "Conceptual Gap", "Calculation Mistake", "Time Trap",
                                             "Misread Question"};

// Each exam its own rows (shift 0 or 1): a page switched to another exam shows other cards.
JsonList mockErrorRows(int shift) {
    JsonList rows;
    for (int i = 0; i < kMockInsightRows; ++i) {
        const auto& section = kMockSections[(i + shift) % 5];
        ErrorAnalysisItem row;
        row.id = QStringLiteral("err_%1_%2").arg(shift).arg(i);
        row.examName = QStringLiteral("SSC CGL");
        row.sectionName = QString::fromUtf8(section.section);
        row.chapter = QString::fromUtf8(section.chapters[(i / 5) % 4]);
        row.topic = QStringLiteral("%1 topic %2").arg(row.chapter).arg(i + 1);
        row.totalMistakes = 1 + i % 23;
        row.primaryMistakeType = QString::fromUtf8(kMockMistakeTypes[(i / 3) % 5]);
        row.errorRate = i % 11 == 0 ? 0 : 5 + i % 80;
        row.correctiveAction = QStringLiteral("Redo the last %1 questions of %2 against the clock and write down every "
                                              "step where the method slipped.")
                                   .arg(5 + i % 10)
                                   .arg(row.chapter);
        rows.push_back(row.toJson());
    }
    return rows;
}

JsonList mockWeakRows(int shift) {
    JsonList rows;
    for (int i = 0; i < kMockInsightRows; ++i) {
        const auto& section = kMockSections[(i + shift) % 5];
        MockWeakTopic topic;
        topic.chapter = QString::fromUtf8(section.chapters[(i / 5) % 4]);
        topic.topic = QStringLiteral("%1: question set %2").arg(topic.chapter).arg(i + 1);
        topic.totalQuestions = 10 + i % 30;
        topic.wrongCount = 1 + i % topic.totalQuestions;
        topic.accuracy = (i * 7 + shift * 13) % 100;
        topic.recommendation = QStringLiteral("Revise the %1 formulas, then attempt %2 mixed questions before the next "
                                              "mock.")
                                   .arg(topic.chapter)
                                   .arg(10 + i % 15);
        rows.push_back(topic.toJson());
    }
    return rows;
}

// Stores the rows of both pages (every exam and the switched-to exam), or clears them so the pages store and
// show their built-in rows.
void storeMockInsightRows(bool full) {
    auto& store = LocalStorageService::instance();
    const std::optional<QString> exams[] = {std::nullopt, kMockSwitchExam};
    for (int shift = 0; shift < 2; ++shift) {
        store.saveEntityList(MockService::analysisKey(StoreKeys::errorAnalysis, exams[shift]),
                             full ? mockErrorRows(shift) : JsonList{});
        store.saveEntityList(MockService::analysisKey(StoreKeys::weakTopics, exams[shift]),
                             full ? mockWeakRows(shift) : JsonList{});
    }
}

// The work of one switch as a frame sees it: the change, the deletion of the widgets it retired, the repaint.
template <typename Page, typename Switch>
double mockSwitchSeconds(Page& page, Switch&& change) {
    return bench_support::timedSeconds([&] {
        change();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        benchmark::DoNotOptimize(page.grab());
    });
}

// Times a switch to each key in turn (a sample each), then the page goes; the round's time is the switches' sum.
// A switch that answers false did not end: that fails the bench and ends the round.
template <typename Page, typename Switch>
void timeMockSwitches(benchmark::State& state, std::unique_ptr<Page>& page, std::initializer_list<QString> keys,
                      std::vector<double>& samples, Switch switchTo) {
    double seconds = 0;
    for (const QString& key : keys) {
        bool ended = false;
        const double s = mockSwitchSeconds(*page, [&] { ended = switchTo(key); });
        if (!ended) {
            state.SkipWithError("the exam switch did not end");
            break;
        }
        samples.push_back(s);
        seconds += s;
        bench_support::settleEvents();
    }
    page.reset();
    bench_support::settleEvents();
    state.SetIterationTime(seconds);
}

template <typename Page>
std::unique_ptr<Page> openMockInsightPage(benchmark::State& state) {
    auto page = std::make_unique<Page>();
    page->resize(kMockPageWidth, kMockPageHeight);
    if (!testing_support::waitUntil([&] { return !page->isLoading(); }, 10000)) {
        state.SkipWithError("the load did not end");
        return nullptr;
    }
    benchmark::DoNotOptimize(page->grab());
    bench_support::settleEvents();
    return page;
}

std::vector<double> g_mockErrorChipFull, g_mockErrorChipEmpty;
std::vector<double> g_mockWeakSwitchFull, g_mockWeakSwitchEmpty;

void mockErrorChipSwitches(benchmark::State& state, std::vector<double>& samples, bool full) {
    storeMockInsightRows(full);
    for (auto _ : state) {
        std::unique_ptr<ErrorAnalysisScreen> page = openMockInsightPage<ErrorAnalysisScreen>(state);
        if (!page) break;
        if (full && page->items().size() != kMockInsightRows) {
            state.SkipWithError("the stored rows did not load");
            break;
        }
        timeMockSwitches(state, page, {QStringLiteral("CONCEPT"), QStringLiteral("ALL")}, samples, [&](const QString& key) {
            page->selectMistakeFilter(key);
            return true;
        });
    }
    state.counters["chip_switch_ms"] = bench_support::median(samples) * 1000;
}

bool mockChooseExam(WeakTopicsScreen& page, const QString& exam) {
    testing_support::runTask(page.chooseExam(exam));
    return !page.isLoading() && page.selectedExam() == exam;
}

void mockWeakExamSwitches(benchmark::State& state, std::vector<double>& samples, bool full) {
    storeMockInsightRows(full);
    for (auto _ : state) {
        std::unique_ptr<WeakTopicsScreen> page = openMockInsightPage<WeakTopicsScreen>(state);
        if (!page) break;
        // Over an empty store the first visit of an exam asks the server: once, before the timed switches.
        if (!mockChooseExam(*page, kMockSwitchExam) || !mockChooseExam(*page, QStringLiteral("ALL"))) {
            state.SkipWithError("the exam switch did not end");
            break;
        }
        if (full && page->weakTopics().size() != kMockInsightRows) {
            state.SkipWithError("the stored topics did not load");
            break;
        }
        benchmark::DoNotOptimize(page->grab());
        bench_support::settleEvents();
        timeMockSwitches(state, page, {kMockSwitchExam, QStringLiteral("ALL")}, samples,
                         [&](const QString& exam) { return mockChooseExam(*page, exam); });
    }
    state.counters["exam_switch_ms"] = bench_support::median(samples) * 1000;
}

void BM_ErrorChipsEmpty(benchmark::State& state) { mockErrorChipSwitches(state, g_mockErrorChipEmpty, false); }
void BM_ErrorChipsFull(benchmark::State& state) { mockErrorChipSwitches(state, g_mockErrorChipFull, true); }
void BM_WeakExamEmpty(benchmark::State& state) { mockWeakExamSwitches(state, g_mockWeakSwitchEmpty, false); }
void BM_WeakExamFull(benchmark::State& state) { mockWeakExamSwitches(state, g_mockWeakSwitchFull, true); }

int mockDashboardBench(int argc, char** argv) {
    bench_support::BenchEnvironment env(argc, argv);
    if (!env.ready()) return 1;
    bench_support::registerTimed("BM_DeviceDashboard", BM_DeviceDashboard, 15);
    bench_support::registerTimed("mock_insights/error_chips_empty_store", BM_ErrorChipsEmpty, 15);
    bench_support::registerTimed("mock_insights/error_chips_300_rows", BM_ErrorChipsFull, 15);
    bench_support::registerTimed("mock_insights/weak_exam_empty_store", BM_WeakExamEmpty, 15);
    bench_support::registerTimed("mock_insights/weak_exam_300_topics", BM_WeakExamFull, 15);
    if (!bench_support::runRegisteredBenchmarks(argc, argv)) return 1;

    const bool computed = bench_support::printFrameRatio("device dashboard, a year of mocks / empty store",
                                                         g_mockYearSeconds, g_mockEmptySeconds);
    const bool chips = bench_support::printFrameRatio("error analysis chip switch, 300 rows / empty store",
                                                      g_mockErrorChipFull, g_mockErrorChipEmpty);
    const bool exams = bench_support::printFrameRatio("weak topics exam switch, 300 topics / empty store",
                                                      g_mockWeakSwitchFull, g_mockWeakSwitchEmpty);
    return computed && chips && exams ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("mock_dashboard", mockDashboardBench);
