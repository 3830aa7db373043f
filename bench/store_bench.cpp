// The local store's two growth figures, each a ratio measured in one run (absolute times depend on the machine):
// 1. saveEntity + getEntityList on a 5,000-record list (about 1 MB of JSON) against one plain parse plus
//    serialize of the same list (goal: at most 1.5; the store keeps a parsed copy beside the text).
// 2. enqueueAction then removeAction of every action, on a 100-action and on a 1,000-action outbox: the cost
//    per action at 1,000 against that at 100 (goal: at most 1.5; a write touches only the changed elements).
// The store lives in a temporary folder, with a fake keyring that reports no keyring.
#include "FakeKeyring.h"
#include "TaskRunner.h"
#include "core/ServiceRegistry.h"
#include "services/LocalStorageService.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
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
                {"title", "Revise chapter " + std::to_string(i % 40) + ": kinematics, work and energy, rotation"},
                {"subject", i % 3 == 0 ? "Physics" : i % 3 == 1 ? "Chemistry" : "Mathematics"},
                {"done", i % 2 == 0},
                {"priority", i % 5},
                {"revision", revision},
                {"createdAt", "2025-12-06T10:00:00.000"},
                {"tags", {"revision", "weak-topic"}},
                {"notes", "Practice twenty problems from the previous year papers before the mock test."}};
}

void BM_ParseAndSerialize(benchmark::State& state) {
    for (auto _ : state) {
        Json parsed = Json::parse(listText);
        std::string text = parsed.dump();
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_ParseAndSerialize)->Unit(benchmark::kMillisecond);

void BM_SaveEntityAndGetEntityList(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        ++i;
        store->saveEntity(kListKey, record((i * 7919) % kRecords, i)); // replaces a record somewhere in the list
        JsonList list = store->getEntityList(kListKey);
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_SaveEntityAndGetEntityList)->Unit(benchmark::kMillisecond);

void BM_OutboxEnqueueThenRemove(benchmark::State& state) {
    const int n = int(state.range(0));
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
    for (auto _ : state) {
        for (const SyncAction& a : actions) store->enqueueAction(a);
        for (const SyncAction& a : actions) store->removeAction(a.id); // in queue order, as a replay does
    }
    state.counters["actions"] = n;
}
BENCHMARK(BM_OutboxEnqueueThenRemove)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Keeps each run's real time per iteration (in nanoseconds) for the ratios printed at the end.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            nsPerIteration[run.benchmark_name()] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
        }
    }
    std::map<std::string, double> nsPerIteration;
};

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
    for (int i = 0; i < kRecords; ++i) records.push_back(record(i));
    store->saveEntityList(kListKey, records);
    listText = Json(records).dump();
    std::printf("list: %d records, %.2f MB of JSON\n", kRecords, double(listText.size()) / 1e6);

    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto& t = reporter.nsPerIteration;
    const auto at = [&](const std::string& name) {
        const auto it = t.find(name);
        return it == t.end() ? 0.0 : it->second;
    };
    printRatio("ratio saveEntity+getEntityList / parse+serialize", at("BM_SaveEntityAndGetEntityList"),
               at("BM_ParseAndSerialize"));
    printRatio("ratio outbox cost per action at 1000 / at 100", at("BM_OutboxEnqueueThenRemove/1000") / 1000,
               at("BM_OutboxEnqueueThenRemove/100") / 100);

    store = nullptr;
    ServiceRegistry::instance().reset();
    benchmark::Shutdown();
    return 0;
}
