// The syllabus tracker built wide and painted once (grab) under "All Exams" with a year of data stored (40
// subjects in 4 exams, 1,200 topics with notes), then, once its load has ended, redrawn after one topic of the
// shown subject is ticked; against the same screen with nothing stored, whose redraw is a repaint after its load
// (there is nothing to tick). The API is a loopback test server that refuses every request, so the screen keeps
// the stored subjects; the load between the two paints is not timed. Prints the medians of the full screen
// (target: each within the 12 ms frame goal) and their ratios to the empty screen.
#include "BenchSupport.h"
#include "TaskRunner.h"

#include "constants/StoreKeys.h"
#include "models/syllabus/SyllabusSubject.h"
#include "screens/syllabus/SubjectJournalScreen.h"
#include "store/LocalStorageService.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSyllabusWidth = 1200;
constexpr int kSyllabusHeight = 900;
constexpr int kSyllabusSubjects = 40;
constexpr int kSyllabusTopicsEach = 30;

struct SyllabusSamples {
    std::vector<double> firstPaint;
    std::vector<double> tickRedraw;
};

SyllabusSamples g_syllabusEmpty;
SyllabusSamples g_syllabusFull;

void storeSyllabusYear(bool full) {
    static const char* exams[] = {"SSC CGL", "IBPS PO", "UPSC CSE", "RRB NTPC"};
    static const QString yields[] = {SyllabusTopic::kHighYield, SyllabusTopic::kStandard, SyllabusTopic::kFoundation};
    JsonList list;
    if (full) {
        for (int s = 0; s < kSyllabusSubjects; ++s) {
            SyllabusSubject subject;
            subject.id = QStringLiteral("syl_%1").arg(s);
            subject.exam = QString::fromLatin1(exams[s % 4]);
            subject.subject = QStringLiteral("Subject %1").arg(s);
            subject.parentSubject = s % 2 ? QStringLiteral("Paper %1").arg(s % 3 + 1) : QString();
            int done = 0;
            for (int t = 0; t < kSyllabusTopicsEach; ++t) {
                SyllabusTopic topic;
                topic.name = QStringLiteral("Topic %1 of subject %2").arg(t).arg(s);
                topic.isCompleted = (s + t) % 2 == 0;
                done += topic.isCompleted ? 1 : 0;
                topic.yieldLabel = yields[t % 3];
                topic.notes = QStringLiteral("Read the chapter twice; the exercises at its end are the ones that "
                                             "come up. Revise formulas %1 to %2.")
                                  .arg(t)
                                  .arg(t + 5);
                subject.topics.append(topic);
            }
            subject.progress = done * 100 / kSyllabusTopicsEach;
            list.push_back(subject.toJson());
        }
    }
    LocalStorageService::instance().saveEntityList(StoreKeys::syllabus, list);
}

// Builds and paints the screen (timed), lets its load end (not timed), then ticks a topic and paints again (timed).
void syllabusPaints(benchmark::State& state, SyllabusSamples& samples, bool full) {
    for (auto _ : state) {
        storeSyllabusYear(full); // the tick of the previous round was saved
        QElapsedTimer timer;
        timer.start();
        auto screen = std::make_unique<SubjectJournalScreen>();
        screen->resize(kSyllabusWidth, kSyllabusHeight);
        benchmark::DoNotOptimize(screen->grab());
        const double first = double(timer.nsecsElapsed()) / 1e9;
        if (!bench_support::awaitLoad(state, screen.get(), &SubjectJournalScreen::loadFinished)) break;
        const SyllabusSubjectEntryPtr shown = screen->hubSubject();
        if (full && (!shown || shown->topics.isEmpty())) {
            state.SkipWithError("no subject shown");
            break;
        }
        timer.restart();
        if (full) screen->toggleTopic(shown, shown->topics.front());
        benchmark::DoNotOptimize(screen->grab());
        const double redraw = double(timer.nsecsElapsed()) / 1e9;
        bench_support::endPaintRound(state, screen, first, redraw, samples.firstPaint, samples.tickRedraw);
    }
    bench_support::reportPaintCounters(state, samples.firstPaint, samples.tickRedraw);
}

void BM_EmptySyllabus(benchmark::State& state) { syllabusPaints(state, g_syllabusEmpty, false); }

void BM_YearOfSyllabus(benchmark::State& state) { syllabusPaints(state, g_syllabusFull, true); }

int syllabusScreenBench(int argc, char** argv) {
    bench_support::BenchEnvironment env(argc, argv);
    if (!env.ready()) return 1;
    bench_support::registerTimed("syllabus/empty_screen", BM_EmptySyllabus, 20);
    bench_support::registerTimed("syllabus/all_exams_40_subjects", BM_YearOfSyllabus, 20);
    if (!bench_support::runRegisteredBenchmarks(argc, argv)) return 1;

    const bool painted = bench_support::printFrameRatio("first paint, a year / empty screen",
                                                        g_syllabusFull.firstPaint, g_syllabusEmpty.firstPaint);
    const bool redrawn = bench_support::printFrameRatio("topic tick, a year / empty screen", g_syllabusFull.tickRedraw,
                                                        g_syllabusEmpty.tickRedraw);
    return painted && redrawn ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("syllabus_screen", syllabusScreenBench);
