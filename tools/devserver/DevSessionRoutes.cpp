// Study sessions ("/study-sessions...") and subject tags ("/user/subjects...").
//
// Sessions live in the account's "study-sessions" document, one object each: "id", "subject", "type"
// ("POMODORO", "STOPWATCH" or "TIMED"), "startedAt" (ISO-8601 UTC), "duration" (seconds), "durationMinutes",
// "mood", "notes", "status" ("IN_PROGRESS" until completed, then "COMPLETED"), "completedAt" (set on completion:
// the start plus the duration, so a session logged late still ends when it really ended), "createdAt" and,
// when the app sent one, "clientRequestId". A creation whose "clientRequestId" is already known answers with
// the session it made before, so a creation sent twice makes one session. Lists and today's totals count
// completed sessions only. Subject tags are the "subjects" document, an array of names.
#include "DevRoutes.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUrl>
#include <algorithm>
#include <cmath>

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;
using testing_support::TestServer;

namespace {

// These names are the keys in the account's userData and also go into the saved state file. Under
// a changed name, an account's existing records would no longer be found and a new empty array
// would take their place.
const QString kSessionsDoc = QStringLiteral("study-sessions");
const QString kSubjectsDoc = QStringLiteral("subjects");
// Used when the request gives no limit, one that is not a number, or one below 1. Larger limits
// are cut to kMaxLimit.
constexpr int kSessionDefaultLimit = 30;
constexpr int kMaxLimit = 200;

ScriptedResponse badRequest(const char* message) { return ScriptedResponse::json(400, Json{{"message", message}}); }
ScriptedResponse sessionNotFound(const char* message) { return ScriptedResponse::json(404, Json{{"message", message}}); }

// Converts to UTC first and then adds the "Z" by hand, because the format string writes no zone.
// The result looks like "2024-05-01T10:00:00.000Z", which parseIso reads back to the same instant.
std::string isoUtc(const QDateTime& time) {
    return json::toStd(time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z');
}

// Gives an invalid QDateTime for a missing value, a non-string or unreadable text, so callers must
// test isValid() before using it. Text without a zone is read as local time.
QDateTime parseIso(const Json& value) {
    if (!value.is_string()) return {};
    return QDateTime::fromString(json::fromStd(value.get_ref<const std::string&>()).trimmed(), Qt::ISODateWithMs);
}

// The account's document as an array (another area's odd value is not trusted as one).
Json& docOf(DevState& state, const QString& user, const QString& name) {
    // userDoc adds an empty array when the account has no such document, so this reference points
    // into the state and writes through it are kept.
    Json& doc = state.userDoc(user, name);
    // The replacement is made in the state itself, so a value that is not an array is gone after
    // the first access through here.
    if (!doc.is_array()) doc = Json::array();
    return doc;
}

// The decoded path segments after "/study-sessions/" or "/user/subjects/", from the path as sent.


bool isCompleted(const Json& session) { return devTextOf(session, "status") == "COMPLETED"; }

// When a session ended: its completion time, else its start.
QDateTime endOf(const Json& session) {
    // An unset or unreadable completion time falls back to the start. The result is invalid when
    // neither can be read.
    const QDateTime completed = parseIso(session.value("completedAt", Json()));
    return completed.isValid() ? completed : parseIso(session.value("startedAt", Json()));
}

// Fractions are cut off and negatives count as 0, so 90.9 gives 90 and -5 gives 0. A missing or
// non-numeric duration is also 0, which lets the totals add it without a check.
qint64 secondsOf(const Json& session) {
    const auto it = session.find("duration");
    return it != session.end() && it->is_number() ? std::max<qint64>(0, qint64(it->get<double>())) : 0;
}

// Returns a pointer into the array, so the caller can edit the stored session in place. It must
// not be kept across anything that adds to or replaces the array.
Json* findSession(Json& sessions, const std::string& id) {
    for (Json& s : sessions)
        if (s.is_object() && devTextOf(s, "id") == id) return &s;
    return nullptr;
}

// Goes over the sessions once, collecting every day with a completed session for the streak but
// adding up seconds, count and subjects for today only.
Json sessionTodaySummary(const Json& sessions) {
    const QDate today = QDate::currentDate();
    qint64 seconds = 0;
    int count = 0;
    Json distribution = Json::object();
    QSet<QDate> studyDays;
    for (const Json& s : sessions) {
        if (!s.is_object() || !isCompleted(s)) continue;
        // The day is that of the session's end in the server's local time zone. A session begun at
        // 23:50 local time and lasting 1200 seconds ends at 00:10 and counts for the next day.
        const QDate day = endOf(s).toLocalTime().date();
        // Must come before the check for today, because the streak below needs the earlier days
        // too.
        studyDays.insert(day);
        if (day != today) continue;
        const qint64 secs = secondsOf(s);
        seconds += secs;
        ++count;
        const std::string subject = devTextOf(s, "subject");
        const qint64 minutes = std::llround(double(secs) / 60.0);
        // Minutes are rounded for each session here but only once for the total below. Two
        // sessions of 90 seconds on one subject give 2 + 2 = 4 here, while todayMinutes is 180 /
        // 60 = 3.
        distribution[subject] = distribution.value(subject, qint64(0)) + minutes;
    }
    // Days in a row with study, up to today (or up to yesterday while today has none yet).
    int streak = 0;
    // Starting from yesterday when today is empty keeps a streak alive until the day is over. With
    // study yesterday and the day before but none today the result is 2; with none today or
    // yesterday the loop ends at once with 0.
    for (QDate day = studyDays.contains(today) ? today : today.addDays(-1); studyDays.contains(day); day = day.addDays(-1))
        ++streak;
    const qint64 minutes = std::llround(double(seconds) / 60.0);
    return Json{{"todaySeconds", seconds},
                {"todayMinutes", minutes},
                {"sessionCount", count},
                {"currentStreak", streak},
                {"subjectDistribution", distribution},
                {"xpEarned", minutes * 2}};
}

// Every handler resolves the account first and answers 401 without one, so nothing below that
// check runs for an unknown token. The handlers hold state by reference, so it must outlive the
// server's use of them.
void installSessionRoutes(TestServer& server, DevState& state) {
    server.route("GET", "/study-sessions", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        bool ok = false;
        // A page that is missing, not a number or below 1 becomes 1. The limit is treated the same
        // way with its own default, so 0 gives 30 and 500 gives 200.
        int page = r.queryItem(QStringLiteral("page")).toInt(&ok);
        if (!ok || page < 1) page = 1;
        int limit = r.queryItem(QStringLiteral("limit")).toInt(&ok);
        if (!ok || limit < 1) limit = kSessionDefaultLimit;
        limit = std::min(limit, kMaxLimit);

        std::vector<Json> completed;
        for (const Json& s : docOf(state, user, kSessionsDoc))
            if (s.is_object() && isCompleted(s)) completed.push_back(s);
        // Latest end first. The stable sort keeps sessions that ended at the same moment in stored
        // order, so they do not move between pages from one request to the next.
        std::stable_sort(completed.begin(), completed.end(),
                         [](const Json& a, const Json& b) { return endOf(a) > endOf(b); });
        Json items = Json::array();
        // Page 2 with limit 30 starts at index 30 and takes up to index 59. Both factors are
        // widened before the multiplication, so a high page number does not overflow int. A page
        // past the end gives an empty list.
        const size_t from = size_t(page - 1) * size_t(limit);
        for (size_t i = from; i < completed.size() && i < from + size_t(limit); ++i) items.push_back(completed[i]);
        // The total counts all completed sessions, not just those on this page, so the app can
        // tell whether more pages follow.
        return ScriptedResponse::json(200, Json{{"data", items}, {"total", completed.size()}, {"page", page}, {"limit", limit}});
    });

    server.route("GET", "/study-sessions/today-summary", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        return ScriptedResponse::json(200, Json{{"data", sessionTodaySummary(docOf(state, user, kSessionsDoc))}});
    });

    server.route("POST", "/study-sessions", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        const Json body = r.json();
        if (!body.is_object()) return badRequest("A JSON object is required");
        // Trimmed before the check, so a subject of blanks only is refused, and the trimmed text
        // is what gets stored.
        const QString subject = json::fromStd(devTextOf(body, "subject")).trimmed();
        if (subject.isEmpty()) return badRequest("subject is required");
        // Upper-cased first, so "timed" is accepted and stored as "TIMED". A missing type is empty
        // text and fails the check.
        const QString type = json::fromStd(devTextOf(body, "type")).toUpper();
        if (type != u"POMODORO" && type != u"STOPWATCH" && type != u"TIMED")
            return badRequest("type must be POMODORO, STOPWATCH or TIMED");
        const std::string requestId = devTextOf(body, "clientRequestId");

        // The lookup runs after validation and before an id is used up. A repeat is answered with
        // 200 and the session as it is now, perhaps already completed, where a new one gets 201.
        // Once the session has been deleted, this lookup no longer finds its request id and a new
        // one is made.
        Json& sessions = docOf(state, user, kSessionsDoc);
        if (!requestId.empty())
            for (const Json& s : sessions)
                if (s.is_object() && devTextOf(s, "clientRequestId") == requestId)
                    return ScriptedResponse::json(200, Json{{"data", s}});

        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The app may give an earlier start for a session it logs late. A missing or unreadable
        // one becomes the current time, so startedAt is always set; createdAt keeps the server's
        // own time.
        QDateTime started = parseIso(body.value("startedAt", Json()));
        if (!started.isValid()) started = now;
        Json session = Json{{"id", json::toStd(state.newId(QStringLiteral("ss_")))},
                            {"subject", json::toStd(subject)},
                            {"type", json::toStd(type)},
                            {"startedAt", isoUtc(started)},
                            {"duration", 0},
                            {"durationMinutes", 0},
                            {"mood", nullptr},
                            {"notes", ""},
                            {"status", "IN_PROGRESS"},
                            {"createdAt", isoUtc(now)}};
        // Stored only when it was sent, since the lookup above depends on this member to recognise
        // a repeat.
        if (!requestId.empty()) session["clientRequestId"] = requestId;
        sessions.push_back(session);
        return ScriptedResponse::json(201, Json{{"data", session}});
    });

    server.route("POST", "/study-sessions/bulk-delete", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        const Json body = r.json();
        // Here ids is an iterator into body and is read only after the checks on the next line
        // have shown that the member exists. Their order matters.
        const auto ids = body.is_object() ? body.find("ids") : body.end();
        if (!body.is_object() || ids == body.end() || !ids->is_array()) return badRequest("ids must be a list");
        // A set, so an id listed twice is harmless and each stored session needs one lookup.
        QSet<QString> wanted;
        for (const Json& id : *ids) wanted.insert(json::idText(id));
        Json& sessions = docOf(state, user, kSessionsDoc);
        Json kept = Json::array();
        for (const Json& s : sessions)
            if (!s.is_object() || !wanted.contains(json::fromStd(devTextOf(s, "id")))) kept.push_back(s);
        // Taken before the list is replaced, from the difference in size. Ids that match nothing
        // do not count: five sessions, three ids asked for and two found gives 2.
        const size_t deleted = sessions.size() - kept.size();
        sessions = kept;
        return ScriptedResponse::json(200, Json{{"deleted", deleted}});
    });

    server.route("PATCH", "/study-sessions/*", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        const QStringList parts = devSegmentsAfter(r, QStringLiteral("/study-sessions/"));
        // Only "/study-sessions/<id>/complete" is accepted, which splits into the id and
        // "complete". Any other PATCH below this path gets 404.
        if (parts.size() != 2 || parts[1] != u"complete") return sessionNotFound("Not found");
        // Points at the stored session, so the assignments below change the state directly.
        Json* session = findSession(docOf(state, user, kSessionsDoc), json::toStd(parts[0]));
        if (!session) return sessionNotFound("Study session not found");
        const Json body = r.json();
        if (!body.is_object()) return badRequest("A JSON object is required");
        // Duration is the only required member. It is checked before the first write, so a refused
        // request leaves the session unchanged.
        const auto duration = body.find("duration");
        if (duration == body.end() || !duration->is_number() || duration->get<double>() < 0)
            return badRequest("duration must be a number of seconds");
        // Fractions of a second are dropped: 1500.9 is stored as 1500, which makes 25 minutes.
        const qint64 seconds = qint64(duration->get<double>());
        (*session)["duration"] = seconds;
        (*session)["durationMinutes"] = std::llround(double(seconds) / 60.0);
        // A mood, notes or pomodoroCount that is missing or of the wrong type is skipped without
        // an error, and the stored value stays.
        if (const auto mood = body.find("mood"); mood != body.end() && mood->is_string()) (*session)["mood"] = *mood;
        if (const auto notes = body.find("notes"); notes != body.end() && notes->is_string()) (*session)["notes"] = *notes;
        if (const auto count = body.find("pomodoroCount"); count != body.end() && count->is_number())
            (*session)["pomodoroCount"] = *count;
        // A start of 10:00 with 1500 seconds ends at 10:25. Completing a session again counts from
        // the start once more, so the new duration replaces the old one and is not added to it.
        // The current time is used only when the start cannot be read.
        const QDateTime started = parseIso(session->value("startedAt", Json()));
        (*session)["completedAt"] = isoUtc(started.isValid() ? started.addSecs(seconds) : QDateTime::currentDateTimeUtc());
        (*session)["status"] = "COMPLETED";
        return ScriptedResponse::json(200, Json{{"data", *session}});
    });

    server.route("DELETE", "/study-sessions/*", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        const QStringList parts = devSegmentsAfter(r, QStringLiteral("/study-sessions/"));
        // Exactly one segment may follow, so a deeper path such as "<id>/complete" is not taken
        // for an id.
        if (parts.size() != 1 || parts[0].isEmpty()) return sessionNotFound("Not found");
        Json& sessions = docOf(state, user, kSessionsDoc);
        const std::string id = json::toStd(parts[0]);
        Json kept = Json::array();
        for (const Json& s : sessions)
            if (!s.is_object() || devTextOf(s, "id") != id) kept.push_back(s);
        // An equal size means that no session had this id. The stored list is replaced only after
        // this check.
        if (kept.size() == sessions.size()) return sessionNotFound("Study session not found");
        sessions = kept;
        return ScriptedResponse::json(200, Json{{"ok", true}});
    });

    server.route("GET", "/user/subjects", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        // Tags are stored as plain strings but answered as objects with a "name". Entries that are
        // not strings are passed over.
        Json items = Json::array();
        for (const Json& name : docOf(state, user, kSubjectsDoc))
            if (name.is_string()) items.push_back(Json{{"name", name}});
        return ScriptedResponse::json(200, Json{{"data", items}});
    });

    server.route("POST", "/user/subjects", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        const Json body = r.json();
        const QString name = body.is_object() ? json::fromStd(devTextOf(body, "name")).trimmed() : QString();
        if (name.isEmpty()) return badRequest("name is required");
        // Names are compared without regard to case, and the stored spelling wins: adding "maths"
        // when "Maths" exists answers 200 with "Maths" and adds nothing.
        Json& subjects = docOf(state, user, kSubjectsDoc);
        for (const Json& existing : subjects)
            if (existing.is_string() && json::fromStd(existing.get<std::string>()).compare(name, Qt::CaseInsensitive) == 0)
                return ScriptedResponse::json(200, Json{{"data", Json{{"name", existing}}}});
        subjects.push_back(json::toStd(name));
        return ScriptedResponse::json(201, Json{{"data", Json{{"name", json::toStd(name)}}}});
    });

    server.route("DELETE", "/user/subjects/*", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        const QStringList parts = devSegmentsAfter(r, QStringLiteral("/user/subjects/"));
        // The segment arrives already percent-decoded, so "Modern%20History" is the name "Modern
        // History". A slash inside a name must be sent as "%2F", or it splits the name into two
        // segments.
        if (parts.size() != 1 || parts[0].trimmed().isEmpty()) return badRequest("A subject name is required");
        const QString name = parts[0].trimmed();
        Json& subjects = docOf(state, user, kSubjectsDoc);
        Json kept = Json::array();
        // Compares as the creation does, so "MATHS" removes "Maths". Entries that are not strings
        // are kept.
        for (const Json& existing : subjects)
            if (!existing.is_string() ||
                json::fromStd(existing.get<std::string>()).compare(name, Qt::CaseInsensitive) != 0)
                kept.push_back(existing);
        const bool removed = kept.size() != subjects.size();
        subjects = kept;
        // Deleting a tag the account does not have leaves the same state: nothing to refuse.
        return ScriptedResponse::json(200, Json{{"deleted", removed}});
    });
}

} // namespace

// Defines a static registrar whose constructor adds the installer to the list before main runs.
// The installer has no name outside this file, so the registered pointer is how the server reaches
// it.
STRIVORA_DEV_ROUTES(sessions, installSessionRoutes);
