#pragma once
// The add-subject wizard's rules, apart from its widgets: the built-in exams, the exam a new wizard looks for,
// the topic count, and what "Create Tracker" makes of the choices (or the message that stops it).
#include <QList>
#include <QString>
#include <QStringList>

namespace AddSubjectPlan {

inline const QString kCustom = QStringLiteral("custom");         // a new exam typed by the user
inline const QString kUserPrefix = QStringLiteral("__user__");   // an earlier custom exam: the prefix and its name
inline const QString kNewName = QStringLiteral("__custom__");    // a new subject or sub-subject typed by the user

struct Exam {
    QString id;
    QString name;
};
// Used until the catalogue answers, and kept when it lists no exams.
[[nodiscard]] QList<Exam> builtInExams();
// The exam a new wizard selects: the screen's exam filter, or "JEE/NEET" under "All Exams" (or "All").
[[nodiscard]] QString wantedExam(const QString& examFilter);
// The first exam whose name equals wanted ignoring case, else the first exam (none for an empty list: -1).
[[nodiscard]] int indexOfWanted(const QList<Exam>& exams, const QString& wanted);
// Lines that are not blank once trimmed.
[[nodiscard]] int topicCount(const QString& topicsText);

struct Choices {
    QString examId;
    QString examName;      // the selected exam's name
    QString newExam;       // the name fields, as typed
    QString subject;       // "", kNewName or a name
    QString newSubject;
    QString subSubject;    // "", kNewName or a name
    QString newSubSubject;
    QString topicsText;
};

struct CustomEntry {
    QString type; // "exam", "subject" or "subsubject"
    QString name;
    QString examName;
    QString parentName;
    friend bool operator==(const CustomEntry&, const CustomEntry&) = default;
};

struct Plan {
    QString message; // the snack bar that stops "Create Tracker"; empty when the plan holds
    QString exam;
    QString name;    // the tracked subject or sub-subject
    QString parent;  // its parent subject, or empty
    QStringList topics;
    QList<CustomEntry> customEntries; // in the order they are recorded
    [[nodiscard]] bool ok() const { return message.isEmpty(); }
};
// The three checks in order (exam name, subject name, at least one topic), then the tracker.
[[nodiscard]] Plan plan(const Choices& choices);

} // namespace AddSubjectPlan
