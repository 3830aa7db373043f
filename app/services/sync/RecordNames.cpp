/*
 * Turns a queued change into the records it touches and the keys it is ordered by, reading one
 * table of record kinds. kindOf matches the endpoint to a row and hands back the list's path as
 * the change wrote it; recordsOf then takes the ids from the path, the body, the query or the
 * custom id, and keyOf makes each record one text. How many segments lie below the list's path
 * decides whether a change is about the list, an operation, a record or a part of one. The table
 * is the only state: built at the first declared() call, constant afterwards.
 */
#include "services/sync/RecordNames.h"

#include "core/JoinedId.h"
#include "core/Json.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

RecordKind recordKind(QString list, QStringList temporary = {}) {
    RecordKind kind;
    kind.list = std::move(list);
    kind.temporaryPrefixes = std::move(temporary);
    return kind;
}

// Row order counts in two places: recordOfCustomId takes the first prefix that fits, and kindOf
// keeps the earlier of two matching lists of equal length. A longer list wins wherever it stands.
QList<RecordKind> buildDeclared() {
    QList<RecordKind> out;
    RecordKind sessions = recordKind(QStringLiteral("/study-sessions"), {QStringLiteral("s_")});
    sessions.temporaryOnlyInItsList = true;
    sessions.operations.insert(QStringLiteral("bulk-delete"), QStringLiteral("ids"));
    // With an empty member name idsIn finds nothing, so a change sent here names the list as a
    // whole, whatever its body holds.
    sessions.operations.insert(QStringLiteral("today-summary"), QString());
    sessions.deletingOperations = {QStringLiteral("bulk-delete")};
    sessions.customIdPrefixes = {QStringLiteral("session_create_"), QStringLiteral("session_complete_")};
    sessions.createdByCustomId = QStringLiteral("session_create_");
    out << sessions;

    RecordKind subjects = recordKind(QStringLiteral("/user/subjects"));
    // A POST of {"name": "Maths"} is thus keyed "/user/subjects/Maths", the same key as a later
    // DELETE of that path, and the two keep their order.
    subjects.createMember = QStringLiteral("name");
    out << subjects;

    RecordKind revision = recordKind(QStringLiteral("/revision-tracker"), {QStringLiteral("local_rev_")});
    revision.operations.insert(QStringLiteral("add-topic"), QStringLiteral("trackerId"));
    // A topic for a subject with no tracker makes the tracker: the device's tracker is that create's.
    revision.creatingOperations.insert(QStringLiteral("add-topic"), QStringLiteral("tracker"));
    revision.customIdPrefixes = {QStringLiteral("create_revision_"), QStringLiteral("update_revision_topics_"),
                                 QStringLiteral("delete_revision_")};
    // The server joins an add-topic to the tracker of the same texts, whatever tracker the device made for it.
    revision.textMembers = {QStringLiteral("exam"), QStringLiteral("parentSubject"), QStringLiteral("subject")};
    out << revision;

    RecordKind journal = recordKind(QStringLiteral("/journal"));
    journal.listMember = QStringLiteral("date");
    journal.customIdPrefixes = {QStringLiteral("journal_save_"), QStringLiteral("journal_delete_")};
    out << journal;

    out << recordKind(QStringLiteral("/todos"), {QStringLiteral("td_")});
    // A tick changes its habit: it goes in its order with the habit's rename and deletion.
    RecordKind habits = recordKind(QStringLiteral("/habits"), {QStringLiteral("hb_")});
    habits.operations.insert(QStringLiteral("entries"), QStringLiteral("habitId"));
    out << habits;
    // One note per month, no habit's.
    RecordKind habitNotes = recordKind(QStringLiteral("/habits/notes"));
    // "/habits/notes" also lies below "/habits"; without this longer row, "notes" would be read as
    // a habit's id.
    habitNotes.recordMembers = {QStringLiteral("year"), QStringLiteral("month")};
    out << habitNotes;
    out << recordKind(QStringLiteral("/mocks"), {QStringLiteral("mock_")});
    out << recordKind(QStringLiteral("/study-goals"), {QStringLiteral("gl_")});
    out << recordKind(QStringLiteral("/notes"), {QStringLiteral("nt_")});
    out << recordKind(QStringLiteral("/exams"), {QStringLiteral("ex_")});
    // "/timetables/7/slots/ts_1" is a slot of the list "/timetables/7/slots", while
    // "/timetables/7" is too short for this row and falls to the next one.
    out << recordKind(QStringLiteral("/timetables/*/slots"), {QStringLiteral("ts_")});
    out << recordKind(QStringLiteral("/timetables"));
    out << recordKind(QStringLiteral("/doubts"), {QStringLiteral("doubt_")});

    // The server keeps one record per exam, parent and subject, and a save names no id: the body names it.
    RecordKind syllabus = recordKind(QStringLiteral("/syllabus-tracker"));
    syllabus.recordMembers = {QStringLiteral("exam"), QStringLiteral("parentSubject"), QStringLiteral("subject")};
    out << syllabus;

    out << recordKind(QStringLiteral("/user/profile"));
    RecordKind notifications = recordKind(QStringLiteral("/notifications"));
    notifications.operations.insert(QStringLiteral("mark-all-read"), QString());
    out << notifications;
    return out;
}

// The raw path of an endpoint, its query and fragment cut at the first raw "?" or "#".
qsizetype pathEnd(const QString& endpoint) {
    qsizetype cut = endpoint.size();
    for (const QChar stop : {u'?', u'#'}) {
        const qsizetype at = endpoint.indexOf(stop);
        if (at >= 0 && at < cut) cut = at;
    }
    return cut;
}

// The ids a body member names: a text or a number, or each of a list of them.
QStringList idsIn(const Json& payload, const QString& member) {
    // Ids keep the order of the body, duplicates included; nulls, objects and empty texts are
    // passed over. An empty result therefore means that no usable id was given, which recordsOf
    // takes as a reason to look elsewhere or to name the whole list.
    QStringList out;
    if (!payload.is_object() || member.isEmpty()) return out;
    const auto it = payload.find(json::toStd(member));
    if (it == payload.end()) return out;
    const auto take = [&out](const Json& value) {
        if (value.is_string() || value.is_number()) {
            const QString id = json::idText(value);
            if (!id.isEmpty()) out << id;
        }
    };
    if (it->is_array())
        for (const Json& value : *it) take(value);
    else
        take(*it);
    return out;
}

// The id the record members of a body name, when it names any of them.
std::optional<QString> idOfMembers(const Json& payload, const QStringList& members) {
    if (members.isEmpty() || !payload.is_object()) return std::nullopt;
    QStringList values;
    bool named = false;
    for (const QString& member : members) {
        const auto it = payload.find(json::toStd(member));
        const bool given = it != payload.end() && (it->is_string() || it->is_number());
        named = named || given;
        // A missing member keeps its place as an empty text, so the values never shift: exam "JEE"
        // and subject "Physics" without a parent give "JEE__Physics".
        values << (given ? json::idText(*it) : QString());
    }
    // With no member given the id would be bare separators, one false record shared by all such
    // bodies.
    if (!named) return std::nullopt;
    return RecordKind::idOf(values);
}

} // namespace

QString RecordKind::idOf(const QStringList& values) { return joinedId(values); }

const QList<RecordKind>& RecordNames::declared() {
    // Built once and never changed, so the pointers into it that kindOf returns stay good while
    // the program runs.
    static const QList<RecordKind> kinds = buildDeclared();
    return kinds;
}

QStringList RecordNames::pathSegments(const QString& endpoint) {
    QStringList out;
    // Split first, decode after: "/user/subjects/Maths%2FStats" ends in the one segment
    // "Maths/Stats". The leading "/" gives an empty first segment, which the declared lists have
    // too, so positions line up.
    for (const QString& part : endpoint.left(pathEnd(endpoint)).split(u'/'))
        out << QUrl::fromPercentEncoding(part.toUtf8());
    return out;
}

QString RecordNames::keySegment(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

const RecordKind* RecordNames::kindOf(const QString& endpoint, QString* listPath) {
    const QStringList segments = pathSegments(endpoint);
    // Cut at the same "/" as the decoded segments, so both have the same count; the list's path is
    // joined from these to keep its escapes as written.
    const QStringList raw = endpoint.left(pathEnd(endpoint)).split(u'/');
    const RecordKind* best = nullptr;
    qsizetype bestSize = -1;
    for (const RecordKind& kind : declared()) {
        const QStringList listSegments = kind.list.split(u'/');
        // A list longer than the path cannot hold it, and one no longer than the best so far
        // cannot beat it.
        if (listSegments.size() > segments.size() || listSegments.size() <= bestSize) continue;
        bool match = true;
        // "*" needs a segment that is not empty: "/timetables//slots" does not match the slots row
        // and is read under "/timetables".
        for (qsizetype i = 0; i < listSegments.size() && match; ++i)
            match = listSegments[i] == u"*" ? !segments[i].isEmpty() : listSegments[i] == segments[i];
        if (!match) continue;
        best = &kind;
        bestSize = listSegments.size();
    }
    // Without a match listPath is left as the caller set it.
    if (best && listPath) *listPath = raw.mid(0, bestSize).join(u'/');
    return best;
}

std::optional<QString> RecordNames::madeBy(const SyncAction& action) {
    if (action.method != u"POST") return std::nullopt;
    // A localId settles it for any path, declared or not; the custom id is only read when there is
    // none.
    if (action.localId && !action.localId->isEmpty()) return action.localId;
    QString listPath;
    const RecordKind* kind = kindOf(action.endpoint, &listPath);
    // Only a POST to the list's own path creates by custom id: one to
    // "/study-sessions/bulk-delete" makes no record.
    if (!kind || kind->createdByCustomId.isEmpty() || pathSegments(action.endpoint) != pathSegments(listPath))
        return std::nullopt;
    // "session_create_s_17" makes "s_17"; the prefix alone holds no id and makes nothing.
    if (action.id.size() > kind->createdByCustomId.size() && action.id.startsWith(kind->createdByCustomId))
        return action.id.mid(kind->createdByCustomId.size());
    return std::nullopt;
}

std::optional<RecordNames::Made> RecordNames::createdIn(const SyncAction& action) {
    const std::optional<QString> made = madeBy(action);
    if (!made) return std::nullopt;
    QString listPath;
    const RecordKind* kind = kindOf(action.endpoint, &listPath);
    if (!kind) return Made{*made, action.endpoint, QString()};
    const QStringList segments = pathSegments(action.endpoint);
    // The leading "/" counts as a segment: "/revision-tracker" has depth 2, so segments[2] is the
    // first one below the list. A POST to "/revision-tracker/add-topic" with a localId gives that
    // list and the member "tracker", not a list named after the operation.
    const qsizetype depth = listPath.split(u'/').size();
    if (segments.size() == depth + 1)
        if (const auto op = kind->creatingOperations.constFind(segments[depth]); op != kind->creatingOperations.constEnd())
            return Made{*made, listPath, *op};
    return Made{*made, action.endpoint, QString()};
}

// The id alone cannot tell a deletion, so deleted is false here and recordsOf sets it from the
// method. "journal_save_2025-03-01" names the part "2025-03-01" of "/journal".
std::optional<RecordNames::Named> RecordNames::recordOfCustomId(const QString& customId) {
    for (const RecordKind& kind : declared())
        for (const QString& prefix : kind.customIdPrefixes)
            if (customId.size() > prefix.size() && customId.startsWith(prefix))
                return Named{kind.list, customId.mid(prefix.size()), false, !kind.listMember.isEmpty(), false};
    return std::nullopt;
}

namespace {
bool hasTemporaryPrefix(const RecordKind& kind, const QString& id) {
    for (const QString& prefix : kind.temporaryPrefixes)
        if (id.size() > prefix.size() && id.startsWith(prefix)) return true;
    return false;
}
} // namespace

bool RecordNames::isTemporaryId(const QString& id) {
    for (const RecordKind& kind : declared())
        if (!kind.temporaryOnlyInItsList && hasTemporaryPrefix(kind, id)) return true;
    return false;
}

bool RecordNames::isTemporaryIdIn(const QString& within, const QString& id) {
    if (isTemporaryId(id)) return true;
    const RecordKind* kind = kindOf(within);
    // "s_1" is temporary within "/study-sessions" but not within "/journal".
    return kind && kind->temporaryOnlyInItsList && hasTemporaryPrefix(*kind, id);
}

// Names at least one record in every case. The order matters: orderKeyOf uses the first, so the
// record read from the endpoint and body comes before the one from the custom id, which may repeat
// it.
QList<RecordNames::Named> RecordNames::recordsOf(const SyncAction& action) {
    QList<Named> out;
    const bool deletes = action.method == u"DELETE";
    const QString path = action.endpoint.left(pathEnd(action.endpoint));
    QString listPath;
    const RecordKind* kind = kindOf(action.endpoint, &listPath);
    const QStringList segments = pathSegments(action.endpoint);
    if (!kind) {
        out << Named{path, QString(), true, false, deletes};
    } else {
        const qsizetype depth = listPath.split(u'/').size();
        if (segments.size() <= depth || (segments.size() == depth + 1 && segments.last().isEmpty())) {
            // The list's own path.
            if (const std::optional<QString> made = madeBy(action)) {
                // The temporary id goes before anything the body names, so the create shares its
                // key with later changes sent to that id.
                out << Named{listPath, *made, false, false, false};
            } else if (action.method == u"POST" && !kind->createMember.isEmpty() &&
                       !idsIn(action.payload, kind->createMember).isEmpty()) {
                for (const QString& id : idsIn(action.payload, kind->createMember))
                    out << Named{listPath, id, false, false, false};
            } else if (const std::optional<QString> id = idOfMembers(action.payload, kind->recordMembers)) {
                out << Named{listPath, *id, false, false, deletes};
            } else if (!kind->listMember.isEmpty()) {
                QStringList ids = idsIn(action.payload, kind->listMember);
                // The query is read only when the body names nothing: a DELETE of
                // "/journal?date=2025-03-01" names that day, not the whole journal.
                if (const qsizetype query = action.endpoint.indexOf(u'?'); ids.isEmpty() && query >= 0) {
                    const QString value = QUrlQuery(action.endpoint.mid(query + 1))
                                              .queryItemValue(kind->listMember, QUrl::FullyDecoded);
                    if (!value.isEmpty()) ids << value;
                }
                for (const QString& id : ids) out << Named{listPath, id, false, true, deletes};
                if (ids.isEmpty()) out << Named{listPath, QString(), true, false, deletes};
            } else {
                out << Named{listPath, QString(), true, false, deletes};
            }
        } else {
            const QString& segment = segments[depth];
            if (const auto op = kind->operations.constFind(segment); op != kind->operations.constEnd()) {
                // A bulk delete travels as an operation, so the method alone would not show that
                // its records go.
                const bool removes = deletes || kind->deletingOperations.contains(segment);
                const QStringList ids = idsIn(action.payload, *op);
                for (const QString& id : ids) out << Named{listPath, id, false, false, removes};
                // Naming none of its records, it may change any of them.
                if (ids.isEmpty()) out << Named{listPath, QString(), true, false, false};
            } else if (segments.size() == depth + 1) {
                out << Named{listPath, segment, false, false, deletes};
            } else {
                // A part of the record: the record is changed, the part (and what is below it) deleted.
                out << Named{listPath, segment, false, false, false};
                out << Named{path, QString(), true, false, deletes};
            }
        }
    }
    if (std::optional<Named> named = recordOfCustomId(action.id)) {
        named->deleted = deletes;
        out << *named;
    }
    return out;
}

QString RecordNames::keyOf(const Named& named) {
    QStringList parts;
    for (const QString& segment : pathSegments(named.list)) parts << keySegment(segment);
    while (parts.size() > 1 && parts.last().isEmpty()) parts.removeLast();
    const QString list = parts.join(u'/');
    if (named.whole) return list;
    return list + (named.part ? u'#' : u'/') + keySegment(named.id);
}

QString RecordNames::orderKeyOf(const SyncAction& action) {
    const QList<Named> named = recordsOf(action);
    return named.isEmpty() ? action.endpoint : keyOf(named.front());
}

QString RecordNames::textsOf(const QString& endpoint, const QStringList& values) {
    const RecordKind* kind = kindOf(endpoint);
    if (!kind || kind->textMembers.isEmpty()) return {};
    QStringList folded;
    // Values are joined by position, so they must come in the order of textMembers: "JEE", "" and
    // " Physics " give "jee__physics".
    for (const QString& value : values) folded << value.trimmed().toLower();
    return RecordKind::idOf(folded);
}

QString RecordNames::textsOfBody(const QString& endpoint, const Json& body) {
    const RecordKind* kind = kindOf(endpoint);
    if (!kind || kind->textMembers.isEmpty() || !body.is_object()) return {};
    QStringList values;
    bool named = false;
    for (const QString& member : kind->textMembers) {
        const auto it = body.find(json::toStd(member));
        // Only texts count here, unlike in idOfMembers, where numbers do too.
        const bool given = it != body.end() && it->is_string();
        named = named || given;
        values << (given ? json::idText(*it) : QString());
    }
    return named ? textsOf(endpoint, values) : QString();
}

QString RecordNames::textsKeyOf(const SyncAction& action) {
    // The action's own texts win over its body and are used unfolded, so they must already be in
    // the form textsOf gives.
    const QString texts = action.texts && !action.texts->isEmpty() ? *action.texts
                                                                   : textsOfBody(action.endpoint, action.payload);
    if (texts.isEmpty()) return {};
    QString listPath;
    if (!kindOf(action.endpoint, &listPath)) return {};
    // keySegment would escape the ":" of an id, so "#texts:" cannot meet the key of a list's part.
    // Example: "/revision-tracker#texts:jee__physics".
    return keyOf(Named{listPath, QString(), true, false, false}) + QStringLiteral("#texts:") + keySegment(texts);
}
