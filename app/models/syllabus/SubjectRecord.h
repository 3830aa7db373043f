#pragma once
// The record shape a syllabus subject and a revision tracker share: one subject (under an optional parent subject)
// of one exam, with its topics, as {"id", "exam", "subject", "parentSubject", "progress", "topics"}.
#include "core/Json.h"
#include "core/StrictRead.h"

#include <QString>
#include <string_view>
#include <utility>

namespace subject_record {

// "id", "exam", "subject" and "parentSubject", any JSON value in its text form; empty when absent.
template <typename Record>
void readNames(const Json& map, Record& record) {
    record.id = strict::anyText(map, "id").value_or(QString());
    record.exam = strict::anyText(map, "exam").value_or(QString());
    record.subject = strict::anyText(map, "subject").value_or(QString());
    record.parentSubject = strict::anyText(map, "parentSubject").value_or(QString());
}

// The topics under "topics": elements that are not objects are skipped; "topics" that is not an array, or a topic
// that fails, fails the record (named recordName).
template <typename Record>
void readTopics(const Json& map, std::string_view recordName, Record& record) {
    using Topic = typename decltype(record.topics)::value_type;
    const Json* list = strict::field(map, "topics");
    if (!list) return;
    if (!list->is_array()) strict::fail(recordName, "topics", "an array");
    for (const Json& item : *list)
        if (item.is_object()) record.topics.append(Topic::fromJson(item));
}

template <typename Record>
Json toJson(const Record& record) {
    Json out = Json::object();
    out["id"] = json::toStd(record.id);
    out["exam"] = json::toStd(record.exam);
    out["subject"] = json::toStd(record.subject);
    out["parentSubject"] = json::toStd(record.parentSubject);
    out["progress"] = record.progress;
    Json list = Json::array();
    for (const auto& topic : record.topics) list.push_back(topic.toJson());
    out["topics"] = std::move(list);
    return out;
}

} // namespace subject_record
