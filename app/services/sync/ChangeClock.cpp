#include "services/sync/ChangeClock.h"

#include "services/sync/TriesOnTheirWay.h"

namespace {

bool isPathKey(const QString& key) { return key.startsWith(u'/'); }

// Every path above key, shortest first ("/a/b/c" -> "/a", "/a/b").
QStringList pathsAbove(const QString& key) {
    QStringList out;
    if (!isPathKey(key)) return out;
    for (qsizetype at = key.indexOf(u'/', 1); at > 0; at = key.indexOf(u'/', at + 1)) out << key.left(at);
    return out;
}

} // namespace

QString ChangeClock::key(const QString& path) const {
    if (!isPathKey(path)) return path;
    // A fragment names a part of one record (a journal day of "/journal"): it stays in the key.
    const qsizetype hash = path.indexOf(u'#');
    const QString part = hash >= 0 ? path.mid(hash) : QString();
    QStringList segments = TriesOnTheirWay::pathSegments(path);
    while (segments.size() > 1 && segments.last().isEmpty()) segments.removeLast();
    for (QString& segment : segments)
        if (!segment.isEmpty() && _sources.resolveId) segment = _sources.resolveId(segment);
    return segments.join(u'/') + part;
}

QString ChangeClock::itemKey(const QString& listPath, const QString& id) const {
    QString base = key(listPath);
    if (!base.endsWith(u'/')) base += u'/';
    // As its path names it once decoded (an id holding "/" reads as the path does, so its create and its later
    // changes share one key).
    const QString segment = _sources.resolveId ? _sources.resolveId(id) : id;
    return base + segment;
}

QStringList ChangeClock::keysOf(const SyncAction& action) const {
    QStringList out;
    if (TriesOnTheirWay::makesRecord(action))
        out << itemKey(action.endpoint, *action.localId);
    else
        out << key(action.endpoint);
    // One journal day is one record whatever path its change takes.
    const QString record = TriesOnTheirWay::recordOf(action);
    if (record != action.endpoint) out << key(record);
    if (!action.id.isEmpty()) out << action.id;
    return out;
}

quint64 ChangeClock::touch(const QString& key, bool deleted) { return touch(QStringList{key}, deleted); }

quint64 ChangeClock::touch(const QStringList& keys, bool deleted) {
    ++_now;
    for (const QString& k : keys) _writes.insert(this->key(k), Write{_now, deleted});
    return _now;
}

quint64 ChangeClock::touched(const SyncAction& action) {
    return touch(keysOf(action), action.method == u"DELETE");
}

void ChangeClock::sessionChanged() { ++_session; }

void ChangeClock::swapped(const QString& localId, const QString& serverId) {
    if (localId.isEmpty() || serverId.isEmpty() || localId == serverId) return;
    QHash<QString, Write> carried;
    for (auto it = _writes.cbegin(); it != _writes.cend(); ++it) {
        const QString& k = it.key();
        QString moved;
        if (isPathKey(k)) {
            QStringList segments = k.split(u'/');
            bool hit = false;
            for (QString& s : segments)
                if (s == localId) {
                    s = serverId;
                    hit = true;
                }
            if (hit) moved = segments.join(u'/');
        } else if (k == localId || k.endsWith(u'_' + localId)) {
            moved = k.left(k.size() - localId.size()) + serverId;
        }
        if (moved.isEmpty()) continue;
        const Write known = _writes.value(moved);
        carried.insert(moved, known.mark >= it->mark ? known : *it);
    }
    for (auto it = carried.cbegin(); it != carried.cend(); ++it) _writes.insert(it.key(), *it);
}

void ChangeClock::Pending::add(const ChangeClock& clock, const SyncAction& action) {
    const QStringList named = clock.keysOf(action);
    for (const QString& k : named) {
        keys.insert(k);
        for (const QString& up : pathsAbove(k)) above.insert(up);
        if (action.method == u"DELETE") deletions.insert(k);
    }
}

ChangeClock::Pending ChangeClock::_pendingNow() const {
    Pending pending;
    const QString account = _sources.account ? _sources.account() : QString();
    if (_sources.outbox)
        for (const SyncAction& action : _sources.outbox())
            if (action.userId.value_or(QString()) == account) pending.add(*this, action);
    if (_sources.onTheirWay)
        for (const SyncAction& action : _sources.onTheirWay())
            if (action.userId.value_or(QString()) == account) pending.add(*this, action);
    return pending;
}

ChangeClock::Ask ChangeClock::ask() const {
    Ask asked;
    asked.account = _sources.account ? _sources.account() : QString();
    asked.session = _session;
    asked.at = _now;
    asked.pending = _pendingNow();
    return asked;
}

ChangeClock::Ask ChangeClock::asker() const {
    Ask asked;
    asked.account = _sources.account ? _sources.account() : QString();
    asked.session = _session;
    asked.at = _now;
    return asked;
}

bool ChangeClock::stillAsking(const Ask& asked) const {
    return asked.session == _session && asked.account == (_sources.account ? _sources.account() : QString());
}

ChangeClock::Merge ChangeClock::merge(const Ask& asked) const {
    Merge merge;
    merge._clock = this;
    merge._current = stillAsking(asked);
    if (!merge._current) return merge;
    // A temporary id named at the ask may have become the server's id since: the snapshot is read again through
    // the swaps known now.
    for (const QString& k : asked.pending.keys) {
        const QString named = key(k);
        merge._pending.keys.insert(named);
        for (const QString& up : pathsAbove(named)) merge._pending.above.insert(up);
    }
    for (const QString& k : asked.pending.deletions) merge._pending.deletions.insert(key(k));
    const Pending now = _pendingNow();
    merge._pending.keys.unite(now.keys);
    merge._pending.above.unite(now.above);
    merge._pending.deletions.unite(now.deletions);
    for (auto it = _writes.cbegin(); it != _writes.cend(); ++it)
        if (it->mark > asked.at) merge._touched.insert(it.key(), it->deleted);
    return merge;
}

bool ChangeClock::named(const Pending& pending, const QString& key) {
    if (pending.keys.contains(key) || pending.above.contains(key)) return true;
    for (const QString& up : pathsAbove(key))
        if (pending.keys.contains(up)) return true;
    return false;
}

bool ChangeClock::deleted(const Pending& pending, const QString& key) {
    if (pending.deletions.contains(key)) return true;
    for (const QString& up : pathsAbove(key))
        if (pending.deletions.contains(up)) return true;
    return false;
}

ChangeClock::Copy ChangeClock::Merge::copyOf(const QString& recordKey) const {
    if (!_clock) return Copy::Device;
    const QString k = _clock->key(recordKey);
    // The last word here after the ask: a write keeps the device copy, a deletion keeps the record away.
    if (const auto it = _touched.constFind(k); it != _touched.constEnd()) return *it ? Copy::Deleted : Copy::Device;
    for (const QString& up : pathsAbove(k))
        if (const auto it = _touched.constFind(up); it != _touched.constEnd()) return *it ? Copy::Deleted : Copy::Device;
    if (deleted(_pending, k)) return Copy::Deleted;
    if (named(_pending, k)) return Copy::Device;
    // Written below this record after the ask (a sub-record's change): the record holds it.
    for (auto it = _touched.cbegin(); it != _touched.cend(); ++it)
        if (it.key().startsWith(k) && it.key().size() > k.size() && it.key().at(k.size()) == u'/') return Copy::Device;
    return Copy::Server;
}

quint64 ChangeClock::lastWrite(const QString& recordKey) const { return _writes.value(key(recordKey)).mark; }

bool ChangeClock::stands(const QStringList& keys, quint64 mark, const QString& account, quint64 session) const {
    if (session != _session) return false;
    if ((_sources.account ? _sources.account() : QString()) != account) return false;
    for (const QString& k : keys)
        if (lastWrite(k) > mark) return false;
    return true;
}
