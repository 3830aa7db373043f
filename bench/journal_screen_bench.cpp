// The study journal built and painted once (grab) with a year of entries stored (365 days, a few sentences each),
// then, once its load has ended, redrawn after one keystroke in the search of past reflections; both against the
// same screen with nothing stored. The API is a loopback test server that refuses every request, so the screen
// keeps the stored entries; the load between the two paints is not timed. Prints the medians of the full screen
// (target: each within the 12 ms frame goal) and their ratios to the empty screen.
#include "BenchSupport.h"
#include "TaskRunner.h"

#include "constants/StoreKeys.h"
#include "models/journal/StudyJournalEntryModel.h"
#include "screens/journal/StudyJournalScreen.h"
#include "store/LocalStorageService.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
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
        if (!bench_support::awaitLoad(state, screen.get(), &StudyJournalScreen::loadFinished)) break;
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
    state.counters["first_paint_ms"] = bench_support::median(samples.firstPaint) * 1000;
    state.counters["search_redraw_ms"] = bench_support::median(samples.searchRedraw) * 1000;
}

void BM_EmptyJournal(benchmark::State& state) {
    storeJournalYear(0);
    journalPaints(state, g_journalEmpty);
}

void BM_YearOfJournal(benchmark::State& state) {
    storeJournalYear(kJournalDays);
    journalPaints(state, g_journalFull);
}

int journalScreenBench(int argc, char** argv) {
    bench_support::BenchEnvironment env(argc, argv);
    if (!env.ready()) return 1;
    bench_support::registerTimed("journal/empty_screen", BM_EmptyJournal, 20);
    bench_support::registerTimed("journal/screen_365_days", BM_YearOfJournal, 20);
    if (!bench_support::runRegisteredBenchmarks(argc, argv)) return 1;

    const bool painted = bench_support::printFrameRatio("first paint, a year / empty screen", g_journalFull.firstPaint,
                                                        g_journalEmpty.firstPaint);
    const bool redrawn = bench_support::printFrameRatio("search keystroke, a year / empty screen",
                                                        g_journalFull.searchRedraw, g_journalEmpty.searchRedraw);
    return painted && redrawn ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("journal_screen", journalScreenBench);
