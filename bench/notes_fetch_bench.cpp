// A heavy user's notes list on a new device: GET "/notes" answers 50 notes of one photo each (about 45 MiB of
// JSON), and NotesService::fetch reads, parses and stores it. Reported: the fetch-and-store time and the peak
// resident memory the fetch adds, over the answer's size (goal: at most 4). The server runs in a child process
// (this program again, with --serve), so its own copies of the answer are not counted.
#include "BenchSupport.h"
#include "PhotographedNotes.h"
#include "TaskRunner.h"
#include "TestServer.h"
#include "constants/AppEnv.h"
#include "constants/StoreKeys.h"
#include "services/infra/ApiClient.h"
#include "services/notes/NotesService.h"
#include "store/LocalStorageService.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <unistd.h>

namespace {

constexpr int kFetchNotes = 50;

qint64 g_fetchAnswerBytes = 0;
std::vector<double> g_fetchSeconds;
std::vector<double> g_fetchPeakRatios;

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 when it cannot be read.
qint64 fetchStatusBytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith(field)) continue;
        const QList<QByteArray> parts = line.simplified().split(' ');
        return parts.size() >= 2 ? parts[1].toLongLong() * 1024 : -1;
    }
    return -1;
}

// Starts the peak over again from what is resident now.
bool fetchResetPeak() {
    malloc_trim(0);
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

void BM_FetchHeavyNotesList(benchmark::State& state) {
    auto& store = LocalStorageService::instance();
    for (auto _ : state) {
        // A new device: nothing of the list is stored yet.
        store.saveEntityList(StoreKeys::notes, JsonList{});
        bench_support::settleEvents();
        if (!fetchResetPeak()) {
            state.SkipWithError("the peak resident memory cannot be reset here");
            return;
        }
        const qint64 before = fetchStatusBytes("VmRSS");
        QList<StudyNote> fetched;
        const double seconds = bench_support::timedSeconds(
            [&] { fetched = testing_support::runTask(NotesService::instance().fetch(), 120'000); });
        const qint64 peak = fetchStatusBytes("VmHWM");
        if (fetched.size() != kFetchNotes) {
            state.SkipWithError("the list was not loaded");
            return;
        }
        fetched.clear();
        state.SetIterationTime(seconds);
        g_fetchSeconds.push_back(seconds);
        if (before > 0 && peak > 0) g_fetchPeakRatios.push_back(double(peak - before) / double(g_fetchAnswerBytes));
    }
    state.counters["fetch_ms"] = bench_support::median(g_fetchSeconds) * 1000;
    state.counters["peak_over_answer"] = bench_support::median(g_fetchPeakRatios);
}

// What reading and parsing the answer alone adds, without the notes or the store: where the rest of the peak goes.
void BM_ReadHeavyNotesAnswer(benchmark::State& state) {
    for (auto _ : state) {
        bench_support::settleEvents();
        if (!fetchResetPeak()) {
            state.SkipWithError("the peak resident memory cannot be reset here");
            return;
        }
        const qint64 before = fetchStatusBytes("VmRSS");
        const double seconds = bench_support::timedSeconds([&] {
            const Json answer = testing_support::runTask(ApiClient::instance().get(QStringLiteral("/notes")), 120'000);
            benchmark::DoNotOptimize(answer);
        });
        const qint64 peak = fetchStatusBytes("VmHWM");
        state.SetIterationTime(seconds);
        if (before > 0 && peak > 0) state.counters["peak_over_answer"] = double(peak - before) / double(g_fetchAnswerBytes);
    }
}

// The child: serves the list until its parent closes its input.
int fetchServe(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string photo = testing_support::photoAddress();
    testing_support::TestServer server;
    if (!server.start()) return 1;
    server.route("GET", "/notes",
                 testing_support::ScriptedResponse::text(200, testing_support::photographedNotesList(kFetchNotes, photo)));
    return bench_support::serveUntilInputCloses(app, server.apiBase());
}

int notesFetchBench(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--serve") == 0) return fetchServe(argc, argv);

    bench_support::BenchEnvironment env(argc, argv, {.widgets = false, .server = false});
    if (!env.ready()) return 1;
    QLoggingCategory::setFilterRules(QStringLiteral("strivora.*.debug=false"));

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("notes-fetch"), QStringLiteral("--serve")});
    if (!child.waitForStarted(10'000) || !child.waitForReadyRead(60'000)) {
        std::fprintf(stderr, "the serving child did not start\n");
        return 1;
    }
    const QString apiBase = QString::fromUtf8(child.readLine().trimmed());
    AppEnv::setApiBaseUrlOverride(apiBase);
    ApiClient::instance().setBaseUrl(apiBase);
    ApiClient::instance().setTokens(QStringLiteral("bench-token"));
    ApiClient::instance().setTimeoutMs(120'000);
    g_fetchAnswerBytes = qint64(testing_support::photographedNotesList(kFetchNotes, testing_support::photoAddress()).size());

    bench_support::registerTimed("BM_ReadHeavyNotesAnswer", BM_ReadHeavyNotesAnswer, 1);
    bench_support::registerTimed("BM_FetchHeavyNotesList", BM_FetchHeavyNotesList, 3);
    const bool ran = bench_support::runRegisteredBenchmarks(argc, argv);

    child.closeWriteChannel();
    if (!child.waitForFinished(10'000)) child.kill();
    if (g_fetchSeconds.empty() || g_fetchPeakRatios.empty()) {
        std::printf("notes fetch: not measured\n");
        return 1;
    }
    const double ratio = bench_support::median(g_fetchPeakRatios);
    std::printf("notes fetch of %d photographed notes (%.1f MiB): %.0f ms; peak resident memory over the answer: "
                "%.2fx (goal: at most 4x: %s)\n",
                kFetchNotes, double(g_fetchAnswerBytes) / (1024 * 1024), bench_support::median(g_fetchSeconds) * 1000,
                ratio, ratio <= 4 ? "within" : "over");
    return ran ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("notes-fetch", notesFetchBench);
