/*
 * Converts a topic and its nested subtopics to and from JSON, makes changed copies, and derives a
 * stage count and a last review time. Reading goes from the topic's own stages down to each
 * subtopic, and an error in a subtopic fails the whole topic. The derived values are computed on
 * each call and not stored.
 */
#include "models/revision/RevisionTopic.h"

#include "core/StrictRead.h"
#include "models/dashboard/RecordText.h"

namespace {
constexpr std::string_view kTopicRecord = "revision topic";
} // namespace

RevisionTopic RevisionTopic::fromJson(const Json& map) {
    if (!map.is_object()) throw json::ReadError("revision topic: not an object");
    RevisionTopic t;
    t.name = strict::anyText(map, "name").value_or(QString());
    t.readStages(map, kTopicRecord);
    t.confidence = strict::anyText(map, "confidence").value_or(QStringLiteral("medium"));
    if (const Json* list = strict::field(map, "subtopics")) {
        if (!list->is_array()) strict::fail(kTopicRecord, "subtopics", "an array");
        for (const Json& item : *list)
            if (item.is_object()) t.subtopics.append(RevisionSubtopic::fromJson(item));
    }
    return t;
}

Json RevisionTopic::toJson() const {
    Json out = Json::object();
    out["name"] = json::toStd(name);
    writeStages(out);
    out["confidence"] = json::toStd(confidence);
    Json list = Json::array();
    for (const RevisionSubtopic& s : subtopics) list.push_back(s.toJson());
    out["subtopics"] = std::move(list);
    return out;
}

RevisionTopic RevisionTopic::copyWith(const Changes& c) const {
    RevisionTopic t = *this;
    if (c.name) t.name = *c.name;
    if (c.r1) t.r1 = *c.r1;
    if (c.r1Date) t.r1Date = *c.r1Date;
    if (c.r2) t.r2 = *c.r2;
    if (c.r2Date) t.r2Date = *c.r2Date;
    if (c.r3) t.r3 = *c.r3;
    if (c.r3Date) t.r3Date = *c.r3Date;
    if (c.testDone) t.testDone = *c.testDone;
    if (c.testDate) t.testDate = *c.testDate;
    if (c.notesDone) t.notesDone = *c.notesDone;
    if (c.notesDate) t.notesDate = *c.notesDate;
    if (c.confidence) t.confidence = *c.confidence;
    // The list is replaced as a whole, so a caller changing one subtopic must pass the others
    // along too.
    if (c.subtopics) t.subtopics = *c.subtopics;
    return t;
}

// Two subtopics with 2 and 3 stages done give 5, whatever the topic's own flags say.
int RevisionTopic::stagesCompletedCount() const {
    if (subtopics.isEmpty()) return doneCount();
    int done = 0;
    for (const RevisionSubtopic& s : subtopics) done += s.doneCount();
    return done;
}

std::optional<QDateTime> RevisionTopic::lastReviewed() const {
    std::optional<QDateTime> latest;
    // The order of the list does not affect which time is returned, since each date is compared
    // with the latest so far. Empty or unparsable text is passed over, and with no usable date the
    // result is nullopt.
    for (const std::optional<QString>* text : {&r3Date, &r2Date, &r1Date, &testDate, &notesDate}) {
        if (!*text || (*text)->isEmpty()) continue;
        const std::optional<QDateTime> at = record::parseIso(**text);
        if (!at || !at->isValid()) continue;
        if (!latest || *at > *latest) latest = at;
    }
    return latest;
}
