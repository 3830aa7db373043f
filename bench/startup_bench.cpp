// Cold start of Strivora to its first painted frame, offscreen, for a signed-in user with a store of 5,000 study
// sessions and 1,000 notes, against two bare Qt Widgets windows started the same way (strivora-bench startup
// --bare-window or --bare-text-window): an empty one, and the fair floor, one that shows a line of text (it
// pays the font system as the app does). The three are launched in turn, round after round, and each figure is
// the median of its rounds. Each launch is a new process; all wait for the first frame, report
// their resident set and exit (STRIVORA_EXIT_AFTER_FIRST_FRAME=1). "startup --fill-store <folder>" only writes the store,
// for profiling one start by hand.
// Prints "ratio Strivora cold start / bare Qt text window" (target at most 1.3) and the ratio against the empty
// window, and the resident set after start-up against the text window's (target at most 1.5 x + 40 MB).
#include "BenchSupport.h"
#include "TaskRunner.h"
#include "constants/StoreKeys.h"
#include "core/ServiceRegistry.h"
#include "store/SecretBackend.h"
#include "store/LocalStorageService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

constexpr int kLaunches = 9;

long startupResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The same first-frame report as Strivora's: after the first paint, on the next turn of the event loop.
class StartupFirstFrameProbe : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, qApp, [] {
                std::printf("first-frame rss-kb=%ld\n", startupResidentKiB());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }
};

int startupBareWindow(int argc, char** argv, bool withText) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(1200, 800);
    if (withText) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("Your study companion is ready.")));
    }
    window.installEventFilter(new StartupFirstFrameProbe(&window));
    window.show();
    return QApplication::exec();
}

// The bench writes the store without asking any keyring.
class StartupNoKeyring final : public SecretBackend {
public:
    void read(const QString&, Callback done) override {
        done({Status::Unavailable, {}, QStringLiteral("none")});
    }
    void write(const QString&, const QString&, Callback done) override {
        done({Status::Unavailable, {}, {}});
    }
    void remove(const QString&, Callback done) override { done({Status::Unavailable, {}, {}}); }
};

void startupFillStore(const QString& folder) {
    ServiceRegistry::instance().reset();
    ServiceRegistry::instance().set<SecretBackend>(std::make_unique<StartupNoKeyring>());
    LocalStorageService& store = LocalStorageService::instance();
    testing_support::runTask(store.init(folder));
    // A signed-in user: the start-up restores the session and opens the main frame.
    store.setAccessToken(QStringLiteral("bench-access"));
    store.setRefreshToken(QStringLiteral("bench-refresh"));
    store.setUserData(Json{{"id", "u_bench"}, {"name", "Bench User"}, {"email", "bench@example.com"}});
    const char* subjects[] = {"Polity", "History", "Geography", "Economy", "Science", "Ethics"};
    const char* modes[] = {"Pomodoro", "Timed", "Stopwatch"};
    JsonList sessions;
    sessions.reserve(5000);
    const qint64 base = 1'765'000'000'000;
    for (int i = 0; i < 5000; ++i) {
        const qint64 start = base - qint64(i) * 3'600'000;
        sessions.push_back(
            Json{{"id", "s_" + std::to_string(start)},
                 {"subject", subjects[i % 6]},
                 {"mode", modes[i % 3]},
                 {"durationSeconds", 1500 + (i % 7) * 300},
                 {"startedAt",
                  QDateTime::fromMSecsSinceEpoch(start, Qt::UTC).toString(Qt::ISODateWithMs).toStdString()},
                 {"completedAt", QDateTime::fromMSecsSinceEpoch(start + 1'500'000, Qt::UTC)
                                     .toString(Qt::ISODateWithMs)
                                     .toStdString()},
                 {"mood", "focused"},
                 {"notes", "Revised chapter " + std::to_string(i % 40) + " and solved the exercises."}});
    }
    store.saveEntityList(StoreKeys::cachedStudySessions, sessions);
    JsonList notes;
    notes.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
        notes.push_back(Json{{"id", "nt_" + std::to_string(base + i)},
                             {"title", "Note " + std::to_string(i)},
                             {"folderId", "f" + std::to_string(i % 12)},
                             {"content", std::string(600, char('a' + i % 26))},
                             {"updatedAt", base + i}});
    }
    store.saveEntityList(StoreKeys::notes, notes);
    ServiceRegistry::instance().reset();
}

struct StartupLaunch {
    QString program;
    QStringList arguments;
};

// One launch to the first frame, in seconds; negative when the program failed. rssKiB receives the resident set
// the program reported at its first frame.
double startupLaunchOnce(const StartupLaunch& launch, const QString& dataDir, QString* error, long* rssKiB = nullptr) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("STRIVORA_DATA_DIR"), dataDir);
    env.insert(QStringLiteral("STRIVORA_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    // The app's background requests go to a closed loopback port: nothing leaves the machine, and no name lookup
    // of the production host is timed.
    env.insert(QStringLiteral("STRIVORA_API_BASE_URL"), QStringLiteral("http://127.0.0.1:9/api/app/v1"));
    process.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    process.start(launch.program, launch.arguments);
    // Timed to the "first-frame" line (the first painted frame), not to the end of the process.
    QByteArray out;
    double elapsed = -1;
    while (elapsed < 0 && process.waitForReadyRead(60'000)) {
        out += process.readAllStandardOutput();
        if (out.contains("first-frame")) elapsed = double(timer.nsecsElapsed()) / 1e9;
    }
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        *error = launch.program + QStringLiteral(" did not finish");
        return -1;
    }
    out += process.readAllStandardOutput();
    if (rssKiB) {
        const int at = out.indexOf("rss-kb=");
        *rssKiB = at < 0 ? -1 : out.mid(at + 7).split('\n').value(0).trimmed().toLong();
    }
    if (process.exitCode() != 0 || !out.contains("first-frame")) {
        *error = launch.program + QStringLiteral(" failed: ") +
                 QString::fromLocal8Bit(process.readAllStandardError());
        return -1;
    }
    return elapsed;
}

QString g_dataDir;
StartupLaunch g_strivora;
StartupLaunch g_bare;
StartupLaunch g_bareText;
std::vector<double> g_strivoraTimes;
std::vector<double> g_bareTimes;
std::vector<double> g_bareTextTimes;
std::vector<double> g_strivoraRss;
std::vector<double> g_bareTextRss;

// One launch of each program per round, in turn, so that a machine that speeds up or slows down during the run
// weighs on all three alike.
void BM_ColdStartInterleaved(benchmark::State& state) {
    QString error;
    // A first launch of each warms the file cache, as any second start of a program would find it.
    for (const StartupLaunch* launch : {&g_bare, &g_bareText, &g_strivora}) {
        if (startupLaunchOnce(*launch, g_dataDir, &error) < 0) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
    }
    for (auto _ : state) {
        long kib = -1;
        const double bare = startupLaunchOnce(g_bare, g_dataDir, &error);
        const double bareText = bare < 0 ? -1 : startupLaunchOnce(g_bareText, g_dataDir, &error, &kib);
        if (bareText > 0 && kib > 0) g_bareTextRss.push_back(double(kib));
        kib = -1;
        const double strivora = bareText < 0 ? -1 : startupLaunchOnce(g_strivora, g_dataDir, &error, &kib);
        if (strivora > 0 && kib > 0) g_strivoraRss.push_back(double(kib));
        if (strivora < 0) {
            state.SkipWithError(error.toStdString().c_str());
            break;
        }
        g_bareTimes.push_back(bare);
        g_bareTextTimes.push_back(bareText);
        g_strivoraTimes.push_back(strivora);
        state.SetIterationTime(strivora);
    }
    state.counters["bare_ms"] = bench_support::median(g_bareTimes) * 1000;
    state.counters["bare_text_ms"] = bench_support::median(g_bareTextTimes) * 1000;
    state.counters["strivora_ms"] = bench_support::median(g_strivoraTimes) * 1000;
}

int startupBench(int argc, char** argv) {
    const bench_support::BenchSetup parentSetup{
        .widgets = false, .testHarness = false, .services = false, .store = false, .server = false};
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--bare-window") == 0) return startupBareWindow(argc, argv, false);
        if (qstrcmp(argv[i], "--bare-text-window") == 0) return startupBareWindow(argc, argv, true);
        // Writes the bench's store into a folder and exits, so a profiler can start Strivora on it
        // (STRIVORA_DATA_DIR=<folder>).
        if (qstrcmp(argv[i], "--fill-store") == 0 && i + 1 < argc) {
            bench_support::BenchEnvironment env(argc, argv, parentSetup);
            startupFillStore(QString::fromLocal8Bit(argv[i + 1]));
            return 0;
        }
    }

    bench_support::BenchEnvironment env(argc, argv, parentSetup);
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    g_dataDir = dir.path();
    startupFillStore(g_dataDir);
    const QString binDir = QCoreApplication::applicationDirPath();
    g_strivora = {binDir + QStringLiteral("/Strivora"), {}};
    g_bare = {QCoreApplication::applicationFilePath(), {QStringLiteral("startup"), QStringLiteral("--bare-window")}};
    g_bareText = {QCoreApplication::applicationFilePath(),
                  {QStringLiteral("startup"), QStringLiteral("--bare-text-window")}};
    if (!QFileInfo::exists(g_strivora.program)) {
        std::fprintf(stderr, "%s is missing: build the Strivora target first\n",
                     qPrintable(g_strivora.program));
        return 1;
    }

    bench_support::registerTimed("cold_start/strivora_signed_in_5000_sessions_1000_notes_vs_bare_windows",
                                 BM_ColdStartInterleaved, kLaunches);
    if (!bench_support::runRegisteredBenchmarks(argc, argv)) return 1;

    const double bare = bench_support::median(g_bareTimes), bareText = bench_support::median(g_bareTextTimes), strivora = bench_support::median(g_strivoraTimes);
    if (bare <= 0 || bareText <= 0 || strivora <= 0) {
        std::printf("ratio Strivora cold start / bare Qt text window: not measured\n");
        return 1;
    }
    std::printf("ratio Strivora cold start / bare Qt text window: %.2f (target <= 1.3; medians %.1f ms / %.1f ms)\n",
                strivora / bareText, strivora * 1000, bareText * 1000);
    std::printf("ratio Strivora cold start / bare empty Qt window: %.2f (medians %.1f ms / %.1f ms)\n",
                strivora / bare, strivora * 1000, bare * 1000);
    const double rss = bench_support::median(g_strivoraRss), bareRss = bench_support::median(g_bareTextRss);
    if (rss > 0 && bareRss > 0) {
        const double limit = 1.5 * bareRss + 40.0 * 1024;
        std::printf("resident set after start-up: %.1f MB; bare Qt text window %.1f MB; limit 1.5 x + 40 MB = %.1f MB "
                    "(%s)\n",
                    rss / 1024, bareRss / 1024, limit / 1024, rss <= limit ? "within" : "over");
    } else {
        std::printf("resident set after start-up: not measured\n");
    }
    return 0;
}

} // namespace

STRIVORA_BENCH_PROGRAM("startup", startupBench);
