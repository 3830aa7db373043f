#pragma once
// What this device changed, and when, so that nothing the server says undoes it. Every local write touches the
// clock by its record's key (every change queued in the outbox does so on its own; a write that does not go
// through the outbox, an answer kept among them, touches it itself). Its three answers:
//
//   - is this still the account, and the session, that asked (Ask::account, current());
//   - must the device copy of a record stay: written here after the ask, or a change of it (of any kind) waited in
//     the outbox or was on its way at the ask or waits now; a record deleted here stays absent (Merge::copyOf);
//   - is a write's answer still the newest word on its record: no later write of it began, under its temporary or
//     its server id (answerStands, stands).
//
// A fetch asks before its request goes and merges with what the ask gives back:
//
//   const ChangeClock::Ask asked = _sync.changes().ask();
//   const Json answer = co_await _api.get(path);
//   const ChangeClock::Merge merge = _sync.changes().merge(asked);
//   if (!merge.current()) co_return getCached();            // another account (or session) now
//   for (record : answer) switch (merge.copyOf(ChangeClock::itemKey(path, record.id))) { ... }
//
// A record's key is its item path ("/goals/g1"; ids may be temporary: they are read through the id swaps) with each
// segment percent-encoded, so a name is one key whatever it holds (itemKey), or, for a keyed upsert, the custom id
// its change is queued under ("journal_save_2026-12-17"). Which records a change names is declared once per kind of
// record (RecordNames.h): its path, the member of its body that names it where the path does not, the record a
// create makes, its custom id. A change names those records and every record below its path. A change to a list's
// own path (a bulk change) keeps every record of that list.
//
// The clock remembers a write only while something open may still ask about it: an ask (Ask holds its place) or a
// first try whose answer is still to be weighed (FirstTry holds its mark). Its memory does not grow with a run.
#include "models/sync/SyncAction.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ChangeClock {
public:
    // The changes of one account that may not have reached the server: their records' keys.
    struct Pending {
        QSet<QString> keys;      // the records named (each item path, custom id)
        QSet<QString> above;     // every path above a named record (a record is named when its path is here)
        QSet<QString> deletions; // the records whose last change named here deletes them
        void add(const ChangeClock& clock, const SyncAction& action);
    };
    struct Ask {
        QString account;
        quint64 session = 0;
        quint64 at = 0;
        Pending pending;
        // The sources' marks when pending was read (absent: not known).
        std::optional<std::vector<quint64>> marks;
        // Keeps what was written after `at` remembered while this ask is held.
        std::shared_ptr<const quint64> hold;
    };
    enum class Copy {
        Server, // nothing here is newer than the server's copy: take it
        Device, // changed here: the device copy stays (when the device has none, the server's copy is shown)
        Deleted // deleted here: neither copy is shown
    };
    class Merge {
    public:
        [[nodiscard]] bool current() const { return _current; }
        [[nodiscard]] Copy copyOf(const QString& key) const;
        [[nodiscard]] bool keepsDevice(const QString& key) const { return copyOf(key) != Copy::Server; }

    private:
        friend class ChangeClock;
        const ChangeClock* _clock = nullptr;
        bool _current = false;
        Pending _pending;
        QHash<QString, bool> _touched; // written here after the ask: key -> deleted
    };

    // What the clock reads: the signed-in account, its queued changes (throws StoreError when unread) and the
    // tries on their way (every account's), and the id swaps of the signed-in account.
    struct Sources {
        std::function<QString()> account;
        std::function<std::vector<SyncAction>()> outbox;
        std::function<std::vector<SyncAction>()> onTheirWay;
        std::function<QString(const QString& within, const QString& id)> resolveId;
        // Marks of what the three above read (the queue, the tries on their way, the id swaps), each moving
        // whenever what it marks changes: with equal marks and the same account, what waits is what it was, so it
        // is not read and named again. Absent (or giving nothing): read every time.
        std::function<std::optional<std::vector<quint64>>()> marks;
    };
    explicit ChangeClock(Sources sources) : _sources(std::move(sources)) {}

    // The key of a record at path (its query left out, each segment decoded, a temporary id read as the id the
    // server gave it). A key that is no path (a custom id) is its own.
    [[nodiscard]] QString key(const QString& path) const;
    // The key of the record id of the list at listPath.
    [[nodiscard]] QString itemKey(const QString& listPath, const QString& id) const;
    // The keys an outbox action names.
    [[nodiscard]] QStringList keysOf(const SyncAction& action) const;
    // A key an outbox action names, and whether the action removes that record.
    struct NamedKey {
        QString key;
        bool deleted = false;
    };
    [[nodiscard]] QList<NamedKey> namedKeysOf(const SyncAction& action) const;

    // A local write of the record(s) begins (deleted: it removes them). Returns its mark.
    quint64 touch(const QString& key, bool deleted = false);
    quint64 touch(const QStringList& keys, bool deleted = false);
    // An outbox action was queued: its records are touched. Returns its mark.
    quint64 touched(const SyncAction& action);
    [[nodiscard]] quint64 now() const { return _now; }
    // Keeps every write after mark remembered while the returned handle lives (a try whose answer will be weighed
    // by stands()).
    [[nodiscard]] std::shared_ptr<const quint64> hold(quint64 mark) const;
    [[nodiscard]] quint64 session() const { return _session; }

    // The signed-in account changed (a sign-in, a sign-out, another account): every ask before it is over.
    void sessionChanged();
    // A temporary id became the server's id: what was written under the one was written under the other.
    void swapped(const QString& localId, const QString& serverId);

    // Before a fetch's request goes. Throws StoreError when the outbox cannot be read (nothing is then known
    // about what waits: a caller keeps the device's copy, as offline).
    [[nodiscard]] Ask ask() const;
    // Who asks, without what waits: for a fetch that merges no records and only must write nothing once another
    // account or session began. Never reads the outbox.
    [[nodiscard]] Ask asker() const;
    // Whether the account and session of asked are still the signed-in ones.
    [[nodiscard]] bool stillAsking(const Ask& asked) const;
    // When the answer is in. Throws StoreError as ask does.
    [[nodiscard]] Merge merge(const Ask& asked) const;
    // Whether an answer to a write of account, in session, marked `mark`, is still the newest word on each key.
    [[nodiscard]] bool stands(const QStringList& keys, quint64 mark, const QString& account, quint64 session) const;
    // How many writes the clock remembers now (for tests and benchmarks: it never grows with a run's length).
    [[nodiscard]] qsizetype remembered() const { return _writes.size(); }
    // The mark of the last write of key (0: none in this run).
    [[nodiscard]] quint64 lastWrite(const QString& key) const;

    // A fetched list of records (each with an `id`) merged with the device's: each listed record as the merge says
    // (the device's copy while it keeps one, else the server's; none when deleted here), then the device's records
    // the list does not hold yet whose copy the device keeps (made here, their create waiting or answered after the
    // ask), in their order. keyOf(id) names a record's key.
    template <typename T, typename KeyOf>
    [[nodiscard]] static QList<T> keptList(const Merge& merge, const QList<T>& server, const QList<T>& device,
                                           KeyOf keyOf) {
        QHash<QString, const T*> mine;
        for (const T& record : device) mine.insert(record.id, &record);
        QList<T> out;
        QSet<QString> listed;
        for (const T& record : server) {
            listed.insert(record.id);
            const Copy copy = merge.copyOf(keyOf(record.id));
            if (copy == Copy::Deleted) continue;
            const T* kept = copy == Copy::Device ? mine.value(record.id, nullptr) : nullptr;
            out.append(kept ? *kept : record);
        }
        for (const T& record : device)
            if (!listed.contains(record.id) && merge.copyOf(keyOf(record.id)) == Copy::Device) out.append(record);
        return out;
    }

private:
    // What waits now, and the marks it was read under.
    [[nodiscard]] std::pair<Pending, std::optional<std::vector<quint64>>> _pendingNow() const;
    [[nodiscard]] static bool named(const Pending& pending, const QString& key);
    [[nodiscard]] static bool deleted(const Pending& pending, const QString& key);
    void _write(const QString& key, quint64 mark, bool deleted);
    // Forgets the writes no open ask or try can still ask about.
    void _forget();

    Sources _sources;
    quint64 _now = 0;
    quint64 _session = 0;
    struct Write {
        quint64 mark = 0;
        bool deleted = false;
    };
    QHash<QString, Write> _writes;
    // Every write in the order it was made (a key written again is here once per write; only its last counts):
    // forgetting takes from the front, so a run pays once per write, not once per write per merge.
    std::deque<std::pair<quint64, QString>> _written;
    struct Held {
        quint64 mark = 0;
        std::weak_ptr<const quint64> handle;
    };
    // The open asks and tries, oldest mark first: the first one alive is the oldest write still needed.
    mutable std::deque<Held> _holds;
    mutable size_t _holdsCompactAt = 64;
    // The last read of what waits, by account and marks: asks and merges beside a long queue name each of its
    // changes once, not once per ask.
    struct PendingRead {
        QString account;
        std::vector<quint64> marks;
        Pending pending;
    };
    mutable std::optional<PendingRead> _lastPending;
};
