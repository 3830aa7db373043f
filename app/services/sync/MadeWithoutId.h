#pragma once
// The creates the server took but answered without naming the record made (a 201 with no record, a 204, a body a
// proxy stripped), kept per account beside the outbox ("svo_sync_made_without_id") until the record's id is found.
// The changes queued under the record's temporary id meanwhile stay queued: the record is on the server, so they
// are never dropped as changes of a record that never reached it.
//
// A record is found in a fetch of its list: by the texts the server knows it by where its kind has them
// (RecordKind::textMembers, compared without letter case), else by the client request id its create went with,
// where the server keeps that on the record. A kind that allows neither is not found: its changes stay queued and
// the account is told once.
#include "core/Json.h"
#include "models/sync/SyncAction.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <optional>

class LocalStorageService;

class MadeWithoutId {
public:
    struct Made {
        QString localId;
        QString account;
        QString list;      // the list's path, fetched to find it
        QString requestId; // the client request id its create went with
        QList<QPair<QString, QString>> texts; // the kind's text members and the values the create sent
        QString what;      // the record in the user's words, for the message
        bool told = false; // the account was told it could not be found
    };

    explicit MadeWithoutId(LocalStorageService& store) : _store(store) {}

    // What a create of list answered without its record's id leaves to find it by.
    [[nodiscard]] static Made of(const SyncAction& create, const QString& localId, const QString& list);
    // The id of the record in an answer of its list's fetch (an array of records, or an object holding such
    // arrays); none when no record matches, or when the kind allows no way to find it.
    [[nodiscard]] static std::optional<QString> idIn(const Json& answer, const Made& made);
    // The record itself, as the list holds it (one with an id); none as for idIn.
    [[nodiscard]] static std::optional<Json> recordIn(const Json& answer, const Made& made);

    void remember(const Made& made);
    [[nodiscard]] std::optional<Made> find(const QString& localId, const QString& account) const;
    void forget(const QString& localId, const QString& account);
    void markTold(const QString& localId, const QString& account);
    // The records account `from` still looks for become account `to`'s (the same person under an id made up for a
    // session), with the changes that wait for them; one `to` looks for already under the same temporary id stays.
    void giveTo(const QString& from, const QString& to);
    // Forgets the ones no queued action names any more (named: every id the outbox names).
    void prune(const QSet<QString>& named);

private:
    LocalStorageService& _store;
};
