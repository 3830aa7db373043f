// The REST client's own cost: 1,000 sequential GETs through ApiClient against the loopback test server, beside
// 1,000 through a bare QNetworkAccessManager in the same run. The ratio of the two is the figure that matters
// (goal: at most 1.3); absolute times depend on the machine.
#include "BenchSupport.h"
#include "TaskRunner.h"
#include "TestServer.h"
#include "constants/AppEnv.h"
#include "services/infra/ApiClient.h"

#include <QCoro/QCoroNetworkReply>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

// Requests per side in one iteration. The counter names below say 1000, so they must change with
// it.
constexpr int kApiRequests = 1000;

// A benchmark function receives only its state, so apiBench lends it these two through globals.
// They point at its locals and are valid only while it runs.
testing_support::TestServer* g_apiServer = nullptr;
QNetworkAccessManager* g_apiBare = nullptr;
// Nanoseconds summed over the runs of the benchmark, for the closing line and the exit status.
double g_apiTotalApiNs = 0;
double g_apiTotalBareNs = 0;

QCoro::Task<> apiBenchGets(int count) {
    for (int i = 0; i < count; ++i) {
        // Awaited before the next one starts, so there is one request in flight at a time.
        const Json answer = co_await ApiClient::instance().get(QStringLiteral("/ping"));
        benchmark::DoNotOptimize(answer);
    }
}

QCoro::Task<> apiBenchBareGets(int count) {
    const QUrl url(g_apiServer->apiBase() + QStringLiteral("/ping"));
    for (int i = 0; i < count; ++i) {
        QNetworkReply* reply = g_apiBare->get(QNetworkRequest(url));
        co_await reply;
        const QByteArray body = reply->readAll();
        benchmark::DoNotOptimize(body);
        // The caller owns the reply; without this, a thousand of them would pile up under the
        // manager.
        reply->deleteLater();
    }
}

qint64 apiBenchTimed(QCoro::Task<> task) {
    QElapsedTimer timer;
    timer.start();
    testing_support::runTask(std::move(task), 120'000);
    return timer.nsecsElapsed();
}

void BM_SequentialGets(benchmark::State& state) {
    double apiNs = 0;
    double bareNs = 0;
    bool apiFirst = true;
    for (auto _ : state) {
        // Alternate the order so neither side always runs on a warmer connection pool.
        if (apiFirst) {
            apiNs += double(apiBenchTimed(apiBenchGets(kApiRequests)));
            bareNs += double(apiBenchTimed(apiBenchBareGets(kApiRequests)));
        } else {
            bareNs += double(apiBenchTimed(apiBenchBareGets(kApiRequests)));
            apiNs += double(apiBenchTimed(apiBenchGets(kApiRequests)));
        }
        apiFirst = !apiFirst;
        state.SetIterationTime((apiNs + bareNs) / 1e9);
    }
    g_apiTotalApiNs += apiNs;
    g_apiTotalBareNs += bareNs;
    // The sums cover the whole run, so dividing by the iterations gives a mean: 2.5e9 ns over 5
    // iterations is 500 ms.
    state.counters["api_ms_per_1000"] = apiNs / 1e6 / double(state.iterations());
    state.counters["bare_ms_per_1000"] = bareNs / 1e6 / double(state.iterations());
    state.counters["ratio"] = bareNs > 0 ? apiNs / bareNs : 0;
}

int apiBench(int argc, char** argv) {
    // Services are still registered, as ApiClient is needed, but the environment starts no server,
    // so env.server() must not be called here.
    bench_support::BenchEnvironment env(argc, argv,
                                        {.widgets = false, .testHarness = false, .store = false, .server = false});
    if (!env.ready()) return 1;
    // Debug lines would measure the terminal, not the client.
    QLoggingCategory::setFilterRules(QStringLiteral("strivora.*.debug=false"));

    testing_support::TestServer testServer;
    if (!testServer.start()) {
        std::fprintf(stderr, "could not start the loopback test server\n");
        return 1;
    }
    // Both sides fetch this same small answer, so the ratio compares the clients and not the
    // payloads.
    testServer.route("GET", "/ping", testing_support::ScriptedResponse::json(200, Json{{"ok", true}, {"n", 1}}));
    g_apiServer = &testServer;
    QNetworkAccessManager bareManager;
    g_apiBare = &bareManager;
    AppEnv::setApiBaseUrlOverride(testServer.apiBase());
    ApiClient::instance().setTokens(QStringLiteral("bench-token"));

    // Warm both connection pools.
    testing_support::runTask(apiBenchGets(20));
    // These requests run before the benchmark and enter neither total.
    testing_support::runTask(apiBenchBareGets(20));

    // Five iterations of 1,000 requests a side make 10,000 requests.
    bench_support::registerTimed("BM_SequentialGets", BM_SequentialGets, 5);
    const bool ran = bench_support::runRegisteredBenchmarks(argc, argv);

    if (g_apiTotalBareNs > 0)
        std::printf("ApiClient / bare QNetworkAccessManager for %d sequential GETs: %.3fx (goal: at most 1.3x)\n",
                    kApiRequests, g_apiTotalApiNs / g_apiTotalBareNs);
    // The server and the manager die when this function returns, so the globals must not keep
    // pointing at them.
    g_apiServer = nullptr;
    g_apiBare = nullptr;
    // A run in which the benchmark was filtered out leaves the total at 0 and answers 1, since
    // nothing was measured.
    return ran && g_apiTotalBareNs > 0 ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("api", apiBench);
