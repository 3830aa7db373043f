#pragma once
// The outbox's requests on their way to the server in this app (first tries, and the one a run is sending), and
// the records they hold. A later change of a record never goes while a try of that record is on its way, even when
// the try's own entry has left the outbox meanwhile (withdrawn by a deletion, or replaced by a newer change).
//
// It also knows which queued changes count for nothing yet (the strip): a change whose first try is about to start
// or on its way, and a change that waits behind a first try of its record. Nothing else waits uncounted: once a
// try ends, what waited behind it counts, whichever account it belongs to.
//
// A queued action is known by its key: its id within its account (two accounts may queue one custom id).
#include "models/sync/SyncAction.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

class TriesOnTheirWay {
public:
    [[nodiscard]] static QString keyOf(const SyncAction& action);
    [[nodiscard]] static QString keyOf(const QString& account, const QString& id);

    // The records a change is about, for its order, as their declaration names them (RecordNames): a tag's
    // addition and its deletion name one record, so do a journal day's save and its deletion whatever their path;
    // and the texts a record is known by where its kind has them (RecordNames::textsKeyOf).
    [[nodiscard]] static QStringList recordsOf(const SyncAction& action);
    // A create of a record of its own (a POST with a temporary id): two of them to one list are independent, but
    // for two of a record the server knows by its texts (RecordKind::textMembers), which go in their order.
    [[nodiscard]] static bool makesRecord(const SyncAction& action);
    // Whether a change must keep its order with the changes before it: a change of a record, or a create of a
    // record known by its texts.
    [[nodiscard]] static bool keepsOrder(const SyncAction& action);
    // Whether later must go after earlier: changes of one record of one account go in the order they were made
    // (any record the two name in common), but a create with a temporary id, which nothing can go ahead of.
    [[nodiscard]] static bool mustFollow(const SyncAction& earlier, const SyncAction& later);
    // Every id an action names: its path segments and its body's id members.
    [[nodiscard]] static QStringList idsNamed(const SyncAction& action);
    // The path part of an endpoint, split into its decoded segments (the query and fragment left out).
    [[nodiscard]] static QStringList pathSegments(const QString& endpoint);
    // A top-level body member that names a record: "id" or "...Id", never "clientRequestId".
    [[nodiscard]] static bool isIdMember(const std::string& key);

    // The action was queued (again): its generation, how many times its key was queued in this app. When its
    // first try follows at once, it counts for nothing until that try is decided (goes, or waits).
    quint64 queued(const SyncAction& action, bool firstTryFollows);
    [[nodiscard]] quint64 generation(const QString& key) const;
    [[nodiscard]] bool sameGeneration(const QString& key, quint64 generation) const;
    // Its first try was decided, or a run took it: it no longer counts as about to be tried. Whether it did.
    bool decided(const QString& key);

    enum class Kind { FirstTry, RunSend };
    // A send of action (as queued in generation) starts, or ends.
    void begin(const SyncAction& action, quint64 generation, Kind kind);
    void end(const QString& key, Kind kind);
    [[nodiscard]] bool onFirstTry(const QString& key) const;
    // The actions whose sends are on their way now.
    [[nodiscard]] std::vector<SyncAction> actionsOnTheirWay() const;
    // Moves whenever a send starts or ends: equal counts, the same actions on their way.
    [[nodiscard]] quint64 changes() const { return _changes; }
    [[nodiscard]] bool empty() const { return _tries.empty() && _pending.isEmpty(); }
    // Whether action must wait for a run: an earlier change in outbox that it must follow (of its record and
    // account, or the create of a record it names: temporaryNamed) waits and is not quiet, or its create was
    // queued again after it.
    [[nodiscard]] bool waitsBehind(const std::vector<SyncAction>& outbox, const SyncAction& action,
                                   const QStringList& temporaryNamed) const;

    enum class Hold { Nothing, FirstTry, RunSend };
    // What holds action (as queued in generation) back: a try on its way of its record, of its key (an older
    // change of it), or of the create of a record it names. A first try wins over a run's send.
    [[nodiscard]] Hold heldBy(const SyncAction& action, quint64 generation) const;
    // A made-up session's changes became `to`'s (its hand-over): its tries still on their way hold `to`'s later
    // changes of their records as they held its own.
    void handedOver(const QString& from, const QString& to);
    // The account whose change a try of `account` is now: the one its session was handed to, else itself.
    [[nodiscard]] QString accountNow(const QString& account) const { return _handedTo.value(account, account); }
    // Whether the queued action counts for nothing now (see above).
    [[nodiscard]] bool quiet(const SyncAction& action) const;

private:
    struct Try {
        SyncAction action;
        QString key;
        quint64 generation = 0;
        Kind kind = Kind::FirstTry;
    };
    QHash<QString, quint64> _generations;
    // Keys whose first try follows their queueing, with the generation queued.
    QHash<QString, quint64> _pending;
    std::vector<Try> _tries;
    // Made-up sessions handed over, each to its account.
    QHash<QString, QString> _handedTo;
    quint64 _changes = 0;
};
