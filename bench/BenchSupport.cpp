/*
 * Keeps the list of bench programs, builds and tears down the process state one of them runs in,
 * and turns timings into printed figures. Programs enter the list while statics are being
 * initialised, and main later picks from the sorted list. A program builds its environment first,
 * checks that it is ready, registers its benchmarks and then runs them. Samples travel in seconds
 * and become milliseconds only when they are reported.
 */
#include "BenchSupport.h"

#include "CompositionRoot.h"
#include "FakeKeyring.h"
#include "TaskRunner.h"

#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "store/LocalStorageService.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>

namespace bench_support {

namespace {

std::vector<BenchProgram>& benchProgramList() {
    // A static inside the function is built on first use, so a registration from another source
    // file finds a live list whatever order the files' statics are initialised in.
    static std::vector<BenchProgram> list;
    return list;
}

} // namespace

PauseWatch::PauseWatch() {
    _timer.setInterval(5);
    // Qt's default coarse timer may shift its ticks, and a shifted tick would be counted here as a
    // pause.
    _timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&_timer, &QTimer::timeout, [this] { tick(); });
    _clock.start();
    _timer.start();
}

double PauseWatch::stopMs() {
    const double now = double(_clock.nsecsElapsed()) / 1e6;
    _longest = std::max(_longest, now - _last);
    _timer.stop();
    return _longest;
}

void PauseWatch::tick() {
    const double now = double(_clock.nsecsElapsed()) / 1e6;
    // With the last tick at 10 ms and this one at 40 ms, the pause is 40 - 10 - 5 = 25 ms.
    _longest = std::max(_longest, now - _last - 5.0);
    _last = now;
}

bool registerProgram(const char* name, BenchMain run) {
    // Keeps the pointer, not a copy of the text, so the name must outlive the list, as a string
    // literal does.
    benchProgramList().push_back({name, run});
    return true;
}

const std::vector<BenchProgram>& programs() {
    auto& list = benchProgramList();
    // Compares the text, since comparing the pointers would give an arbitrary order.
    std::sort(list.begin(), list.end(), [](const BenchProgram& a, const BenchProgram& b) {
        return std::string_view(a.name) < std::string_view(b.name);
    });
    return list;
}

BenchEnvironment::BenchEnvironment(int& argc, char** argv, BenchSetup setup) {
    if (setup.widgets) {
        // The platform must be set before the QApplication is built, which reads it then.
        if (setup.forceOffscreen || qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (setup.testHarness) qputenv("STRIVORA_TEST", "1");
        // Qt keeps the reference to argc, so the caller's variable must outlive this object.
        _app = std::make_unique<QApplication>(argc, argv);
    } else {
        if (setup.testHarness) qputenv("STRIVORA_TEST", "1");
        _app = std::make_unique<QCoreApplication>(argc, argv);
    }
    if (setup.services) CompositionRoot::registerServices(); // the services are built as the program builds them
    if (setup.store) {
        _dir = std::make_unique<QTemporaryDir>();
        if (!_dir->isValid()) {
            std::fprintf(stderr, "could not make a temporary data folder\n");
            _ready = false;
            // Leaves the server unmade, so ready() must be checked before server() is used.
            return;
        }
        ServiceRegistry::instance().set<SecretBackend>(
            std::make_unique<testing_support::FakeKeyring>(testing_support::FakeKeyring::Mode::Unavailable));
        testing_support::runTask(LocalStorageService::instance().init(_dir->path()));
    }
    if (setup.server) {
        _server = std::make_unique<testing_support::TestServer>();
        if (!_server->start()) {
            std::fprintf(stderr, "could not start the loopback test server\n");
            _ready = false;
            return;
        }
        if (setup.refuseUnrouted)
            _server->setFallback([](const testing_support::RecordedRequest&) {
                return testing_support::ScriptedResponse::json(503, Json::object());
            });
        ApiClient::instance().setBaseUrl(_server->apiBase());
        ApiClient::instance().setTokens(QStringLiteral("bench"), QStringLiteral("bench"));
    }
}

BenchEnvironment::~BenchEnvironment() {
    if (_server) _server->stop();
    // The services go while the application and the data folder still exist; the application goes
    // last.
    ServiceRegistry::instance().reset();
    _server.reset();
    _dir.reset();
    _app.reset();
}

bool runRegisteredBenchmarks(int& argc, char** argv) {
    // Takes the flags it knows out of argv, so whatever is left counts as unknown; a program with
    // flags of its own must remove them first.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        benchmark::ClearRegisteredBenchmarks();
        return false;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    benchmark::ClearRegisteredBenchmarks();
    return true;
}

// The library owns the returned benchmark, and clearing the registrations frees it, so adjust it
// before the run.
benchmark::internal::Benchmark* registerTimed(const char* name, void (*fn)(benchmark::State&), int iterations) {
    return benchmark::RegisterBenchmark(name, fn)->Iterations(iterations)->UseManualTime()->Unit(
        benchmark::kMillisecond);
}

QString photoAddress(quint32 seed) {
    QImage photo(1600, 1200, QImage::Format_RGB32);
    QRandomGenerator noise(seed);
    for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            // Noise runs from -12 to 11, hence the clamping: red at x = 1599 is 254 + 11 = 265,
            // held to 255.
            const int n = int(noise.bounded(24)) - 12;
            line[x] = qRgb(qBound(0, x * 255 / 1600 + n, 255), qBound(0, y * 255 / 1200 + n, 255),
                           qBound(0, 128 + (x ^ y) % 64 + n, 255));
        }
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    writer.write(photo);
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(buffer.data().toBase64());
}

// Takes a copy, so sorting leaves the caller's samples in order. For an even count it answers the
// upper middle one: 3 for 1, 2, 3, 4.
double median(std::vector<double> samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double secondsSince(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e9; }

void settleEvents(int ms) {
    // The condition never holds, so the time limit ends the wait.
    testing_support::waitUntil([] { return false; }, ms);
}

void reportPaintCounters(benchmark::State& state, const std::vector<double>& firstPaints,
                         const std::vector<double>& redraws) {
    state.counters["first_paint_ms"] = median(firstPaints) * 1000;
    state.counters["tick_redraw_ms"] = median(redraws) * 1000;
}

bool printFrameRatio(const char* what, const std::vector<double>& fullSeconds,
                     const std::vector<double>& emptySeconds) {
    const double full = median(fullSeconds), empty = median(emptySeconds);
    // An empty sample list has a median of 0, which also must not become the divisor.
    if (full <= 0 || empty <= 0) {
        std::printf("ratio %s: not measured\n", what);
        return false;
    }
    // The goal is held against the full median alone: 10 ms over 5 ms prints 2.00 and "within".
    // Being over it still answers true, as the figure was measured.
    std::printf("ratio %s: %.2f (medians %.2f ms / %.2f ms; goal %.0f ms: %s)\n", what, full / empty, full * 1000,
                empty * 1000, kFrameGoalMs, full * 1000 <= kFrameGoalMs ? "within" : "over");
    return true;
}

} // namespace bench_support
