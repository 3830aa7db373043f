/*
 * Turns queued changes that a replay run could not deliver into text for the user. Each change is
 * matched by its endpoint against a table of areas, and the first match decides the wording, with
 * the record's name taken from the payload when there is one. Descriptions are made as changes are
 * added and kept as plain strings in order of arrival. Refused changes and unsendable ones are
 * gathered separately, and each group is joined into its own message on request.
 */
#include "services/sync/ReplayRefusals.h"

#include "core/Json.h"

#include <algorithm>

namespace {

// An area with both keys empty is never named, so its noun stays empty too and only the area text
// is used.
struct RefusedArea {
    const char* prefix;  // the endpoint's start ("/habits" also takes "/habits/…")
    const char* noun;    // what a named record is called
    const char* nameKey; // the body member that names it, first choice
    const char* altKey;  // second choice ("": none)
    const char* area;    // what an unnamed change of it is called
};

// The most specific prefix first.
const RefusedArea kRefusedAreas[] = {
    {"/habits/entries", "", "", "", "a habit check-in"},
    {"/habits/notes", "", "", "", "a habit note"},
    {"/habits", "habit", "name", "", "a habit"},
    {"/revision-tracker/add-topic", "revision topic", "topicName", "name", "a revision topic"},
    {"/revision-tracker", "revision tracker for", "subject", "", "a revision tracker"},
    {"/syllabus", "syllabus of", "subject", "", "a syllabus"},
    {"/timetables", "class", "subject", "", "a timetable class"},
    {"/exams", "exam", "title", "name", "an exam countdown"},
    {"/study-goals", "goal", "title", "", "a goal"},
    {"/todos", "to-do", "title", "", "a to-do"},
    {"/notes", "note", "title", "", "a note"},
    {"/mocks", "mock test", "title", "name", "a mock test"},
    {"/doubts", "doubt", "title", "", "a doubt"},
    {"/journal", "", "", "", "a journal entry"},
    {"/study-sessions", "study session for", "subject", "", "a study session"},
    {"/user/subjects", "subject", "name", "", "a subject"},
    {"/user/profile", "", "", "", "your profile"},
    {"/notifications", "", "", "", "a notification"},
};

// Matches whole path segments: "/notes" takes "/notes", "/notes/7" and "/notes?x=1", but not
// "/notes2".
bool refusedUnder(const QString& endpoint, const char* prefix) {
    const QString p = QString::fromLatin1(prefix);
    if (!endpoint.startsWith(p)) return false;
    // Must come before the at() below, which would read past the end when the endpoint is exactly
    // the prefix.
    if (endpoint.size() == p.size()) return true;
    const QChar next = endpoint.at(p.size());
    return next == u'/' || next == u'?';
}

} // namespace

// Depends on the table's order: "/habits/notes" also lies under "/habits", so with the general row
// first a habit note would be told as a habit.
QString ReplayRefusals::describe(const SyncAction& action) {
    for (const RefusedArea& area : kRefusedAreas) {
        if (!refusedUnder(action.endpoint, area.prefix)) continue;
        QString name;
        // The second key is read only when the first gave nothing but blanks; an empty key is
        // skipped. An exam with title " " and name "Physics" becomes: the exam "Physics".
        for (const char* key : {area.nameKey, area.altKey})
            if (name.isEmpty() && *key) name = json::str(action.payload, {key}).trimmed();
        if (name.isEmpty()) return QString::fromLatin1(area.area);
        const QString noun = QString::fromLatin1(area.noun);
        // "the revision tracker for Algebra" reads without quotes; a name of its own is quoted.
        if (noun.endsWith(QStringLiteral(" for")) || noun.endsWith(QStringLiteral(" of")))
            return QStringLiteral("the ") + noun + u' ' + name;
        return QStringLiteral("the ") + noun + QStringLiteral(" \"") + name + u'"';
    }
    // An endpoint outside the table still gets a text, so the messages never show a gap.
    return QStringLiteral("a change");
}

// Both lists grow together, since message() pairs a change with its reason by index.
void ReplayRefusals::add(const SyncAction& action, const Refusal& refusal) {
    _told << describe(action);
    _reasons << refusal.message;
}

QString ReplayRefusals::message() const {
    if (_told.isEmpty()) return {};
    if (_told.size() == 1) return QStringLiteral("Could not save ") + _told.front() + QStringLiteral(": ") + _reasons.front();
    // A long offline stretch can end in many refusals: the first few are named, the rest counted, so the message
    // stays one snack bar.
    QStringList parts;
    // With five refusals, three are named and the text ends in "; and 2 more".
    const qsizetype named = std::min(_told.size(), kMaxNamed);
    for (qsizetype i = 0; i < named; ++i) parts << _told[i] + QStringLiteral(" (") + _reasons[i] + u')';
    QString text = QStringLiteral("Could not save ") + QString::number(_told.size()) + QStringLiteral(" changes: ") +
                   parts.join(QStringLiteral("; "));
    if (_told.size() > named) text += QStringLiteral("; and ") + QString::number(_told.size() - named) + QStringLiteral(" more");
    return text;
}

// Kept out of _told, so empty() stays true when a run has only unsendable changes;
// unsendableMessage() has to be asked separately.
void ReplayRefusals::addUnsendable(const SyncAction& action) { _unsendable << describe(action); }

QString ReplayRefusals::unsendableMessage() const {
    if (_unsendable.isEmpty()) return {};
    if (_unsendable.size() == 1)
        return QStringLiteral("Could not send ") + _unsendable.front() +
               QStringLiteral(": a photo in it is no longer on this device. The change is kept here; remove the "
                              "photo from the note to send it.");
    // The cap also keeps first() below within the list's size.
    const qsizetype named = std::min(_unsendable.size(), kMaxNamed);
    QString list = _unsendable.first(named).join(QStringLiteral("; "));
    if (_unsendable.size() > named) list += QStringLiteral("; and ") + QString::number(_unsendable.size() - named) + QStringLiteral(" more");
    return QStringLiteral("Could not send ") + QString::number(_unsendable.size()) +
           QStringLiteral(" changes: a photo in each is no longer on this device (") + list +
           QStringLiteral("). They are kept here; remove the photos from the notes to send them.");
}
