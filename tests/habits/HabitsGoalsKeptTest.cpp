// Habits, goals and to-dos whose change is kept on the device and queued, with its account and request id, before
// its first try: the app killed while that try waits, a first answer that comes after the time-out, a sign-out
// before the answer, and a server that refuses the change.
#include "QtPrinters.h"
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "core/Clock.h"
#include "core/Network.h"
#include "services/dashboard/DashboardService.h"
#include "services/goals/GoalsService.h"
#include "services/habits/HabitsService.h"
#include "store/DeviceDataOwner.h"

#include <QCoreApplication>
#include <QNetworkReply>

#include <cctype>
#include <functional>
#include <tuple>

using testing_support::LogCapture;
using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// Runs habit, goal and to-do changes through the services against a scripted server and checks
// what the store, the outbox and the recorded requests hold afterwards. Two tables describe the
// changes as function objects, and the parameterised suites pick a row by its index. A test
// scripts its routes first, starts a change without waiting for it, lets the request reach the
// server, and then restarts the app, moves the clock or switches the account. The pending task,
// the store and the outbox are what these steps share, so their order decides what the replay
// finds. The last test covers a refusal, after which nothing may be left to replay.
constexpr int kKeptPastTheTimeOutMs = 20'001;
// Far longer than the step of 20'001 ms above, so a try held this long is still unanswered when
// the clock passes the time-out.
constexpr int kKeptHeldMs = 60'000;

// Reads the store and not a service's result, so an expectation after a restart sees what was
// really kept. The rows below work on March 2025 throughout.
JsonList keptHabitsOfMarch() { return LocalStorageService::instance().getEntityList(StoreKeys::habitsMonth(2025, 3)); }
JsonList keptGoals() { return LocalStorageService::instance().getEntityList(StoreKeys::goals); }

// The ids of a stored list's records (a habit month's note item has none).
QStringList keptIdsIn(const JsonList& list) {
    QStringList ids;
    // A stored note item can have the key "id" with a null value, so contains() alone would let it
    // through.
    for (const Json& item : list)
        if (item.is_object() && item.contains("id") && !item["id"].is_null()) ids << json::idText(item["id"]);
    return ids;
}

// A whole stored record with no day ticked, so ticking day 5 must give exactly [5].
Json keptHabitRecord(const char* id, const char* name) {
    return Json{{"id", id}, {"name", name}, {"color", "#10B981"}, {"position", 0}, {"days", Json::array()}};
}
// Goes through StudyGoal and back, so the stored record has the fields the model itself writes and
// not just the two given here.
Json keptGoalRecord(const char* id) { return StudyGoal::fromJson(Json{{"id", id}, {"title", "Read"}}).toJson(); }

class HabitsGoalsKeptTest : public SyncFixture {
protected:

    // Another account takes the device: the first signs out, the second signs in and the device drops the first's
    // data (the outbox keeps each action with its own account).
    void switchAccount(const QString& account) {
        // From here to the last line the sync has no user. The new id is set last, when the token
        // and the store are already the new account's, so no sync can run for one account with the
        // other's token.
        sync().setCurrentUserId(QString());
        ApiClient::instance().clearTokens();
        DeviceDataOwner::claim(store(), account);
        // The token is made from the account name: "u2" gives "token-u2". The Authorization header
        // of a recorded request therefore tells which account sent it.
        ApiClient::instance().setTokens(QStringLiteral("token-") + account);
        sync().setCurrentUserId(account);
    }

    static std::optional<QByteArray> requestIdOf(const RecordedRequest& r) { return r.header("X-Client-Request-Id"); }

    // A path serves both the create and the list, so requestsTo() also returns the fetches.
    // Counting creates needs the method filter.
    QList<RecordedRequest> postsTo(const QString& path) const {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server->requestsTo(path))
            if (r.method == "POST") out << r;
        return out;
    }
};

// GoogleTest takes letters, digits and underscores in a parameterised test's name, so "habit
// added" becomes "habit_added" and "to-do" becomes "to_do". Two rows whose names differ in
// punctuation alone would collide.
std::string keptCaseName(const char* name) {
    std::string out = name;
    // The cast inside matters: std::isalnum is undefined for a negative char.
    for (char& ch : out)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return out;
}

// ---- the app killed while a first try waits --------------------------------------------------------------------

struct KeptHeldCase {
    const char* name;
    QByteArray method;
    QString path;                             // the request whose first try is held
    Json answer;                              // what the server answers it (a create: the record it made)
    // Runs before the route is set and before the change starts; a create needs no earlier data,
    // so its row leaves this empty.
    std::function<void()> prepare;            // the device's data before the change
    // A function and not a ready task, because a QCoro task starts running as soon as its
    // coroutine is called, and that must wait until the data and the route are in place.
    std::function<QCoro::Task<>()> change;
    std::function<void()> expectKept;         // after the restart and its replay
};

// A function-local static, built on first use: the suite's instantiation below asks for the row
// count and names, and the tests keep references into the same vector.
const std::vector<KeptHeldCase>& keptHeldCases() {
    // The lambdas capture nothing and look up their service or the store when they run, so a row
    // built before a fixture exists still works after the restart.
    static const std::vector<KeptHeldCase> cases = {
        {"habit added", "POST", "/habits", {{"id", "srv_1"}, {"name", "Run"}, {"color", "#0A141E"}}, [] {},
         []() -> QCoro::Task<> { co_await HabitsService::instance().createHabit(QStringLiteral("Run"), qRgb(10, 20, 30), 2025, 3); },
         [] {
             // A single id shows that the server's record took the place of the device's own copy;
             // a copy left beside it would make two.
             EXPECT_EQ(keptIdsIn(keptHabitsOfMarch()), QStringList{"srv_1"});
             EXPECT_EQ(json::str(keptHabitsOfMarch().front(), {"name"}), "Run");
         }},
        {"habit renamed", "PATCH", "/habits/h1", Json::object(),
         [] { LocalStorageService::instance().saveEntityList(StoreKeys::habitsMonth(2025, 3), JsonList{keptHabitRecord("h1", "Read")}); },
         []() -> QCoro::Task<> { co_await HabitsService::instance().updateHabit(QStringLiteral("h1"), QStringLiteral("Swim"), 2025, 3); },
         [] { EXPECT_EQ(json::str(keptHabitsOfMarch().front(), {"name"}), "Swim"); }},
        {"habit deleted", "DELETE", "/habits/h1", Json::object(),
         [] {
             // The second habit shows that the deletion takes h1 and leaves its neighbour.
             LocalStorageService::instance().saveEntityList(StoreKeys::habitsMonth(2025, 3),
                                                            JsonList{keptHabitRecord("h1", "Read"), keptHabitRecord("h2", "Walk")});
         },
         []() -> QCoro::Task<> { co_await HabitsService::instance().deleteHabit(QStringLiteral("h1"), 2025, 3); },
         [] { EXPECT_EQ(keptIdsIn(keptHabitsOfMarch()), QStringList{"h2"}); }},
        {"day ticked", "PUT", "/habits/entries", Json::object(),
         [] { LocalStorageService::instance().saveEntityList(StoreKeys::habitsMonth(2025, 3), JsonList{keptHabitRecord("h1", "Read")}); },
         []() -> QCoro::Task<> { co_await HabitsService::instance().toggleEntry(QStringLiteral("h1"), 2025, 3, 5, true); },
         [] { EXPECT_EQ(keptHabitsOfMarch().front()["days"], Json::array({5})); }},
        {"month note", "PUT", "/habits/notes", Json::object(), [] {},
         []() -> QCoro::Task<> { co_await HabitsService::instance().saveNote(QStringLiteral("Sleep early"), 2025, 3); },
         [] { EXPECT_EQ(json::str(keptHabitsOfMarch().back(), {"content"}), "Sleep early"); }},
        {"goal added", "POST", "/study-goals", {{"id", "srv_1"}, {"title", "Read"}, {"status", "ACTIVE"}}, [] {},
         []() -> QCoro::Task<> {
             co_await GoalsService::instance().create(QStringLiteral("Read"), QStringLiteral("DAILY_HOURS"), 2,
                                                      QStringLiteral("hours"), QStringLiteral("DAILY"));
         },
         [] { EXPECT_EQ(keptIdsIn(keptGoals()), QStringList{"srv_1"}); }},
        {"goal completed", "POST", "/study-goals/g1/manual-complete", Json::object(),
         [] { LocalStorageService::instance().saveEntityList(StoreKeys::goals, JsonList{keptGoalRecord("g1")}); },
         []() -> QCoro::Task<> { co_await GoalsService::instance().markComplete(QStringLiteral("g1")); },
         [] { EXPECT_EQ(json::str(keptGoals().front(), {"status"}), "COMPLETED"); }},
        {"goal deleted", "DELETE", "/study-goals/g1", Json::object(),
         [] { LocalStorageService::instance().saveEntityList(StoreKeys::goals, JsonList{keptGoalRecord("g1")}); },
         []() -> QCoro::Task<> { co_await GoalsService::instance().remove(QStringLiteral("g1")); },
         [] { EXPECT_TRUE(keptGoals().empty()); }},
    };
    return cases;
}

// The parameter is a row index, which the test body and the name generator both look up in the one
// table.
class KilledWhileFirstTryWaitsTest : public HabitsGoalsKeptTest, public ::testing::WithParamInterface<size_t> {};

// Two requests are expected on the path: the try that is held when the app is restarted, and the
// replay from the outbox. The replay has to repeat the first request, and the store must then show
// the change.
TEST_P(KilledWhileFirstTryWaitsTest, TheRestartedAppSendsTheKeptChangeOnce) {
    const KeptHeldCase& c = keptHeldCases()[GetParam()];
    c.prepare();
    int arrived = 0;
    const Json answer = c.answer;
    server->route(c.method, c.path, [&arrived, answer](const RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::json(200, answer);
        // Just the first try is held. The replay gets the same answer at once, so waitIdle() after
        // the restart can finish.
        if (++arrived == 1) response.delayMs = kKeptHeldMs;
        return response;
    });

    // Held in a variable and not awaited, so the change is still waiting for its answer when the
    // app restarts.
    QCoro::Task<> change = c.change();
    // Restarting before the request reached the server would leave the replay as the one request,
    // and there would be nothing to compare it with.
    ASSERT_TRUE(waitUntil([&] { return arrived >= 1; }));
    restartApp();
    waitIdle();

    const QList<RecordedRequest> sent = server->requestsTo(c.path);
    // The count covers all methods on the path, so a second replay or a stray request of another
    // kind fails here too. It is an ASSERT because sent[1] is read next.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(QString::fromLatin1(sent[1].method), QString::fromLatin1(c.method));
    EXPECT_EQ(sent[1].json(), sent[0].json());
    // Picks the creates. Completing a goal is a POST as well, but its answer is an empty object,
    // so it is left out.
    if (c.method == "POST" && !c.answer.empty()) {
        // Two requests without the header would also compare equal, so the first id must be shown
        // to exist before the comparison means anything.
        ASSERT_TRUE(requestIdOf(sent[0]) && !requestIdOf(sent[0])->isEmpty());
        EXPECT_EQ(requestIdOf(sent[1]), requestIdOf(sent[0]));
    }
    // An action still queued after its answer would be sent again by a later sync.
    EXPECT_TRUE(store().getOutbox().empty());
    c.expectKept();
}

// The range leaves out its end, so eight rows give the indexes 0 to 7, each named after its row.
INSTANTIATE_TEST_SUITE_P(Changes, KilledWhileFirstTryWaitsTest, ::testing::Range<size_t>(0, keptHeldCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return keptCaseName(keptHeldCases()[info.param].name); });

// ---- a first answer after the time-out, then a restart ---------------------------------------------------------

struct KeptCreateCase {
    const char* name;
    // The tests script both the create's POST and the list's GET at this path.
    QString path;
    Json record;                                         // the server's record, made by the first try
    QString key;                                         // the store list the record lives in
    std::function<QCoro::Task<>()> create;
    std::function<QStringList()> fetchShown;             // the ids a fetch shows
};

// Takes the ids from the month that the fetch returns, while the tests check the stored list
// separately through the row's key.
QStringList keptHabitIdsFetched() {
    QStringList ids;
    for (const HabitRow& row : runTask(HabitsService::instance().fetchMonth(2025, 3)).habits) ids << row.id;
    return ids;
}

QStringList keptGoalIdsFetched() {
    QStringList ids;
    for (const StudyGoal& goal : runTask(GoalsService::instance().fetch())) ids << goal.id;
    return ids;
}

// The to-do list shows what the store keeps after the fetch: the server's day beside the to-dos not yet sent.
QStringList keptTodoIdsFetched() {
    (void)runTask(DashboardService::instance().fetchTodosForDate(Clock::current().now()));
    return keptIdsIn(LocalStorageService::instance().getEntityList(StoreKeys::todos));
}

// The order of the rows counts: the sign-out runs use indexes 0 and 1 for the habit and the goal,
// so the to-do has to stay behind them.
const std::vector<KeptCreateCase>& keptCreateCases() {
    // What a row creates matches the record its server answers. For the habit, qRgb(10, 20, 30) is
    // 0A, 14 and 1E in hex, hence "#0A141E".
    static const std::vector<KeptCreateCase> cases = {
        {"habit", "/habits", {{"id", "srv_1"}, {"name", "Run"}, {"color", "#0A141E"}}, StoreKeys::habitsMonth(2025, 3),
         []() -> QCoro::Task<> { co_await HabitsService::instance().createHabit(QStringLiteral("Run"), qRgb(10, 20, 30), 2025, 3); },
         keptHabitIdsFetched},
        {"goal", "/study-goals", {{"id", "srv_1"}, {"title", "Read"}, {"status", "ACTIVE"}}, StoreKeys::goals,
         []() -> QCoro::Task<> {
             co_await GoalsService::instance().create(QStringLiteral("Read"), QStringLiteral("DAILY_HOURS"), 2,
                                                      QStringLiteral("hours"), QStringLiteral("DAILY"));
         },
         keptGoalIdsFetched},
        {"to-do", "/todos", {{"id", "srv_1"}, {"title", "Essay"}, {"priority", "HIGH"}, {"completed", false}}, StoreKeys::todos,
         []() -> QCoro::Task<> {
             co_await DashboardService::instance().addTodo(QStringLiteral("Essay"), TodoPriority::high, std::nullopt, std::nullopt);
         },
         keptTodoIdsFetched},
    };
    return cases;
}

class LateAnswerThenRestartTest : public HabitsGoalsKeptTest, public ::testing::WithParamInterface<size_t> {};

// The server has the record while the device still has its create queued, so after the restart the
// two can meet in one list. The test asks for one entry, both in what is shown and in the store.
TEST_P(LateAnswerThenRestartTest, TheFirstFetchShowsTheRecordOnce) {
    const KeptCreateCase& c = keptCreateCases()[GetParam()];
    // The server makes the record as soon as the first try arrives, and answers it too late. The replay's answer
    // is slower than a list's, so a fetch that did not wait for it would show the queued copy beside the server's.
    int made = 0;
    const Json record = c.record;
    server->route("POST", c.path, [&made, record](const RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::json(201, record);
        response.delayMs = ++made == 1 ? kKeptHeldMs : 300;
        return response;
    });
    // The list holds the record from the start, since the first try already made it on the server.
    const Json list = Json::array({record});
    // Habits come wrapped in an object under "habits", goals and to-dos as a bare array.
    server->route("GET", c.path, [list, path = c.path](const RecordedRequest&) {
        return ScriptedResponse::json(200, path == u"/habits" ? Json{{"habits", list}} : list);
    });

    QCoro::Task<> started = c.create();
    // The clock may move only after the request has arrived; otherwise the record would not count
    // as made before the time-out.
    ASSERT_TRUE(waitUntil([&] { return made >= 1; }));
    clock->advance(kKeptPastTheTimeOutMs);
    // The first answer is still held, so it is the time-out that lets the create finish here.
    runTask(std::move(started));
    waitIdle();
    // The rest depends on this: without the queued create the restart would have nothing to
    // replay.
    ASSERT_EQ(store().getOutbox().size(), 1u);

    restartApp();
    // There is no waitIdle() between the restart and this fetch, so the fetch meets a replay whose
    // answer takes 300 ms.
    EXPECT_EQ(c.fetchShown(), QStringList{"srv_1"});
    EXPECT_EQ(keptIdsIn(store().getEntityList(c.key)), QStringList{"srv_1"});
    waitIdle();
    // The try that timed out and one replay; the fetch must not cause a third.
    EXPECT_EQ(postsTo(c.path).size(), 2);
    EXPECT_TRUE(store().getOutbox().empty());
}

INSTANTIATE_TEST_SUITE_P(Creates, LateAnswerThenRestartTest, ::testing::Range<size_t>(0, keptCreateCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return keptCaseName(keptCreateCases()[info.param].name); });

// ---- a sign-out while a create's first try waits ----------------------------------------------------------------

// The habit and the goal of the create cases, each with its first answer arriving after another account signed in
// (late) or never (the time-out).
class SignedOutBeforeTheAnswerTest : public HabitsGoalsKeptTest, public ::testing::WithParamInterface<std::tuple<size_t, bool>> {};

// Each run starts the create as u1 and hands the device to u2 while the answer is pending. It then
// looks for traces of the create in u2's requests, store and list. In the timed-out run the create
// must also survive in the outbox until u1 is back.
TEST_P(SignedOutBeforeTheAnswerTest, NothingReachesTheNextAccount) {
    const auto& [index, answeredLate] = GetParam();
    const KeptCreateCase& c = keptCreateCases()[index];
    // Makes u1 the owner first, so the later claim for u2 is a real change of owner.
    DeviceDataOwner::claim(store(), QStringLiteral("u1"));
    int made = 0;
    const Json record = c.record;
    // A plain copy for the route's lambda, because some compilers refuse to capture a structured
    // binding.
    const bool late = answeredLate;
    server->route("POST", c.path, [&made, record, late](const RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::json(201, record);
        // 500 ms leaves time to switch accounts before the answer comes. In the other run the
        // time-out ends the try, and u1's replay later gets its answer without delay.
        if (++made == 1) response.delayMs = late ? 500 : kKeptHeldMs;
        return response;
    });
    // The second account has nothing yet.
    server->route("GET", c.path, [path = c.path](const RecordedRequest&) {
        // With an empty list from the server, an id shown to u2 could come only from the device.
        return ScriptedResponse::json(200, path == u"/habits" ? Json{{"habits", Json::array()}} : Json::array());
    });

    QCoro::Task<> started = c.create();
    ASSERT_TRUE(waitUntil([&] { return made >= 1; }));
    switchAccount(QStringLiteral("u2"));
    // The late run needs no clock step, as its answer arrives by itself and ends the create.
    if (!answeredLate) clock->advance(kKeptPastTheTimeOutMs);
    runTask(std::move(started));
    waitIdle();
    // Gives the sync a chance to send while u2 is signed in; a create of u1 picked up wrongly
    // would show in the header check below.
    ConnectivityService::instance().reportReachable();
    runSync();
    waitIdle();

    // Nothing of the first account's went with the second's token, nor is kept or shown as the second's.
    for (const RecordedRequest& r : postsTo(c.path)) EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer token-u1"));
    EXPECT_TRUE(keptIdsIn(store().getEntityList(c.key)).isEmpty());
    // A fetch can bring unsent records of the device into its result, so the store is checked
    // before it and again after it.
    EXPECT_TRUE(c.fetchShown().isEmpty());
    EXPECT_TRUE(keptIdsIn(store().getEntityList(c.key)).isEmpty());

    // A late answer still settles the create, so nothing stays queued; after the time-out the
    // outcome is unknown and the create has to be kept.
    if (answeredLate) {
        EXPECT_EQ(postsTo(c.path).size(), 1);
        EXPECT_TRUE(store().getOutbox().empty());
        return;
    }
    // The first account's create waits for it, and goes with its session under its first request id.
    const auto outbox = store().getOutbox();
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(outbox[0].userId.value_or(QString()), "u1");
    switchAccount(QStringLiteral("u1"));
    runSync();
    waitIdle();
    const QList<RecordedRequest> posts = postsTo(c.path);
    // The first try and the replay after u1's return; none was sent in between for u2.
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[1].header("Authorization"), QByteArray("Bearer token-u1"));
    // The id was stored with the queued create, so it outlives the time-out and both account
    // switches.
    EXPECT_EQ(requestIdOf(posts[1]), requestIdOf(posts[0]));
    EXPECT_TRUE(store().getOutbox().empty());
}

// Gives four runs, in the order habit late, habit timed out, goal late, goal timed out.
std::vector<std::tuple<size_t, bool>> keptSignOutRuns() {
    std::vector<std::tuple<size_t, bool>> runs;
    for (size_t i = 0; i < 2; ++i) // the habit and the goal
        for (const bool late : {true, false}) runs.emplace_back(i, late);
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Creates, SignedOutBeforeTheAnswerTest, ::testing::ValuesIn(keptSignOutRuns()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, bool>>& info) {
                             // The row's name alone would occur twice, and GoogleTest needs unique
                             // names, so the outcome is added: "habit_answeredLate" and
                             // "habit_timedOut".
                             return keptCaseName(keptCreateCases()[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) ? "_answeredLate" : "_timedOut");
                         });

// ---- a refusal ------------------------------------------------------------------------------------------------

TEST_F(HabitsGoalsKeptTest, ARefusedCreateLeavesNothingOnTheDevice) {
    // Created before the calls, so that their log lines are caught.
    LogCapture log;
    server->route("POST", "/habits", ScriptedResponse::json(422, {{"message", "Name taken"}}));
    server->route("POST", "/study-goals", ScriptedResponse::json(422, {{"message", "Target too high"}}));
    // A habit that is already there must outlive the refusal; it also shows that the refused one
    // was not left beside it.
    store().saveEntityList(StoreKeys::habitsMonth(2025, 3), JsonList{keptHabitRecord("h1", "Read")});

    const HabitsService::Created habit =
        runTask(HabitsService::instance().createHabit(QStringLiteral("Read"), qRgb(1, 2, 3), 2025, 3));
    // No id at all, not even a local one: a refusal is a final answer, unlike a lost connection,
    // after which the habit is kept and queued.
    EXPECT_EQ(habit.id, QString());
    ASSERT_TRUE(habit.refusal);
    EXPECT_EQ(habit.refusal->status, 422);
    EXPECT_EQ(habit.refusal->message, "Name taken");
    EXPECT_EQ(keptIdsIn(keptHabitsOfMarch()), QStringList{"h1"});
    const auto goal = runTask(GoalsService::instance().create(QStringLiteral("Read"), QStringLiteral("DAILY_HOURS"), 99,
                                                              QStringLiteral("hours"), QStringLiteral("DAILY")));
    // A refused goal comes back as an empty result. Its status and message are looked for in the
    // log, while the habit's are part of the returned value.
    EXPECT_FALSE(goal);
    EXPECT_TRUE(keptGoals().empty());
    // Lets pending work end first, so a retry would already show in the outbox and the counts
    // below.
    waitIdle();
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(postsTo("/habits").size(), 1);
    EXPECT_EQ(postsTo("/study-goals").size(), 1);
    EXPECT_TRUE(log.containsPart(QStringLiteral("[Create goal rejected 422]: Target too high")));
    EXPECT_TRUE(log.containsPart(QStringLiteral("[Create habit offline fallback]: ")));
}

} // namespace
