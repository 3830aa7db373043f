#pragma once
// strivora-devserver: the in-memory implementation of the API endpoints the app calls, one file per area.
// Each area file installs its routes through STRIVORA_DEV_ROUTES(name, installer); main runs every installer.
#include "TestServer.h"
#include "core/Json.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct DevAccount {
    QString id;
    QString email;
    QString password;
    Json profile; // the user record as "/auth/me" answers it
};

struct DevState {
    QHash<QString, DevAccount> accountsByEmail;
    QHash<QString, QString> userIdByAccessToken;
    QHash<QString, QString> userIdByRefreshToken;
    QHash<QString, Json> todosByUser; // user id -> array of to-dos
    // Every other per-user collection, by name ("study-sessions", "subjects", "journal", ...): user id -> name ->
    // a JSON value (an empty array until an area writes it). Areas that read another area's records (analytics
    // reads "study-sessions") use the same name.
    QHash<QString, QHash<QString, Json>> userData;
    // Content lists shared by every account, by their sync pull member ("flashcardDecks", ...).
    QHash<QString, Json> content;
    // Creates answered once, by what they asked for and the client request id they came with: user id ->
    // devRequestKey(method, path, request id) -> {"method", "path", "requestId", "status", "contentType", "body"}
    // (the body as text). A repeat gets the same answer, not a second record; another create that happens to
    // carry the same id (ids need not be unique across kinds of record) is answered on its own.
    QHash<QString, QHash<QString, Json>> answersByRequest;
    Json flags = Json::object();
    Json branding = Json::object();
    int nextId = 1000;

    QString newId(const QString& prefix) { return prefix + QString::number(nextId++); }
    Json& userDoc(const QString& userId, const QString& name) {
        auto& docs = userData[userId];
        auto it = docs.find(name);
        if (it == docs.end()) it = docs.insert(name, Json::array());
        return it.value();
    }
    // The user id for the request's "Authorization: Bearer <token>", or empty.
    QString userFor(const testing_support::RecordedRequest& request) const;
};

// Answers and request readers every area uses.
testing_support::ScriptedResponse devMessage(int status, const char* text);  // {"message": text}
testing_support::ScriptedResponse devUnauthorized();                        // 401 "Unauthorized"
// The percent-decoded path segments after marker ("/reports/" → ["r1", "messages"]), or none.
QStringList devSegmentsAfter(const testing_support::RecordedRequest& request, const QString& marker);
// A string member of a JSON object, else empty.
std::string devTextOf(const Json& object, const char* key);
QString devText(const Json& object, const char* key);

// Adds the demo account (demo@strivora.app / demo1234), unless it is there already.
void seedDemoAccount(DevState& state);

// The whole state as one JSON document, and back: --state keeps it in a file, so the server can be stopped and
// started again with the accounts, their sign-ins and everything the app sent. Reading refuses (false) a document
// that is not this shape and leaves the state as it was.
Json devStateToJson(const DevState& state);
bool devStateFromJson(const Json& doc, DevState& state);

// 400 for a body sent as JSON that json::parse refuses (broken, or nested deeper than json::kMaxDepth); nothing
// for any other request.
std::optional<testing_support::ScriptedResponse> devRefuseUnreadableBody(const testing_support::RecordedRequest& request);

// Answers a POST that repeats a client request id (header "X-Client-Request-Id") of the same account to the same
// path with what its first try was answered, when that made something (2xx); every other request goes to the
// routes as it is. A JSON body that cannot be read is refused first (devRefuseUnreadableBody).
void devInstallRequestReplay(testing_support::TestServer& server, DevState& state);
// The key of a remembered answer.
QString devRequestKey(const QString& method, const QString& path, const QString& requestId);

using DevRouteInstaller = void (*)(testing_support::TestServer&, DevState&);
std::vector<std::pair<const char*, DevRouteInstaller>>& devRouteInstallers();
struct DevRouteRegistrar {
    DevRouteRegistrar(const char* name, DevRouteInstaller installer) { devRouteInstallers().emplace_back(name, installer); }
};
#define STRIVORA_DEV_ROUTES(name, installer) static const DevRouteRegistrar devRoutes_##name(#name, installer)
