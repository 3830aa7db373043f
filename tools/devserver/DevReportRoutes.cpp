// Problem reports ("/reports...") and the acknowledgement of an uploaded screenshot ("/uploads/confirm").
//
// Reports live in the account's "reports" document, newest first. Each new report gets a first answer from
// the support team and an open conversation, so the reply box of the app can be tried at once. The upload
// itself (presign, the PUT and "/uploads/file") is the one every picture uses, in DevUploadRoutes.cpp: a second
// set of those routes here would replace it in whatever order the area files happen to register.
#include "DevRoutes.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;
using testing_support::TestServer;

namespace {

const QString kReportsDoc = QStringLiteral("reports");


// UTC with milliseconds, ending in Z, so the times do not depend on the machine's time zone.
std::string reportIsoNow() { return json::toStd(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)); }


// Turns a document that is not yet an array into an empty one in place, so callers can loop and
// insert without a check. The result refers to the stored document, so changes made through it are
// kept.
Json& reportsOf(DevState& state, const QString& user) {
    Json& doc = state.userDoc(user, kReportsDoc);
    if (!doc.is_array()) doc = Json::array();
    return doc;
}


// The pointer leads into the array, so a reply added through it is stored. Use it before reports
// are inserted or removed, since that can move the elements. Null when no report has the id;
// entries that are not objects are skipped.
Json* findReport(Json& reports, const std::string& id) {
    for (Json& r : reports)
        if (r.is_object() && devTextOf(r, "id") == id) return &r;
    return nullptr;
}

// Takes the report by value, so the count goes out with the answer and is never stored. A report
// with the first support answer and one reply gives 2; one without messages gives 0.
Json withCount(Json report) {
    report["_count"] = Json{{"messages", report.value("messages", Json::array()).size()}};
    return report;
}

Json supportAuthor() { return Json{{"id", "support"}, {"name", "Strivora Support"}}; }

void installReportRoutes(TestServer& server, DevState& state) {
    server.route("GET", "/reports/mine", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        Json list = Json::array();
        for (const Json& report : reportsOf(state, user)) list.push_back(withCount(report));
        return ScriptedResponse::json(200, list);
    });

    server.route("POST", "/reports", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        const Json body = r.json();
        // Trimmed before the check, so a title or description made of spaces alone is refused like
        // an empty one.
        const QString title = json::fromStd(devTextOf(body, "title")).trimmed();
        const QString description = json::fromStd(devTextOf(body, "description")).trimmed();
        if (title.isEmpty() || description.isEmpty()) return devMessage(400, "A title and a description are required");
        // Anything but the exact text SUGGESTION becomes BUG. A stored type is therefore one of
        // two values, and the choice of the first answer's text below covers both.
        const std::string type = devTextOf(body, "type") == "SUGGESTION" ? "SUGGESTION" : "BUG";
        // Taken once, so the report, its first message and the opening of the conversation carry
        // the same time.
        const std::string now = reportIsoNow();
        Json first = Json{{"id", json::toStd(state.newId(QStringLiteral("msg_")))},
                          {"body", type == "BUG" ? "Thanks for the report! We are looking into it. Anything to add?"
                                                 : "Thanks for the idea! Tell us more about how you would use it."},
                          {"createdAt", now},
                          {"author", supportAuthor()}};
        // The owner comes from the signed-in user and not from the body. The picture's address is
        // kept as sent, or null when there is none.
        Json report = Json{{"id", json::toStd(state.newId(QStringLiteral("rep_srv_")))},
                           {"userId", json::toStd(user)},
                           {"type", type},
                           {"title", json::toStd(title)},
                           {"description", json::toStd(description)},
                           {"imageUrl", body.contains("imageUrl") ? body["imageUrl"] : Json(nullptr)},
                           {"pageUrl", devTextOf(body, "pageUrl")},
                           {"status", "OPEN"},
                           {"createdAt", now},
                           {"conversationStatus", "OPEN"},
                           {"conversationOpenedAt", now},
                           {"messages", Json::array({first})}};
        Json& reports = reportsOf(state, user);
        // Inserted at the front because the list is served in stored order; appending would put
        // the newest report last.
        reports.insert(reports.begin(), report);
        return ScriptedResponse::json(201, Json{{"id", report["id"]}, {"status", "OPEN"}});
    });

    server.route("GET", "/reports/*", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        const QStringList parts = devSegmentsAfter(r, QStringLiteral("/reports/"));
        // "/reports/<id>" gives one part and returns the report; "/reports/<id>/messages" gives
        // two and returns only its messages. Other shapes get 404.
        if (parts.isEmpty() || parts.size() > 2 || (parts.size() == 2 && parts[1] != u"messages"))
            return devMessage(404, "Not found");
        // Searches only the user's own reports, so an id from another account gets 404 like an
        // unknown one.
        Json* report = findReport(reportsOf(state, user), json::toStd(parts[0]));
        if (!report) return devMessage(404, "Report not found");
        if (parts.size() == 2) return ScriptedResponse::json(200, report->value("messages", Json::array()));
        return ScriptedResponse::json(200, withCount(*report));
    });

    server.route("POST", "/reports/*", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        const QStringList parts = devSegmentsAfter(r, QStringLiteral("/reports/"));
        if (parts.size() != 2 || parts[1] != u"messages") return devMessage(404, "Not found");
        Json* report = findReport(reportsOf(state, user), json::toStd(parts[0]));
        if (!report) return devMessage(404, "Report not found");
        // Checked before the text, so a closed conversation answers 409 even to an empty message.
        // A report without a conversationStatus counts as closed too.
        if (devTextOf(*report, "conversationStatus") != "OPEN") return devMessage(409, "This conversation is closed");
        const QString text = json::fromStd(devTextOf(r.json(), "body")).trimmed();
        if (text.isEmpty()) return devMessage(400, "A message is required");
        // Has the same fields as the support answer, so the app can show both alike. It is
        // appended, which keeps messages oldest first, and sent back so the app learns the id and
        // time given here.
        Json posted = Json{{"id", json::toStd(state.newId(QStringLiteral("msg_")))},
                           {"body", json::toStd(text)},
                           {"createdAt", reportIsoNow()},
                           {"author", Json{{"id", json::toStd(user)}, {"name", "You"}}}};
        (*report)["messages"].push_back(posted);
        return ScriptedResponse::json(201, posted);
    });

    // Only acknowledges: the key must be present, but it is not looked up and nothing is stored.
    server.route("POST", "/uploads/confirm", [&state](const RecordedRequest& r) {
        if (state.userFor(r).isEmpty()) return devUnauthorized();
        if (devTextOf(r.json(), "key").empty()) return devMessage(400, "A key is required");
        return ScriptedResponse::json(200, Json{{"ok", true}});
    });
}

} // namespace

STRIVORA_DEV_ROUTES(reports, installReportRoutes);
