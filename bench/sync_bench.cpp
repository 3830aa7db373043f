// Replaying 1,000 queued actions against the loopback server, against the same 1,000 requests sent bare
// through the same client, in one run. The outbox must not add a cost that grows with its length: the
// "ratio" counter (replay / bare) should stay at or below 1.5.
#include "TaskRunner.h"
#include "TestServer.h"
#include "CompositionRoot.h"
#include "constants/AppEnv.h"
#include "store/SecretBackend.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "store/LocalStorageService.h"
#include "services/sync/SyncService.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>

namespace {

constexpr int kActions = 1000;

// No keyring: the tokens stay in the store, and start-up does not wait for one.
class NoKeyring final : public SecretBackend {
public:
    void read(const QString&, Callback done) override { done({Status::Unavailable, {}, QStringLiteral("none")}); }
    void write(const QString&, const QString&, Callback done) override { done({Status::Unavailable, {}, {}}); }
    void remove(const QString&, Callback done) override { done({Status::Unavailable, {}, {}}); }
};

struct Setup {
    QTemporaryDir dir;
    testing_support::TestServer server;

    Setup() {
        ServiceRegistry::instance().reset();
        ServiceRegistry::instance().set<SecretBackend>(std::make_unique<NoKeyring>());
        testing_support::runTask(LocalStorageService::instance().init(dir.path()));
        if (!server.start()) throw std::runtime_error("the loopback server did not start");
        server.route("PATCH", "/goals/*", testing_support::ScriptedResponse::json(200, {{"ok", true}}));
        server.route("GET", "/sync/pull", testing_support::ScriptedResponse::json(200, Json::object()));
        AppEnv::setApiBaseUrlOverride(server.apiBase());
        ApiClient::instance().setBaseUrl(server.apiBase());
        ApiClient::instance().setTokens(QStringLiteral("bench-token"));
        SyncService::instance().setCurrentUserId(QStringLiteral("u1"));
    }
    ~Setup() {
        ServiceRegistry::instance().reset();
        AppEnv::setApiBaseUrlOverride(std::nullopt);
    }
};

Json bodyFor(int i) { return Json{{"done", true}, {"index", i}, {"note", "a change made while offline"}}; }
QString pathFor(int i) { return QStringLiteral("/goals/g") + QString::number(i); }

void fillOutbox(LocalStorageService& store) {
    for (int i = 0; i < kActions; ++i) {
        SyncAction a;
        a.id = QStringLiteral("bench_") + QString::number(i);
        a.endpoint = pathFor(i);
        a.method = QStringLiteral("PATCH");
        a.payload = bodyFor(i);
        a.createdAt = QDateTime::currentDateTime();
        a.userId = QStringLiteral("u1");
        store.enqueueAction(a);
    }
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double g_ratio = 0;

void BM_ReplayVersusBareRequests(benchmark::State& state) {
    Setup setup;
    auto& store = LocalStorageService::instance();
    auto& sync = SyncService::instance();
    double bareTotal = 0, replayTotal = 0, storeTotal = 0;

    for (auto _ : state) {
        // Bare: the same requests, one after another, through the same client.
        auto t0 = std::chrono::steady_clock::now();
        testing_support::runTask([]() -> QCoro::Task<> {
            for (int i = 0; i < kActions; ++i) co_await ApiClient::instance().patch(pathFor(i), bodyFor(i));
        }());
        const double bare = seconds(std::chrono::steady_clock::now() - t0);

        // The store's share of a replay: removing each action of a full outbox in turn.
        fillOutbox(store);
        t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kActions; ++i) store.removeAction(QStringLiteral("bench_") + QString::number(i));
        storeTotal += seconds(std::chrono::steady_clock::now() - t0);

        fillOutbox(store);
        sync.refreshStatus();

        t0 = std::chrono::steady_clock::now();
        const SyncResult result = testing_support::runTask(sync.syncNow(), 120000);
        const double replay = seconds(std::chrono::steady_clock::now() - t0);
        testing_support::waitUntil([&] { return !sync.pullInFlight(); });
        if (!result.success || sync.pendingCount() != 0) state.SkipWithError("the replay did not empty the outbox");

        bareTotal += bare;
        replayTotal += replay;
        state.SetIterationTime(replay);
    }
    g_ratio = bareTotal > 0 ? replayTotal / bareTotal : 0;
    state.counters["ratio"] = g_ratio;
    state.counters["bare_ms"] = 1000 * bareTotal / double(state.iterations());
    state.counters["replay_ms"] = 1000 * replayTotal / double(state.iterations());
    state.counters["store_ms"] = 1000 * storeTotal / double(state.iterations());
}
BENCHMARK(BM_ReplayVersusBareRequests)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CompositionRoot::registerServices(); // a pull that carries a user reaches the session service
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("replay of %d queued actions / %d bare requests: %.2fx (target at most 1.5x)\n", kActions, kActions,
                g_ratio);
    return 0;
}
