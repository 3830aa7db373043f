// Three exam pages with a year of data stored, each against the same page with nothing stored, in one run. The API
// is a loopback test server that refuses every request except the leaderboard's, so each page keeps what is
// stored; loads between the timed steps are not timed.
// - Exam countdowns with 40 exams and the first one's 200-item checklist open: the minute redraw (tick and
//   repaint).
// - Official exam alerts with 1,000 notices: the page built and first painted, then a filter switch with its
//   repaint.
// - The leaderboard with 50 rows from the server: one keystroke in its search with the repaint.
// Prints the medians (target: each within the 12 ms frame goal) and their ratios to the empty pages.
#include "BenchSupport.h"
#include "TaskRunner.h"

#include "constants/StoreKeys.h"
#include "models/exams/ChecklistTopic.h"
#include "models/exams/ExamAlertItem.h"
#include "models/exams/ExamCountdown.h"
#include "screens/examalerts/ExamNotificationsScreen.h"
#include "screens/exams/ExamChecklistWidget.h"
#include "screens/exams/ExamCountdownScreen.h"
#include "screens/leaderboard/LeaderboardScreen.h"
#include "services/exams/ExamAlertsService.h"
#include "services/exams/ExamChecklistService.h"
#include "store/LocalStorageService.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

constexpr int kExamsWidth = 1200;
constexpr int kExamsHeight = 900;
constexpr int kExamsCount = 40;
constexpr int kExamsChecklistItems = 200;
constexpr int kExamsAlerts = 1000;
constexpr int kExamsLeaderboardRows = 50;

std::vector<double> g_examsTickEmpty;
std::vector<double> g_examsTickFull;
std::vector<double> g_examsAlertsPaintEmpty;
std::vector<double> g_examsAlertsPaintFull;
std::vector<double> g_examsAlertsFilterEmpty;
std::vector<double> g_examsAlertsFilterFull;
std::vector<double> g_examsBoardKeyEmpty;
std::vector<double> g_examsBoardKeyFull;
// Rows the leaderboard route answers with.
int g_examsBoardRows = 0;

const QString kExamsChecklistExam = QStringLiteral("Exam 1");

void storeExamsCountdowns(bool full) {
    auto& store = LocalStorageService::instance();
    JsonList exams;
    JsonList topics;
    if (full) {
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < kExamsCount; ++i) {
            ExamCountdown exam;
            exam.id = QStringLiteral("ex_%1").arg(i);
            exam.title = QStringLiteral("Exam %1").arg(i + 1);
            exam.examDate = now.addDays(3 + i * 9).addSecs(3600 * (i % 24));
            exam.isPrimary = i == 0;
            exam.subjects = {QStringLiteral("Quantitative Aptitude"), QStringLiteral("Reasoning"),
                             QStringLiteral("English")};
            exam.syllabusProgress = (i * 17) % 100;
            exams.push_back(exam.toJson());
        }
        for (int i = 0; i < kExamsChecklistItems; ++i) {
            ChecklistTopic topic;
            topic.name = QStringLiteral("Chapter %1: practice set and revision").arg(i + 1);
            topic.isCompleted = i % 3 == 0;
            for (int s = 0; s < i % 3; ++s)
                topic.subtopics.append({QStringLiteral("Part %1").arg(s + 1), s == 0});
            topics.push_back(topic.toJson());
        }
    }
    store.saveEntityList(StoreKeys::cachedExams, exams);
    store.saveEntityList(ExamChecklistService::cacheKey(kExamsChecklistExam), topics);
}

// Builds the page, lets its load end and opens the first card's checklist (not timed), then times the minute tick
// with the repaint.
void examsCountdownTicks(benchmark::State& state, std::vector<double>& samples, bool full) {
    storeExamsCountdowns(full);
    for (auto _ : state) {
        auto screen = std::make_unique<ExamCountdownScreen>();
        screen->resize(kExamsWidth, kExamsHeight);
        if (!bench_support::awaitLoad(state, screen.get(), &ExamCountdownScreen::loadFinished)) break;
        if (full) {
            auto* toggle = screen->findChild<QToolButton*>(QStringLiteral("examChecklistToggle"));
            if (!toggle) {
                state.SkipWithError("no checklist toggle");
                break;
            }
            toggle->click();
            auto* checklist = screen->findChild<ExamChecklistWidget*>();
            if (!checklist || checklist->topics().size() != kExamsChecklistItems) {
                state.SkipWithError("the checklist did not open with its items");
                break;
            }
            QSignalSpy loaded(checklist, &ExamChecklistWidget::loaded);
            testing_support::waitUntil([&] { return loaded.count() > 0; }, 10000);
        }
        benchmark::DoNotOptimize(screen->grab());
        const double seconds = bench_support::timedSeconds([&] {
            screen->tick();
            benchmark::DoNotOptimize(screen->grab());
        });
        screen.reset();
        bench_support::settleEvents();
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
    }
    state.counters["tick_ms"] = bench_support::median(samples) * 1000;
}

void storeExamsAlerts(bool full) {
    static const char* types[] = {"NOTIFICATION", "ADMIT CARD", "RESULTS", "ANSWER KEY"};
    QList<ExamAlertItem> alerts;
    if (full) {
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < kExamsAlerts; ++i) {
            ExamAlertItem a;
            a.id = QStringLiteral("al_%1").arg(i);
            a.examName = QStringLiteral("Recruitment Exam %1").arg(i % 60);
            a.title = QStringLiteral("%1 %2 released").arg(a.examName, QString::fromLatin1(types[i % 4]).toLower());
            a.type = QString::fromLatin1(types[i % 4]);
            a.date = now.addSecs(-qint64(i) * 8 * 3600);
            a.shortDescription = QStringLiteral("Candidates can check the details on the official site.");
            if (i % 2) a.totalVacancies = 100 + i;
            if (i % 3 == 0) a.applicationEndDate = a.date.addDays(30);
            a.url = QStringLiteral("https://example.org/alerts/%1").arg(i);
            alerts.append(a);
        }
    }
    ExamAlertsService::instance().store(alerts);
}

// Builds and paints the page (timed), lets its load end (not timed), then switches the filter and repaints (timed).
void examsAlertsPaints(benchmark::State& state, std::vector<double>& paints, std::vector<double>& filters,
                       bool full) {
    for (auto _ : state) {
        // An empty page stores the sample notices when its load ends: every iteration starts from its own store.
        storeExamsAlerts(full);
        std::unique_ptr<ExamNotificationsScreen> screen;
        const double first = bench_support::timedSeconds([&] {
            screen = std::make_unique<ExamNotificationsScreen>();
            screen->resize(kExamsWidth, kExamsHeight);
            benchmark::DoNotOptimize(screen->grab());
        });
        if (!bench_support::awaitLoad(state, screen.get(), &ExamNotificationsScreen::loadFinished)) break;
        const double filter = bench_support::timedSeconds([&] {
            screen->selectFilter(QStringLiteral("ADMIT CARD"));
            benchmark::DoNotOptimize(screen->grab());
        });
        screen.reset();
        bench_support::settleEvents();
        state.SetIterationTime(first);
        paints.push_back(first);
        filters.push_back(filter);
    }
    state.counters["first_paint_ms"] = bench_support::median(paints) * 1000;
    state.counters["filter_ms"] = bench_support::median(filters) * 1000;
}

Json examsBoardAnswer() {
    Json rows = Json::array();
    for (int i = 0; i < g_examsBoardRows; ++i)
        rows.push_back({{"rank", i + 1},
                        {"userId", "u_" + std::to_string(i)},
                        {"name", (i % 2 ? "Aarav Scholar " : "Meera Learner ") + std::to_string(i + 1)},
                        {"studySeconds", 200'000 - i * 3'000},
                        {"studyMinutes", (200'000 - i * 3'000) / 60},
                        {"studyHours", (200'000 - i * 3'000) / 3600.0},
                        {"streak", 50 - i % 50},
                        {"targetExam", i % 3 ? "SSC CGL" : "UPSC"},
                        {"badgesCount", i % 7}});
    return {{"data", {{"rankings", rows}, {"total", g_examsBoardRows}}}};
}

// Builds the page and lets its load end, opens the search (not timed), then types one letter and repaints (timed).
void examsBoardKeystrokes(benchmark::State& state, std::vector<double>& samples, int rows) {
    g_examsBoardRows = rows;
    for (auto _ : state) {
        auto screen = std::make_unique<LeaderboardScreen>();
        screen->resize(kExamsWidth, kExamsHeight);
        if (!bench_support::awaitLoad(state, screen.get(), &LeaderboardScreen::loadFinished)) break;
        if (rows > 0 && (!screen->result() || screen->result()->users.size() != rows)) {
            state.SkipWithError("the rows did not arrive");
            break;
        }
        screen->setSearching(true);
        auto* search = screen->findChild<QLineEdit*>(QStringLiteral("leaderboardSearch"));
        if (!search) {
            state.SkipWithError("no search field");
            break;
        }
        benchmark::DoNotOptimize(screen->grab());
        const double seconds = bench_support::timedSeconds([&] {
            QTest::keyClick(search, Qt::Key_A);
            benchmark::DoNotOptimize(screen->grab());
        });
        screen.reset();
        bench_support::settleEvents();
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
    }
    state.counters["keystroke_ms"] = bench_support::median(samples) * 1000;
}

void BM_ExamsTickEmpty(benchmark::State& state) { examsCountdownTicks(state, g_examsTickEmpty, false); }
void BM_ExamsTickFull(benchmark::State& state) { examsCountdownTicks(state, g_examsTickFull, true); }
void BM_ExamsAlertsEmpty(benchmark::State& state) {
    examsAlertsPaints(state, g_examsAlertsPaintEmpty, g_examsAlertsFilterEmpty, false);
}
void BM_ExamsAlertsFull(benchmark::State& state) {
    examsAlertsPaints(state, g_examsAlertsPaintFull, g_examsAlertsFilterFull, true);
}
void BM_ExamsBoardEmpty(benchmark::State& state) { examsBoardKeystrokes(state, g_examsBoardKeyEmpty, 0); }
void BM_ExamsBoardFull(benchmark::State& state) {
    examsBoardKeystrokes(state, g_examsBoardKeyFull, kExamsLeaderboardRows);
}

int examsBench(int argc, char** argv) {
    bench_support::BenchEnvironment env(argc, argv);
    if (!env.ready()) return 1;
    env.server().route("GET", "/leaderboard", [](const testing_support::RecordedRequest&) {
        return testing_support::ScriptedResponse::json(200, examsBoardAnswer());
    });
    bench_support::registerTimed("exams/countdowns_empty", BM_ExamsTickEmpty, 20);
    bench_support::registerTimed("exams/countdowns_40_exams_200_item_checklist", BM_ExamsTickFull, 20);
    bench_support::registerTimed("exams/alerts_empty_store", BM_ExamsAlertsEmpty, 20);
    bench_support::registerTimed("exams/alerts_1000_notices", BM_ExamsAlertsFull, 20);
    // The empty board runs first: a board of rows stays stored, and a board answered with none shows it.
    bench_support::registerTimed("exams/leaderboard_no_rows", BM_ExamsBoardEmpty, 20);
    bench_support::registerTimed("exams/leaderboard_50_rows", BM_ExamsBoardFull, 20);
    if (!bench_support::runRegisteredBenchmarks(argc, argv)) return 1;

    const bool ticked = bench_support::printFrameRatio("countdowns minute redraw, 40 exams and an open 200-item "
                                                       "checklist / empty page",
                                                       g_examsTickFull, g_examsTickEmpty);
    const bool painted = bench_support::printFrameRatio("alerts first paint, 1,000 notices / empty store",
                                                        g_examsAlertsPaintFull, g_examsAlertsPaintEmpty);
    const bool filtered = bench_support::printFrameRatio("alerts filter switch, 1,000 notices / empty store",
                                                         g_examsAlertsFilterFull, g_examsAlertsFilterEmpty);
    const bool typed = bench_support::printFrameRatio("leaderboard search keystroke, 50 rows / no rows",
                                                      g_examsBoardKeyFull, g_examsBoardKeyEmpty);
    return ticked && painted && filtered && typed ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("exams", examsBench);
