// The local store's two growth figures, each a ratio measured in one run (absolute times depend on the
// machine):
// 1. saveEntity + getEntityList on a 5,000-record list (about 1 MB of JSON) against one plain parse plus
//    serialize of the same list (goal: at most 1.5; the store keeps a parsed copy beside the text).
// 2. enqueueAction then removeAction of every action, on a 100-action and on a 1,000-action outbox: the cost
//    per action at 1,000 against that at 100 (goal: at most 1.5; a write touches only the changed elements).
// The store lives in a temporary folder, with a fake keyring that reports no keyring.
#include "FakeKeyring.h"
#include "TaskRunner.h"
#include "core/ServiceRegistry.h"
#include "store/LocalStorageService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <string>

namespace {

constexpr int kRecords = 5000;
const QString kListKey = QStringLiteral("svo_store_bench_records");

LocalStorageService* store = nullptr;
std::string listText;

Json record(int i, int revision = 0) {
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

qint64 elapsedNs(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed();
}

// Both sides run in every iteration, in alternating order, so a busy machine slows them alike.
double entityNs = 0;
double plainNs = 0;

void BM_EntityListAgainstPlainJson(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        ++i;
        const auto plain = [] {
            Json parsed = Json::parse(listText);
            std::string text = parsed.dump();
            benchmark::DoNotOptimize(text.data());
        };
        const auto entity = [i] {
            store->saveEntity(kListKey,
                              record((i * 7919) % kRecords, i)); // replaces a record somewhere in the list
            JsonList list = store->getEntityList(kListKey);
            benchmark::DoNotOptimize(list.data());
        };
        double p = 0;
        double e = 0;
        if (i % 2) {
            p = double(elapsedNs(plain));
            e = double(elapsedNs(entity));
        } else {
            e = double(elapsedNs(entity));
            p = double(elapsedNs(plain));
        }
        plainNs += p;
        entityNs += e;
        state.SetIterationTime((p + e) / 1e9);
    }
    state.counters["parse+serialize_ms"] = plainNs / 1e6 / double(state.iterations());
    state.counters["save+get_ms"] = entityNs / 1e6 / double(state.iterations());
}
BENCHMARK(BM_EntityListAgainstPlainJson)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

std::vector<SyncAction> makeActions(int n) {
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
void fillAndDrain(const std::vector<SyncAction>& actions) {
    for (const SyncAction& a : actions)
        store->enqueueAction(a);
    for (const SyncAction& a : actions)
        store->removeAction(a.id);
}

double perActionNs100 = 0;
double perActionNs1000 = 0;

// The same 1,000 actions per side and iteration: ten rounds of a 100-action outbox, one of a 1,000-action
// one.
void BM_OutboxPerActionCost(benchmark::State& state) {
    const std::vector<SyncAction> small = makeActions(100);
    const std::vector<SyncAction> large = makeActions(1000);
    int i = 0;
    for (auto _ : state) {
        const auto runSmall = [&] {
            for (int round = 0; round < 10; ++round)
                fillAndDrain(small);
        };
        const auto runLarge = [&] { fillAndDrain(large); };
        double s = 0;
        double l = 0;
        if (++i % 2) {
            s = double(elapsedNs(runSmall));
            l = double(elapsedNs(runLarge));
        } else {
            l = double(elapsedNs(runLarge));
            s = double(elapsedNs(runSmall));
        }
        perActionNs100 += s / 1000;
        perActionNs1000 += l / 1000;
        state.SetIterationTime((s + l) / 1e9);
    }
    state.counters["us_per_action_at_100"] = perActionNs100 / 1e3 / double(state.iterations());
    state.counters["us_per_action_at_1000"] = perActionNs1000 / 1e3 / double(state.iterations());
}
BENCHMARK(BM_OutboxPerActionCost)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

void printRatio(const char* label, double numerator, double denominator) {
    if (numerator <= 0 || denominator <= 0) return;
    std::printf("%s: %.2f (target <= 1.5)\n", label, numerator / denominator);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    ServiceRegistry::instance().reset();
    QTemporaryDir dir;
    ServiceRegistry::instance().set<SecretBackend>(
        std::make_unique<testing_support::FakeKeyring>(testing_support::FakeKeyring::Mode::Unavailable));
    testing_support::runTask(LocalStorageService::instance().init(dir.path()));
    store = &LocalStorageService::instance();

    JsonList records;
    for (int i = 0; i < kRecords; ++i)
        records.push_back(record(i));
    store->saveEntityList(kListKey, records);
    listText = Json(records).dump();
    std::printf("list: %d records, %.2f MB of JSON\n", kRecords, double(listText.size()) / 1e6);

    benchmark::RunSpecifiedBenchmarks();

    printRatio("ratio saveEntity+getEntityList / parse+serialize", entityNs, plainNs);
    printRatio("ratio outbox cost per action at 1000 / at 100", perActionNs1000, perActionNs100);

    store = nullptr;
    ServiceRegistry::instance().reset();
    benchmark::Shutdown();
    return 0;
}
