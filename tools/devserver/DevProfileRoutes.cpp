// The profile's own routes: the exam presets, the password change and the beta programme. Beta requests are
// kept in the account's "beta" document; a request stays pending (there is no review desk behind this
// server).
#include "DevRoutes.h"

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;
using testing_support::TestServer;

namespace {



// Accounts are keyed by email while the request yields a user id, so this walks them and compares
// ids. The pointer leads into the stored account, so what changePassword writes through it is
// kept. Null means nobody is signed in or no account has that id; the caller answers 401 for both.
DevAccount* accountOf(DevState& state, const RecordedRequest& request) {
    const QString id = state.userFor(request);
    if (id.isEmpty()) return nullptr;
    for (auto it = state.accountsByEmail.begin(); it != state.accountsByEmail.end(); ++it)
        if (it->id == id) return &*it;
    return nullptr;
}

ScriptedResponse examPresets(DevState& state, const RecordedRequest& request) {
    if (state.userFor(request).isEmpty()) return devMessage(401, "Unauthorized");
    Json presets = Json::array();
    for (const char* name : {"SSC CGL 2026", "SSC CHSL 2026", "SBI PO 2026", "SBI Clerk 2026", "IBPS PO 2026",
                             "IBPS Clerk 2026", "RRB NTPC 2026", "UPSC CSE 2026", "CAT 2026", "GATE 2026"})
        presets.push_back(Json{{"name", name}, {"active", true}});
    return ScriptedResponse::json(200, {{"presets", presets}});
}

ScriptedResponse changePassword(DevState& state, const RecordedRequest& request) {
    DevAccount* account = accountOf(state, request);
    if (!account) return devMessage(401, "Unauthorized");
    const Json body = request.json();
    // The empty check comes first: an account that has no password is refused here, so an empty
    // currentPassword can never equal an empty stored one.
    if (account->password.isEmpty() || devText(body, "currentPassword") != account->password)
        return devMessage(400, "Your current password is incorrect.");
    const QString fresh = devText(body, "newPassword");
    // The length is counted in UTF-16 units: 7 is refused, 8 passes. The account is written only
    // after both checks, so a refused request leaves the old password in place.
    if (fresh.size() < 8) return devMessage(400, "New password must be at least 8 characters long.");
    account->password = fresh;
    return ScriptedResponse::json(200, {{"success", true}, {"message", "Password changed."}});
}

ScriptedResponse betaMe(DevState& state, const RecordedRequest& request) {
    const QString user = state.userFor(request);
    if (user.isEmpty()) return devMessage(401, "Unauthorized");
    const Json& doc = state.userDoc(user, QStringLiteral("beta"));
    // An account that has made no request may hold something other than an object here, and that
    // reads as an empty status.
    const QString status = doc.is_object() ? devText(doc, "status") : QString();
    Json answer = Json::object();
    // No status goes out as JSON null, not as an empty string. Only the exact text APPROVED makes
    // a tester, so PENDING gives false.
    answer["status"] = status.isEmpty() ? Json() : Json(json::toStd(status));
    answer["isBetaTester"] = status == QLatin1String("APPROVED");
    return ScriptedResponse::json(200, answer);
}

ScriptedResponse betaRequest(DevState& state, const RecordedRequest& request) {
    const QString user = state.userFor(request);
    if (user.isEmpty()) return devMessage(401, "Unauthorized");
    Json& doc = state.userDoc(user, QStringLiteral("beta"));
    // The reference is to the stored document, so the assignment replaces it whole. An approved
    // account keeps its status when it asks again, and a repeated pending request ends up the
    // same. Either way the document is an object with a status by the time the answer reads it.
    if (!doc.is_object() || devText(doc, "status") != QLatin1String("APPROVED"))
        doc = Json{{"status", "PENDING"}};
    return ScriptedResponse::json(201, {{"success", true}, {"status", doc["status"]}});
}

void installProfileRoutes(TestServer& server, DevState& state) {
    using Route = ScriptedResponse (*)(DevState&, const RecordedRequest&);
    const std::pair<const char*, std::pair<const char*, Route>> routes[] = {
        {"GET", {"/user/exam-presets", examPresets}},
        {"POST", {"/auth/change-password", changePassword}},
        {"GET", {"/beta/me", betaMe}},
        {"POST", {"/beta/request", betaRequest}},
    };
    for (const auto& [method, route] : routes) {
        // The pointer is copied into a plain local so that the lambda can hold it by value; the
        // table itself is gone once this function returns. The state is held by reference and must
        // outlive the server's routes.
        const Route handler = route.second;
        server.route(method, QString::fromLatin1(route.first),
                     [&state, handler](const RecordedRequest& request) { return handler(state, request); });
    }
}

} // namespace

STRIVORA_DEV_ROUTES(profile, installProfileRoutes);
