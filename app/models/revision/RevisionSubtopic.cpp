/*
 * Turns one subtopic into JSON and back, and makes changed copies of it. The inherited stage
 * methods handle the ten stage members, leaving only the name to treat here.
 */
#include "models/revision/RevisionSubtopic.h"

#include "core/StrictRead.h"

RevisionSubtopic RevisionSubtopic::fromJson(const Json& map) {
    if (!map.is_object()) throw json::ReadError("revision subtopic: not an object");
    RevisionSubtopic s;
    s.name = strict::anyText(map, "name").value_or(QString());
    s.readStages(map, "revision subtopic");
    return s;
}

Json RevisionSubtopic::toJson() const {
    Json out = Json::object();
    out["name"] = json::toStd(name);
    writeStages(out);
    return out;
}

RevisionSubtopic RevisionSubtopic::copyWith(const Changes& c) const {
    RevisionSubtopic s = *this;
    // Flags and dates are applied independently: clearing r1 leaves r1Date as it was unless the
    // caller also passes an r1Date change.
    if (c.r1) s.r1 = *c.r1;
    if (c.r1Date) s.r1Date = *c.r1Date;
    if (c.r2) s.r2 = *c.r2;
    if (c.r2Date) s.r2Date = *c.r2Date;
    if (c.r3) s.r3 = *c.r3;
    if (c.r3Date) s.r3Date = *c.r3Date;
    if (c.testDone) s.testDone = *c.testDone;
    if (c.testDate) s.testDate = *c.testDate;
    if (c.notesDone) s.notesDone = *c.notesDone;
    if (c.notesDate) s.notesDate = *c.notesDate;
    return s;
}
