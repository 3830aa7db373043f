// Timetables and their slots ("/timetables"), per account, from what the app sent.
#include "DevRoutes.h"

#include <QRegularExpression>
#include <QUrl>

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;
using testing_support::TestServer;

namespace {

// Keeps each user's timetables as one array in the "timetables" document, with the slots nested
// inside their timetable. Slot requests go through the same steps: timetablePathIds takes the ids
// from the path, timetableById finds the timetable and then the slot, and the handler edits the
// stored Json through that pointer. Adding a slot checks and normalises the body first, while
// PATCH merges the sent keys into the slot.
ScriptedResponse timetableNotFound(const char* what) { return ScriptedResponse::json(404, Json{{"message", std::string(what) + " not found"}}); }

// "/timetables/<tid>/slots[/<sid>]" as sent: the decoded ids.
QStringList timetablePathIds(const RecordedRequest& r) {
    QString raw = r.rawPath;
    const qsizetype at = raw.indexOf(QStringLiteral("/timetables/"));
    if (at < 0) return {};
    // 12 is the length of "/timetables/". "/timetables/tt1/slots/s2" leaves "tt1", "slots" and
    // "s2", and the result is the two ids "tt1" and "s2"; a path ending in "/slots" gives the
    // timetable id alone.
    const QStringList parts = raw.mid(at + 12).split(u'/');
    QStringList ids;
    if (!parts.isEmpty()) ids << QUrl::fromPercentEncoding(parts[0].toUtf8());
    if (parts.size() >= 3 && parts[1] == u"slots") ids << QUrl::fromPercentEncoding(parts[2].toUtf8());
    return ids;
}

// Serves both timetables and slots. The pointer leads into the list itself, so writes through it
// are kept, but adding to or replacing the list makes it invalid.
Json* timetableById(Json& list, const QString& id) {
    for (Json& t : list)
        if (t.is_object() && json::idEquals(t.value("id", Json()), id)) return &t;
    return nullptr;
}

// Accepts 00:00 to 23:59 with two-digit hours: "09:30" passes, "9:30" and "24:00" do not.
bool timetableTimeText(const Json& v) {
    static const QRegularExpression hhmm(QStringLiteral("^([01]\\d|2[0-3]):[0-5]\\d$"));
    return v.is_string() && hhmm.match(json::fromStd(v.get<std::string>())).hasMatch();
}

// The keys a new slot is built from; other keys in the body are dropped. A key the body lacks is
// still stored, as null unless a default replaces it.
const char* const kSlotKeys[] = {"id", "subject", "notes", "location", "color", "dayOfWeek", "startTime",
                                 "endTime", "repeatWeekly", "cancelled", "oneTimeDate", "rangeStartDate",
                                 "rangeEndDate", "activeFrom"};

void installTimetableRoutes(TestServer& server, DevState& state) {
    server.route("GET", "/timetables", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        return ScriptedResponse::json(200, state.userDoc(user, QStringLiteral("timetables")));
    });
    server.route("POST", "/timetables", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        const Json body = r.json();
        Json& list = state.userDoc(user, QStringLiteral("timetables"));
        // list.empty() is read before the push below, so the user's first timetable becomes active
        // and later ones start inactive.
        Json t = {{"id", json::toStd(state.newId(QStringLiteral("tt")))},
                  {"name", body.is_object() ? body.value("name", Json("My Timetable")) : Json("My Timetable")},
                  {"isActive", list.empty()},
                  {"slots", Json::array()}};
        list.push_back(t);
        return ScriptedResponse::json(201, t);
    });
    server.route("POST", "/timetables/*", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        const QStringList ids = timetablePathIds(r);
        Json* t = ids.isEmpty() ? nullptr : timetableById(state.userDoc(user, QStringLiteral("timetables")), ids[0]);
        if (!t) return timetableNotFound("Timetable");
        const Json body = r.json();
        // The order matters: value() needs an object, and dayOfWeek must be known to be an integer
        // before get<int>() reads it. Days 0 and 6 pass, 7 is refused.
        if (!body.is_object() || !body.value("subject", Json()).is_string() || !body.value("dayOfWeek", Json()).is_number_integer() ||
            body["dayOfWeek"].get<int>() < 0 || body["dayOfWeek"].get<int>() > 6 || !timetableTimeText(body.value("startTime", Json())) ||
            !timetableTimeText(body.value("endTime", Json())))
            return ScriptedResponse::json(400, Json{{"message", "subject, dayOfWeek 0-6 and HH:mm times are required"}});
        Json slot = Json::object();
        for (const char* key : kSlotKeys) slot[key] = body.value(key, Json());
        // Has to follow the copy loop, because "id" is among the copied keys and an id sent by the
        // client would otherwise remain.
        slot["id"] = json::toStd(state.newId(QStringLiteral("slot")));
        // Null covers both "not sent" and an explicit null, so a false sent by the client is kept.
        if (slot["repeatWeekly"].is_null()) slot["repeatWeekly"] = true;
        if (slot["cancelled"].is_null()) slot["cancelled"] = false;
        for (const char* key : {"notes", "location"})
            if (slot[key].is_null()) slot[key] = "";
        (*t)["slots"].push_back(slot);
        return ScriptedResponse::json(201, slot);
    });
    for (const char* method : {"PATCH", "DELETE"}) {
        // The verb is captured as a copy because the handler runs long after the loop has ended.
        server.route(method, "/timetables/*", [&state, verb = QByteArray(method)](const RecordedRequest& r) {
            const QString user = state.userFor(r);
            if (user.isEmpty()) return devUnauthorized();
            const QStringList ids = timetablePathIds(r);
            Json* t = ids.isEmpty() ? nullptr : timetableById(state.userDoc(user, QStringLiteral("timetables")), ids[0]);
            // Both ids are required here, so a path that names just a timetable gets 404 and the
            // timetable stays as it is.
            if (!t || ids.size() < 2) return timetableNotFound("Timetable");
            Json& slotList = (*t)["slots"];
            Json* slot = timetableById(slotList, ids[1]);
            if (!slot) return timetableNotFound("Slot");
            if (verb == "DELETE") {
                Json kept = Json::array();
                for (const Json& s : slotList)
                    if (!json::idEquals(s.value("id", Json()), ids[1])) kept.push_back(s);
                // Replacing the list leaves slot dangling, so nothing may use it after this point.
                slotList = std::move(kept);
                return ScriptedResponse::json(200, Json{{"success", true}});
            }
            const Json body = r.json();
            // A body that is not an object changes nothing and the slot is answered as stored. The
            // id is skipped so that later requests still find the slot.
            if (body.is_object())
                for (const auto& [key, value] : body.items())
                    if (key != "id") (*slot)[key] = value;
            return ScriptedResponse::json(200, *slot);
        });
    }
}

} // namespace

STRIVORA_DEV_ROUTES(timetables, installTimetableRoutes);
