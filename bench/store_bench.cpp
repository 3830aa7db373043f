// The local store's two growth figures, each a ratio measured in one run (absolute times depend on the
// machine):
// 1. saveEntity + getEntityList on a 5,000-record list (about 1 MB of JSON) against one plain parse plus
//    serialize of the same list (goal: at most 1.5; the store keeps a parsed copy beside the text).
// 2. enqueueAction then removeAction of every action, on a 100-action and on a 1,000-action outbox: the cost
//    per action at 1,000 against that at 100 (goal: at most 1.5; a write touches only the changed elements).
// 3. The heavy lists: one small note saved beside fifty photographed notes (about 45 MiB) and one session saved
//    beside 5,000 sessions, each against the same save beside an empty list (goal: a few milliseconds whatever
//    the list's size, well inside a 16 ms frame). Also printed: the first start on a store of the earlier form
//    (each list one JSON text) with the fifty notes, up to and including its first write (its conversion), and
//    the notes list saved whole again with one changed note. Each figure is the median of several saves.
// The store lives in a temporary folder, with a fake keyring that reports no keyring.
#include "BenchSupport.h"
#include "TaskRunner.h"
#include "store/LocalStorageService.h"

#include "constants/StoreKeys.h"
#include "store/Preferences.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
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

// ---- Heavy lists ----

constexpr int kHeavyNotes = 50;
constexpr int kHeavySessions = 5000;
constexpr int kHeavySaves = 7;

// A note with a photographed page: about 0.9 MB of base64 in its content.
Json heavyNote(int i, const std::string& photo) {
    return Json{{"id", "note_" + std::to_string(i)},
                {"title", "Optics, page " + std::to_string(i)},
                {"content", "<p>Lens formula</p><img src=\"data:image/jpeg;base64," + photo + "\">"},
                {"subject", "Physics"},
                {"updatedAt", "2025-12-06T10:00:00.000"}};
}

Json smallNote(int revision) {
    return Json{{"id", "note_small"},
                {"title", "Today's summary"},
                {"content", "<p>Revised refraction, " + std::to_string(revision) + " problems</p>"},
                {"updatedAt", "2025-12-06T10:00:00.000"}};
}

Json heavySession(int i) {
    return Json{{"id", "ses_" + std::to_string(i)},
                {"subject", i % 2 ? "Physics" : "History"},
                {"durationMinutes", 25 + i % 30},
                {"mode", "Pomodoro"},
                {"startedAt", "2025-12-06T10:00:00.000"},
                {"completed", true}};
}

double medianMs(std::vector<double> ns) {
    std::sort(ns.begin(), ns.end());
    return ns[ns.size() / 2] / 1e6;
}

// The median of kHeavySaves runs of save(run), in milliseconds.
double heavyMedian(const std::function<void(int)>& save) {
    std::vector<double> ns;
    for (int run = 0; run < kHeavySaves; ++run)
        ns.push_back(double(storeElapsedNs([&] { save(run); })));
    return medianMs(ns);
}

void heavyPrint(const char* what, double empty, double heavy) {
    std::printf("%s: %.3f ms beside an empty list, %.3f ms beside the heavy one (goal: a few ms)\n", what, empty,
                heavy);
}

bool heavyListFigures() {
    LocalStorageService& store = *g_storeBenchStore;
    std::string photo;
    photo.reserve(900000);
    for (size_t i = 0; photo.size() < 900000; ++i)
        photo += char("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 2654435761u) % 64]);
    JsonList notes;
    for (int i = 0; i < kHeavyNotes; ++i)
        notes.push_back(heavyNote(i, photo));
    const std::string notesText = json::dump(Json(notes));
    std::printf("heavy notes: %d notes, %.1f MiB of JSON\n", kHeavyNotes, double(notesText.size()) / 1048576.0);

    // One note beside none, then beside fifty.
    store.saveEntityList(StoreKeys::notes, JsonList{});
    const double noteEmpty = heavyMedian([&](int run) { store.saveEntity(StoreKeys::notes, smallNote(run)); });
    store.saveEntityList(StoreKeys::notes, notes);
    const double noteHeavy = heavyMedian([&](int run) { store.saveEntity(StoreKeys::notes, smallNote(run)); });
    heavyPrint("one small note saved", noteEmpty, noteHeavy);
    const double noteUpsert = heavyMedian([&](int run) {
        store.upsertEntity(StoreKeys::notes, QStringLiteral("note_small"), smallNote(100 + run),
                           entity_upsert::NewAt::Front);
    });
    std::printf("one small note upserted beside fifty: %.3f ms\n", noteUpsert);

    // The whole list fetched again with one note changed.
    std::vector<double> refetchNs;
    for (int run = 0; run < kHeavySaves; ++run) {
        JsonList again = notes; // as a fetch answers it: every note decoded anew
        again[size_t(run % kHeavyNotes)]["title"] = "Optics, revised " + std::to_string(run);
        refetchNs.push_back(double(storeElapsedNs([&] { store.saveEntityList(StoreKeys::notes, again); })));
    }
    std::printf("the notes list saved whole again with one note changed: %.3f ms\n", medianMs(refetchNs));

    // One session beside none, then beside 5,000.
    store.saveEntityList(StoreKeys::cachedStudySessions, JsonList{});
    const auto saveSession = [&](int run) {
        Json session = heavySession(kHeavySessions + 1);
        session["durationMinutes"] = run;
        store.saveEntity(StoreKeys::cachedStudySessions, session);
    };
    const double sessionEmpty = heavyMedian(saveSession);
    JsonList sessions;
    for (int i = 0; i < kHeavySessions; ++i)
        sessions.push_back(heavySession(i));
    store.saveEntityList(StoreKeys::cachedStudySessions, sessions);
    const double sessionHeavy = heavyMedian(saveSession);
    heavyPrint("one session saved", sessionEmpty, sessionHeavy);

    // The first start on a store of the earlier form: opened, the notes read, one note saved (the conversion).
    std::vector<double> openNs;
    std::vector<double> readNs;
    std::vector<double> convertNs;
    std::vector<double> afterNs;
    for (int run = 0; run < 3; ++run) {
        QTemporaryDir dir;
        Preferences::open(dir.path())->setString(StoreKeys::notes, QString::fromStdString(notesText));
        LocalStorageService earlier;
        openNs.push_back(double(storeElapsedNs([&] { testing_support::runTask(earlier.init(dir.path())); })));
        readNs.push_back(double(storeElapsedNs([&] {
            std::size_t count = 0;
            earlier.forEachEntity(StoreKeys::notes, [&count](const Json&) { ++count; });
            benchmark::DoNotOptimize(count);
        })));
        convertNs.push_back(double(storeElapsedNs([&] { earlier.saveEntity(StoreKeys::notes, smallNote(run)); })));
        afterNs.push_back(double(storeElapsedNs([&] { earlier.saveEntity(StoreKeys::notes, smallNote(run + 1)); })));
    }
    // A start on the store as it is now: opened, the notes read.
    std::vector<double> startNs;
    std::vector<double> startReadNs;
    for (int run = 0; run < 3; ++run) {
        QTemporaryDir dir;
        {
            LocalStorageService writer;
            testing_support::runTask(writer.init(dir.path()));
            writer.saveEntityList(StoreKeys::notes, notes);
        }
        LocalStorageService later;
        startNs.push_back(double(storeElapsedNs([&] { testing_support::runTask(later.init(dir.path())); })));
        startReadNs.push_back(double(storeElapsedNs([&] {
            std::size_t count = 0;
            later.forEachEntity(StoreKeys::notes, [&count](const Json&) { ++count; });
            benchmark::DoNotOptimize(count);
        })));
    }
    std::printf("a start on a store with fifty notes kept as rows: open %.1f ms, first read %.1f ms\n",
                medianMs(startNs), medianMs(startReadNs));
    std::printf("first start on a store of the earlier form with fifty notes: open %.1f ms, first read %.1f ms, "
                "first save (its conversion) %.1f ms, the next save %.3f ms\n",
                medianMs(openNs), medianMs(readNs), medianMs(convertNs), medianMs(afterNs));
    return noteHeavy > 0 && sessionHeavy > 0;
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
    const bool heavy = heavyListFigures();

    const bool entity = storeBenchPrintRatio("ratio saveEntity+getEntityList / parse+serialize", g_storeEntityNs,
                                             g_storePlainNs);
    const bool outbox = storeBenchPrintRatio("ratio outbox cost per action at 1000 / at 100", g_storePerActionNs1000,
                                             g_storePerActionNs100);
    g_storeBenchStore = nullptr;
    return ran && entity && outbox && heavy ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("store", storeBench);
