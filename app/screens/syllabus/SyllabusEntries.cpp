/*
 * Turns stored subject records into the entries a screen shows, and back into records for saving.
 * build makes the entries, examOptions and keptExam settle which exam is selected, and subjectsOf
 * narrows the list to it. topicPasses and cardShown then apply the search and the filter chip,
 * while countsOf adds up progress. The functions keep no state of their own, but the lists they
 * return share entry objects with the lists passed in, so a change to an entry shows in both.
 */
#include "screens/syllabus/SyllabusEntries.h"

#include "theme/AppColors.h"

#include <algorithm>
#include <array>

namespace SyllabusEntries {

namespace {
constexpr std::array<QRgb, 6> kSubjectColors = {AppColors::Shade::sky400,   AppColors::Shade::violet500,
                                                AppColors::Shade::emerald500, AppColors::Shade::amber500,
                                                AppColors::Shade::red500,   AppColors::Shade::cyan500};

// The form in which exams are compared: " CAT " and "cat" both become "cat".
QString examKey(const QString& exam) { return exam.trimmed().toLower(); }
} // namespace

QColor colorAt(int position) {
    // A negative position is raised to 0 first, since converting it to size_t would give a huge
    // number and an arbitrary colour.
    return QColor::fromRgba(kSubjectColors[size_t(std::max(0, position)) % kSubjectColors.size()]);
}

SyllabusTopicEntryPtr topicEntry(const SyllabusTopic& topic) {
    auto t = std::make_shared<SyllabusTopicEntry>();
    t->id = topic.name;
    t->title = topic.name;
    t->yield = topic.yieldLabel;
    t->completed = topic.isCompleted;
    t->notes = topic.notes;
    return t;
}

QList<SyllabusSubjectEntryPtr> build(const QList<SyllabusSubject>& records, const QHash<QString, bool>& open) {
    QList<SyllabusSubjectEntryPtr> out;
    for (const SyllabusSubject& record : records) {
        if (record.isChecklistRecord()) continue;
        // Counts the entries made so far, not the records read. If the checklist's record comes
        // first, the next subject still gets position 0, and with it the first colour and the open
        // state.
        const int position = int(out.size());
        auto s = std::make_shared<SyllabusSubjectEntry>();
        s->id = record.id;
        s->title = record.subject;
        s->exam = record.exam;
        s->parentSubject = record.parentSubject;
        s->color = colorAt(position);
        // The contains check tells a subject the user closed, stored as false, from one not seen
        // before.
        s->isExpanded = open.contains(record.id) ? open.value(record.id) : position == 0;
        for (const SyllabusTopic& topic : record.topics) s->topics.append(topicEntry(topic));
        out.append(s);
    }
    return out;
}

QStringList examOptions(const QList<SyllabusSubjectEntryPtr>& entries) {
    QStringList exams;
    for (const auto& e : entries) {
        const QString exam = e->exam.trimmed();
        if (!exam.isEmpty() && !exams.contains(exam)) exams.append(exam);
    }
    // Character codes, so upper case sorts before lower case whatever the locale says.
    std::sort(exams.begin(), exams.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    // Added after the sort so that it stays first; keptExam relies on this when it takes index 1
    // as the first real exam.
    exams.prepend(kAllExams);
    return exams;
}

QString keptExam(const QStringList& options, const QString& selected) {
    if (options.contains(selected)) return selected;
    return options.size() > 1 ? options.at(1) : kAllExams;
}

bool isAllExams(const QString& exam) {
    const QString key = examKey(exam);
    return key == u"all" || key == u"all exams";
}

QList<SyllabusSubjectEntryPtr> subjectsOf(const QList<SyllabusSubjectEntryPtr>& entries, const QString& exam) {
    if (isAllExams(exam)) return entries;
    const QString key = examKey(exam);
    QList<SyllabusSubjectEntryPtr> out;
    for (const auto& e : entries)
        if (examKey(e->exam) == key) out.append(e);
    return out;
}

Counts countsOf(const SyllabusSubjectEntry& subject) {
    Counts c;
    c.total = int(subject.topics.size());
    for (const auto& t : subject.topics)
        if (t->completed) ++c.done;
    return c;
}

Counts countsOf(const QList<SyllabusSubjectEntryPtr>& subjects) {
    Counts sum;
    for (const auto& s : subjects) {
        // Adds up topics instead of averaging subjects: 1 of 2 and 3 of 10 make 4 of 12, which is
        // 33 percent and not 40.
        const Counts c = countsOf(*s);
        sum.done += c.done;
        sum.total += c.total;
    }
    return sum;
}

// The query must arrive in lower case, because only the texts it is compared with are lowered
// here. Search and chip must both pass.
bool topicPasses(const SyllabusTopicEntry& topic, const SyllabusSubjectEntry& subject, const QString& query,
                 const QString& filter, bool narrow) {
    if (!query.isEmpty()) {
        const bool text = topic.title.toLower().contains(query) || topic.notes.toLower().contains(query) ||
                          (narrow && subject.title.toLower().contains(query));
        if (!text) return false;
    }
    if (filter == u"High Yield") return topic.yield.contains(u"High");
    if (filter == u"Pending") return !topic.completed;
    if (filter == u"Completed") return topic.completed;
    // "All" ends here, as does any filter value not named above.
    return true;
}

// With an empty query or a matching title the card shows whatever the chip says. Otherwise at
// least one topic must match the search and pass the chip as well.
bool cardShown(const SyllabusSubjectEntry& subject, const QString& query, const QString& filter) {
    if (query.isEmpty() || subject.title.toLower().contains(query)) return true;
    return std::any_of(subject.topics.begin(), subject.topics.end(),
                       [&](const SyllabusTopicEntryPtr& t) { return topicPasses(*t, subject, query, filter, true); });
}

// Colour, icon and open state are not part of the record; build works them out again. The topic's
// id is left out too, as topicEntry takes it from the name.
SyllabusSubject toRecord(const SyllabusSubjectEntry& subject) {
    SyllabusSubject r;
    r.id = subject.id;
    r.exam = subject.exam;
    r.subject = subject.title;
    r.parentSubject = subject.parentSubject;
    r.progress = 0;
    for (const auto& t : subject.topics) {
        SyllabusTopic topic;
        topic.name = t->title;
        topic.isCompleted = t->completed;
        topic.yieldLabel = t->yield;
        topic.notes = t->notes;
        r.topics.append(topic);
    }
    return r;
}

bool isTracked(const QList<SyllabusSubjectEntryPtr>& entries, const QString& exam, const QString& name,
               const QString& parent) {
    const auto same = [](const QString& a, const QString& b) { return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0; };
    // Checked apart from the entries because build leaves the checklist's record out, so a search
    // through them would not find it.
    if (SyllabusSubject::isChecklistRecord(name.trimmed(), parent.trimmed())) return true;
    return std::any_of(entries.begin(), entries.end(), [&](const SyllabusSubjectEntryPtr& e) {
        return same(e->exam, exam) && same(e->title, name) && same(e->parentSubject, parent);
    });
}

} // namespace SyllabusEntries
