/*
 * Holds what the area files share: the list of route installers, the lookup from bearer token to
 * account, small readers for paths and JSON members, the replay of repeated creates, and the
 * saving and loading of the state. A request first passes the wrapper set by
 * devInstallRequestReplay, which refuses unreadable JSON and answers known repeats itself;
 * otherwise it goes on to the route. Remembered answers live in the same DevState as the records
 * they made, so both are saved and restored together. Loading builds a separate DevState and
 * replaces the live one only when the whole document has been accepted.
 */
#include "DevRoutes.h"
#include <QUrl>

std::vector<std::pair<const char*, DevRouteInstaller>>& devRouteInstallers() {
    // A function-local list: area files register from their static initialisers, in any order.
    static std::vector<std::pair<const char*, DevRouteInstaller>> installers;
    // Returned by reference, so that each registrar appends to this one list and the caller that
    // runs the installers sees them all.
    return installers;
}

// The scheme is matched without regard to case, so "bearer abc" and "Bearer abc" both give the
// token "abc". A missing header, another scheme, an empty token and an unknown token all give an
// empty id, which handlers treat as not signed in.
QString DevState::userFor(const testing_support::RecordedRequest& request) const {
    const QByteArray authorization = request.header("Authorization").value_or(QByteArray()).trimmed();
    if (authorization.left(7).toLower() != "bearer ") return {};
    const QString token = QString::fromUtf8(authorization.mid(7).trimmed());
    return token.isEmpty() ? QString() : userIdByAccessToken.value(token);
}

void seedDemoAccount(DevState& state) {
    // Keeps an account restored from a saved state, with any changes made to its profile, from
    // being overwritten by the defaults.
    if (state.accountsByEmail.contains(QStringLiteral("demo@strivora.app"))) return;
    DevAccount account;
    account.id = QStringLiteral("u_demo");
    account.email = QStringLiteral("demo@strivora.app");
    account.password = QStringLiteral("demo1234");
    // The profile carries its own copy of the id and email, because it is answered as a record by
    // itself. They must match the account's fields above.
    account.profile = Json{{"id", "u_demo"},
                           {"name", "Demo Student"},
                           {"email", "demo@strivora.app"},
                           {"targetExam", "SSC CGL"},
                           {"preparingExams", Json::array({"SSC CGL"})},
                           {"avatarUrl", ""},
                           {"role", "STUDENT"},
                           {"phone", ""},
                           {"bio", ""},
                           {"city", ""}};
    state.accountsByEmail.insert(account.email, account);
}

testing_support::ScriptedResponse devMessage(int status, const char* text) {
    return testing_support::ScriptedResponse::json(status, Json{{"message", text}});
}

testing_support::ScriptedResponse devUnauthorized() { return devMessage(401, "Unauthorized"); }

// Splits the raw path first and decodes each piece afterwards, so an encoded slash ("%2F") stays
// inside its segment. The first occurrence of the marker counts. A path that ends right after the
// marker gives one empty segment, not an empty list, so callers also check for empty text.
QStringList devSegmentsAfter(const testing_support::RecordedRequest& request, const QString& marker) {
    const qsizetype at = request.rawPath.indexOf(marker);
    if (at < 0) return {};
    QStringList out;
    for (const QString& raw : request.rawPath.mid(at + marker.size()).split(u'/'))
        out << QUrl::fromPercentEncoding(raw.toUtf8());
    return out;
}

// Accepts any JSON value: one that is not an object, a missing key and a member that is not a
// string all give empty text. Callers therefore cannot tell a missing member from an empty one.
std::string devTextOf(const Json& object, const char* key) {
    const auto it = object.is_object() ? object.find(key) : object.end();
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

QString devText(const Json& object, const char* key) {
    const Json* v = json::find(object, {key});
    return v && v->is_string() ? json::fromStd(v->get_ref<const std::string&>()) : QString();
}

namespace {

Json devStringMap(const QHash<QString, QString>& map) {
    Json out = Json::object();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) out[json::toStd(it.key())] = json::toStd(it.value());
    return out;
}

Json devJsonMap(const QHash<QString, Json>& map) {
    Json out = Json::object();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) out[json::toStd(it.key())] = it.value();
    return out;
}

// Strict: a missing map or a single value that is not a string fails the whole read. Entries read
// before the failure stay in out, so callers pass a map they can throw away.
bool devReadStringMap(const Json& doc, const char* key, QHash<QString, QString>& out) {
    const Json* v = json::find(doc, {key});
    if (!v || !v->is_object()) return false;
    for (auto it = v->begin(); it != v->end(); ++it) {
        if (!it->is_string()) return false;
        out.insert(json::fromStd(it.key()), json::fromStd(it->get<std::string>()));
    }
    return true;
}

// Checks only that the map is there and is an object. The values are taken as they are, whatever
// their type.
bool devReadJsonMap(const Json& doc, const char* key, QHash<QString, Json>& out) {
    const Json* v = json::find(doc, {key});
    if (!v || !v->is_object()) return false;
    for (auto it = v->begin(); it != v->end(); ++it) out.insert(json::fromStd(it.key()), *it);
    return true;
}

} // namespace

// The space and the line break keep the three parts apart, as in "POST /study-sessions", a line
// break, then the id. Loading a saved state builds its keys with this same function, so the two
// cannot drift apart.
QString devRequestKey(const QString& method, const QString& path, const QString& requestId) {
    return method + u' ' + path + u'\n' + requestId;
}

// An empty result means the request may go on, not that its body is JSON.
std::optional<testing_support::ScriptedResponse> devRefuseUnreadableBody(const testing_support::RecordedRequest& request) {
    // An empty body is let through even when the header says JSON; the route decides whether it
    // needs one.
    if (request.body.isEmpty()) return std::nullopt;
    // Pictures and forms come as what they are; only a body that says it is JSON is read as JSON.
    const QByteArray type = request.header("Content-Type").value_or(QByteArray()).split(';').first().trimmed().toLower();
    // Parameters were cut off above, so "application/json; charset=utf-8" counts as JSON, as does
    // a type ending in "+json", such as "application/problem+json". A body sent without a content
    // type is not checked here.
    if (type != "application/json" && !type.endsWith("+json")) return std::nullopt;
    if (json::parse(request.body)) return std::nullopt;
    return devMessage(400, "The request body is not JSON, or is nested too deep.");
}

void devInstallRequestReplay(testing_support::TestServer& server, DevState& state) {
    using testing_support::RecordedRequest;
    using testing_support::ScriptedResponse;
    // The wrapper runs around each route, and next() runs the route itself. Each early return
    // before the lookup either refuses the request or passes it on with nothing remembered.
    server.setAnswerWrapper([&state](const RecordedRequest& request, const std::function<ScriptedResponse()>& next) {
        // Before the routes, which would read such a body as no body at all.
        if (auto refused = devRefuseUnreadableBody(request)) return *refused;
        const QString requestId = QString::fromUtf8(request.header("X-Client-Request-Id").value_or(QByteArray()).trimmed());
        if (request.method != "POST" || requestId.isEmpty()) return next();
        const QString user = state.userFor(request);
        // Answers are kept per account, so a POST without a valid token has nowhere to be
        // remembered and is run each time.
        if (user.isEmpty()) return next();
        const QString method = QString::fromLatin1(request.method);
        const QString key = devRequestKey(method, request.path, requestId);
        // Looked up with constFind so that a first try does not leave an empty entry behind for
        // the account.
        if (const auto answers = state.answersByRequest.constFind(user); answers != state.answersByRequest.constEnd())
            if (const auto first = answers->constFind(key); first != answers->constEnd()) {
                // Rebuilt from the stored status, content type and body, and the route is not run.
                // The repeat therefore shows the record as it was first answered, even if it has
                // changed since.
                ScriptedResponse again;
                again.status = int(first->value("status", 200));
                again.contentType = QByteArray::fromStdString(devTextOf(*first, "contentType"));
                again.body = QByteArray::fromStdString(devTextOf(*first, "body"));
                return again;
            }
        // The route may change the state while it runs, so the account's answers are looked up
        // afresh afterwards instead of keeping an iterator across this call.
        ScriptedResponse answer = next();
        // Only finished successes are kept: a 201 is replayed, while a 400 is not, so a retry
        // after a failure runs the route again. Dropped and streamed answers are left out as well.
        if (answer.status >= 200 && answer.status <= 299 && !answer.drop && !answer.stream)
            state.answersByRequest[user].insert(key, Json{{"method", json::toStd(method)},
                                                          {"path", json::toStd(request.path)},
                                                          {"requestId", json::toStd(requestId)},
                                                          {"status", answer.status},
                                                          {"contentType", answer.contentType.toStdString()},
                                                          {"body", answer.body.toStdString()}});
        return answer;
    });
}

// Accounts are written as a list, since the email that keys them is already inside each one.
Json devStateToJson(const DevState& state) {
    Json accounts = Json::array();
    for (const DevAccount& a : state.accountsByEmail)
        accounts.push_back(Json{{"id", json::toStd(a.id)}, {"email", json::toStd(a.email)},
                                {"password", json::toStd(a.password)}, {"profile", a.profile}});
    Json userData = Json::object();
    for (auto it = state.userData.constBegin(); it != state.userData.constEnd(); ++it)
        userData[json::toStd(it.key())] = devJsonMap(it.value());
    Json answers = Json::object();
    // The inner keys are not written. Each answer holds its method, path and request id, and
    // devStateFromJson rebuilds the key from them, so those three members must stay in what the
    // wrapper stores.
    for (auto it = state.answersByRequest.constBegin(); it != state.answersByRequest.constEnd(); ++it) {
        Json list = Json::array();
        for (const Json& answer : it.value()) list.push_back(answer);
        answers[json::toStd(it.key())] = list;
    }
    return Json{{"accounts", accounts},
                {"accessTokens", devStringMap(state.userIdByAccessToken)},
                {"refreshTokens", devStringMap(state.userIdByRefreshToken)},
                {"todos", devJsonMap(state.todosByUser)},
                {"userData", userData},
                {"content", devJsonMap(state.content)},
                {"flags", state.flags},
                {"branding", state.branding},
                {"nextId", state.nextId},
                {"answersByRequest", answers}};
}

bool devStateFromJson(const Json& doc, DevState& state) {
    // Everything is read into this separate state, so any return of false below leaves the
    // caller's state untouched.
    DevState read;
    const Json* accounts = json::find(doc, {"accounts"});
    const Json* userData = json::find(doc, {"userData"});
    const Json* nextId = json::find(doc, {"nextId"});
    // These three members are required, and nextId must be an integer. Without it, new ids could
    // repeat ones already in the records.
    if (!doc.is_object() || !accounts || !accounts->is_array() || !userData || !userData->is_object() || !nextId ||
        !nextId->is_number_integer())
        return false;
    for (const Json& a : *accounts) {
        DevAccount account;
        account.id = devText(a, "id");
        account.email = devText(a, "email");
        account.password = devText(a, "password");
        const Json* profile = json::find(a, {"profile"});
        // Id, email and an object profile are required, and one bad account refuses the whole
        // document. A missing password is accepted as empty text. If two accounts share an email,
        // the later one replaces the earlier.
        if (account.id.isEmpty() || account.email.isEmpty() || !profile || !profile->is_object()) return false;
        account.profile = *profile;
        read.accountsByEmail.insert(account.email, account);
    }
    for (auto it = userData->begin(); it != userData->end(); ++it) {
        QHash<QString, Json> docs;
        // Each account's entry must be an object of named documents. The documents themselves are
        // not checked here; readers such as docOf deal with unexpected types.
        if (!it->is_object()) return false;
        for (auto d = it->begin(); d != it->end(); ++d) docs.insert(json::fromStd(d.key()), *d);
        read.userData.insert(json::fromStd(it.key()), docs);
    }
    if (!devReadStringMap(doc, "accessTokens", read.userIdByAccessToken) ||
        !devReadStringMap(doc, "refreshTokens", read.userIdByRefreshToken) ||
        !devReadJsonMap(doc, "todos", read.todosByUser) || !devReadJsonMap(doc, "content", read.content))
        return false;
    // Optional, unlike the maps above: when flags or branding is missing or not an object, the
    // empty object from DevState's defaults stays.
    if (const Json* flags = json::find(doc, {"flags"}); flags && flags->is_object()) read.flags = *flags;
    if (const Json* branding = json::find(doc, {"branding"}); branding && branding->is_object())
        read.branding = *branding;
    // Absent from a state written before creates carried request ids. A state written while answers were kept by
    // request id alone ("answersByRequestId") does not say which create each one answered, so none of them is
    // given again; a repeat of such a create is left to the routes. An answer not of this shape is left out.
    if (const Json* answers = json::find(doc, {"answersByRequest"}); answers && answers->is_object())
        for (auto it = answers->begin(); it != answers->end(); ++it) {
            // A damaged entry is skipped and does not refuse the document, because losing a
            // remembered answer costs only the replay, not a record.
            if (!it->is_array()) continue;
            QHash<QString, Json> byKey;
            for (const Json& answer : *it) {
                const Json* status = json::find(answer, {"status"});
                const QString method = devText(answer, "method");
                const QString path = devText(answer, "path");
                const QString requestId = devText(answer, "requestId");
                const Json* contentType = json::find(answer, {"contentType"});
                const Json* body = json::find(answer, {"body"});
                if (method.isEmpty() || path.isEmpty() || requestId.isEmpty() || !status ||
                    !status->is_number_integer() || !contentType || !contentType->is_string() || !body ||
                    !body->is_string())
                    continue;
                // The key comes from the answer's own members, so it matches what the wrapper
                // builds for the same request after a restart.
                byKey.insert(devRequestKey(method, path, requestId), answer);
            }
            if (!byKey.isEmpty()) read.answersByRequest.insert(json::fromStd(it.key()), byKey);
        }
    // Numbering goes on where it stopped: with 1007 saved, the next session is "ss_1007".
    read.nextId = int(nextId->get<qint64>());
    // The DevState object stays the same and only its contents are replaced, so handlers that
    // captured it by reference go on working. References to its old documents must not be used
    // after this.
    state = std::move(read);
    return true;
}
