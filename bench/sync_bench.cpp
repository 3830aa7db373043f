// Replaying 1,000 queued actions against the loopback server, against the same 1,000 requests sent bare
// through the same client, in one run. The outbox must not add a cost that grows with its length: the
// "ratio" counter (replay / bare) should stay at or below 1.5.
#include "BenchSupport.h"
#include "TaskRunner.h"
#include "TestServer.h"
#include "constants/AppEnv.h"
#include "store/SecretBackend.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "store/LocalStorageService.h"
#include "services/sync/SyncService.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>

namespace {

constexpr int kSyncActions = 1000;

// No keyring: the tokens stay in the store, and start-up does not wait for one.
class SyncBenchNoKeyring final : public SecretBackend {
public:
    void read(const QString&, Callback done) override { done({Status::Unavailable, {}, QStringLiteral("none")}); }
    void write(const QString&, const QString&, Callback done) override { done({Status::Unavailable, {}, {}}); }
    void remove(const QString&, Callback done) override { done({Status::Unavailable, {}, {}}); }
};

struct SyncBenchSetup {
    QTemporaryDir dir;
    testing_support::TestServer server;

    SyncBenchSetup() {
        ServiceRegistry::instance().reset();
        ServiceRegistry::instance().set<SecretBackend>(std::make_unique<SyncBenchNoKeyring>());
        testing_support::runTask(LocalStorageService::instance().init(dir.path()));
        if (!server.start()) throw std::runtime_error("the loopback server did not start");
        server.route("PATCH", "/goals/*", testing_support::ScriptedResponse::json(200, {{"ok", true}}));
        server.route("GET", "/sync/pull", testing_support::ScriptedResponse::json(200, Json::object()));
        AppEnv::setApiBaseUrlOverride(server.apiBase());
        ApiClient::instance().setBaseUrl(server.apiBase());
        ApiClient::instance().setTokens(QStringLiteral("bench-token"));
        SyncService::instance().setCurrentUserId(QStringLiteral("u1"));
    }
    ~SyncBenchSetup() {
        ServiceRegistry::instance().reset();
        AppEnv::setApiBaseUrlOverride(std::nullopt);
    }
};

Json syncBodyFor(int i) { return Json{{"done", true}, {"index", i}, {"note", "a change made while offline"}}; }
QString syncPathFor(int i) { return QStringLiteral("/goals/g") + QString::number(i); }

void syncFillOutbox(LocalStorageService& store) {
    for (int i = 0; i < kSyncActions; ++i) {
        SyncAction a;
        a.id = QStringLiteral("bench_") + QString::number(i);
        a.endpoint = syncPathFor(i);
        a.method = QStringLiteral("PATCH");
        a.payload = syncBodyFor(i);
        a.createdAt = QDateTime::currentDateTime();
        a.userId = QStringLiteral("u1");
        store.enqueueAction(a);
    }
}

double syncSeconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double g_syncRatio = 0;

void BM_ReplayVersusBareRequests(benchmark::State& state) {
    SyncBenchSetup setup;
    auto& store = LocalStorageService::instance();
    auto& sync = SyncService::instance();
    double bareTotal = 0, replayTotal = 0, storeTotal = 0;

    for (auto _ : state) {
        // Bare: the same requests, one after another, through the same client.
        auto t0 = std::chrono::steady_clock::now();
        testing_support::runTask([]() -> QCoro::Task<> {
            for (int i = 0; i < kSyncActions; ++i) co_await ApiClient::instance().patch(syncPathFor(i), syncBodyFor(i));
        }());
        const double bare = syncSeconds(std::chrono::steady_clock::now() - t0);

        // The store's share of a replay: removing each action of a full outbox in turn.
        syncFillOutbox(store);
        t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kSyncActions; ++i) store.removeAction(QStringLiteral("bench_") + QString::number(i));
        storeTotal += syncSeconds(std::chrono::steady_clock::now() - t0);

        syncFillOutbox(store);
        sync.refreshStatus();

        t0 = std::chrono::steady_clock::now();
        const SyncResult result = testing_support::runTask(sync.syncNow(), 120000);
        const double replay = syncSeconds(std::chrono::steady_clock::now() - t0);
        testing_support::waitUntil([&] { return !sync.pullInFlight(); });
        if (!result.success || sync.pendingCount() != 0) state.SkipWithError("the replay did not empty the outbox");

        bareTotal += bare;
        replayTotal += replay;
        state.SetIterationTime(replay);
    }
    g_syncRatio = bareTotal > 0 ? replayTotal / bareTotal : 0;
    state.counters["ratio"] = g_syncRatio;
    state.counters["bare_ms"] = 1000 * bareTotal / double(state.iterations());
    state.counters["replay_ms"] = 1000 * replayTotal / double(state.iterations());
    state.counters["store_ms"] = 1000 * storeTotal / double(state.iterations());
}

int syncBench(int argc, char** argv) {
    // A pull that carries a user reaches the session service; the bench opens its own store and server.
    bench_support::BenchEnvironment env(argc, argv,
                                        {.widgets = false, .testHarness = false, .store = false, .server = false});
    if (!env.ready()) return 1;
    benchmark::RegisterBenchmark("BM_ReplayVersusBareRequests", BM_ReplayVersusBareRequests)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    if (!bench_support::runRegisteredBenchmarks(argc, argv)) return 1;
    std::printf("replay of %d queued actions / %d bare requests: %.2fx (target at most 1.5x)\n", kSyncActions,
                kSyncActions, g_syncRatio);
    return g_syncRatio > 0 ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("sync", syncBench);
