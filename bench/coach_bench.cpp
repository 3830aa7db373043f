// The study coach's conversation: one more reply appended and the page painted once (grab), on a page that
// already holds 200 exchanges (each reply 40 formatted lines, about 3 KB), against the same on a fresh page.
// The loopback test server answers every question with such a reply. Two times are kept per exchange: the
// whole exchange (question appended, the request, the reply appended, the paint) and the part after the
// server wrote its answer (the answer read, the reply formatted and appended, the paint), which is what the
// frame target is about. Also times the formatter on a hostile 100,000-character line of unpaired marks.
// Prints the medians (target: within the 12 ms frame goal) and the ratio of the full page to the fresh one.
// The full page is timed again with a screen reader reading each reply as it arrives (every part of the new bubble,
// and every text through its characters and formatting runs).
#include "BenchSupport.h"
#include "TaskRunner.h"

#include "screens/coach/AIChatScreen.h"
#include "screens/coach/ChatParts.h"
#include "screens/coach/CoachTextFormatter.h"
#include "services/infra/ConnectivityService.h"
#include "store/LocalStorageService.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kCoachWidth = 1200;
constexpr int kCoachHeight = 900;
constexpr int kCoachExchanges = 200;
constexpr int kCoachReplyLines = 40;
constexpr int kCoachHostileLength = 100000;

QElapsedTimer g_coachClock;
std::atomic<qint64> g_coachAnsweredAt{0};
std::vector<double> g_coachFreshReply;
std::vector<double> g_coachFullReply;
std::vector<double> g_coachFreshExchange;
std::vector<double> g_coachFullExchange;
std::vector<double> g_coachReadReply;
std::vector<double> g_coachReading; // the reading alone
std::vector<double> g_coachHostile;
std::vector<double> g_coachPaint; // the grab alone, the last benchmark's

// Forty lines of every kind the formatter knows, about 3 KB.
std::string coachReplyText() {
    std::string text;
    for (int i = 0; i < kCoachReplyLines; ++i) {
        const std::string n = std::to_string(i + 1);
        switch (i % 8) {
        case 0: text += "## Week " + n + " plan for the quantitative section and reasoning\n"; break;
        case 1: text += "- Revise **percentages** and *ratio* questions from the mock " + n + " error log\n"; break;
        case 2: text += n + ". Solve twenty `data interpretation` sets with a timer of eighteen minutes\n"; break;
        case 3: text += "Keep a short note of every **mistake** you make, and read it again before the next mock.\n"; break;
        case 4: text += "### Focus area " + n + ": speed and accuracy in the first twenty minutes\n"; break;
        case 5: text += "* Read one editorial a day and list *five* new words with their usage " + n + "\n"; break;
        case 6: text += "\n"; break;
        default: text += "Attempt the **easy** questions first, then come back to the `lengthy` ones in round two.\n"; break;
        }
    }
    return text;
}

// One exchange on the page; returns false when it did not end.
bool coachExchange(AIChatScreen& screen, int number, std::vector<double>* replies, std::vector<double>* exchanges) {
    const qint64 start = g_coachClock.nsecsElapsed();
    g_coachAnsweredAt = 0;
    try {
        testing_support::runTask(screen._sendMessage(QStringLiteral("How should I plan week %1?").arg(number)));
    } catch (...) {
        return false;
    }
    const qint64 appended = g_coachClock.nsecsElapsed();
    if (replies) benchmark::DoNotOptimize(screen.grab());
    const qint64 end = g_coachClock.nsecsElapsed();
    if (g_coachAnsweredAt == 0 || screen.isThinking()) return false;
    if (replies) replies->push_back(double(end - g_coachAnsweredAt.load()) / 1e9);
    if (exchanges) exchanges->push_back(double(end - start) / 1e9);
    if (replies) g_coachPaint.push_back(double(end - appended) / 1e9);
    return true;
}

std::unique_ptr<AIChatScreen> coachPage() {
    auto screen = std::make_unique<AIChatScreen>();
    screen->resize(kCoachWidth, kCoachHeight);
    testing_support::waitUntil([&] { return !screen->isLoading(); }, 5000);
    return screen;
}

// The page after kCoachExchanges exchanges, painted once; null (the run marked skipped) when filling it failed.
std::unique_ptr<AIChatScreen> filledCoachPage(benchmark::State& state) {
    auto screen = coachPage();
    for (int i = 0; i < kCoachExchanges; ++i) {
        if (!coachExchange(*screen, i, nullptr, nullptr)) {
            state.SkipWithError("filling the page did not end");
            return nullptr;
        }
    }
    benchmark::DoNotOptimize(screen->grab());
    return screen;
}

void BM_CoachFreshPage(benchmark::State& state) {
    for (auto _ : state) {
        auto screen = coachPage();
        if (!coachExchange(*screen, 1, &g_coachFreshReply, &g_coachFreshExchange)) {
            state.SkipWithError("the exchange did not end");
            break;
        }
        state.SetIterationTime(g_coachFreshReply.back());
        screen.reset();
        testing_support::waitUntil([] { return false; }, 5); // lets deferred deletions run
    }
    state.counters["median_ms"] = bench_support::median(g_coachFreshReply) * 1000;
    state.counters["paint_ms"] = bench_support::median(g_coachPaint) * 1000;
    g_coachPaint.clear();
    state.counters["exchange_ms"] = bench_support::median(g_coachFreshExchange) * 1000;
}

void BM_CoachFullPage(benchmark::State& state) {
    g_coachPaint.clear();
    auto screen = filledCoachPage(state);
    if (!screen) return;
    int number = kCoachExchanges;
    for (auto _ : state) {
        if (!coachExchange(*screen, ++number, &g_coachFullReply, &g_coachFullExchange)) {
            state.SkipWithError("the exchange did not end");
            break;
        }
        state.SetIterationTime(g_coachFullReply.back());
    }
    state.counters["median_ms"] = bench_support::median(g_coachFullReply) * 1000;
    state.counters["paint_ms"] = bench_support::median(g_coachPaint) * 1000;
    g_coachPaint.clear();
    state.counters["exchange_ms"] = bench_support::median(g_coachFullExchange) * 1000;
    state.counters["bubbles"] = double(screen->messages().size());
}

// What a screen reader does with a reply that arrives: the bridge reads each part of the new bubble as it hears of
// it (role, name, state), and the reader reads each text through its text interface, characters and formatting
// runs. Returns how many parts it read.
int coachReadAloud(QAccessibleInterface* iface) {
    if (!iface || !iface->isValid()) return 0;
    benchmark::DoNotOptimize(iface->role());
    benchmark::DoNotOptimize(iface->text(QAccessible::Name));
    benchmark::DoNotOptimize(iface->state());
    if (QAccessibleTextInterface* text = iface->textInterface()) {
        const int count = text->characterCount();
        benchmark::DoNotOptimize(text->text(0, count));
        for (int at = 0; at < count;) {
            int start = 0, end = 0;
            benchmark::DoNotOptimize(text->attributes(at, &start, &end));
            at = std::max(end, at + 1);
        }
    }
    int read = 1;
    for (int i = 0; i < iface->childCount(); ++i) read += coachReadAloud(iface->child(i));
    return read;
}

void BM_CoachFullPageRead(benchmark::State& state) {
    g_coachPaint.clear();
    auto screen = filledCoachPage(state);
    if (!screen) return;
    std::vector<double> replies, exchanges;
    int number = kCoachExchanges, read = 0;
    for (auto _ : state) {
        if (!coachExchange(*screen, ++number, &replies, &exchanges)) {
            state.SkipWithError("the exchange did not end");
            break;
        }
        QElapsedTimer reading;
        reading.start();
        ChatBubble* newest = nullptr;
        for (ChatBubble* bubble : screen->findChildren<ChatBubble*>())
            if (!bubble->isUser()) newest = bubble;
        read = coachReadAloud(QAccessible::queryAccessibleInterface(newest));
        g_coachReading.push_back(double(reading.nsecsElapsed()) / 1e9);
        g_coachReadReply.push_back(replies.back() + g_coachReading.back());
        state.SetIterationTime(g_coachReadReply.back());
    }
    state.counters["median_ms"] = bench_support::median(g_coachReadReply) * 1000;
    state.counters["paint_ms"] = bench_support::median(g_coachPaint) * 1000;
    g_coachPaint.clear();
    state.counters["reading_ms"] = bench_support::median(g_coachReading) * 1000;
    state.counters["parts_read"] = double(read);
}

void BM_CoachHostileLine(benchmark::State& state) {
    QString line;
    line.reserve(kCoachHostileLength);
    static const QString marks[] = {QStringLiteral("**a"), QStringLiteral("*b"), QStringLiteral("`c")};
    for (int i = 0; line.size() < kCoachHostileLength; ++i) line += marks[i % 3];
    line.truncate(kCoachHostileLength);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(CoachTextFormatter::blocks(line));
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        g_coachHostile.push_back(seconds);
    }
    state.counters["median_ms"] = bench_support::median(g_coachHostile) * 1000;
}

int coachBench(int argc, char** argv) {
    bench_support::BenchEnvironment env(argc, argv);
    if (!env.ready()) return 1;
    g_coachClock.start();
    const Json answer{{"reply", coachReplyText()}, {"actions", Json::array()}};
    env.server().route("POST", "/assistant/chat", [answer](const testing_support::RecordedRequest&) {
        g_coachAnsweredAt = g_coachClock.nsecsElapsed();
        return testing_support::ScriptedResponse::json(200, answer);
    });
    ConnectivityService::instance().reportReachable();

    bench_support::registerTimed("coach/reply_on_fresh_page", BM_CoachFreshPage, 15);
    bench_support::registerTimed("coach/reply_after_200_exchanges", BM_CoachFullPage, 20);
    bench_support::registerTimed("coach/reply_after_200_exchanges_read_aloud", BM_CoachFullPageRead, 20);
    bench_support::registerTimed("coach/formatter_hostile_line", BM_CoachHostileLine, 20);
    if (!bench_support::runRegisteredBenchmarks(argc, argv)) return 1;

    std::printf("formatter on a 100,000-character hostile line: %.2f ms (median)\n",
                bench_support::median(g_coachHostile) * 1000);
    const bool replied = bench_support::printFrameRatio("200 exchanges / fresh page", g_coachFullReply,
                                                        g_coachFreshReply);
    std::printf("a reply after 200 exchanges with a screen reader reading it: %.2f ms, the reading %.2f ms (medians)\n",
                bench_support::median(g_coachReadReply) * 1000, bench_support::median(g_coachReading) * 1000);
    std::printf("whole exchange incl. the loopback request: %.2f ms / %.2f ms (medians)\n",
                bench_support::median(g_coachFullExchange) * 1000, bench_support::median(g_coachFreshExchange) * 1000);
    return replied ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("coach", coachBench);
