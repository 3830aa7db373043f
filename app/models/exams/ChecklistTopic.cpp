/*
 * Reads and writes the two-level checklist and works out how much of it is done. A topic builds
 * its sub-items through ChecklistSubtopic, so an error in one sub-item ends the reading of the
 * whole topic. Progress is computed from the lists on request and is not stored in the JSON.
 */
#include "models/exams/ChecklistTopic.h"

#include "core/StrictRead.h"

#include <cmath>

namespace {
constexpr std::string_view kChecklistRecord = "checklist item";
}

ChecklistSubtopic ChecklistSubtopic::fromJson(const Json& map) {
    ChecklistSubtopic s;
    s.name = strict::anyText(map, "name").value_or(QString());
    s.isCompleted = strict::boolean(map, kChecklistRecord, "isCompleted", false);
    return s;
}

Json ChecklistSubtopic::toJson() const {
    Json out = Json::object();
    out["name"] = json::toStd(name);
    out["isCompleted"] = isCompleted;
    return out;
}

ChecklistTopic ChecklistTopic::fromJson(const Json& map) {
    ChecklistTopic t;
    t.name = strict::anyText(map, "name").value_or(QString());
    t.isCompleted = strict::boolean(map, kChecklistRecord, "isCompleted", false);
    if (const Json* list = strict::field(map, "subtopics")) {
        // strict::fail throws, so the loop below only ever walks an array. A missing list is no
        // error and leaves the topic without sub-items.
        if (!list->is_array()) strict::fail(kChecklistRecord, "subtopics", "an array");
        for (const Json& item : *list)
            if (item.is_object()) t.subtopics.append(ChecklistSubtopic::fromJson(item));
    }
    return t;
}

Json ChecklistTopic::toJson() const {
    Json out = Json::object();
    out["name"] = json::toStd(name);
    out["isCompleted"] = isCompleted;
    Json subs = Json::array();
    for (const ChecklistSubtopic& s : subtopics) subs.push_back(s.toJson());
    out["subtopics"] = std::move(subs);
    return out;
}

namespace checklist {

int computeProgress(const QList<ChecklistTopic>& topics) {
    qint64 total = 0;
    qint64 done = 0;
    for (const ChecklistTopic& t : topics) {
        // A topic with sub-items is judged by them alone and its own isCompleted is ignored. One
        // finished plain topic beside a topic with 1 of 3 sub-items done gives 2 of 4, or 50.
        if (t.subtopics.isEmpty()) {
            ++total;
            done += t.isCompleted ? 1 : 0;
            continue;
        }
        total += t.subtopics.size();
        for (const ChecklistSubtopic& s : t.subtopics) done += s.isCompleted ? 1 : 0;
    }
    // Only an empty list reaches zero here, since each topic adds at least one; the return avoids
    // dividing by it.
    if (total == 0) return 0;
    return int(std::round(double(done) / double(total) * 100.0));
}

Json toJson(const QList<ChecklistTopic>& topics) {
    Json out = Json::array();
    for (const ChecklistTopic& t : topics) out.push_back(t.toJson());
    return out;
}

} // namespace checklist
