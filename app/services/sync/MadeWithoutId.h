#pragma once
// The creates the server took but answered without naming the record made (a 201 with no record, a 204, a body a
// proxy stripped), kept per account beside the outbox ("svo_sync_made_without_id") until the record's id is found.
// Such a record's create is still on its way: the changes made to it meanwhile queue behind it under its temporary
// id, as behind a create that waits in the outbox, and are never dropped as changes of a record that never reached
// the server, nor kept on the device alone, nor sent as a second create.
//
// A record is found in a fetch of its list, only as the one record of that list it can be: by the client request id
// its create went with, where the server keeps that on the record, else by the texts the server knows it by where its
// kind has them (RecordKind::textMembers), as sent before without letter case. Never a record this device held when
// the create was answered, nor one another temporary id was swapped for. Where more than one remains, none is taken:
// its changes stay queued and the account is told once. A kind that allows no way to find it is never found.
//
// Once the account was told, the record is looked for again only by the periodic run, less and less often, or when a
// page of its list fetches it (MadeLooks). It is kept across restarts until found, or until nothing queued names it
// and the device no longer holds it (the user deleted it).
#include "core/Json.h"
#include "models/sync/SyncAction.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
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
        QStringList held;  // the ids of its list this device held when the create was answered: none of them is it
        // The create was answered while another account was signed in: the device held none of this account's list
        // then, so what it holds is read at the first look of the account's own session.
        bool heldUnknown = false;
        int misses = 0;    // looks since the account was told that did not find it
        qint64 nextLookMs = 0; // once told: the earliest periodic run that looks again
    };

    // What one fetch of its list says of a record: the one record it can be, or how many it could be (0 or more).
    struct Match {
        std::optional<Json> record;
        bool several = false;
    };

    explicit MadeWithoutId(LocalStorageService& store) : _store(store) {}

    // What a create of list answered without its record's id leaves to find it by; account: the account the create
    // is now (the one a made-up session was handed to while it was on its way), held: the ids of list on the device.
    [[nodiscard]] static Made of(const SyncAction& create, const QString& localId, const QString& list,
                                 const QString& account, const QSet<QString>& held);
    // The record in an answer of its list's fetch (an array of records, or an object holding such arrays), the one
    // it can be, leaving out the records of taken (held by this device, or found for another record).
    [[nodiscard]] static Match matchIn(const Json& answer, const Made& made, const QSet<QString>& taken);
    // The id of a record as its list gives it; none when blank.
    [[nodiscard]] static std::optional<QString> idOf(const Json& record);

    // Whether a run may look for it now: before the account was told, always; after, when a page of its list asked
    // for it (pageAsked), or in a periodic run once its wait is over.
    [[nodiscard]] static bool due(const Made& made, bool periodic, bool pageAsked, qint64 nowMs);
    // The wait before the periodic run that looks again after misses looks that did not find it.
    [[nodiscard]] static qint64 waitAfter(int misses);

    void remember(const Made& made);
    [[nodiscard]] std::optional<Made> find(const QString& localId, const QString& account) const;
    // Every record account waits for in list, in the order they were made.
    [[nodiscard]] QList<Made> waitingIn(const QString& list, const QString& account) const;
    // The lists account waits for a record in, in the order they were first made.
    [[nodiscard]] QStringList listsOf(const QString& account) const;
    void forget(const QString& localId, const QString& account);
    // The account was told it could not be found (the first look after which waits).
    void markTold(const QString& localId, const QString& account, qint64 nowMs);
    // A look after the account was told did not find it: the next waits longer.
    void missed(const QString& localId, const QString& account, qint64 nowMs);
    // The records account `from` still looks for become account `to`'s (the same person under an id made up for a
    // session), with the changes that wait for them; one `to` looks for already under the same temporary id stays.
    void giveTo(const QString& from, const QString& to);
    // Forgets the ones no queued action names (named: every id the outbox names) that the device no longer holds
    // either (stillHeld(list, localId) false: deleted here).
    // Only the records of `account` (the one signed in, whose lists the device holds) are weighed; another account's
    // stay, as nothing on the device tells whether its user deleted them.
    void prune(const QSet<QString>& named, const QString& account,
               const std::function<bool(const QString&, const QString&)>& stillHeld);
    // The ids of its list the device holds now stand for those it held at the answer (Made::heldUnknown).
    void learnHeld(const QString& localId, const QString& account, const QSet<QString>& held);

private:
    void update(const QString& localId, const QString& account, const std::function<void(Json&)>& change);

    LocalStorageService& _store;
};
