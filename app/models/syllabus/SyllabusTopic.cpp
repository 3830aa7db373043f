/*
 * Converts one topic between JSON and the typed record, in a full device form and a shorter server
 * form.
 */
#include "models/syllabus/SyllabusTopic.h"

#include "core/StrictRead.h"

namespace {
constexpr std::string_view kSyllabusTopicRecord = "SyllabusTopic";
}

SyllabusTopic SyllabusTopic::fromJson(const Json& map) {
    SyllabusTopic t;
    t.name = strict::anyText(map, "name").value_or(QString());
    t.isCompleted = strict::boolean(map, kSyllabusTopicRecord, "isCompleted", false);
    // The server form carries no label, so a topic read from it starts as standard with empty
    // notes until copyWith() puts the device's values back.
    t.yieldLabel = strict::anyText(map, "yieldLabel").value_or(kStandard);
    t.notes = strict::anyText(map, "notes").value_or(QString());
    return t;
}

Json SyllabusTopic::toJson() const {
    Json out = Json::object();
    out["name"] = json::toStd(name);
    out["isCompleted"] = isCompleted;
    out["yieldLabel"] = json::toStd(yieldLabel);
    out["notes"] = json::toStd(notes);
    return out;
}

Json SyllabusTopic::toServerJson() const {
    Json out = Json::object();
    out["name"] = json::toStd(name);
    out["isCompleted"] = isCompleted;
    return out;
}

// Both texts are always replaced: an empty argument clears the old value, it does not keep it.
SyllabusTopic SyllabusTopic::copyWith(const QString& newNotes, const QString& newYieldLabel) const {
    SyllabusTopic t = *this;
    t.notes = newNotes;
    t.yieldLabel = newYieldLabel;
    return t;
}
