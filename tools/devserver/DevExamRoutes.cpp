// Exam countdowns ("/exams"), the exam checklist's records of the syllabus tracker ("/syllabus-tracker") and the
// official exam notices ("/exam-notifications"), each per account from what the app sent.
#include "DevRoutes.h"

#include "models/dashboard/RecordText.h"

#include <QDateTime>
#include <QUrl>

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;
using testing_support::TestServer;

namespace {


// The id of "/exams/<id>" as sent (one percent-encoded segment).
QString examIdFromPath(const RecordedRequest& request) {
    // The segment is cut out before it is decoded, so an escaped slash stays inside the id:
    // "/exams/a%2Fb" gives "a/b". Text after a further plain slash is dropped, and a path without
    // the marker gives an empty id.
    const QString marker = QStringLiteral("/exams/");
    const qsizetype at = request.rawPath.indexOf(marker);
    if (at < 0) return {};
    return QUrl::fromPercentEncoding(request.rawPath.mid(at + marker.size()).section(u'/', 0, 0).toUtf8());
}

// 400 text for a date that is missing, unreadable or not in the future.
QString examDateProblem(const Json& body) {
    // An empty return means the date is good, and the caller sends other text back as the 400
    // message. The type test must come before the get, which throws on a value that is not a
    // string.
    const auto it = body.find("examDate");
    if (it == body.end() || !it->is_string()) return QStringLiteral("examDate is required");
    const auto date = record::parseIso(json::fromStd(it->get<std::string>()));
    if (!date) return QStringLiteral("examDate is not a date");
    // A date equal to the present moment is refused too; only a later one passes.
    if (*date <= QDateTime::currentDateTime()) return QStringLiteral("Exam date must be in the future");
    return {};
}

// Gives a pointer into the caller's list, or null when no record matches. It holds only until the
// list grows, shrinks or is replaced, so use it before such a change. Entries that are not objects
// are skipped, since value() throws on them.
Json* examById(Json& list, const QString& id) {
    for (Json& e : list)
        if (e.is_object() && json::idEquals(e.value("id", Json()), id)) return &e;
    return nullptr;
}

// The handlers keep a reference to the state and run long after this returns, so the state must
// outlive the server. Each one finds the account first and then works on that account's "exams"
// document in place.
void installExamRoutes(TestServer& server, DevState& state) {
    server.route("GET", "/exams", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        return ScriptedResponse::json(200, state.userDoc(user, QStringLiteral("exams")));
    });
    server.route("POST", "/exams", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        const Json body = r.json();
        if (!body.is_object() || !body.contains("title"))
            return ScriptedResponse::json(400, Json{{"message", "title is required"}});
        if (const QString problem = examDateProblem(body); !problem.isEmpty())
            return ScriptedResponse::json(400, Json{{"message", json::toStd(problem)}});
        Json exam = Json::object();
        // The id is made here and the copy loop skips an "id" in the body, so a client can't
        // choose or overwrite it. Other fields are stored as they came.
        exam["id"] = json::toStd(state.newId(QStringLiteral("exam")));
        for (const auto& [key, value] : body.items())
            if (key != "id") exam[key] = value;
        // Defaults go in after the copy, so they fill only what the body left out.
        if (!exam.contains("subjects")) exam["subjects"] = Json::array();
        if (!exam.contains("syllabusProgress")) exam["syllabusProgress"] = 0;
        state.userDoc(user, QStringLiteral("exams")).push_back(exam);
        return ScriptedResponse::json(201, exam);
    });
    server.route("PATCH", "/exams/*", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        // The pointer leads into the stored document, so the writes below change the record itself
        // and need no saving step.
        Json* exam = examById(state.userDoc(user, QStringLiteral("exams")), examIdFromPath(r));
        if (!exam) return ScriptedResponse::json(404, Json{{"message", "Exam not found"}});
        const Json body = r.json();
        // Merges field by field: a key that is sent replaces the old value, one left out keeps it.
        // A body that is not an object changes nothing and still gets the record back with 200.
        if (body.is_object())
            for (const auto& [key, value] : body.items())
                if (key != "id") (*exam)[key] = value;
        return ScriptedResponse::json(200, *exam);
    });
    server.route("DELETE", "/exams/*", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        Json& list = state.userDoc(user, QStringLiteral("exams"));
        const QString id = examIdFromPath(r);
        if (!examById(list, id)) return ScriptedResponse::json(404, Json{{"message", "Exam not found"}});
        // Builds a new list of what stays instead of erasing during the walk, so no iterator is
        // invalidated and every entry with this id goes. Entries that are not objects are kept.
        Json kept = Json::array();
        for (const Json& e : list)
            if (!(e.is_object() && json::idEquals(e.value("id", Json()), id))) kept.push_back(e);
        // The list is a reference to the account's document, so this assignment is what makes the
        // deletion last.
        list = std::move(kept);
        return ScriptedResponse::json(200, Json{{"success", true}});
    });
}


// Notices sit in one document filed under an empty user, not under an account. What the
// development route adds is therefore seen by every signed-in account.
void installExamNoticeRoutes(TestServer& server, DevState& state) {
    server.route("GET", "/exam-notifications", [&state](const RecordedRequest& r) {
        if (state.userFor(r).isEmpty()) return devUnauthorized();
        return ScriptedResponse::json(200, Json{{"items", state.userDoc(QString(), QStringLiteral("exam-notifications"))}});
    });
    // Development only: adds one notice for everybody, as the body gives it.
    server.route("POST", "/dev/exam-notifications", [&state](const RecordedRequest& r) {
        Json body = r.json();
        if (!body.is_object()) return ScriptedResponse::json(400, Json{{"message", "a notice object is required"}});
        // Unlike an exam, a notice keeps the id it was sent with; one is made only when the body
        // has none.
        if (!body.contains("id")) body["id"] = json::toStd(state.newId(QStringLiteral("notice")));
        state.userDoc(QString(), QStringLiteral("exam-notifications")).push_back(body);
        return ScriptedResponse::json(201, body);
    });
}

void installExamArea(TestServer& server, DevState& state) {
    installExamRoutes(server, state);
    // The checklist's records live in "/syllabus-tracker", served with the syllabus routes.
    installExamNoticeRoutes(server, state);
}

} // namespace

STRIVORA_DEV_ROUTES(exams, installExamArea);
