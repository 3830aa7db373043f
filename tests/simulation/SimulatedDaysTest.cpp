// Simulated days: seeded runs of a user's ordinary days on two devices and two accounts against the development
// server's routes, with the network failing on purpose; after each run the server and every device hold exactly
// what the user did. A failing run prints its seed, its shortest failing prefix and the command that replays it.
//
// Replay one seed:   STRIVORA_SIM_SEED=17 [STRIVORA_SIM_STEPS=40] [STRIVORA_SIM_MISTAKEN=1]
//                    build/bin/strivora-tests --gtest_filter='SimulatedDaysTest.Replay'
// A longer search:   STRIVORA_SIM_SEEDS=1000-1999 STRIVORA_SIM_STEPS=120 [STRIVORA_SIM_MISTAKEN=1]
//                    build/bin/strivora-tests --gtest_filter='SimulatedDaysTest.Replay'
#include "SimulatedDays.h"

#include "StoreFixture.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "services/sync/RecordNames.h"
#include "services/sync/SyncService.h"

#include <gtest/gtest.h>
#include <iostream>
#include <map>

namespace simulation {
namespace {

// Declared kinds of record the runs do not change yet, each with why. Every other declared kind must be driven by
// the CI seeds.
const std::map<QString, const char*>& kindsNotDriven() {
    static const std::map<QString, const char*> kinds{
        {QStringLiteral("/user/subjects"), "subject tags: not driven yet"},
        {QStringLiteral("/revision-tracker"), "revision trackers: not driven yet"},
        {QStringLiteral("/journal"), "journal days: not driven yet"},
        {QStringLiteral("/habits/notes"), "a month's habit note: not driven yet"},
        {QStringLiteral("/mocks"), "mock tests: not driven yet"},
        {QStringLiteral("/timetables/*/slots"), "timetable slots: not driven yet"},
        {QStringLiteral("/timetables"), "timetables: not driven yet"},
        {QStringLiteral("/doubts"), "doubts: not driven yet"},
        {QStringLiteral("/user/profile"), "the profile and the avatar: not driven yet"},
        {QStringLiteral("/notifications"), "notifications (read marks): not driven yet"},
    };
    return kinds;
}

class SimulatedDaysTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServiceRegistry::instance().reset();
        SyncService::watchQueued([](const SyncAction& action) {
            if (const RecordKind* kind = RecordNames::kindOf(action.endpoint)) World::queuedLists().insert(kind->list);
            else _undeclared << action.method + u' ' + action.endpoint;
        });
        ApiClient::watchChanges([this](const QString& method, const QString& path, bool byOutbox) {
            _sent.push_back({method, path, byOutbox});
        });
    }
    void TearDown() override {
        SyncService::watchQueued({});
        ApiClient::watchChanges({});
        // Every change the runs queued names a declared kind, and every change of a record list went through the
        // outbox (or is a direct call the app names).
        EXPECT_TRUE(_undeclared.isEmpty()) << _undeclared.join(QStringLiteral("; ")).toStdString();
        testing_support::expectChangesThroughTheOutbox(_sent);
        ServiceRegistry::instance().reset();
    }

    static void runSeeds(std::initializer_list<unsigned> seeds, bool mistaken, int steps, const char* test) {
        for (unsigned seed : seeds) {
            Options options;
            options.seed = seed;
            options.steps = steps;
            options.mistakenServer = mistaken;
            const Report report = runAndExplain(options, std::string("SimulatedDaysTest.") + test);
            EXPECT_TRUE(report.passed) << report.failures.join(QStringLiteral("\n")).toStdString();
        }
    }

    static inline QStringList _undeclared;
    std::vector<testing_support::SentChange> _sent;
};

constexpr int kCiSteps = 70;

// Every declared kind of record is driven by the runs so far or named above with why not.
void expectEveryDeclaredKindDrivenOrNamed() {
    for (const RecordKind& kind : RecordNames::declared()) {
        const bool driven = World::queuedLists().contains(kind.list);
        const bool named = kindsNotDriven().count(kind.list) > 0;
        EXPECT_TRUE(driven || named) << "the simulated days never change " << kind.list.toStdString();
        EXPECT_FALSE(driven && named) << kind.list.toStdString() << " is driven now: take it off the kinds not driven";
    }
}

// These seeds were checked against two earlier faults put back by hand in the app:
//   - a deletion that withdraws a create whose send was tried (its answer lost, or the app quit while it went), so
//     the server keeps the record the user deleted: ordinary seeds 6, 13 and 14 fail;
//   - the checklist page showing no list while this account's save waits, after another account signed in on the
//     device and out again, so the next tick saves a list of one topic: ordinary seeds 2, 3, 4, 7 and 8 and
//     mistaken-server seeds 101, 103 and 104 fail.
TEST_F(SimulatedDaysTest, OrdinaryDays) {
    World::queuedLists().clear();
    runSeeds({2, 3, 4, 6, 7, 8, 13, 14}, false, kCiSteps, "OrdinaryDays");
    expectEveryDeclaredKindDrivenOrNamed();
}

TEST_F(SimulatedDaysTest, DaysWithAMistakenServer) {
    runSeeds({101, 102, 103, 104}, true, kCiSteps, "DaysWithAMistakenServer");
}

// ---- Seeds that found a fault. Each stays; while its fault is open it is disabled, and says which. The enabled
// ones pass since their faults were mended; the steps have been widened since they were found, so a seed replays
// other days than the one that found its fault, and stays as one more day checked. ----

// A seed found again: its run, to the steps where it failed.
void runNamed(unsigned seed, int steps, bool mistaken, bool mistakenSessions, const char* test) {
    Options options;
    options.seed = seed;
    options.steps = steps;
    options.mistakenServer = mistaken;
    options.mistakenSessions = mistakenSessions;
    const Report report = runAndExplain(options, std::string("SimulatedDaysTest.") + test);
    EXPECT_TRUE(report.passed) << report.failures.join(QStringLiteral("\n")).toStdString();
}

// A to-do made while the device had not yet reached the server, after another account signed out, is missing from
// its day's list on the page, though the device keeps it and sends it.
TEST_F(SimulatedDaysTest, ToDoMadeOnThisDeviceIsShownInItsDaysList) {
    runNamed(5, 5, false, false, "ToDoMadeOnThisDeviceIsShownInItsDaysList");
}
// A study session deleted on another device stays in this device's history after its fetch: the history keeps
// every stored session the server's page leaves out.
TEST_F(SimulatedDaysTest, SessionDeletedOnAnotherDeviceLeavesThisDevicesHistory) {
    runNamed(202, 70, false, false, "SessionDeletedOnAnotherDeviceLeavesThisDevicesHistory");
}
// A goal created without its id in the answer is shown twice (matched to a record wrongly, or kept beside it).
TEST_F(SimulatedDaysTest, DISABLED_GoalMadeWithoutItsIdIsShownOnce) {
    runNamed(118, 32, true, false, "DISABLED_GoalMadeWithoutItsIdIsShownOnce");
}
// A note whose create was tried is shown twice on its page (the server's copy beside the device's).
TEST_F(SimulatedDaysTest, NoteMadeOnceIsShownOnce) {
    runNamed(10, 30, false, false, "NoteMadeOnceIsShownOnce");
}
// Open on a loaded machine (two cores, every shard at once): a to-do made without its id is not found by its look
// and the user is told, though the server has it; alone the day passes.
TEST_F(SimulatedDaysTest, DISABLED_NoteMadeOnceIsShownOnceWithAMistakenServer) {
    runNamed(108, 45, true, false, "DISABLED_NoteMadeOnceIsShownOnceWithAMistakenServer");
}
// A habit whose create's answer was lost is shown twice by the page opened next: the app counts itself offline
// after the lost answer, so the fetch does not wait for the create's replay, and the server's habit (made by that
// create) lands beside the device's copy.
TEST_F(SimulatedDaysTest, DISABLED_HabitWhoseAnswerWasLostIsShownOnce) {
    runNamed(109, 3, true, false, "DISABLED_HabitWhoseAnswerWasLostIsShownOnce");
}
// A goal whose create was tried is shown twice by a later page (the server's copy beside the device's), as the
// habit above.
TEST_F(SimulatedDaysTest, GoalWhoseCreateWasTriedIsShownOnce) {
    runNamed(26, 49, false, false, "GoalWhoseCreateWasTriedIsShownOnce");
}
// A study session created without its id in the answer leaves the device's history, and its completion never
// reaches the server; a deletion of one stays in the outbox.
TEST_F(SimulatedDaysTest, DISABLED_SessionMadeWithoutItsIdStaysInTheHistory) {
    runNamed(302, 70, true, true, "DISABLED_SessionMadeWithoutItsIdStaysInTheHistory");
}
TEST_F(SimulatedDaysTest, DISABLED_SessionMadeWithoutItsIdIsDeletedOnTheServer) {
    runNamed(300, 70, true, true, "DISABLED_SessionMadeWithoutItsIdIsDeletedOnTheServer");
}

// Found by a long search after the steps above were widened (a deletion right after a lost answer, a checklist save
// through another account's sign-in). Open: a record whose create's answer was lost is listed twice by a later page
// of its list (the server's copy beside the device's) until the create's replay joins them; a session deleted on the
// device shows again once a mistaken server made it without naming it.
TEST_F(SimulatedDaysTest, DISABLED_ExamWhoseAnswerWasLostIsShownOnce) {
    runNamed(501, 50, false, false, "DISABLED_ExamWhoseAnswerWasLostIsShownOnce");
}
TEST_F(SimulatedDaysTest, DISABLED_NoteWhoseAnswerWasLostIsShownOnce) {
    runNamed(513, 24, false, false, "DISABLED_NoteWhoseAnswerWasLostIsShownOnce");
}
TEST_F(SimulatedDaysTest, DISABLED_ExamMadeWithoutItsIdIsShownOnce) {
    runNamed(603, 42, true, false, "DISABLED_ExamMadeWithoutItsIdIsShownOnce");
}
TEST_F(SimulatedDaysTest, DISABLED_SessionDeletedStaysDeletedWithAMistakenServer) {
    runNamed(606, 74, true, false, "DISABLED_SessionDeletedStaysDeletedWithAMistakenServer");
}
TEST_F(SimulatedDaysTest, DISABLED_GoalWhoseAnswerWasLostIsShownOnce) {
    runNamed(704, 33, false, false, "DISABLED_GoalWhoseAnswerWasLostIsShownOnce");
}
TEST_F(SimulatedDaysTest, DISABLED_NoteWhoseAnswerWasLostIsShownOnceEarly) {
    runNamed(709, 13, false, false, "DISABLED_NoteWhoseAnswerWasLostIsShownOnceEarly");
}
// A study session the user deleted on this device shows again in its history at the end of the day (root not
// found yet).
TEST_F(SimulatedDaysTest, DISABLED_SessionDeletedStaysDeleted) {
    runNamed(708, 71, false, false, "DISABLED_SessionDeletedStaysDeleted");
}

// One seed again, or a long search over a range of seeds: see the top of this file.
TEST_F(SimulatedDaysTest, Replay) {
    const Replay replay = replayFromEnvironment();
    if (!replay.seed && replay.seedTo == 0)
        GTEST_SKIP() << "set STRIVORA_SIM_SEED or STRIVORA_SIM_SEEDS to replay seeds";
    std::vector<unsigned> seeds;
    if (replay.seed) seeds.push_back(*replay.seed);
    else
        for (unsigned s = replay.seedFrom; s <= replay.seedTo; ++s) seeds.push_back(s);
    std::map<std::string, int> counts;
    QStringList failed;
    for (unsigned seed : seeds) {
        Options options;
        options.seed = seed;
        options.steps = replay.steps.value_or(kCiSteps);
        options.mistakenServer = replay.mistaken;
        options.mistakenSessions = qEnvironmentVariableIntValue("STRIVORA_SIM_MISTAKEN_SESSIONS") != 0;
        const Report report = seeds.size() == 1 ? runAndExplain(options, "SimulatedDaysTest.Replay") : World(options).run();
        for (const auto& [what, n] : report.counts) counts[what] += n;
        if (!report.passed) {
            failed << QString::number(seed);
            std::cout << "seed " << seed << " failed: " << report.failures.join(QStringLiteral("\n  ")).toStdString() << "\n";
        }
    }
    std::cout << "Simulated days: " << seeds.size() << " seeds, " << failed.size() << " failed"
              << (failed.isEmpty() ? std::string() : " (" + failed.join(u' ').toStdString() + ")") << "\n";
    for (const auto& [what, n] : counts) std::cout << "  " << what << ": " << n << "\n";
    EXPECT_TRUE(failed.isEmpty());
}

} // namespace
} // namespace simulation
