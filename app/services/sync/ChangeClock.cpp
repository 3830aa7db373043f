#include "services/sync/ChangeClock.h"

#include "services/sync/RecordNames.h"

#include <QUrl>
#include <algorithm>

namespace {

bool isPathKey(const QString& key) { return key.startsWith(u'/'); }

// Every path above key, shortest first ("/a/b/c" -> "/a", "/a/b"). A key's segments are encoded: every "/" in it
// parts two of them.
QStringList pathsAbove(const QString& key) {
    QStringList out;
    if (!isPathKey(key)) return out;
    const qsizetype hash = key.indexOf(u'#');
    const QString path = hash >= 0 ? key.left(hash) : key;
    for (qsizetype at = path.indexOf(u'/', 1); at > 0; at = path.indexOf(u'/', at + 1)) out << path.left(at);
    // A part of a record ("/journal#2026-12-17") is below the record.
    if (hash >= 0) out << path;
    return out;
}

} // namespace

QString ChangeClock::key(const QString& path) const {
    if (!isPathKey(path)) return path;
    // A fragment names a part of one record (a journal day of "/journal"): it stays in the key, as one segment.
    qsizetype cut = path.size();
    for (const QChar stop : {u'?', u'#'}) {
        const qsizetype at = path.indexOf(stop);
        if (at >= 0 && at < cut) cut = at;
    }
    const qsizetype hash = path.indexOf(u'#');
    const QString part =
        hash >= 0 ? u'#' + RecordNames::keySegment(QUrl::fromPercentEncoding(path.mid(hash + 1).toUtf8())) : QString();
    QStringList segments = RecordNames::pathSegments(path.left(cut));
    while (segments.size() > 1 && segments.last().isEmpty()) segments.removeLast();
    QString within;
    for (QString& segment : segments) {
        const QString name = segment;
        if (!segment.isEmpty())
            segment = RecordNames::keySegment(_sources.resolveId ? _sources.resolveId(within, segment) : segment);
        within += (within.isEmpty() && name.isEmpty() ? QString() : QStringLiteral("/")) + name;
    }
    return segments.join(u'/') + part;
}

QString ChangeClock::itemKey(const QString& listPath, const QString& id) const {
    QString base = key(listPath);
    if (!base.endsWith(u'/')) base += u'/';
    // The id is one segment whatever it holds: "Maths/Stats" is never a record below "Maths".
    return base + RecordNames::keySegment(_sources.resolveId ? _sources.resolveId(listPath, id) : id);
}

QList<ChangeClock::NamedKey> ChangeClock::namedKeysOf(const SyncAction& action) const {
    QList<NamedKey> out;
    const auto add = [&out](const QString& k, bool deleted) {
        for (NamedKey& known : out)
            if (known.key == k) {
                known.deleted = known.deleted || deleted;
                return;
            }
        out << NamedKey{k, deleted};
    };
    for (const RecordNames::Named& named : RecordNames::recordsOf(action)) {
        if (named.whole)
            add(key(named.list), named.deleted);
        else if (named.part)
            add(key(named.list) + u'#' + RecordNames::keySegment(named.id), named.deleted);
        else
            add(itemKey(named.list, named.id), named.deleted);
    }
    if (!action.id.isEmpty()) add(action.id, action.method == u"DELETE");
    return out;
}

QStringList ChangeClock::keysOf(const SyncAction& action) const {
    QStringList out;
    for (const NamedKey& named : namedKeysOf(action)) out << named.key;
    return out;
}

void ChangeClock::_write(const QString& k, quint64 mark, bool deleted) {
    _writes.insert(k, Write{mark, deleted});
    _written.emplace_back(mark, k);
}

quint64 ChangeClock::touch(const QString& key, bool deleted) { return touch(QStringList{key}, deleted); }

quint64 ChangeClock::touch(const QStringList& keys, bool deleted) {
    ++_now;
    for (const QString& k : keys) _write(this->key(k), _now, deleted);
    _forget();
    return _now;
}

quint64 ChangeClock::touched(const SyncAction& action) {
    ++_now;
    for (const NamedKey& named : namedKeysOf(action)) _write(named.key, _now, named.deleted);
    _forget();
    return _now;
}

std::shared_ptr<const quint64> ChangeClock::hold(quint64 mark) const {
    auto held = std::make_shared<const quint64>(mark);
    // Many short asks behind a long one: the ones over go now and then, so the list stays as long as what is open.
    if (_holds.size() >= _holdsCompactAt) {
        std::erase_if(_holds, [](const Held& h) { return h.handle.expired(); });
        _holdsCompactAt = std::max<size_t>(64, _holds.size() * 2);
    }
    const auto at = std::upper_bound(_holds.begin(), _holds.end(), mark,
                                     [](quint64 m, const Held& h) { return m < h.mark; });
    _holds.insert(at, Held{mark, held});
    return held;
}

void ChangeClock::_forget() {
    // A write is needed while an open ask or try began before it; none such: it is forgotten.
    while (!_holds.empty() && _holds.front().handle.expired()) _holds.pop_front();
    const quint64 oldest = _holds.empty() ? _now : _holds.front().mark;
    while (!_written.empty() && _written.front().first <= oldest) {
        const auto& [mark, k] = _written.front();
        if (const auto it = _writes.find(k); it != _writes.end() && it->mark <= mark) _writes.erase(it);
        _written.pop_front();
    }
    // One key written over and over while an ask is open: its older writes are dropped from the order.
    if (_written.size() > 2 * size_t(_writes.size()) + 64) {
        _written.clear();
        for (auto it = _writes.cbegin(); it != _writes.cend(); ++it) _written.emplace_back(it->mark, it.key());
        std::sort(_written.begin(), _written.end());
    }
}

void ChangeClock::sessionChanged() { ++_session; }

void ChangeClock::swapped(const QString& localId, const QString& serverId) {
    if (localId.isEmpty() || serverId.isEmpty() || localId == serverId) return;
    QHash<QString, Write> carried;
    for (auto it = _writes.cbegin(); it != _writes.cend(); ++it) {
        const QString& k = it.key();
        QString moved;
        if (isPathKey(k)) {
            const QString from = RecordNames::keySegment(localId);
            const QString to = RecordNames::keySegment(serverId);
            const qsizetype hash = k.indexOf(u'#');
            QStringList segments = (hash >= 0 ? k.left(hash) : k).split(u'/');
            bool hit = false;
            for (QString& s : segments)
                if (s == from) {
                    s = to;
                    hit = true;
                }
            if (hit && hash >= 0) segments.last() += k.mid(hash);
            if (hit) moved = segments.join(u'/');
        } else if (k == localId || k.endsWith(u'_' + localId)) {
            moved = k.left(k.size() - localId.size()) + serverId;
        }
        if (moved.isEmpty()) continue;
        const Write known = _writes.value(moved);
        carried.insert(moved, known.mark >= it->mark ? known : *it);
    }
    for (auto it = carried.cbegin(); it != carried.cend(); ++it) _write(it.key(), it->mark, it->deleted);
}

void ChangeClock::Pending::add(const ChangeClock& clock, const SyncAction& action) {
    // Added in the order the changes were made: the last change of a record says whether it is deleted (a tag
    // deleted and added again is there).
    for (const NamedKey& named : clock.namedKeysOf(action)) {
        keys.insert(named.key);
        for (const QString& up : pathsAbove(named.key)) above.insert(up);
        if (named.deleted)
            deletions.insert(named.key);
        else
            deletions.remove(named.key);
    }
}

std::pair<ChangeClock::Pending, std::optional<std::vector<quint64>>> ChangeClock::_pendingNow() const {
    const QString account = _sources.account ? _sources.account() : QString();
    std::optional<std::vector<quint64>> marks = _sources.marks ? _sources.marks() : std::nullopt;
    if (marks && _lastPending && _lastPending->account == account && _lastPending->marks == *marks)
        return {_lastPending->pending, marks};
    Pending pending;
    // The tries on their way first: a change still queued was made after them, or is one of them.
    if (_sources.onTheirWay)
        for (const SyncAction& action : _sources.onTheirWay())
            if (action.userId.value_or(QString()) == account) pending.add(*this, action);
    if (_sources.outbox)
        for (const SyncAction& action : _sources.outbox())
            if (action.userId.value_or(QString()) == account) pending.add(*this, action);
    if (marks) _lastPending = PendingRead{account, *marks, pending};
    else _lastPending.reset();
    return {std::move(pending), std::move(marks)};
}

ChangeClock::Ask ChangeClock::ask() const {
    Ask asked;
    asked.account = _sources.account ? _sources.account() : QString();
    asked.session = _session;
    asked.at = _now;
    std::tie(asked.pending, asked.marks) = _pendingNow();
    asked.hold = hold(_now);
    return asked;
}

ChangeClock::Ask ChangeClock::asker() const {
    Ask asked;
    asked.account = _sources.account ? _sources.account() : QString();
    asked.session = _session;
    asked.at = _now;
    asked.hold = hold(_now);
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
    const auto [now, marks] = _pendingNow();
    for (auto it = _writes.cbegin(); it != _writes.cend(); ++it)
        if (it->mark > asked.at) merge._touched.insert(it.key(), it->deleted);
    // Nothing queued, sent or swapped since the ask: what waits is what waited then, named alike.
    if (marks && asked.marks == marks) {
        merge._pending = now;
        return merge;
    }
    // A temporary id named at the ask may have become the server's id since: the snapshot is read again through
    // the swaps known now.
    for (const QString& k : asked.pending.keys) {
        const QString named = key(k);
        merge._pending.keys.insert(named);
        for (const QString& up : pathsAbove(named)) merge._pending.above.insert(up);
    }
    // What waits now was made after what waited at the ask: its word on a record is the last.
    for (const QString& k : asked.pending.deletions)
        if (const QString named = key(k); !now.keys.contains(named)) merge._pending.deletions.insert(named);
    merge._pending.keys.unite(now.keys);
    merge._pending.above.unite(now.above);
    merge._pending.deletions.unite(now.deletions);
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
        if (it.key().startsWith(k) && it.key().size() > k.size() &&
            (it.key().at(k.size()) == u'/' || it.key().at(k.size()) == u'#'))
            return Copy::Device;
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
