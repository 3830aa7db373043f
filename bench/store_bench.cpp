// The local store's two growth figures, each a ratio measured in one run (absolute times depend on the
// machine):
// 1. saveEntity + getEntityList on a 5,000-record list (about 1 MB of JSON) against one plain parse plus
//    serialize of the same list (goal: at most 1.5; the store keeps a parsed copy beside the text).
// 2. enqueueAction then removeAction of every action, on a 100-action and on a 1,000-action outbox: the cost
//    per action at 1,000 against that at 100 (goal: at most 1.5; a write touches only the changed elements).
// The store lives in a temporary folder, with a fake keyring that reports no keyring.
#include "BenchSupport.h"
#include "TaskRunner.h"
#include "store/LocalStorageService.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <string>

namespace {

constexpr int kStoreRecords = 5000;
const QString kStoreListKey = QStringLiteral("svo_store_bench_records");

LocalStorageService* g_storeBenchStore = nullptr;
std::string g_storeBenchListText;

Json storeBenchRecord(int i, int revision = 0) {
    char id[16];
    std::snprintf(id, sizeof id, "rec_%05d", i);
    return Json{{"id", id},
                {"title", "Revise chapter " + std::to_string(i % 40) + ": kinematics"},
                {"subject", i % 3 == 0   ? "Physics"
                            : i % 3 == 1 ? "Chemistry"
                                         : "Mathematics"},
                {"done", i % 2 == 0},
                {"priority", i % 5},
                {"revision", revision},
                {"createdAt", "2025-12-06T10:00:00.000"},
                {"tags", {"revision", "weak-topic"}},
                {"notes", "Twenty problems before the mock."}};
}

qint64 storeElapsedNs(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed();
}

// Both sides run in every iteration, in alternating order, so a busy machine slows them alike.
double g_storeEntityNs = 0;
double g_storePlainNs = 0;

void BM_EntityListAgainstPlainJson(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        ++i;
        const auto plain = [] {
            Json parsed = Json::parse(g_storeBenchListText);
            std::string text = parsed.dump();
            benchmark::DoNotOptimize(text.data());
        };
        const auto entity = [i] {
            // replaces a record somewhere in the list
            g_storeBenchStore->saveEntity(kStoreListKey, storeBenchRecord((i * 7919) % kStoreRecords, i));
            JsonList list = g_storeBenchStore->getEntityList(kStoreListKey);
            benchmark::DoNotOptimize(list.data());
        };
        double p = 0;
        double e = 0;
        if (i % 2) {
            p = double(storeElapsedNs(plain));
            e = double(storeElapsedNs(entity));
        } else {
            e = double(storeElapsedNs(entity));
            p = double(storeElapsedNs(plain));
        }
        g_storePlainNs += p;
        g_storeEntityNs += e;
        state.SetIterationTime((p + e) / 1e9);
    }
    state.counters["parse+serialize_ms"] = g_storePlainNs / 1e6 / double(state.iterations());
    state.counters["save+get_ms"] = g_storeEntityNs / 1e6 / double(state.iterations());
}

std::vector<SyncAction> storeMakeActions(int n) {
    std::vector<SyncAction> actions;
    for (int i = 0; i < n; ++i) {
        SyncAction a;
        a.id = QStringLiteral("1765000000000_%1").arg(i);
        a.endpoint = QStringLiteral("/todos");
        a.method = QStringLiteral("POST");
        a.payload = Json{{"title", "Solve the optics worksheet"}, {"priority", i % 5}};
        a.createdAt = QDateTime(QDate(2025, 12, 6), QTime(10, 0));
        a.localId = QStringLiteral("td_%1").arg(i);
        actions.push_back(a);
    }
    return actions;
}

// Fills the outbox with every action, then removes them in queue order, as a replay does.
void storeFillAndDrain(const std::vector<SyncAction>& actions) {
    for (const SyncAction& a : actions)
        g_storeBenchStore->enqueueAction(a);
    for (const SyncAction& a : actions)
        g_storeBenchStore->removeAction(a.id);
}

double g_storePerActionNs100 = 0;
double g_storePerActionNs1000 = 0;

// The same 1,000 actions per side and iteration: ten rounds of a 100-action outbox, one of a 1,000-action
// one.
void BM_OutboxPerActionCost(benchmark::State& state) {
    const std::vector<SyncAction> small = storeMakeActions(100);
    const std::vector<SyncAction> large = storeMakeActions(1000);
    int i = 0;
    for (auto _ : state) {
        const auto runSmall = [&] {
            for (int round = 0; round < 10; ++round)
                storeFillAndDrain(small);
        };
        const auto runLarge = [&] { storeFillAndDrain(large); };
        double s = 0;
        double l = 0;
        if (++i % 2) {
            s = double(storeElapsedNs(runSmall));
            l = double(storeElapsedNs(runLarge));
        } else {
            l = double(storeElapsedNs(runLarge));
            s = double(storeElapsedNs(runSmall));
        }
        g_storePerActionNs100 += s / 1000;
        g_storePerActionNs1000 += l / 1000;
        state.SetIterationTime((s + l) / 1e9);
    }
    state.counters["us_per_action_at_100"] = g_storePerActionNs100 / 1e3 / double(state.iterations());
    state.counters["us_per_action_at_1000"] = g_storePerActionNs1000 / 1e3 / double(state.iterations());
}

bool storeBenchPrintRatio(const char* label, double numerator, double denominator) {
    if (numerator <= 0 || denominator <= 0) return false;
    std::printf("%s: %.2f (target <= 1.5)\n", label, numerator / denominator);
    return true;
}

int storeBench(int argc, char** argv) {
    bench_support::BenchEnvironment env(argc, argv,
                                        {.widgets = false, .testHarness = false, .services = false, .server = false});
    if (!env.ready()) return 1;
    g_storeBenchStore = &LocalStorageService::instance();

    JsonList records;
    for (int i = 0; i < kStoreRecords; ++i)
        records.push_back(storeBenchRecord(i));
    g_storeBenchStore->saveEntityList(kStoreListKey, records);
    g_storeBenchListText = Json(records).dump();
    std::printf("list: %d records, %.2f MB of JSON\n", kStoreRecords, double(g_storeBenchListText.size()) / 1e6);

    bench_support::registerTimed("BM_EntityListAgainstPlainJson", BM_EntityListAgainstPlainJson, 40);
    bench_support::registerTimed("BM_OutboxPerActionCost", BM_OutboxPerActionCost, 6);
    const bool ran = bench_support::runRegisteredBenchmarks(argc, argv);

    const bool entity = storeBenchPrintRatio("ratio saveEntity+getEntityList / parse+serialize", g_storeEntityNs,
                                             g_storePlainNs);
    const bool outbox = storeBenchPrintRatio("ratio outbox cost per action at 1000 / at 100", g_storePerActionNs1000,
                                             g_storePerActionNs100);
    g_storeBenchStore = nullptr;
    return ran && entity && outbox ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("store", storeBench);
