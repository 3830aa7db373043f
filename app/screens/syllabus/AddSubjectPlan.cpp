/*
 * Turns the wizard's raw choices into a checked plan without touching widgets or the network.
 * plan() stops at the first rule that fails and returns with its message set, so the other fields
 * hold a usable result only when ok() is true.
 */
#include "screens/syllabus/AddSubjectPlan.h"

namespace AddSubjectPlan {

QList<Exam> builtInExams() {
    return {{QStringLiteral("jee-neet"), QStringLiteral("JEE/NEET")},    {QStringLiteral("upsc"), QStringLiteral("UPSC CSE")},
            {QStringLiteral("ssc-cgl"), QStringLiteral("SSC CGL")},      {QStringLiteral("banking"), QStringLiteral("Banking / IBPS")},
            {QStringLiteral("gate"), QStringLiteral("GATE")},            {QStringLiteral("cat"), QStringLiteral("CAT")}};
}

QString wantedExam(const QString& examFilter) {
    if (examFilter == u"All Exams" || examFilter == u"All") return QStringLiteral("JEE/NEET");
    return examFilter;
}

int indexOfWanted(const QList<Exam>& exams, const QString& wanted) {
    for (int i = 0; i < exams.size(); ++i)
        if (exams[i].name.compare(wanted, Qt::CaseInsensitive) == 0) return i;
    return exams.isEmpty() ? -1 : 0;
}

int topicCount(const QString& topicsText) {
    int n = 0;
    for (const QString& line : topicsText.split(u'\n'))
        if (!line.trimmed().isEmpty()) ++n;
    return n;
}

Plan plan(const Choices& c) {
    Plan p;
    p.exam = (c.examId == kCustom ? c.newExam : c.examName).trimmed();
    if (p.exam.isEmpty()) {
        p.message = QStringLiteral("Please select or enter an exam name");
        return p;
    }
    // The most specific choice becomes the tracked name. "Algebra" chosen under "Maths" gives the
    // name "Algebra" and the parent "Maths"; "Maths" without a sub-subject gives the name "Maths"
    // and leaves the parent empty.
    if (c.subSubject == kNewName) {
        p.name = c.newSubSubject.trimmed();
        p.parent = c.subject == kNewName ? c.newSubject.trimmed() : c.subject;
    } else if (!c.subSubject.isEmpty()) {
        p.name = c.subSubject;
        p.parent = c.subject;
    } else if (c.subject == kNewName || c.subject.isEmpty()) {
        // No subject chosen: the subject name field that a new exam shows.
        p.name = c.newSubject.trimmed();
    } else {
        p.name = c.subject;
    }
    if (p.name.isEmpty()) {
        p.message = QStringLiteral("Please select or enter a subject name");
        return p;
    }
    for (const QString& line : c.topicsText.split(u'\n'))
        if (!line.trimmed().isEmpty()) p.topics.append(line.trimmed());
    if (p.topics.isEmpty()) {
        p.message = QStringLiteral("Please enter at least one topic");
        return p;
    }
    // Reached only after the checks, so a stopped plan has no entries to record. A new exam goes
    // in before a new subject, and that before a new sub-subject, so the names an entry refers to
    // come ahead of it.
    if (c.examId == kCustom) p.customEntries.append({QStringLiteral("exam"), p.exam, {}, {}});
    if (c.subject == kNewName) p.customEntries.append({QStringLiteral("subject"), c.newSubject.trimmed(), p.exam, {}});
    if (c.subSubject == kNewName) p.customEntries.append({QStringLiteral("subsubject"), p.name, p.exam, p.parent});
    return p;
}

} // namespace AddSubjectPlan
