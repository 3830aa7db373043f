// The report card of the largest mock of a year (200 attempts in 6 sections), opened with the mock in hand as the
// mock pages open it: built and painted (timed); then, once its load from the device copy has ended (not timed),
// a switch of the question grid's filter to "Wrong" with its repaint (timed). Both against the report of a mock
// without sections or attempts (which shows the sample tiles). The API is a loopback test server that refuses
// every request. Prints the medians (target: each within the 12 ms frame goal) and their ratios to the mock
// without sections.
#include "BenchSupport.h"
#include "TaskRunner.h"

#include "models/mocks/MockTest.h"
#include "screens/mocks/MockAnalysisScreen.h"
#include "store/LocalStorageService.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

constexpr int kReportWidth = 1200;
constexpr int kReportHeight = 900;
constexpr int kReportSections = 6;
constexpr int kReportAttempts = 200;

struct ReportSamples {
    std::vector<double> firstPaint;
    std::vector<double> filterSwitch;
};

ReportSamples g_reportBare;
ReportSamples g_reportLargest;

MockTest reportMock(bool largest) {
    static const char* sectionNames[] = {"Quantitative Aptitude", "Reasoning", "English", "General Awareness",
                                         "Computer Knowledge", "Current Affairs"};
    static const char* tags[] = {"silly_mistake", "conceptual_gap", "time_pressure"};
    MockTest mock;
    mock.id = largest ? QStringLiteral("mk_largest") : QStringLiteral("mk_bare");
    mock.title = largest ? QStringLiteral("SSC CGL Full Mock #52") : QStringLiteral("SSC CGL Full Mock #1");
    mock.scheduledAt = QDateTime::currentDateTime().addDays(-1);
    mock.score = largest ? 312.5 : 0;
    mock.totalMarks = largest ? 400 : 200;
    mock.totalQuestions = largest ? kReportAttempts : 100;
    mock.percentile = largest ? std::optional<double>(91.4) : std::nullopt;
    if (!largest) return mock;
    const int perSection = kReportAttempts / kReportSections + 1;
    for (int s = 0; s < kReportSections; ++s) {
        MockSection section;
        section.id = QStringLiteral("sec_%1").arg(s);
        section.name = QString::fromLatin1(sectionNames[s]);
        section.totalQuestions = perSection;
        section.durationMinutes = 20;
        section.score = 40.0 + s * 3.5;
        section.correctCount = perSection - 8;
        section.wrongCount = 5;
        section.unattemptedCount = 3;
        section.accuracy = 78.5;
        mock.sections.append(section);
    }
    for (int a = 0; a < kReportAttempts; ++a) {
        MockAttempt attempt;
        attempt.id = QStringLiteral("att_%1").arg(a);
        attempt.questionNumber = a + 1;
        const MockSection& section = mock.sections[a / perSection];
        attempt.sectionId = section.id;
        attempt.sectionName = section.name;
        attempt.status = a % 5 == 0   ? AttemptStatus::INCORRECT
                         : a % 13 == 0 ? AttemptStatus::UNATTEMPTED
                                       : AttemptStatus::CORRECT;
        if (attempt.status == AttemptStatus::INCORRECT) attempt.mistakeTag = QString::fromLatin1(tags[a % 3]);
        attempt.timeTakenSec = 30 + a % 90;
        attempt.topic = QStringLiteral("Topic %1").arg(a % 25);
        mock.attempts.append(attempt);
    }
    mock.correctCount = int(std::count_if(mock.attempts.cbegin(), mock.attempts.cend(),
                                          [](const MockAttempt& a) { return a.status == AttemptStatus::CORRECT; }));
    mock.wrongCount = kReportAttempts / 5;
    mock.unattemptedCount = kReportAttempts - mock.correctCount - mock.wrongCount;
    return mock;
}

void reportPaints(benchmark::State& state, ReportSamples& samples, bool largest) {
    const MockTest mock = reportMock(largest);
    LocalStorageService::instance().saveMock(mock.toJson());
    for (auto _ : state) {
        std::unique_ptr<MockAnalysisScreen> screen;
        const double first = bench_support::timedSeconds([&] {
            screen = std::make_unique<MockAnalysisScreen>(mock.id, mock);
            screen->resize(kReportWidth, kReportHeight);
            benchmark::DoNotOptimize(screen->grab());
        });
        // The device copy may answer at once, inside the constructor: the state, not the signal, tells.
        if (!testing_support::waitUntil([&] { return !screen->isLoading(); }, 10000)) {
            state.SkipWithError("the load did not end");
            break;
        }
        benchmark::DoNotOptimize(screen->grab());
        const double filter = bench_support::timedSeconds([&] {
            screen->selectFilter(QStringLiteral("WRONG"));
            benchmark::DoNotOptimize(screen->grab());
        });
        screen.reset();
        bench_support::settleEvents();
        state.SetIterationTime(first);
        samples.firstPaint.push_back(first);
        samples.filterSwitch.push_back(filter);
    }
    state.counters["first_paint_ms"] = bench_support::median(samples.firstPaint) * 1000;
    state.counters["filter_switch_ms"] = bench_support::median(samples.filterSwitch) * 1000;
}

void BM_ReportBareMock(benchmark::State& state) { reportPaints(state, g_reportBare, false); }

void BM_ReportLargestMock(benchmark::State& state) { reportPaints(state, g_reportLargest, true); }

int mockReportBench(int argc, char** argv) {
    bench_support::BenchEnvironment env(argc, argv);
    if (!env.ready()) return 1;
    bench_support::registerTimed("mock_report/mock_without_sections", BM_ReportBareMock, 20);
    bench_support::registerTimed("mock_report/200_attempts_6_sections", BM_ReportLargestMock, 20);
    if (!bench_support::runRegisteredBenchmarks(argc, argv)) return 1;

    const bool painted = bench_support::printFrameRatio("report built and painted, 200 attempts / mock without sections",
                                                        g_reportLargest.firstPaint, g_reportBare.firstPaint);
    const bool filtered = bench_support::printFrameRatio("filter switch, 200 attempts / mock without sections",
                                                         g_reportLargest.filterSwitch, g_reportBare.filterSwitch);
    return painted && filtered ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("mock_report", mockReportBench);
