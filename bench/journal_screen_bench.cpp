// The study journal built and painted once (grab) with a year of entries stored (365 days, a few sentences each),
// then, once its load has ended, redrawn after one keystroke in the search of past reflections; both against the
// same screen with nothing stored. The API is a loopback test server that refuses every request, so the screen
// keeps the stored entries; the load between the two paints is not timed. Prints the medians of the full screen
// (target: each within one 60 Hz frame, 16.7 ms) and their ratios to the empty screen.
#include "CompositionRoot.h"
#include "FakeKeyring.h"
#include "TaskRunner.h"
#include "TestServer.h"

#include "constants/StoreKeys.h"
#include "core/ServiceRegistry.h"
#include "models/journal/StudyJournalEntryModel.h"
#include "screens/journal/StudyJournalScreen.h"
#include "services/infra/ApiClient.h"
#include "store/LocalStorageService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

constexpr int kJournalWidth = 1200;
constexpr int kJournalHeight = 900;
constexpr int kJournalDays = 365;

struct JournalSamples {
    std::vector<double> firstPaint;
    std::vector<double> searchRedraw;
};

JournalSamples g_journalEmpty;
JournalSamples g_journalFull;

double journalMedian(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void storeJournalYear(int days) {
    static const JournalMood moods[] = {JournalMood::great, JournalMood::good, JournalMood::okay, JournalMood::bad,
                                        JournalMood::terrible};
    static const char* subjects[] = {"algebra", "reading comprehension", "syllogisms", "modern history",
                                     "vocabulary", "geometry"};
    const QDateTime today(QDate::currentDate(), QTime(20, 0));
    JsonList list;
    list.reserve(size_t(days));
    for (int i = 0; i < days; ++i) {
        const QString subject = QString::fromLatin1(subjects[i % 6]);
        StudyJournalEntryModel e;
        e.id = QStringLiteral("jr_%1").arg(i);
        e.date = today.addDays(-i);
        e.mood = moods[i % 5];
        e.content = QStringLiteral("Worked through %1 for two hours. Solved the chapter's exercises and checked the "
                                   "answers. Made a summary sheet for revision.")
                        .arg(subject);
        e.reflection = e.content;
        e.wentWell = QStringLiteral("Kept the phone away and finished the %1 set early.").arg(subject);
        e.toImprove = QStringLiteral("Start earlier in the day; spend more time on the mistakes.");
        e.gratitude = QString::fromLatin1(StudyJournalEntryModel::kDefaultGratitude);
        e.energyLevel = 1 + i % 5;
        e.productivityScore = 1 + i % 10;
        e.studyHours = 1 + i % 4;
        list.push_back(e.toJson());
    }
    LocalStorageService::instance().saveEntityList(StoreKeys::cachedJournalList, list);
}

// Builds and paints the screen (timed), lets its load end (not timed), then types one letter into the search and
// paints again (timed).
void journalPaints(benchmark::State& state, JournalSamples& samples) {
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto screen = std::make_unique<StudyJournalScreen>();
        screen->resize(kJournalWidth, kJournalHeight);
        benchmark::DoNotOptimize(screen->grab());
        const double first = double(timer.nsecsElapsed()) / 1e9;
        QSignalSpy finished(screen.get(), &StudyJournalScreen::loadFinished);
        if (!testing_support::waitUntil([&] { return finished.count() > 0; }, 10000)) {
            state.SkipWithError("the load did not end");
            break;
        }
        auto* search = screen->findChild<QLineEdit*>(QStringLiteral("journalSearch"));
        if (!search) {
            state.SkipWithError("no search field");
            break;
        }
        timer.restart();
        QTest::keyClick(search, Qt::Key_S);
        benchmark::DoNotOptimize(screen->grab());
        const double redraw = double(timer.nsecsElapsed()) / 1e9;
        screen.reset();
        testing_support::waitUntil([] { return false; }, 5); // lets deferred deletions run
        state.SetIterationTime(first);
        samples.firstPaint.push_back(first);
        samples.searchRedraw.push_back(redraw);
    }
    state.counters["first_paint_ms"] = journalMedian(samples.firstPaint) * 1000;
    state.counters["search_redraw_ms"] = journalMedian(samples.searchRedraw) * 1000;
}

void BM_EmptyJournal(benchmark::State& state) {
    storeJournalYear(0);
    journalPaints(state, g_journalEmpty);
}

void BM_YearOfJournal(benchmark::State& state) {
    storeJournalYear(kJournalDays);
    journalPaints(state, g_journalFull);
}

bool printJournalRatio(const char* what, const std::vector<double>& full, const std::vector<double>& empty) {
    const double f = journalMedian(full), e = journalMedian(empty);
    if (f <= 0 || e <= 0) {
        std::printf("ratio %s, a year / empty screen: not measured\n", what);
        return false;
    }
    std::printf("ratio %s, a year / empty screen: %.2f (medians %.2f ms / %.2f ms; one 60 Hz frame, 16.7 ms: %s)\n",
                what, f / e, f * 1000, e * 1000, f <= 1.0 / 60 ? "within" : "over");
    return true;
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

    benchmark::RegisterBenchmark("journal/empty_screen", BM_EmptyJournal)
        ->Iterations(20)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("journal/screen_365_days", BM_YearOfJournal)
        ->Iterations(20)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const bool painted = printJournalRatio("first paint", g_journalFull.firstPaint, g_journalEmpty.firstPaint);
    const bool redrawn = printJournalRatio("search keystroke", g_journalFull.searchRedraw, g_journalEmpty.searchRedraw);
    server.stop();
    ServiceRegistry::instance().reset();
    return painted && redrawn ? 0 : 1;
}
