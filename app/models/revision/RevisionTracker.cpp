#include "models/revision/RevisionTracker.h"

#include "core/StrictRead.h"

#include <cmath>

namespace {
constexpr std::string_view kTrackerRecord = "revision tracker";
} // namespace

RevisionTracker RevisionTracker::fromJson(const Json& map) {
    if (!map.is_object()) throw json::ReadError("revision tracker: not an object");
    RevisionTracker t;
    t.id = strict::anyText(map, "id").value_or(QString());
    t.exam = strict::anyText(map, "exam").value_or(QString());
    t.subject = strict::anyText(map, "subject").value_or(QString());
    t.parentSubject = strict::anyText(map, "parentSubject").value_or(QString());
    const std::optional<int> progress = strict::optInt(map, kTrackerRecord, "progress");
    if (const Json* list = strict::field(map, "topics")) {
        if (!list->is_array()) strict::fail(kTrackerRecord, "topics", "an array");
        for (const Json& item : *list)
            if (item.is_object()) t.topics.append(RevisionTopic::fromJson(item));
    }
    t.progress = progress ? *progress : calcProgress(t.topics);
    return t;
}

Json RevisionTracker::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["exam"] = json::toStd(exam);
    out["subject"] = json::toStd(subject);
    out["parentSubject"] = json::toStd(parentSubject);
    out["progress"] = progress;
    Json list = Json::array();
    for (const RevisionTopic& topic : topics) list.push_back(topic.toJson());
    out["topics"] = std::move(list);
    return out;
}

RevisionTracker RevisionTracker::copyWith(QList<RevisionTopic> newTopics) const {
    RevisionTracker t;
    t.id = id;
    t.exam = exam;
    t.subject = subject;
    t.parentSubject = parentSubject;
    t.progress = calcProgress(newTopics);
    t.topics = std::move(newTopics);
    return t;
}

int RevisionTracker::calcProgress(const QList<RevisionTopic>& topics) {
    qint64 done = 0;
    qint64 possible = 0;
    for (const RevisionTopic& topic : topics) {
        if (topic.subtopics.isEmpty()) {
            done += topic.doneCount();
            possible += RevisionStages::kCount;
            continue;
        }
        for (const RevisionSubtopic& s : topic.subtopics) {
            done += s.doneCount();
            possible += RevisionStages::kCount;
        }
    }
    if (possible == 0) return 0;
    // Division first, then the percentage: 1 of 40 is 2.5 and rounds to 3.
    return int(std::round(double(done) / double(possible) * 100.0));
}
