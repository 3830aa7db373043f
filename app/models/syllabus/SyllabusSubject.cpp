/*
 * Converts a syllabus subject between its device form, its save body and the typed record, and
 * decides which records are the same or belong to the checklist. Reading and the device form go
 * through the shared subject_record helpers, while the save body is built here from each topic's
 * server form.
 */
#include "models/syllabus/SyllabusSubject.h"

#include "core/JoinedId.h"
#include "core/StrictRead.h"
#include "models/syllabus/SubjectRecord.h"

namespace {
constexpr std::string_view kSubjectRecord = "SyllabusSubject";
} // namespace

SyllabusSubject SyllabusSubject::fromJson(const Json& map) {
    SyllabusSubject s;
    subject_record::readNames(map, s);
    s.progress = strict::integer(map, kSubjectRecord, "progress", 0);
    subject_record::readTopics(map, kSubjectRecord, s);
    return s;
}

Json SyllabusSubject::toJson() const { return subject_record::toJson(*this); }

Json SyllabusSubject::toSavePayload() const {
    Json out = Json::object();
    out["exam"] = json::toStd(exam);
    out["subject"] = json::toStd(subject);
    out["parentSubject"] = json::toStd(parentSubject);
    Json list = Json::array();
    // toServerJson() leaves out the yield label and the notes, so they stay on the device.
    for (const SyllabusTopic& t : topics) list.push_back(t.toServerJson());
    out["topics"] = std::move(list);
    return out;
}

QString SyllabusSubject::saveActionId() const {
    // The outbox reads the record from the body the same way (RecordKind::idOf).
    return QStringLiteral("syllabus_") + joinedId({exam, parentSubject, subject});
}

bool SyllabusSubject::sameRecordAs(const SyllabusSubject& other) const {
    return exam == other.exam && subject == other.subject && parentSubject == other.parentSubject;
}

bool SyllabusSubject::isChecklistRecord(const QString& subject, const QString& parentSubject) {
    return subject == kChecklistSubject && parentSubject.isEmpty();
}

// Works on the raw value, so a record can be tested without fromJson and its exceptions. A subject
// that is not text answers false, and so does a parent that is neither null nor text.
bool SyllabusSubject::isChecklistRecord(const Json& raw) {
    if (!raw.is_object()) return false;
    const auto subject = raw.find("subject");
    if (subject == raw.end() || !subject->is_string() || json::fromStd(subject->get<std::string>()) != kChecklistSubject)
        return false;
    const auto parent = raw.find("parentSubject");
    return parent == raw.end() || parent->is_null() || (parent->is_string() && parent->get<std::string>().empty());
}
