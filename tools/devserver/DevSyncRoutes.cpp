// "/sync/pull" and an in-memory "/todos" per account, so a replay of the outbox can be watched end to end.
#include "DevRoutes.h"

#include <algorithm>

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;

namespace {

ScriptedResponse todoNotFound() { return ScriptedResponse::json(404, {{"message", "To-do not found"}}); }

const DevAccount* syncAccountById(const DevState& state, const QString& userId) {
    for (auto it = state.accountsByEmail.cbegin(); it != state.accountsByEmail.cend(); ++it)
        if (it->id == userId) return &*it;
    return nullptr;
}

// The branding object itself, also when the state keeps it as the "/branding" answer {"branding": {...}}.
Json brandingObject(const Json& branding) {
    if (const Json* inner = json::find(branding, {"branding"}); inner && inner->is_object()) return *inner;
    return branding.is_object() ? branding : Json::object();
}

ScriptedResponse syncPull(DevState& state, const RecordedRequest& request) {
    const QString userId = state.userFor(request);
    if (userId.isEmpty()) return devUnauthorized();
    const DevAccount* account = syncAccountById(state, userId);
    Json answer = Json::object();
    answer["user"] = account && account->profile.is_object() ? account->profile : Json{{"id", json::toStd(userId)}};
    // Content lists come from the areas that serve them (DevState::content); an empty list leaves the app's
    // store as it is.
    for (const char* member : {"mocks", "mockPresets", "flashcardDecks", "formulaSheets", "currentAffairs", "doubts"})
        answer[member] = state.content.value(QString::fromUtf8(member), Json::array());
    // The account's mock tests and exam patterns (kept by the mock routes), so a pull keeps the synced mocks.
    answer["mocks"] = state.userDoc(userId, QStringLiteral("mocks"));
    answer["mockPresets"] = state.userDoc(userId, QStringLiteral("mockPresets"));
    answer["featureFlags"] = state.flags.is_object() ? state.flags : Json::object();
    answer["branding"] = brandingObject(state.branding);
    return ScriptedResponse::json(200, answer);
}

Json& todosOf(DevState& state, const QString& userId) {
    Json& list = state.todosByUser[userId];
    if (!list.is_array()) list = Json::array();
    return list;
}

ScriptedResponse todoCollection(DevState& state, const RecordedRequest& request) {
    const QString userId = state.userFor(request);
    if (userId.isEmpty()) return devUnauthorized();
    Json& todos = todosOf(state, userId);

    if (request.method == "GET") {
        const QString date = request.queryItem(QStringLiteral("date"));
        Json out = Json::array();
        for (const Json& todo : todos)
            if (date.isEmpty() || json::str(todo, {"date"}) == date) out.push_back(todo);
        return ScriptedResponse::json(200, {{"todos", out}});
    }

    // POST: a new to-do with an id of the server's own; the answer carries it the way creates do.
    const Json body = request.json();
    if (!body.is_object()) return ScriptedResponse::json(400, {{"message", "A to-do needs a JSON object body"}});
    Json todo{{"id", json::toStd(state.newId(QStringLiteral("todo_")))}};
    for (const auto& [key, value] : body.items())
        if (key != "id") todo[key] = value;
    if (!todo.contains("completed")) todo["completed"] = false;
    todos.push_back(todo);
    return ScriptedResponse::json(201, {{"todo", todo}});
}

ScriptedResponse todoItem(DevState& state, const RecordedRequest& request) {
    const QString userId = state.userFor(request);
    if (userId.isEmpty()) return devUnauthorized();
    const QString prefix = QStringLiteral("/todos/");
    const QString id = request.apiPath.mid(prefix.size());
    if (id.isEmpty() || id.contains(u'/')) return todoNotFound();

    Json& todos = todosOf(state, userId);
    auto it = std::find_if(todos.begin(), todos.end(), [&](const Json& t) { return json::idEquals(t.value("id", Json()), id); });
    if (it == todos.end()) return todoNotFound();

    if (request.method == "DELETE") {
        todos.erase(it);
        return ScriptedResponse::json(200, {{"success", true}});
    }
    const Json body = request.json();
    if (!body.is_object()) return ScriptedResponse::json(400, {{"message", "A to-do change needs a JSON object body"}});
    if (request.method == "PUT") {
        Json replaced{{"id", (*it)["id"]}};
        for (const auto& [key, value] : body.items())
            if (key != "id") replaced[key] = value;
        *it = replaced;
    } else {
        for (const auto& [key, value] : body.items())
            if (key != "id") (*it)[key] = value;
    }
    return ScriptedResponse::json(200, {{"todo", *it}});
}

void installSyncRoutes(testing_support::TestServer& server, DevState& state) {
    DevState* s = &state;
    server.route("GET", "/sync/pull", [s](const RecordedRequest& r) { return syncPull(*s, r); });
    for (const char* method : {"GET", "POST"})
        server.route(method, "/todos", [s](const RecordedRequest& r) { return todoCollection(*s, r); });
    for (const char* method : {"PATCH", "PUT", "DELETE"})
        server.route(method, "/todos/*", [s](const RecordedRequest& r) { return todoItem(*s, r); });
}

} // namespace

STRIVORA_DEV_ROUTES(sync, installSyncRoutes);
