#pragma once
// The looks for records made without their id (MadeWithoutId) in their lists. A list is fetched at most once a run
// for an account, and that one fetch looks for every record the account waits for in it; a record the account was
// told of is looked for again only when it is due (MadeWithoutId::due): by a periodic run, less and less often, or
// after a page of its list asked the server for it. A record whose create was answered after that fetch went out
// cannot be in its answer: its list is fetched again for it, in the same run.
#include "core/Json.h"
#include "services/sync/MadeWithoutId.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <utility>

class ApiClient;
class LocalStorageService;

class MadeLooks {
public:
    MadeLooks(ApiClient& api, LocalStorageService& store) : _api(api), _store(store) {}

    // A run begins (periodic: started by the periodic tick): every list may be fetched once more.
    void runBegins(bool periodic);
    // A page of list fetches it for account: the records told of in it are looked for by the next look. Whether any
    // of account's records waits in list.
    bool pageFetches(const QString& list, const QString& account);

    enum class Outcome { Found, Unfound, Several, Unanswered };
    struct Found {
        MadeWithoutId::Made made;
        QString id;
        Json record; // as the list holds it
    };
    // Looks for every record account waits for in list that is due, fetching the list at most once this run. The
    // records found are forgotten here and returned, for their ids to be swapped in. owner: what holds this (nothing
    // is touched once it is gone).
    QCoro::Task<QList<Found>> lookIn(QPointer<QObject> owner, QString list, QString account);
    // Where the ids of a list the device holds are read (a record whose answer came in another account's session
    // learns them at its first look).
    void setHeldIds(std::function<QSet<QString>(const QString& list)> heldIds) { _heldIds = std::move(heldIds); }
    // How this run's look of its list went for the record; none when it did not look for it.
    [[nodiscard]] std::optional<Outcome> outcomeOf(const QString& localId, const QString& account) const;

private:
    [[nodiscard]] static QString keyOf(const QString& account, const QString& id);

    ApiClient& _api;
    LocalStorageService& _store;
    bool _periodic = false;
    QHash<QString, QSet<QString>> _looked; // account + list looked in this run -> the records waiting in it then
    QHash<QString, Outcome> _outcomes;     // account + temporary id -> how its look went this run
    QSet<QString> _pageAsked;              // account + list a page fetched since its last look
    std::function<QSet<QString>(const QString&)> _heldIds;
};
