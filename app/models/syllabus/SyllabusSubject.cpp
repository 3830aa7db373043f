#include "models/syllabus/SyllabusSubject.h"

#include "core/StrictRead.h"

namespace {
constexpr std::string_view kSubjectRecord = "SyllabusSubject";

QString subjectTextOf(const Json& map, std::string_view key) { return strict::anyText(map, key).value_or(QString()); }
} // namespace

SyllabusSubject SyllabusSubject::fromJson(const Json& map) {
    SyllabusSubject s;
    s.id = subjectTextOf(map, "id");
    s.exam = subjectTextOf(map, "exam");
    s.subject = subjectTextOf(map, "subject");
    s.parentSubject = subjectTextOf(map, "parentSubject");
    s.progress = strict::integer(map, kSubjectRecord, "progress", 0);
    if (const Json* topics = strict::field(map, "topics")) {
        if (!topics->is_array()) strict::fail(kSubjectRecord, "topics", "an array");
        for (const Json& item : *topics)
            if (item.is_object()) s.topics.append(SyllabusTopic::fromJson(item));
    }
    return s;
}

Json SyllabusSubject::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["exam"] = json::toStd(exam);
    out["subject"] = json::toStd(subject);
    out["parentSubject"] = json::toStd(parentSubject);
    out["progress"] = progress;
    Json list = Json::array();
    for (const SyllabusTopic& t : topics) list.push_back(t.toJson());
    out["topics"] = std::move(list);
    return out;
}

Json SyllabusSubject::toSavePayload() const {
    Json out = Json::object();
    out["exam"] = json::toStd(exam);
    out["subject"] = json::toStd(subject);
    out["parentSubject"] = json::toStd(parentSubject);
    Json list = Json::array();
    for (const SyllabusTopic& t : topics) list.push_back(t.toServerJson());
    out["topics"] = std::move(list);
    return out;
}

QString SyllabusSubject::saveActionId() const {
    return QStringLiteral("syllabus_") + exam + u'_' + parentSubject + u'_' + subject;
}

bool SyllabusSubject::sameRecordAs(const SyllabusSubject& other) const {
    return exam == other.exam && subject == other.subject && parentSubject == other.parentSubject;
}

bool SyllabusSubject::isChecklistRecord(const QString& subject, const QString& parentSubject) {
    return subject == kChecklistSubject && parentSubject.isEmpty();
}

bool SyllabusSubject::isChecklistRecord(const Json& raw) {
    if (!raw.is_object()) return false;
    const auto subject = raw.find("subject");
    if (subject == raw.end() || !subject->is_string() || json::fromStd(subject->get<std::string>()) != kChecklistSubject)
        return false;
    const auto parent = raw.find("parentSubject");
    return parent == raw.end() || parent->is_null() || (parent->is_string() && parent->get<std::string>().empty());
}
