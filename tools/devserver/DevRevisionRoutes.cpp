// The revision tracker ("/revision-tracker"): each account's trackers in its "revision-tracker" document, in
// the order they were made. A tracker's progress is worked out here from the topics the app sent.
#include "DevRoutes.h"

#include "models/revision/RevisionTracker.h"

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;
using testing_support::TestServer;

namespace {

// Its length is used to cut the id off the path: "/revision-tracker/rev_1" leaves "rev_1".
const QString kDevRevisionPrefix = QStringLiteral("/revision-tracker/");

ScriptedResponse devRevisionError(int status, const char* message) {
    return ScriptedResponse::json(status, Json{{"message", message}});
}

// Makes the document an array in place if it is not one yet. The reference is to the stored list,
// so edits made through it are kept.
Json& devTrackersOf(DevState& state, const QString& user) {
    Json& list = state.userDoc(user, QStringLiteral("revision-tracker"));
    if (!list.is_array()) list = Json::array();
    return list;
}

// A missing key, a value that is not a string and a body that is not an object all give an empty
// text, so callers need only one isEmpty test.
QString revisionTrimmedText(const Json& body, const char* key) {
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? json::fromStd(it->get<std::string>()).trimmed() : QString();
}

// The topics as the app sent them, read as records so the progress is the app's own figure; nullopt when
// they cannot be read.
std::optional<QList<RevisionTopic>> devTopics(const Json& value) {
    // An empty array is a valid, empty list and differs from nullopt, which callers with a request
    // body answer with 400. Entries that are not objects are skipped, but an exception from a
    // single topic rejects the whole list, so no half-read list is stored.
    if (!value.is_array()) return std::nullopt;
    try {
        QList<RevisionTopic> topics;
        for (const Json& t : value)
            if (t.is_object()) topics.append(RevisionTopic::fromJson(t));
        return topics;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Writes topics and progress together from the same list so that they cannot disagree. Change a
// tracker's topics through here and not directly.
void devSetTopics(Json& tracker, const QList<RevisionTopic>& topics) {
    Json list = Json::array();
    for (const RevisionTopic& t : topics) list.push_back(t.toJson());
    tracker["progress"] = RevisionTracker::calcProgress(topics);
    tracker["topics"] = std::move(list);
}

// Matches the trimmed texts exactly, letter case included, so "Maths" and "maths" are two trackers
// when made through the create route. A missing parent subject equals an empty one.
Json* devFindByTexts(Json& list, const QString& exam, const QString& subject, const QString& parent) {
    for (Json& t : list)
        if (revisionTrimmedText(t, "exam") == exam && revisionTrimmedText(t, "subject") == subject && revisionTrimmedText(t, "parentSubject") == parent)
            return &t;
    return nullptr;
}

// The tracker an add-topic joins: the first of the same exam, subject and parent subject, without letter case.
Json* devFindByTextsAnyCase(Json& list, const QString& exam, const QString& subject, const QString& parent) {
    const auto same = [](const Json& t, const char* key, const QString& value) {
        return revisionTrimmedText(t, key).compare(value, Qt::CaseInsensitive) == 0;
    };
    for (Json& t : list)
        if (same(t, "exam", exam) && same(t, "subject", subject) && same(t, "parentSubject", parent)) return &t;
    return nullptr;
}

// A tracker without an id is compared as null instead of throwing. The pointer leads into the list
// and must not be used after the list grows or shrinks.
Json* devFindById(Json& list, const QString& id) {
    for (Json& t : list)
        if (json::idEquals(t.value("id", Json()), id)) return &t;
    return nullptr;
}

// Only builds the tracker; the caller has to append it to the list. Progress 0 goes with the empty
// topics until devSetTopics fills in both.
Json devNewTracker(DevState& state, const QString& exam, const QString& subject, const QString& parent) {
    return Json{{"id", json::toStd(state.newId(QStringLiteral("rev_")))},
                {"exam", json::toStd(exam)},
                {"subject", json::toStd(subject)},
                {"parentSubject", json::toStd(parent)},
                {"progress", 0},
                {"topics", Json::array()}};
}

void installRevisionRoutes(TestServer& server, DevState& state) {
    server.route("GET", "/revision-tracker", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devRevisionError(401, "Unauthorized");
        return ScriptedResponse::json(200, devTrackersOf(state, user));
    });

    // Creates a tracker, or gives the one with the same exam, subject and parent these topics.
    server.route("POST", "/revision-tracker", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devRevisionError(401, "Unauthorized");
        const Json body = r.json();
        const QString exam = revisionTrimmedText(body, "exam");
        const QString subject = revisionTrimmedText(body, "subject");
        const QString parent = revisionTrimmedText(body, "parentSubject");
        // Missing topics in an object body count as an empty list, so a tracker can be made before
        // it has any. A body that is not an object gives null, hence nullopt and 400.
        const auto topics = devTopics(body.is_object() ? body.value("topics", Json::array()) : Json());
        if (exam.isEmpty() || subject.isEmpty() || !topics) return devRevisionError(400, "exam, subject and topics are required");
        Json& list = devTrackersOf(state, user);
        // On a match the topics sent replace the stored ones; they are not merged. The id and the
        // place in the list stay as they were.
        Json* tracker = devFindByTexts(list, exam, subject, parent);
        if (!tracker) {
            list.push_back(devNewTracker(state, exam, subject, parent));
            // The pointer is taken after the append, because growing the array can move its
            // elements.
            tracker = &list.back();
        }
        devSetTopics(*tracker, *topics);
        return ScriptedResponse::json(200, *tracker);
    });

    server.route("POST", "/revision-tracker/add-topic", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devRevisionError(401, "Unauthorized");
        const Json body = r.json();
        const QString name = revisionTrimmedText(body, "topicName");
        if (name.isEmpty()) return devRevisionError(400, "topicName is required");
        const QString exam = revisionTrimmedText(body, "exam");
        const QString subject = revisionTrimmedText(body, "subject");
        const QString parent = revisionTrimmedText(body, "parentSubject");
        Json& list = devTrackersOf(state, user);
        Json* tracker = nullptr;
        // The id is tried first. If it is missing or unknown, the texts decide, and if they match
        // nothing a new tracker is made, so a stale id does not lose the topic.
        if (const QString id = revisionTrimmedText(body, "trackerId"); !id.isEmpty()) tracker = devFindById(list, id);
        if (!tracker) tracker = devFindByTextsAnyCase(list, exam, subject, parent);
        if (!tracker) {
            list.push_back(devNewTracker(state, exam, subject, parent));
            tracker = &list.back();
        }
        // The stored topics are read back as records so that progress is worked out over the old
        // topics and the new one together.
        QList<RevisionTopic> topics = devTopics(tracker->value("topics", Json::array())).value_or(QList<RevisionTopic>());
        RevisionTopic topic;
        topic.name = name;
        const QString confidence = revisionTrimmedText(body, "confidence");
        // Any other text is kept as sent; only an empty or missing confidence becomes medium.
        topic.confidence = confidence.isEmpty() ? QStringLiteral("medium") : confidence;
        // Added at the end without looking for the same name, so sending a topic twice gives two
        // entries.
        topics.append(topic);
        devSetTopics(*tracker, topics);
        return ScriptedResponse::json(200, Json{{"tracker", *tracker}});
    });

    server.route("PATCH", "/revision-tracker/*", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devRevisionError(401, "Unauthorized");
        Json* tracker = devFindById(devTrackersOf(state, user), r.apiPath.mid(kDevRevisionPrefix.size()));
        if (!tracker) return devRevisionError(404, "Revision tracker not found");
        const Json body = r.json();
        // Here missing topics default to null and are refused, unlike in the create route, so a
        // PATCH without them cannot empty a tracker. An explicit empty array does clear it.
        const auto topics = devTopics(body.is_object() ? body.value("topics", Json()) : Json());
        if (!topics) return devRevisionError(400, "topics are required");
        devSetTopics(*tracker, *topics);
        return ScriptedResponse::json(200, *tracker);
    });

    server.route("DELETE", "/revision-tracker/*", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devRevisionError(401, "Unauthorized");
        Json& list = devTrackersOf(state, user);
        const QString id = r.apiPath.mid(kDevRevisionPrefix.size());
        for (auto it = list.begin(); it != list.end(); ++it)
            if (json::idEquals(it->value("id", Json()), id)) {
                // Erasing invalidates the loop's iterator, so the handler returns straight away.
                // Deleting the same id again finds nothing and gets 404.
                list.erase(it);
                return ScriptedResponse::json(200, Json{{"success", true}});
            }
        return devRevisionError(404, "Revision tracker not found");
    });
}

} // namespace

STRIVORA_DEV_ROUTES(revision, installRevisionRoutes);
