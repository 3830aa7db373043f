// The class and study timetable with a year of data stored: 400 slots (60 weekly, 300 one-time across the year,
// 40 date ranges) and 50 target exams, built and first painted (timed); then, once its load has ended (not
// timed), a step to the next week with its repaint (timed), which rebuilds the week from every slot with the
// exams in place. Both against the same screen with nothing stored. The API is a loopback test server that
// refuses every request, so the screen keeps what is stored. Prints the medians (target: the first paint within
// the 12 ms frame goal) and their ratios to the empty screen.
#include "BenchSupport.h"
#include "TaskRunner.h"

#include "constants/StoreKeys.h"
#include "models/exams/ExamCountdown.h"
#include "models/timetable/TimetableSlot.h"
#include "screens/timetable/TimetableScreen.h"
#include "store/LocalStorageService.h"

#include <QSignalSpy>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

constexpr int kTimetableWidth = 1200;
constexpr int kTimetableHeight = 900;
constexpr int kTimetableWeekly = 60;
constexpr int kTimetableOneTime = 300;
constexpr int kTimetableRanges = 40;
constexpr int kTimetableExams = 50;

struct TimetableSamples {
    std::vector<double> firstPaint;
    std::vector<double> weekStep;
};

TimetableSamples g_timetableEmpty;
TimetableSamples g_timetableFull;

QString timetableClock(int minutes) {
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

TimetableSlot timetableSlot(int i, const QString& kind) {
    static const char* subjects[] = {"Quantitative Aptitude", "Reasoning", "English", "General Awareness",
                                     "Polity", "History", "Geography", "Economy"};
    static const char* colors[] = {"#3B82F6", "#EF4444", "#10B981", "#F59E0B", "#8B5CF6", "#EC4899"};
    TimetableSlot slot;
    slot.id = QStringLiteral("tt_%1_%2").arg(kind).arg(i);
    slot.subject = QString::fromLatin1(subjects[i % 8]);
    slot.location = i % 3 ? QStringLiteral("Room %1").arg(100 + i % 20) : QString();
    slot.notes = i % 4 ? QString() : QStringLiteral("Bring the previous year's papers");
    slot.color = QString::fromLatin1(colors[i % 6]);
    slot.dayOfWeek = i % 7;
    const int start = 6 * 60 + (i * 45) % (15 * 60); // 06:00 to 20:45
    slot.startTime = timetableClock(start);
    slot.endTime = timetableClock(start + 60 + (i % 3) * 30);
    return slot;
}

void storeTimetableYear(bool full) {
    auto& store = LocalStorageService::instance();
    JsonList slotRecords;
    JsonList exams;
    if (full) {
        const QDate today = QDate::currentDate();
        for (int i = 0; i < kTimetableWeekly; ++i)
            slotRecords.push_back(timetableSlot(i, QStringLiteral("w")).toJson());
        // Spread over the year around today, a few in every week.
        for (int i = 0; i < kTimetableOneTime; ++i) {
            TimetableSlot slot = timetableSlot(i, QStringLiteral("o"));
            slot.repeatWeekly = false;
            slot.oneTimeDate = today.addDays(-180 + (i * 365) / kTimetableOneTime);
            slot.dayOfWeek = slot.oneTimeDate->dayOfWeek() - 1;
            slotRecords.push_back(slot.toJson());
        }
        for (int i = 0; i < kTimetableRanges; ++i) {
            TimetableSlot slot = timetableSlot(i, QStringLiteral("r"));
            slot.rangeStartDate = today.addDays(-120 + i * 6);
            slot.rangeEndDate = slot.rangeStartDate->addDays(60);
            slotRecords.push_back(slot.toJson());
        }
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < kTimetableExams; ++i) {
            ExamCountdown exam;
            exam.id = QStringLiteral("ex_%1").arg(i);
            exam.title = QStringLiteral("Target Exam %1").arg(i + 1);
            exam.examDate = now.addDays(7 + i * 7);
            exam.isPrimary = i == 0;
            exam.subjects = {QStringLiteral("Reasoning"), QStringLiteral("English")};
            exam.syllabusProgress = (i * 13) % 100;
            exams.push_back(exam.toJson());
        }
    }
    store.saveEntityList(StoreKeys::timetables, slotRecords);
    store.saveEntityList(StoreKeys::cachedExams, exams);
}

void timetablePaints(benchmark::State& state, TimetableSamples& samples, bool full) {
    storeTimetableYear(full);
    for (auto _ : state) {
        std::unique_ptr<TimetableScreen> screen;
        const double first = bench_support::timedSeconds([&] {
            screen = std::make_unique<TimetableScreen>();
            screen->resize(kTimetableWidth, kTimetableHeight);
            benchmark::DoNotOptimize(screen->grab());
        });
        if (!bench_support::awaitLoad(state, screen.get(), &TimetableScreen::loadFinished)) break;
        const double step = bench_support::timedSeconds([&] {
            screen->step(1);
            benchmark::DoNotOptimize(screen->grab());
        });
        screen.reset();
        bench_support::settleEvents();
        state.SetIterationTime(first);
        samples.firstPaint.push_back(first);
        samples.weekStep.push_back(step);
    }
    state.counters["first_paint_ms"] = bench_support::median(samples.firstPaint) * 1000;
    state.counters["week_step_ms"] = bench_support::median(samples.weekStep) * 1000;
}

void BM_EmptyTimetable(benchmark::State& state) { timetablePaints(state, g_timetableEmpty, false); }

void BM_YearOfTimetable(benchmark::State& state) { timetablePaints(state, g_timetableFull, true); }

int timetableScreenBench(int argc, char** argv) {
    bench_support::BenchEnvironment env(argc, argv);
    if (!env.ready()) return 1;
    bench_support::registerTimed("timetable/empty_screen", BM_EmptyTimetable, 20);
    bench_support::registerTimed("timetable/400_slots_50_exams", BM_YearOfTimetable, 20);
    if (!bench_support::runRegisteredBenchmarks(argc, argv)) return 1;

    const bool painted = bench_support::printFrameRatio("first paint, 400 slots and 50 exams / empty screen",
                                                        g_timetableFull.firstPaint, g_timetableEmpty.firstPaint);
    const bool stepped = bench_support::printFrameRatio("week step, 400 slots and 50 exams / empty screen",
                                                        g_timetableFull.weekStep, g_timetableEmpty.weekStep);
    return painted && stepped ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("timetable_screen", timetableScreenBench);
