// What saving one finished focus session costs the interface's thread: the session service's own save (its
// device copy and its queued creation, the server refusing every request) beside no stored session and beside
// 5,000, the median of several saves each. Goal: a few milliseconds whatever the list's size, well inside a frame.
#include "BenchSupport.h"
#include "TaskRunner.h"

#include "constants/StoreKeys.h"
#include "services/sessions/FocusTimerService.h"
#include "services/sync/SyncService.h"
#include "store/LocalStorageService.h"

#include <QDateTime>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSessionsBeside = 5000;
constexpr int kSessionSaves = 9;

StudySessionModel benchSession(int i, const QDateTime& end) {
    StudySessionModel s;
    s.id = QStringLiteral("ses_%1").arg(i);
    s.subject = i % 2 ? QStringLiteral("Physics") : QStringLiteral("History");
    s.topic = s.subject;
    s.durationSeconds = 1500 + i % 600;
    s.durationMinutes = s.durationSeconds / 60;
    s.type = QStringLiteral("POMODORO");
    s.mood = QStringLiteral("Good");
    s.notes = QStringLiteral("Chapter %1, questions 1-20").arg(i % 40);
    s.completedAt = end;
    s.createdAt = end;
    s.xpEarned = s.durationMinutes * 2;
    return s;
}

// The median time, in ms, from a save's call to its first wait on the network: what the user waits for.
double sessionSaveMs(int firstId) {
    std::vector<double> samples;
    const QDateTime now = QDateTime::currentDateTime();
    for (int run = 0; run < kSessionSaves; ++run) {
        const StudySessionModel session = benchSession(firstId + run, now.addSecs(-run * 7200));
        const double seconds = bench_support::timedSeconds([&] {
            auto task = FocusTimerService::instance().logSession(session);
            (void)task;
        });
        samples.push_back(seconds * 1000.0);
        bench_support::settleEvents(20);
    }
    return bench_support::median(samples);
}

int sessionsBench(int argc, char** argv) {
    bench_support::BenchEnvironment env(argc, argv, {.widgets = false});
    if (!env.ready()) return 1;
    SyncService::instance().setCurrentUserId(QStringLiteral("bench"));
    LocalStorageService& store = LocalStorageService::instance();

    store.saveEntityList(StoreKeys::cachedStudySessions, JsonList{});
    const double empty = sessionSaveMs(100000);

    JsonList year;
    const QDateTime start = QDateTime::currentDateTime().addDays(-400);
    for (int i = 0; i < kSessionsBeside; ++i)
        year.push_back(benchSession(i, start.addSecs(qint64(i) * 6000)).toJson());
    store.saveEntityList(StoreKeys::cachedStudySessions, year);
    (void)FocusTimerService::instance()._loadCachedSessions(); // read once, as the history page would have
    const double heavy = sessionSaveMs(200000);

    std::printf("one session saved by the session service: %.3f ms beside none, %.3f ms beside %d (goal: a few ms)\n",
                empty, heavy, kSessionsBeside);
    return empty > 0 && heavy > 0 ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("sessions", sessionsBench);
