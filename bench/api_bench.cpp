// The REST client's own cost: 1,000 sequential GETs through ApiClient against the loopback test server, beside
// 1,000 through a bare QNetworkAccessManager in the same run. The ratio of the two is the figure that matters
// (goal: at most 1.3); absolute times depend on the machine.
#include "CompositionRoot.h"
#include "TaskRunner.h"
#include "TestServer.h"
#include "constants/AppEnv.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr int kRequests = 1000;

testing_support::TestServer* server = nullptr;
QNetworkAccessManager* bare = nullptr;
double totalApiNs = 0;
double totalBareNs = 0;

QCoro::Task<> apiGets(int count) {
    for (int i = 0; i < count; ++i) {
        const Json answer = co_await ApiClient::instance().get(QStringLiteral("/ping"));
        benchmark::DoNotOptimize(answer);
    }
}

QCoro::Task<> bareGets(int count) {
    const QUrl url(server->apiBase() + QStringLiteral("/ping"));
    for (int i = 0; i < count; ++i) {
        QNetworkReply* reply = bare->get(QNetworkRequest(url));
        co_await reply;
        const QByteArray body = reply->readAll();
        benchmark::DoNotOptimize(body);
        reply->deleteLater();
    }
}

qint64 timed(QCoro::Task<> task) {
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
            apiNs += double(timed(apiGets(kRequests)));
            bareNs += double(timed(bareGets(kRequests)));
        } else {
            bareNs += double(timed(bareGets(kRequests)));
            apiNs += double(timed(apiGets(kRequests)));
        }
        apiFirst = !apiFirst;
        state.SetIterationTime((apiNs + bareNs) / 1e9);
    }
    totalApiNs += apiNs;
    totalBareNs += bareNs;
    state.counters["api_ms_per_1000"] = apiNs / 1e6 / double(state.iterations());
    state.counters["bare_ms_per_1000"] = bareNs / 1e6 / double(state.iterations());
    state.counters["ratio"] = bareNs > 0 ? apiNs / bareNs : 0;
}
BENCHMARK(BM_SequentialGets)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CompositionRoot::registerServices(); // the services are built as the program builds them
    // Debug lines would measure the terminal, not the client.
    QLoggingCategory::setFilterRules(QStringLiteral("strivora.*.debug=false"));

    testing_support::TestServer testServer;
    if (!testServer.start()) {
        std::fprintf(stderr, "could not start the loopback test server\n");
        return 1;
    }
    testServer.route("GET", "/ping", testing_support::ScriptedResponse::json(200, Json{{"ok", true}, {"n", 1}}));
    server = &testServer;
    QNetworkAccessManager bareManager;
    bare = &bareManager;
    AppEnv::setApiBaseUrlOverride(testServer.apiBase());
    ApiClient::instance().setTokens(QStringLiteral("bench-token"));

    // Warm both connection pools.
    testing_support::runTask(apiGets(20));
    testing_support::runTask(bareGets(20));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (totalBareNs > 0)
        std::printf("ApiClient / bare QNetworkAccessManager for %d sequential GETs: %.3fx (goal: at most 1.3x)\n",
                    kRequests, totalApiNs / totalBareNs);
    ServiceRegistry::instance().reset();
    return 0;
}
