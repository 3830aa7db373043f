#pragma once
// The syllabus tracker's view entries and the rules the screen applies to them, kept apart from the widgets so
// they are tested without them. Entries are shared and changed in place: a dialog holds the entries it was
// opened for, and its change lands on them even when a refresh has rebuilt the screen's list meanwhile.
#include "models/syllabus/SyllabusSubject.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

struct SyllabusTopicEntry {
    QString id; // always the title: a topic is known by its name
    QString title;
    QString yield = SyllabusTopic::kStandard;
    bool completed = false;
    QString notes;
};
using SyllabusTopicEntryPtr = std::shared_ptr<SyllabusTopicEntry>;

struct SyllabusSubjectEntry {
    QString id;
    QString title;
    QString exam;
    QString parentSubject;
    QColor color;
    QString icon = QStringLiteral("menu_book");
    bool isExpanded = false;
    QList<SyllabusTopicEntryPtr> topics;
};
using SyllabusSubjectEntryPtr = std::shared_ptr<SyllabusSubjectEntry>;

namespace SyllabusEntries {

inline const QString kAllExams = QStringLiteral("All Exams");
inline const QStringList kFilters = {QStringLiteral("All"), QStringLiteral("High Yield"), QStringLiteral("Pending"),
                                     QStringLiteral("Completed")};
inline const QStringList kYields = {SyllabusTopic::kHighYield, SyllabusTopic::kStandard, SyllabusTopic::kFoundation};

// Sky blue, violet, green, amber, red, cyan: a subject's colour is the entry at its position modulo 6.
[[nodiscard]] QColor colorAt(int position);

// One entry per record in order, the exam checklist's record left out (it belongs to the exam's checklist,
// whose sub-items this screen would erase). open: the open state of the entries shown so far, by id; an id
// seen for the first time is open only at position 0.
[[nodiscard]] QList<SyllabusSubjectEntryPtr> build(const QList<SyllabusSubject>& records,
                                                   const QHash<QString, bool>& open);
[[nodiscard]] SyllabusTopicEntryPtr topicEntry(const SyllabusTopic& topic);
// "All Exams", then the records' exams trimmed, without blanks or duplicates, sorted by character code.
[[nodiscard]] QStringList examOptions(const QList<SyllabusSubjectEntryPtr>& entries);
// The selected exam, or the first exam of the options when it is gone ("All Exams" when there is none).
[[nodiscard]] QString keptExam(const QStringList& options, const QString& selected);
// "all" and "all exams", in any case and with any surrounding blanks, select every subject.
[[nodiscard]] bool isAllExams(const QString& exam);
// The selected exam's subjects, in list order; exams compare trimmed and ignoring case.
[[nodiscard]] QList<SyllabusSubjectEntryPtr> subjectsOf(const QList<SyllabusSubjectEntryPtr>& entries,
                                                        const QString& exam);

struct Counts {
    int done = 0;
    int total = 0;
    [[nodiscard]] double ratio() const { return total > 0 ? double(done) / total : 0.0; }
    // Truncated toward zero: 2 of 3 is 66.
    [[nodiscard]] int percent() const { return total > 0 ? done * 100 / total : 0; }
};
[[nodiscard]] Counts countsOf(const SyllabusSubjectEntry& subject);
[[nodiscard]] Counts countsOf(const QList<SyllabusSubjectEntryPtr>& subjects);

// The topic test: the search (lower-cased query against title and notes, and in the narrow layout also the
// subject's title), then the chip.
[[nodiscard]] bool topicPasses(const SyllabusTopicEntry& topic, const SyllabusSubjectEntry& subject,
                               const QString& query, const QString& filter, bool narrow);
// A narrow card is left out only while searching, when neither its title nor any topic matches.
[[nodiscard]] bool cardShown(const SyllabusSubjectEntry& subject, const QString& query, const QString& filter);

// The record a save sends: the entry's fields and topics, progress 0.
[[nodiscard]] SyllabusSubject toRecord(const SyllabusSubjectEntry& subject);

// Already tracked: an entry with the same exam, name and parent (trimmed, ignoring case), or the exam
// checklist's own name without a parent.
[[nodiscard]] bool isTracked(const QList<SyllabusSubjectEntryPtr>& entries, const QString& exam, const QString& name,
                             const QString& parent);

} // namespace SyllabusEntries
