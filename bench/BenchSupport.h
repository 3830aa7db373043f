#pragma once
// What every bench program of strivora-bench shares: its registration under a name, the process it runs in (an
// offscreen QApplication or a bare QCoreApplication, the services as the program builds them, a temporary data
// folder, a loopback server that refuses what a bench does not answer), medians and the ratios printed after a run.
#include "TaskRunner.h"
#include "TestServer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <optional>
#include <vector>

class QCoreApplication;

namespace bench_support {

// A bench program: parses its own arguments (Google Benchmark flags and any of its own), runs, prints its figures,
// and answers 0 when everything it measures was measured.
using BenchMain = int (*)(int argc, char** argv);

struct BenchProgram {
    const char* name;
    BenchMain run;
};

// Adds a program to the list strivora-bench chooses from; called through STRIVORA_BENCH_PROGRAM at start-up.
bool registerProgram(const char* name, BenchMain run);
const std::vector<BenchProgram>& programs();

struct BenchSetup {
    // An offscreen QApplication (widgets), else a QCoreApplication.
    bool widgets = true;
    // False: a platform chosen in QT_QPA_PLATFORM is kept, so a window can be watched while it is measured.
    bool forceOffscreen = true;
    // STRIVORA_TEST set, as under the tests: push and the notification stream stay silent.
    bool testHarness = true;
    // The services registered as the app registers them.
    bool services = true;
    // A temporary data folder opened by the local store, no keychain.
    bool store = true;
    // A started loopback test server the REST client points at (signed in with a bench token).
    bool server = true;
    // Requests the bench routes nothing for are refused (503), so every screen keeps what is stored.
    bool refuseUnrouted = true;
};

// The process one bench program runs in, torn down in reverse order when it goes.
class BenchEnvironment {
public:
    BenchEnvironment(int& argc, char** argv, BenchSetup setup = {});
    ~BenchEnvironment();
    BenchEnvironment(const BenchEnvironment&) = delete;
    BenchEnvironment& operator=(const BenchEnvironment&) = delete;

    // False when the data folder or the server could not be had; the reason is on stderr.
    bool ready() const { return _ready; }
    QString dataDir() const { return _dir ? _dir->path() : QString(); }
    testing_support::TestServer& server() { return *_server; }

private:
    std::unique_ptr<QCoreApplication> _app;
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<testing_support::TestServer> _server;
    bool _ready = true;
};

// Parses the Google Benchmark flags (an unknown one ends the program with 1), runs what is registered, then
// clears the registrations. Answers false when a flag was not understood.
bool runRegisteredBenchmarks(int& argc, char** argv);

// Registers a bench timed by the bench itself (SetIterationTime), a fixed number of times, reported in ms.
benchmark::internal::Benchmark* registerTimed(const char* name, void (*fn)(benchmark::State&), int iterations);

// A photo as the note editor attaches it: a 1600 x 1200 JPEG at quality 85 with a camera picture's detail (gradients
// under fine noise), as a "data:" address of some 600 KiB; each seed gives a different picture.
QString photoAddress(quint32 seed);

double median(std::vector<double> samples);
double secondsSince(const QElapsedTimer& timer);
// Seconds that work() takes.
template <typename Work>
double timedSeconds(Work&& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return secondsSince(timer);
}
// Lets deferred deletions and queued events run between iterations.
void settleEvents(int ms = 5);

// The longest gap between two ticks of a 5 ms timer on this thread, less the 5 ms, while it runs: the longest pause
// of the interface's thread.
class PauseWatch {
public:
    PauseWatch();
    // The last stretch counts whole: what ran since the last tick (a call that never let the loop run) held the
    // thread that long.
    double stopMs();

private:
    void tick();
    QTimer _timer;
    QElapsedTimer _clock;
    double _last = 0;
    double _longest = 0;
};

// No pause of the interface's thread should be longer than two 60 Hz frames.
inline constexpr double kTwoFrameGoalMs = 33.0;

// Every first paint and interaction should finish within this: one 60 Hz frame is 16.7 ms, and the rest is room
// for a busy machine.
inline constexpr double kFrameGoalMs = 12.0;

// Waits (up to 10 s) for a screen's load to end, from the signal it announces it with; a load that never ends fails
// the bench ("the load did not end") and answers false.
template <typename Screen, typename Signal>
bool awaitLoad(benchmark::State& state, Screen* screen, Signal loadFinished) {
    QSignalSpy finished(screen, loadFinished);
    if (testing_support::waitUntil([&] { return finished.count() > 0; }, 10000)) return true;
    state.SkipWithError("the load did not end");
    return false;
}

// Ends one timed iteration of a screen: the screen goes (and its deferred deletions run), the seconds are the
// iteration's time and a sample.
template <typename Screen>
void endScreenIteration(benchmark::State& state, std::unique_ptr<Screen>& screen, double seconds,
                        std::vector<double>& samples) {
    screen.reset();
    settleEvents();
    state.SetIterationTime(seconds);
    samples.push_back(seconds);
}

// Ends one round of a page's paint bench: the background save ends, the screen goes (and its deferred deletions
// run); the first paint is the iteration's time, and both figures are kept as samples.
template <typename Screen>
void endPaintRound(benchmark::State& state, std::unique_ptr<Screen>& screen, double first, double redraw,
                   std::vector<double>& firstPaints, std::vector<double>& redraws) {
    settleEvents(20);
    screen.reset();
    settleEvents();
    state.SetIterationTime(first);
    firstPaints.push_back(first);
    redraws.push_back(redraw);
}
// The medians of a paint bench's samples as its counters, in ms.
void reportPaintCounters(benchmark::State& state, const std::vector<double>& firstPaints,
                         const std::vector<double>& redraws);

// "ratio <what>: 2.31 (medians 11.00 ms / 5.19 ms; goal 12 ms: within)" from samples in seconds;
// answers false (and says "not measured") when either side has no sample.
bool printFrameRatio(const char* what, const std::vector<double>& fullSeconds,
                     const std::vector<double>& emptySeconds);

} // namespace bench_support

#define STRIVORA_BENCH_CONCAT_INNER(a, b) a##b
#define STRIVORA_BENCH_CONCAT(a, b) STRIVORA_BENCH_CONCAT_INNER(a, b)
// Registers `fn` (int(int argc, char** argv)) as the bench program `name`, run by `strivora-bench name`.
#define STRIVORA_BENCH_PROGRAM(name, fn)                                                                          \
    [[maybe_unused]] static const bool STRIVORA_BENCH_CONCAT(strivoraBenchRegistered_, __COUNTER__) =                 \
        ::bench_support::registerProgram(name, fn)
