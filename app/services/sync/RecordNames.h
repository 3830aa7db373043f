#pragma once
// How a change names the records it touches. Every kind of record the app keeps in step with the server is declared
// here once (RecordNames.cpp, `declared()`); the outbox's order, the id swaps, the change clock and so every answer
// and every merge read the records of a change from that declaration, never from a guess at its path.
//
// A record is "<list>/<id>": its list's path and its id as one segment. A record's key is that path with the id
// percent-encoded as one segment, so a name is one key whatever it holds ("/", "?", "#", "%"): "Maths/Stats" is
// never read as a record below "Maths", nor "Why?" as "Why" with a query.
//
// What a declaration says (RecordKind):
//   - list: the list's path; "*" stands for any one segment ("/timetables/*/slots");
//   - temporaryPrefixes: the ids the device gives a record before its create reaches the server ("td_");
//   - operations: paths below the list that are no record of it, each with the body member that names the record
//     it changes ("add-topic" -> "trackerId"; a list of ids names each; none names the list as a whole);
//     deletingOperations: the operations that delete what they name ("bulk-delete");
//     creatingOperations: the operations that, naming none of its records, make one (a POST with the temporary id
//     as its localId), each with the answer's member that holds the record made ("add-topic" -> "tracker");
//   - createMember: a create that makes no temporary id names its record by this member of its body ("name");
//   - listMember: a change to the list's own path names one record by this member of its body, or the query item
//     of that name (the journal's "date"), as a part of the list ("/journal#2026-12-17");
//   - recordMembers: a change to the list's own path names one record by these members of its body together (a
//     syllabus subject's exam, parent and subject): its id is RecordKind::idOf their values, so no two of them
//     share an id whatever the names hold;
//   - customIdPrefixes: custom ids made of a prefix and the record's id ("session_complete_"); the first of
//     createdByCustomId is the create's, whose suffix is its temporary id when it carries no localId.
//
// A new service declares its kind by adding one row to `declared()`; its merges then name records with
// ChangeClock::itemKey(list, id) and never build a key of their own.
#include "models/sync/SyncAction.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct RecordKind {
    QString list;
    QStringList temporaryPrefixes;
    // Its temporary ids are named only by its own list's paths ("/study-sessions/<id>"): anywhere else an id of
    // that shape is another record's ("s_2025-03-01", a journal day's server id).
    bool temporaryOnlyInItsList = false;
    QHash<QString, QString> operations;
    QStringList deletingOperations; // operations that delete the records they name ("bulk-delete")
    QHash<QString, QString> creatingOperations; // operation -> the answer's member holding the record made
    QString createMember;
    QString listMember;
    QStringList recordMembers;
    QStringList customIdPrefixes;
    QString createdByCustomId;
    // The server also knows a record by these members' values together, compared without letter case or outer
    // blanks (a revision tracker by its exam, parent subject and subject: two device trackers of the same texts are
    // one record there). A change carrying them in its body, or naming them (SyncAction::texts), goes in its order
    // with every other change of a record of the same texts, whatever ids they travel under; a create answered
    // without its record's id finds the record by them in its list.
    QStringList textMembers;

    // The id of the record named by these member values: each with "%" and "_" percent-encoded, joined by "_".
    // Values without either read as themselves ("JEE", "", "Physics" -> "JEE__Physics").
    [[nodiscard]] static QString idOf(const QStringList& values);
};

class RecordNames {
public:
    // One record a change names: its list's path (as the change wrote it, "*" filled in) and its id, or the whole
    // list (id empty, whole true); part: the record is a part of its list ("<list>#<id>").
    struct Named {
        QString list;
        QString id;
        bool whole = false;
        bool part = false;
        bool deleted = false; // the change removes it
    };

    [[nodiscard]] static const QList<RecordKind>& declared();
    // The declared kind whose list holds the path (its query and fragment aside), with the list's path as the
    // change wrote it; nullptr when none.
    [[nodiscard]] static const RecordKind* kindOf(const QString& endpoint, QString* listPath = nullptr);
    // The records a change names, as the declaration reads it; a change of an undeclared path names the record
    // of its path.
    [[nodiscard]] static QList<Named> recordsOf(const SyncAction& action);
    // The temporary id a create makes: its localId, else its custom id's suffix where its kind says so.
    [[nodiscard]] static std::optional<QString> madeBy(const SyncAction& action);
    // Where the record a create makes lives: the list's path (as the change wrote it; a create through one of its
    // kind's creatingOperations is of that kind's list), and the answer's member that holds the record made (empty:
    // the answer as any create's answer is read). Nullopt for a change that makes no record.
    struct Made {
        QString id; // the temporary id it makes (madeBy)
        QString list;
        QString answerMember;
    };
    [[nodiscard]] static std::optional<Made> createdIn(const SyncAction& action);
    // The record a change of a custom id names (prefix declared), else nullopt.
    [[nodiscard]] static std::optional<Named> recordOfCustomId(const QString& customId);
    // Whether id is a temporary id of a declared kind whose temporary ids may be named anywhere (a body member, a
    // path of another list).
    [[nodiscard]] static bool isTemporaryId(const QString& id);
    // Whether id, named by a path below `within` (a list's path, or any path whose record it is), is a temporary
    // id: of that path's kind, or one named anywhere.
    [[nodiscard]] static bool isTemporaryIdIn(const QString& within, const QString& id);

    // The canonical form of one id as a key segment: percent-encoded, so it holds no "/", "?", "#" or bare "%".
    [[nodiscard]] static QString keySegment(const QString& id);
    // The path part of an endpoint, split into its decoded segments (the query and fragment left out).
    [[nodiscard]] static QStringList pathSegments(const QString& endpoint);
    // The record a change is about, for its order (unresolved ids): the first record it names, as a key.
    [[nodiscard]] static QString orderKeyOf(const SyncAction& action);
    // A record's key from a list path and an id (no id swap read).
    [[nodiscard]] static QString keyOf(const Named& named);

    // The texts a record of the kind of endpoint is known by, as SyncAction::texts holds them: its textMembers'
    // values, trimmed and without letter case, joined (RecordKind::idOf). Empty when the kind has none.
    [[nodiscard]] static QString textsOf(const QString& endpoint, const QStringList& values);
    // The same, read from the members of a body; empty when the kind has none or the body names none of them.
    [[nodiscard]] static QString textsOfBody(const QString& endpoint, const Json& body);
    // The key a change's texts are known by for its order ("<list>#texts:<texts>"), empty when it names none.
    [[nodiscard]] static QString textsKeyOf(const SyncAction& action);
};
