#pragma once
// One tracked subject of one exam, with its topics: a record of the "/syllabus-tracker" resource. The server
// keeps one record per exam, subject and parent subject; a POST creates it or replaces its topics.
// The exam checklist keeps its items as one record of the same resource (subject "Checklist", no parent);
// isChecklistRecord tells such a record apart for the views that must leave it alone.
#include "models/syllabus/SyllabusTopic.h"

#include <QList>
#include <QString>

struct SyllabusSubject {
    static inline const QString kChecklistSubject = QStringLiteral("Checklist");

    QString id;
    QString exam;
    QString subject;
    QString parentSubject;
    int progress = 0;
    QList<SyllabusTopic> topics;

    // Throws json::ReadError when "progress" is not a number, "topics" not an array, or a topic unreadable.
    static SyllabusSubject fromJson(const Json& map);
    // The device form: {"id", "exam", "subject", "parentSubject", "progress", "topics"}.
    [[nodiscard]] Json toJson() const;
    // The body of POST "/syllabus-tracker": {"exam", "subject", "parentSubject", "topics"} with the topics in
    // their server form; no id and no progress.
    [[nodiscard]] Json toSavePayload() const;
    // The outbox id of a queued save: "syllabus_" + exam + "_" + parent + "_" + subject, each with "%" and "_"
    // percent-encoded, so a newer offline save of the same subject replaces the queued one and no other subject's
    // ("JEE", "Maths", "Stats_2" is never "JEE", "Maths_Stats", "2"). Names without either keep the earlier form.
    [[nodiscard]] QString saveActionId() const;
    // Exam, subject and parent equal, exactly: the server's identity of a record.
    [[nodiscard]] bool sameRecordAs(const SyllabusSubject& other) const;
    [[nodiscard]] bool isChecklistRecord() const { return isChecklistRecord(subject, parentSubject); }
    // The exam checklist's record: subject exactly "Checklist" and an empty parent.
    [[nodiscard]] static bool isChecklistRecord(const QString& subject, const QString& parentSubject);
    // The same test on a raw record of the resource (a parent that is absent or null counts as empty).
    [[nodiscard]] static bool isChecklistRecord(const Json& raw);

    friend bool operator==(const SyllabusSubject&, const SyllabusSubject&) = default;
};
