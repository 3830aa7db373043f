#pragma once
// The stored table of id swaps beside the outbox ("svo_sync_id_swaps"): a temporary id, the server's id that
// replaced it, the account it belongs to and when it was made, as {"swaps": [{"localId", "serverId", "userId",
// "at"(epoch ms)}]}.
#include <QHash>
#include <QSet>
#include <QString>

class LocalStorageService;

class IdSwaps {
public:
    explicit IdSwaps(LocalStorageService& store) : _store(store) {}
    // Records (or replaces) the swap of localId for account.
    void remember(const QString& localId, const QString& serverId, const QString& account);
    // The server's id of id for account, else id.
    [[nodiscard]] QString resolve(const QString& id, const QString& account) const;
    // Every swap of account, read once: temporary id -> the server's id.
    [[nodiscard]] QHash<QString, QString> of(const QString& account) const;
    // Forgets the swaps made before oldestMs whose temporary id nothing in named refers to.
    void prune(qint64 oldestMs, const QSet<QString>& named);
    // The swaps of account `from` become account `to`'s (the same person under an id made up for a session); a
    // swap `to` holds already for the same temporary id stays.
    void giveTo(const QString& from, const QString& to);
    // Moves whenever a swap is recorded, changed or forgotten.
    [[nodiscard]] quint64 mark() const;

private:
    LocalStorageService& _store;
};
