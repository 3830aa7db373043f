// To-do records and the to-do operations of the dashboard service, against the loopback server.
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "models/dashboard/RecordText.h"
#include "screens/dashboard/DashboardFigures.h"
#include "services/dashboard/DashboardService.h"
#include "services/infra/ConnectivityService.h"
#include "store/DeviceDataOwner.h"

#include "DeepJson.h"
#include "WrittenBytes.h"

#include <QSet>
#include <map>
#include <memory>

using testing_support::runTask;
using testing_support::ScriptedResponse;

namespace {

struct ReaderCase {
    const char* json;
    const char* title;
    TodoPriority level;
    const char* label;
    bool completed;
};

TEST(TodoModelTest, ReadsServerAndStoredShapes) {
    const ReaderCase cases[] = {
        {R"({"id":"a","title":"Read","priority":"urgent"})", "Read", TodoPriority::high, "urgent", false},
        {R"({"id":"a","title":"Read","priority":"Low"})", "Read", TodoPriority::low, "Low", false},
        {R"({"id":"a","isCompleted":true})", "Untitled Task", TodoPriority::medium, "Medium", true},
        {R"({"id":"a","completed":"true"})", "Untitled Task", TodoPriority::medium, "Medium", false},
        {R"({"id":"a","completed":1,"priority":5})", "Untitled Task", TodoPriority::medium, "5", false},
        {R"({"id":"a","title":"T","priority":"REVISION","customPriority":"Revision"})", "T", TodoPriority::medium, "Revision", false},
        {R"({"id":7,"title":["x"],"dueDate":12,"createdAt":"nope"})", "Untitled Task", TodoPriority::medium, "Medium", false},
    };
    for (const auto& c : cases) {
        const TodoModel t = TodoModel::fromJson(*json::parse(std::string_view(c.json)));
        EXPECT_EQ(t.title, QString::fromUtf8(c.title)) << c.json;
        EXPECT_EQ(t.priority, c.level) << c.json;
        EXPECT_EQ(t.priorityString(), QString::fromUtf8(c.label)) << c.json;
        EXPECT_EQ(t.completed, c.completed) << c.json;
        EXPECT_FALSE(t.dueDate.has_value()) << c.json;
    }
    EXPECT_TRUE(TodoModel::fromJson(Json::object()).id.startsWith(u"todo_"));
}

TEST(TodoModelTest, WritesTheLabelAndKeepsZones) {
    const TodoModel t = TodoModel::fromJson(*json::parse(std::string_view(
        R"({"id":"x","title":"T","priority":"Revision","completed":true,"dueDate":"2025-03-04T10:00:00.000Z","createdAt":"2025-03-04T09:00:00.000"})")));
    EXPECT_EQ(json::dump(t.toJson()),
              R"({"id":"x","title":"T","priority":"REVISION","customPriority":"Revision","completed":true,"dueDate":"2025-03-04T10:00:00.000Z","createdAt":"2025-03-04T09:00:00.000"})");
}

class TodoServiceTest : public SyncFixture {
protected:
    DashboardService& service() { return DashboardService::instance(); }
    JsonList stored() { return store().getEntityList(StoreKeys::todos); }
    QStringList storedIds() {
        QStringList ids;
        for (const Json& t : stored()) ids << json::str(t, {"id"});
        return ids;
    }
    static Json todo(const char* id, const char* due) {
        Json t{{"id", id}, {"title", id}, {"priority", "HIGH"}, {"completed", false}};
        t["dueDate"] = due ? Json(due) : Json(nullptr);
        return t;
    }
};

// A year of to-dos stored and one day fetched, one of its to-dos changed on the web: that record's row is written
// (and the list's entry), no other.
TEST_F(TodoServiceTest, ADayFetchBesideAYearOfTodosWritesOnlyTheChangedOne) {
    const QDateTime day = *record::parseIso(QStringLiteral("2025-03-04T12:00:00"));
    JsonList year;
    Json answer = Json::array();
    for (int i = 0; i < 1500; ++i) {
        const QDateTime due = day.addDays(-(i / 4));
        Json t = TodoModel(QStringLiteral("srv_%1").arg(i), QStringLiteral("Task %1").arg(i), TodoPriority::high, false,
                           std::nullopt, due, due)
                     .toJson();
        year.push_back(t);
        if (i >= 4) continue;
        if (i == 2) t["title"] = "Task 2, edited";
        answer.push_back(std::move(t));
    }
    store().saveEntityList(StoreKeys::todos, year);
    server->route("GET", "/todos", ScriptedResponse::json(200, Json{{"todos", answer}}));
    const testing_support::WrittenBytes written(store().prefs());

    const TodoList result = runTask(service().fetchTodosForDate(day));

    ASSERT_EQ(result.size(), 4);
    EXPECT_EQ(result[2].title, u"Task 2, edited");
    EXPECT_EQ(written.values(), 2);
    const JsonList kept = stored();
    ASSERT_EQ(kept.size(), 1500u);
    EXPECT_EQ(json::str(kept[2], {"title"}), u"Task 2, edited");
}

// A year of to-dos read on a worker after a start, and while the day's merge is on its way the user ticks a to-do
// of another day, deletes one and adds one: the landing sees all three, so none is written over, and the day's
// change from the web is stored too.
TEST_F(TodoServiceTest, AChangeMadeWhileTheDayMergeRunsStays) {
    const QDateTime day = *record::parseIso(QStringLiteral("2025-03-04T12:00:00"));
    JsonList year;
    Json answer = Json::array();
    for (int i = 0; i < 1500; ++i) {
        const QDateTime due = day.addDays(-(i / 4));
        Json t = TodoModel(QStringLiteral("srv_%1").arg(i), QStringLiteral("Task %1").arg(i), TodoPriority::high, false,
                           std::nullopt, due, due)
                     .toJson();
        year.push_back(t);
        if (i >= 4) continue;
        if (i == 1) t["title"] = "Task 1, edited";
        answer.push_back(std::move(t));
    }
    store().saveEntityList(StoreKeys::todos, year);
    // After a start the service holds nothing: the stored list is read on the worker first, then merged.
    restartApp();
    server->route("GET", "/todos", ScriptedResponse::json(200, Json{{"todos", answer}}));
    server->route("PATCH", "/todos/*", ScriptedResponse::json(503, Json::object()));
    server->route("DELETE", "/todos/*", ScriptedResponse::json(503, Json::object()));
    server->route("POST", "/todos", ScriptedResponse::json(503, Json::object()));
    ASSERT_FALSE(service().heldTodos().has_value());

    bool fetched = false;
    TodoList result;
    async::startDetached(
        [](QCoro::Task<TodoList> fetch, TodoList& out, bool& done) -> QCoro::Task<> {
            out = co_await std::move(fetch);
            done = true;
        }(service().fetchTodosForDate(day), result, fetched),
        QStringLiteral("test fetch"));
    // Held once read on the worker: the merge itself is on its way now.
    ASSERT_TRUE(testing_support::waitUntil([&] { return service().heldTodos().has_value(); }, 20000));
    ASSERT_FALSE(fetched);
    int changed = 0;
    const auto count = [&changed](auto task) -> QCoro::Task<> {
        co_await std::move(task);
        ++changed;
    };
    async::startDetached(count(service().toggleTodo(QStringLiteral("srv_900"), true)), QStringLiteral("test tick"));
    async::startDetached(count(service().deleteTodo(QStringLiteral("srv_901"))), QStringLiteral("test delete"));
    async::startDetached(count(service().addTodo(QStringLiteral("Mock test"), TodoPriority::high, std::nullopt, day)),
                         QStringLiteral("test add"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return fetched && changed == 3; }, 20000));

    ASSERT_GE(result.size(), 4);
    EXPECT_TRUE(std::any_of(result.begin(), result.end(), [](const TodoModel& t) { return t.title == u"Task 1, edited"; }));
    const JsonList kept = stored();
    ASSERT_EQ(kept.size(), 1500u); // one gone, one new
    QHash<QString, Json> byId;
    for (const Json& t : kept) byId.insert(json::str(t, {"id"}), t);
    EXPECT_FALSE(byId.contains(QStringLiteral("srv_901")));
    EXPECT_TRUE(byId.value(QStringLiteral("srv_900")).value("completed", false));
    EXPECT_EQ(json::str(byId.value(QStringLiteral("srv_1")), {"title"}), u"Task 1, edited");
    EXPECT_EQ(std::count_if(kept.begin(), kept.end(), [](const Json& t) { return json::str(t, {"title"}) == u"Mock test"; }), 1);
    // What the service holds is what is stored.
    QStringList heldIds;
    for (const TodoModel& t : service()._loadCachedTodos()) heldIds << t.id;
    EXPECT_EQ(heldIds, storedIds());
}

TEST_F(TodoServiceTest, DayFetchReplacesOnlyThatDayAndKeepsUnsentTodos) {
    store().saveEntityList(StoreKeys::todos, JsonList{todo("old_same_day", "2025-03-04T08:00:00.000"),
                                                      todo("other_day", "2025-03-05T08:00:00.000"),
                                                      todo("td_1", "2025-03-06T08:00:00.000")});
    server->route("GET", "/todos", ScriptedResponse::json(200, {{"todos", Json::array({todo("srv_1", "2025-03-04T09:00:00.000")})}}));
    const QDateTime day = *record::parseIso(QStringLiteral("2025-03-04T12:00:00"));
    const TodoList result = runTask(service().fetchTodosForDate(day));
    ASSERT_EQ(result.size(), 1);
    EXPECT_EQ(server->requestsTo(QStringLiteral("/todos")).front().queryItem(QStringLiteral("date")), u"2025-03-04");
    EXPECT_EQ(storedIds(), (QStringList{"srv_1", "other_day", "td_1"}));
}

// The fetch's wait for waiting creates is bounded: when it ends with the first to-do's create still held by the
// server, a second to-do queued behind it (never sent, so not in the answer) is listed with the server's to-dos.
TEST_F(TodoServiceTest, ADayFetchAfterABoundedWaitListsTheTodosWhoseCreateWasNeverSent) {
    sync().setSettleWaitMs(300);
    ScriptedResponse held = ScriptedResponse::json(201, {{"id", "srv_1"}, {"title", "Mock test"}});
    held.held = true;
    server->route("POST", "/todos", held);
    const TodoModel first = runTask(service().addTodo(QStringLiteral("Mock test"), TodoPriority::high, std::nullopt, std::nullopt));
    ASSERT_TRUE(testing_support::waitUntil([&] { return server->heldCount(QStringLiteral("/todos")) == 1; }));
    const TodoModel second = runTask(service().addTodo(QStringLiteral("Essay plan"), TodoPriority::high, std::nullopt, std::nullopt));
    // The server made the first one when its request came; the answer is what it holds.
    server->route("GET", "/todos", [](const testing_support::RecordedRequest&) {
        Json made{{"id", "srv_1"}, {"title", "Mock test"}, {"priority", "HIGH"}, {"completed", false}};
        return ScriptedResponse::json(200, {{"todos", Json::array({made})}});
    });

    const TodoList listed = runTask(service().fetchTodosForDate(clock->now()));
    QStringList titles;
    for (const TodoModel& t : listed) titles << t.title;
    EXPECT_EQ(titles, (QStringList{"Essay plan", "Mock test"}));
    EXPECT_EQ(listed.front().id, second.id);

    server->route("POST", "/todos", ScriptedResponse::json(201, {{"id", "srv_2"}, {"title", "Essay plan"}}));
    server->releaseHeld(QStringLiteral("/todos"));
    waitIdle();
    EXPECT_TRUE(store().getOutbox().empty());
    (void)first;
}

// A create left queued by an app that ended may have reached the server before it did: after a restart the day's
// fetch does not list its to-do beside the server's copy while the start-up replay is busy with an earlier change.
TEST_F(TodoServiceTest, ATodoWhoseCreateWasQueuedBeforeARestartIsNotListedTwice) {
    const TodoModel local(QStringLiteral("td_1"), QStringLiteral("Mock test"), TodoPriority::high, false, std::nullopt,
                          std::nullopt, clock->now());
    store().saveEntityList(StoreKeys::todos, JsonList{local.toJson()});
    queue({action("goal", "PATCH", "/study-goals/g1", {{"done", true}}),
           action("create", "POST", "/todos", {{"title", "Mock test"}}, QStringLiteral("td_1"))});
    ScriptedResponse held = ScriptedResponse::json(200, {{"ok", true}});
    held.held = true;
    server->route("PATCH", "/study-goals/g1", held);
    server->route("GET", "/todos", [](const testing_support::RecordedRequest&) {
        Json made{{"id", "srv_1"}, {"title", "Mock test"}, {"priority", "HIGH"}, {"completed", false}};
        return ScriptedResponse::json(200, {{"todos", Json::array({made})}});
    });
    restartApp();
    sync().setSettleWaitMs(200);
    ASSERT_TRUE(testing_support::waitUntil([&] { return server->heldCount(QStringLiteral("/study-goals/g1")) == 1; }));

    const TodoList listed = runTask(service().fetchTodosForDate(clock->now()));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.front().id, u"srv_1");
    server->releaseHeld();
    waitIdle();
}

struct TriedTodo {
    const char* name;
    bool answered;     // the create's try had an error answer; else it was left unanswered
    bool serverMadeIt; // the day's answer holds the to-do the try made
};

class TriedTodoTest : public TodoServiceTest, public ::testing::WithParamInterface<TriedTodo> {};

// A to-do whose create was tried and failed still waits: its day's list shows it, once, until its replay, so it is
// never added a second time. Only a to-do of the answer its create may have made (unknown here, the same title)
// stands for it meanwhile.
TEST_P(TriedTodoTest, ATodoWhoseCreateWasTriedIsOnItsDayOnce) {
    const TriedTodo& c = GetParam();
    sync().setSettleWaitMs(300);
    server->route("POST", "/todos",
                  c.answered ? ScriptedResponse::json(503, {{"message", "down"}}) : ScriptedResponse::dropped());
    const TodoModel added = runTask(service().addTodo(QStringLiteral("Mock test"), TodoPriority::high, std::nullopt, std::nullopt));
    ASSERT_TRUE(testing_support::waitUntil([&] {
        return !server->requestsTo(QStringLiteral("/todos")).isEmpty() && !sync().isSyncing();
    }));
    ASSERT_TRUE(sync().queuedCreate(added.id).has_value());
    const bool serverMadeIt = c.serverMadeIt;
    server->route("GET", "/todos", [serverMadeIt](const testing_support::RecordedRequest&) {
        Json day = Json::array({Json{{"id", "srv_9"}, {"title", "Essay plan"}, {"priority", "LOW"}, {"completed", false}}});
        if (serverMadeIt) day.push_back(Json{{"id", "srv_1"}, {"title", "Mock test"}, {"priority", "HIGH"}, {"completed", false}});
        return ScriptedResponse::json(200, {{"todos", day}});
    });

    const TodoList listed = runTask(service().fetchTodosForDate(clock->now()));
    QStringList titles;
    QString shownId;
    for (const TodoModel& t : listed) {
        titles << t.title;
        if (t.title == u"Mock test") shownId = t.id;
    }
    EXPECT_EQ(titles.count(QStringLiteral("Mock test")), 1) << titles.join(u',').toStdString();
    EXPECT_TRUE(titles.contains(QStringLiteral("Essay plan")));
    EXPECT_EQ(shownId, c.serverMadeIt ? QStringLiteral("srv_1") : added.id);
    // Kept on the device with its create until the replay.
    EXPECT_TRUE(storedIds().contains(added.id));
    EXPECT_TRUE(sync().queuedCreate(added.id).has_value());
}

// The day is opened again before the create's replay went through: it still shows the to-do once.
TEST_P(TriedTodoTest, ATodoWhoseCreateWasTriedIsOnItsDayOnceAtEveryOpening) {
    const TriedTodo& c = GetParam();
    sync().setSettleWaitMs(300);
    server->route("POST", "/todos",
                  c.answered ? ScriptedResponse::json(503, {{"message", "down"}}) : ScriptedResponse::dropped());
    const TodoModel added = runTask(service().addTodo(QStringLiteral("Mock test"), TodoPriority::high, std::nullopt, std::nullopt));
    ASSERT_TRUE(testing_support::waitUntil([&] {
        return !server->requestsTo(QStringLiteral("/todos")).isEmpty() && !sync().isSyncing();
    }));
    const bool serverMadeIt = c.serverMadeIt;
    server->route("GET", "/todos", [serverMadeIt](const testing_support::RecordedRequest&) {
        Json day = Json::array({Json{{"id", "srv_9"}, {"title", "Essay plan"}, {"priority", "LOW"}, {"completed", false}}});
        if (serverMadeIt) day.push_back(Json{{"id", "srv_1"}, {"title", "Mock test"}, {"priority", "HIGH"}, {"completed", false}});
        return ScriptedResponse::json(200, {{"todos", day}});
    });
    for (const char* opening : {"first", "second", "third"}) {
        QStringList titles;
        for (const TodoModel& t : runTask(service().fetchTodosForDate(clock->now()))) titles << t.title;
        EXPECT_EQ(titles.count(QStringLiteral("Mock test")), 1) << opening << " opening: " << titles.join(u',').toStdString();
    }
    EXPECT_TRUE(sync().queuedCreate(added.id).has_value());
}

INSTANTIATE_TEST_SUITE_P(Tries, TriedTodoTest,
                         ::testing::Values(TriedTodo{"AnsweredWithAnError", true, false},
                                           TriedTodo{"LeftUnanswered", false, false},
                                           TriedTodo{"MadeItsAnswerLost", false, true}),
                         [](const ::testing::TestParamInfo<TriedTodo>& info) { return info.param.name; });

// A to-do the server made while its create's answer was lost shows as the server's copy. The user deletes the one
// "Mock test" they see: it stays deleted, on this device at every later fetch and on the server, whatever the
// create's replay answers. A server that knows a request id answers its repeat with the record that request made.
TEST_F(TodoServiceTest, ATodoDeletedWhileItsCreatesAnswerIsLostStaysDeleted) {
    sync().setSettleWaitMs(300);
    struct Kept {
        std::map<std::string, Json> todos{{"srv_9", Json{{"id", "srv_9"}, {"title", "Essay plan"}, {"priority", "LOW"}, {"completed", false}}}};
        std::map<QByteArray, Json> made; // request id -> the to-do it made
        bool answersLost = true;
        int next = 1;
    };
    auto kept = std::make_shared<Kept>();
    server->route("POST", "/todos", [kept](const testing_support::RecordedRequest& r) {
        const QByteArray request = r.header("X-Client-Request-Id").value_or(QByteArray());
        auto it = kept->made.find(request);
        if (request.isEmpty() || it == kept->made.end()) {
            Json made = r.json();
            made["id"] = "srv_" + std::to_string(kept->next++);
            made["completed"] = false;
            kept->todos[made["id"].get<std::string>()] = made;
            it = kept->made.emplace(request, made).first;
        }
        if (kept->answersLost) return ScriptedResponse::dropped();
        return ScriptedResponse::json(201, it->second);
    });
    server->route("GET", "/todos", [kept](const testing_support::RecordedRequest&) {
        Json day = Json::array();
        for (const auto& [id, t] : kept->todos) day.push_back(t);
        return ScriptedResponse::json(200, {{"todos", day}});
    });
    server->route("DELETE", "/todos/*", [kept](const testing_support::RecordedRequest& r) {
        kept->todos.erase(json::toStd(r.path.section(u'/', -1)));
        return ScriptedResponse::json(200, {{"success", true}});
    });
    // The ids the day shows a "Mock test" under.
    const auto mockTests = [](const TodoList& listed) {
        QStringList ids;
        for (const TodoModel& t : listed)
            if (t.title == u"Mock test") ids << t.id;
        return ids.join(u',').toStdString();
    };

    const TodoModel added = runTask(service().addTodo(QStringLiteral("Mock test"), TodoPriority::high, std::nullopt, std::nullopt));
    ASSERT_TRUE(testing_support::waitUntil([&] { return kept->todos.count("srv_1") == 1 && !sync().isSyncing(); }));
    ASSERT_EQ(mockTests(runTask(service().fetchTodosForDate(clock->now()))), "srv_1");

    // The user deletes the "Mock test" the day shows.
    runTask(service().deleteTodo(QStringLiteral("srv_1")));
    waitIdle();
    EXPECT_EQ(kept->todos.count("srv_1"), 0u);
    EXPECT_EQ(mockTests(runTask(service().fetchTodosForDate(clock->now()))), "")
        << "the deleted to-do is back on its day";

    // The network is good again: the outbox settles.
    kept->answersLost = false;
    runTask(sync().syncNow());
    waitIdle();
    EXPECT_EQ(mockTests(runTask(service().fetchTodosForDate(clock->now()))), "")
        << "the deleted to-do is back on its day after the replay";
    QStringList onServer;
    for (const auto& [id, t] : kept->todos) onServer << json::str(t, {"title"});
    EXPECT_EQ(onServer.join(u',').toStdString(), "Essay plan");
    EXPECT_TRUE(store().getOutbox().empty());
    (void)added;
}

// The user ticks the to-do the server made while its create's answer was lost: the day shows it ticked, once, at
// every later fetch, and the tick reaches the server after the create's replay.
TEST_F(TodoServiceTest, ATodoTickedWhileItsCreatesAnswerIsLostStaysTicked) {
    sync().setSettleWaitMs(300);
    struct Kept {
        std::optional<Json> made;
        bool answersLost = true;
    };
    auto kept = std::make_shared<Kept>();
    server->route("POST", "/todos", [kept](const testing_support::RecordedRequest& r) {
        if (!kept->made) {
            kept->made = r.json();
            (*kept->made)["id"] = "srv_1";
            (*kept->made)["completed"] = false;
        }
        if (kept->answersLost) return ScriptedResponse::dropped();
        return ScriptedResponse::json(201, *kept->made);
    });
    server->route("GET", "/todos", [kept](const testing_support::RecordedRequest&) {
        Json day = Json::array({Json{{"id", "srv_9"}, {"title", "Essay plan"}, {"priority", "LOW"}, {"completed", false}}});
        if (kept->made) day.push_back(*kept->made);
        return ScriptedResponse::json(200, {{"todos", day}});
    });
    server->route("PATCH", "/todos/*", [kept](const testing_support::RecordedRequest& r) {
        const Json body = r.json();
        if (kept->made && r.path.endsWith(u"/srv_1") && body.contains("completed")) (*kept->made)["completed"] = body["completed"];
        return ScriptedResponse::json(200, kept->made.value_or(Json::object()));
    });
    // The "Mock test"s the day shows, as id:completed.
    const auto mockTests = [](const TodoList& listed) {
        QStringList shown;
        for (const TodoModel& t : listed)
            if (t.title == u"Mock test") shown << t.id + (t.completed ? QStringLiteral(":done") : QStringLiteral(":open"));
        return shown.join(u',').toStdString();
    };

    runTask(service().addTodo(QStringLiteral("Mock test"), TodoPriority::high, std::nullopt, std::nullopt));
    ASSERT_TRUE(testing_support::waitUntil([&] { return kept->made.has_value() && !sync().isSyncing(); }));
    ASSERT_EQ(mockTests(runTask(service().fetchTodosForDate(clock->now()))), "srv_1:open");

    EXPECT_TRUE(runTask(service().toggleTodo(QStringLiteral("srv_1"), true)));
    waitIdle();
    for (const char* fetch : {"first", "second"})
        EXPECT_EQ(mockTests(runTask(service().fetchTodosForDate(clock->now()))), "srv_1:done") << fetch << " fetch";

    kept->answersLost = false;
    runTask(sync().syncNow());
    waitIdle();
    EXPECT_EQ(kept->made->value("completed", false), true);
    EXPECT_EQ(mockTests(runTask(service().fetchTodosForDate(clock->now()))), "srv_1:done");
    EXPECT_TRUE(store().getOutbox().empty());
}

// Another account used the device while a to-do's create waited: when the first account is back and the create's
// replay still fails, the to-do is on its day as the checklist's waiting save is on its page, so the user does not
// add it a second time.
TEST_F(TodoServiceTest, ATodoWhoseCreateWaitsIsOnItsDayAfterAnotherAccountUsedTheDevice) {
    sync().setSettleWaitMs(300);
    server->route("POST", "/todos", ScriptedResponse::json(503, {{"message", "down"}}));
    server->route("GET", "/todos", [](const testing_support::RecordedRequest&) {
        Json day = Json::array({Json{{"id", "srv_9"}, {"title", "Essay plan"}, {"priority", "LOW"}, {"completed", false}}});
        return ScriptedResponse::json(200, {{"todos", day}});
    });
    const TodoModel added = runTask(service().addTodo(QStringLiteral("Mock test"), TodoPriority::high, std::nullopt, std::nullopt));
    waitIdle();
    ASSERT_TRUE(sync().queuedCreate(added.id).has_value());

    const auto signInAs = [](const QString& account) {
        ApiClient::instance().setTokens(QStringLiteral("token-") + account);
        sync().setCurrentUserId(account);
        DeviceDataOwner::claim(store(), account);
    };
    signInAs(QStringLiteral("u2"));
    waitIdle();
    signInAs(QStringLiteral("u1"));
    waitIdle();
    ASSERT_TRUE(sync().queuedCreate(added.id).has_value());

    QStringList titles;
    for (const TodoModel& t : runTask(service().fetchTodosForDate(clock->now()))) titles << t.title;
    EXPECT_EQ(titles.count(QStringLiteral("Mock test")), 1) << titles.join(u',').toStdString();
    EXPECT_TRUE(titles.contains(QStringLiteral("Essay plan")));
}

TEST_F(TodoServiceTest, DayFetchAnswerShapes) {
    struct Case {
        ScriptedResponse answer;
        int count;
        const char* shown; // the first to-do listed, when any
    };
    const Json item = todo("s", nullptr);
    // A body that is no JSON (text, or nested too deep to read) is a failed fetch: the stored day is listed.
    const Case cases[] = {{ScriptedResponse::json(200, Json::array({item})), 1, "s"},
                          {ScriptedResponse::json(200, Json{{"todos", {item}}}), 1, "s"},
                          {ScriptedResponse::json(200, Json{{"data", {item}}}), 1, "s"},
                          {ScriptedResponse::json(200, Json{{"items", {item}}}), 0, nullptr},
                          {ScriptedResponse::json(200, Json{{"a", 1}}), 0, nullptr},
                          {ScriptedResponse::text(200, "<html>portal</html>"), 1, "kept"},
                          {ScriptedResponse::text(200, QByteArray::fromStdString(testing_support::nestedArrays(1'000'000))),
                           1, "kept"}};
    for (const auto& c : cases) {
        store().saveEntityList(StoreKeys::todos, JsonList{todo("kept", nullptr)});
        server->route("GET", "/todos", c.answer);
        const TodoList result = runTask(service().fetchTodosForDate(clock->now()));
        ASSERT_EQ(result.size(), c.count) << c.answer.body.left(40).toStdString();
        if (c.shown) {
            EXPECT_EQ(result.front().id, QString::fromUtf8(c.shown));
        }
        if (c.count == 0 || QByteArrayView(c.shown) == "kept") {
            EXPECT_EQ(storedIds(), QStringList{"kept"});
        }
    }
}

TEST_F(TodoServiceTest, OfflineDayFetchGivesThatDayAndUndatedTodos) {
    store().saveEntityList(StoreKeys::todos, JsonList{todo("a", "2025-03-04T08:00:00.000"), todo("b", "2025-03-05T08:00:00.000"),
                                                      todo("c", nullptr)});
    server->route("GET", "/todos", ScriptedResponse::json(500, {{"message", "down"}}));
    const TodoList result = runTask(service().fetchTodosForDate(*record::parseIso(QStringLiteral("2025-03-04"))));
    QStringList ids;
    for (const auto& t : result) ids << t.id;
    EXPECT_EQ(ids, (QStringList{"a", "c"}));
}

// "Repeat till" across the spring clock change: four calendar days, four records, four POSTs, one message.
TEST_F(TodoServiceTest, RepeatTillAddsDistinctTodosAcrossAClockChange) {
    qputenv("TZ", "Europe/Berlin");
    tzset();
    server->route("POST", "/todos", ScriptedResponse::json(500, {{"message", "later"}}));
    const QDate shown(2025, 3, 29), end(2025, 4, 1);
    clock->setNow(QDateTime(shown, QTime(9, 0)).toMSecsSinceEpoch()); // frozen: every add sees the same millisecond
    const auto dates = DashboardFigures::repeatDueDates(shown, end);
    ASSERT_EQ(dates.size(), 4);
    QSet<QString> ids;
    for (const QDateTime& due : dates)
        ids.insert(runTask(service().addTodo(QStringLiteral(" Revise "), TodoPriority::high, std::nullopt, due)).id);
    EXPECT_EQ(ids.size(), 4);
    EXPECT_EQ(stored().size(), 4u);
    QStringList posted, actionIds;
    for (const auto& a : store().getOutbox()) {
        posted << json::str(a.payload, {"date"});
        actionIds << a.id;
        EXPECT_EQ(json::str(a.payload, {"title"}), u"Revise");
    }
    EXPECT_EQ(posted, (QStringList{"2025-03-29", "2025-03-30", "2025-03-31", "2025-04-01"}));
    EXPECT_EQ(QSet<QString>(actionIds.begin(), actionIds.end()).size(), 4);
    EXPECT_EQ(DashboardFigures::repeatMessage(int(dates.size()), DashboardFigures::todoDateLabel(end, shown)),
              u"Added task across 4 days until 1 Apr!");
    qunsetenv("TZ");
    tzset();
}

TEST_F(TodoServiceTest, AddSendsTheLabelAndToday) {
    server->route("POST", "/todos", ScriptedResponse::json(500, {{"message", "later"}}));
    runTask(service().addTodo(QStringLiteral("Essay"), TodoPriority::medium, QStringLiteral("Revision"), std::nullopt));
    const auto outbox = store().getOutbox();
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(json::dump(outbox.front().payload),
              "{\"title\":\"Essay\",\"date\":\"" + record::dayKey(clock->now()).toStdString() +
                  "\",\"priority\":\"REVISION\",\"dueDate\":null}");
    EXPECT_EQ(json::str(stored().front(), {"priority"}), u"REVISION");
}

// After the outbox gives the to-do the server's id, the old id still reaches it and the screen hears of it.
TEST_F(TodoServiceTest, TickAfterTheIdSwapFindsTheTodo) {
    server->route("POST", "/todos", ScriptedResponse::json(201, {{"todo", {{"id", "srv 9/x"}}}}));
    server->route("PATCH", "/todos/*", ScriptedResponse::json(200, Json::object()));
    auto& s = service();
    QString swappedFrom, swappedTo;
    QObject::connect(&s, &DashboardService::todoIdChanged, [&](const QString& a, const QString& b) {
        swappedFrom = a;
        swappedTo = b;
    });
    const TodoModel added = runTask(s.addTodo(QStringLiteral("Read"), TodoPriority::low, std::nullopt, std::nullopt));
    ASSERT_TRUE(testing_support::waitUntil([&] { return storedIds() == QStringList{"srv 9/x"}; }));
    waitIdle();
    EXPECT_EQ(swappedFrom, added.id);
    EXPECT_EQ(swappedTo, u"srv 9/x");
    EXPECT_TRUE(runTask(s.toggleTodo(added.id, true)));
    waitIdle();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !server->requestsTo(QStringLiteral("/todos/srv 9/x")).isEmpty(); }));
    const auto patch = server->requestsTo(QStringLiteral("/todos/srv 9/x")).front();
    EXPECT_EQ(patch.rawPath.section(u'/', -1), u"srv%209%2Fx");
    EXPECT_EQ(json::dump(patch.json()), R"({"completed":true})");
    EXPECT_TRUE(json::boolean(stored().front(), {"completed"}));
}

TEST_F(TodoServiceTest, EditAndTickOfUnknownIdsChangeNothingButDeleteIsQueued) {
    server->route("DELETE", "/todos/*", ScriptedResponse::json(500, {{"message", "later"}}));
    EXPECT_FALSE(runTask(service().updateTodo(QStringLiteral("nope"), TodoPriority::high, QStringLiteral("x"), std::nullopt)));
    EXPECT_FALSE(runTask(service().toggleTodo(QStringLiteral("nope"), true)));
    EXPECT_TRUE(store().getOutbox().empty());
    runTask(service().deleteTodo(QStringLiteral("nope")));
    ASSERT_EQ(store().getOutbox().size(), 1u);
    EXPECT_EQ(store().getOutbox().front().endpoint, u"/todos/nope");
}

TEST_F(TodoServiceTest, EditKeepsOrReplacesTheCustomLabel) {
    TodoModel t(QStringLiteral("k1"), QStringLiteral("Essay"), TodoPriority::medium, false, QStringLiteral("Revision"));
    store().saveEntityList(StoreKeys::todos, JsonList{t.toJson()});
    server->route("PATCH", "/todos/*", ScriptedResponse::json(500, {{"message", "later"}}));
    auto kept = runTask(service().updateTodo(QStringLiteral("k1"), TodoPriority::medium, QStringLiteral("Essay 2"), QStringLiteral("Revision")));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->priorityString(), u"Revision");
    auto high = runTask(service().updateTodo(QStringLiteral("k1"), TodoPriority::high, QStringLiteral("Essay 2"), std::nullopt));
    ASSERT_TRUE(high);
    EXPECT_EQ(json::str(stored().front(), {"priority"}), u"HIGH");
    EXPECT_EQ(json::str(store().getOutbox().back().payload, {"priority"}), u"HIGH");
}

} // namespace
