/*
 * Decides whether a queued change may go to the server now, must wait, or does not count yet. Each
 * queueing raises the generation of the change's key, begin() and end() bracket each send, and
 * heldBy(), waitsBehind() and quiet() read that state against the records the changes name.
 * mustFollow() supplies the order between two changes. The state lives in memory, so generations
 * start over with each new object.
 */
#include "services/sync/TriesOnTheirWay.h"

#include "core/Json.h"
#include "services/sync/RecordNames.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace {

// A change without an account reads as the empty text, so two such changes compare as one
// account's.
QString triedAccountOf(const SyncAction& action) { return action.userId.value_or(QString()); }

} // namespace

QStringList TriesOnTheirWay::pathSegments(const QString& endpoint) { return RecordNames::pathSegments(endpoint); }

// A client request id is an idempotency key of the create itself, never a reference to a record.
bool TriesOnTheirWay::isIdMember(const std::string& key) {
    if (key == "clientRequestId") return false;
    return key == "id" || (key.size() > 2 && key.compare(key.size() - 2, 2, "Id") == 0);
}

QString TriesOnTheirWay::keyOf(const SyncAction& action) { return keyOf(triedAccountOf(action), action.id); }

QString TriesOnTheirWay::keyOf(const QString& account, const QString& id) {
    // The account first, cut off by a character no account id holds.
    return account + QChar(0x1F) + id;
}

QStringList TriesOnTheirWay::recordsOf(const SyncAction& action) {
    QStringList out;
    for (const RecordNames::Named& named : RecordNames::recordsOf(action)) {
        const QString key = RecordNames::keyOf(named);
        if (!out.contains(key)) out << key;
    }
    // A change that names no record is ordered by its endpoint, so two of them to one endpoint
    // still go one after the other.
    if (out.isEmpty()) out << action.endpoint;
    if (const QString texts = RecordNames::textsKeyOf(action); !texts.isEmpty()) out << texts;
    return out;
}

bool TriesOnTheirWay::makesRecord(const SyncAction& action) {
    // A create names the record it makes by its local id, or by its custom id alone (a study session).
    return RecordNames::madeBy(action).has_value();
}

bool TriesOnTheirWay::keepsOrder(const SyncAction& action) {
    return !makesRecord(action) || !RecordNames::textsKeyOf(action).isEmpty();
}

bool TriesOnTheirWay::mustFollow(const SyncAction& earlier, const SyncAction& later) {
    if (triedAccountOf(earlier) != triedAccountOf(later)) return false;
    // A create of a record of its own follows nothing (whatever else names its temporary id waits for it), but
    // for a record the server knows by its texts: there it may be the record an earlier change goes to.
    if (makesRecord(later)) {
        const QString texts = RecordNames::textsKeyOf(later);
        return !texts.isEmpty() && recordsOf(earlier).contains(texts);
    }
    const QStringList first = recordsOf(earlier);
    for (const QString& record : recordsOf(later))
        if (first.contains(record)) return true;
    return false;
}

QStringList TriesOnTheirWay::idsNamed(const SyncAction& action) {
    QStringList out = pathSegments(action.endpoint);
    // Numbers count beside strings because the ids are compared as text later. Ids nested deeper
    // in the body are not looked at.
    if (action.payload.is_object())
        for (auto it = action.payload.begin(); it != action.payload.end(); ++it)
            if (isIdMember(it.key()) && (it->is_string() || it->is_number())) out << json::idText(*it);
    return out;
}

quint64 TriesOnTheirWay::queued(const SyncAction& action, bool firstTryFollows) {
    const QString key = keyOf(action);
    // An absent key starts at 0, so the first queueing gives 1 and a generation of 0 means the key
    // was not queued.
    const quint64 generation = ++_generations[key];
    if (firstTryFollows)
        _pending.insert(key, generation);
    else
        _pending.remove(key);
    return generation;
}

quint64 TriesOnTheirWay::generation(const QString& key) const { return _generations.value(key); }

bool TriesOnTheirWay::sameGeneration(const QString& key, quint64 generation) const {
    // A key that was not queued matches no generation, not even the 0 that generation() returns
    // for it.
    const auto it = _generations.constFind(key);
    return it != _generations.constEnd() && *it == generation;
}

bool TriesOnTheirWay::decided(const QString& key) { return _pending.remove(key) > 0; }

void TriesOnTheirWay::begin(const SyncAction& action, quint64 generation, Kind kind) {
    _tries.push_back(Try{action, keyOf(action), generation, kind});
    ++_changes;
}

// Removes the oldest try of this key and kind, whatever its generation. Without a match _changes
// stays as it is, so its readers see no change.
void TriesOnTheirWay::end(const QString& key, Kind kind) {
    const auto it =
        std::find_if(_tries.begin(), _tries.end(), [&](const Try& t) { return t.key == key && t.kind == kind; });
    if (it == _tries.end()) return;
    _tries.erase(it);
    ++_changes;
}

bool TriesOnTheirWay::onFirstTry(const QString& key) const {
    return std::any_of(_tries.begin(), _tries.end(),
                       [&](const Try& t) { return t.key == key && t.kind == Kind::FirstTry; });
}

std::vector<SyncAction> TriesOnTheirWay::actionsOnTheirWay() const {
    std::vector<SyncAction> out;
    out.reserve(_tries.size());
    for (const Try& t : _tries) out.push_back(t.action);
    return out;
}

TriesOnTheirWay::Hold TriesOnTheirWay::heldBy(const SyncAction& action, quint64 generation) const {
    if (_tries.empty()) return Hold::Nothing;
    const QString key = keyOf(action);
    const QStringList named = idsNamed(action);
    Hold hold = Hold::Nothing;
    for (const Try& t : _tries) {
        // Only the same generation is skipped: with generation 1 on its way, generation 2 of the
        // same key is still held by it.
        if (t.key == key && t.generation == generation) continue; // its own send
        // A try of a session handed over since it began is its account's.
        SyncAction going = t.action;
        if (const auto to = _handedTo.constFind(triedAccountOf(going)); to != _handedTo.constEnd()) going.userId = *to;
        const std::optional<QString> made = RecordNames::madeBy(going);
        // A change that names the record being made waits for its create. The action's own local
        // id is left out here; a second create of the same record is caught by sameCreate, which
        // also asks for the same endpoint.
        const bool createNamed = made && *made != action.localId.value_or(QString()) && named.contains(*made);
        const bool sameCreate = made && RecordNames::madeBy(action) == made && going.endpoint == action.endpoint;
        if (t.key != key && keyOf(going) != key && !mustFollow(going, action) && !createNamed && !sameCreate) continue;
        // A first try settles the answer at once, while a run's send keeps the loop going in case
        // a first try comes later in the list.
        if (t.kind == Kind::FirstTry) return Hold::FirstTry;
        hold = Hold::RunSend;
    }
    return hold;
}

void TriesOnTheirWay::handedOver(const QString& from, const QString& to) {
    if (from.isEmpty() || from == to) return;
    _handedTo.insert(from, to);
    ++_changes;
}

bool TriesOnTheirWay::waitsBehind(const std::vector<SyncAction>& outbox, const SyncAction& action,
                                  const QStringList& temporaryNamed) const {
    bool behind = false, createSeen = false;
    for (const SyncAction& queued : outbox) {
        // Only entries queued before the action can hold it back; when the outbox does not contain
        // it, all entries are looked at.
        if (queued.id == action.id && triedAccountOf(queued) == triedAccountOf(action)) break;
        const std::optional<QString> made = RecordNames::madeBy(queued);
        const bool creates = made && temporaryNamed.contains(*made);
        createSeen = createSeen || creates;
        if ((creates || mustFollow(queued, action)) && !quiet(queued)) behind = true;
    }
    // Its create was queued again after it: the run sorts them out.
    return behind || (!temporaryNamed.isEmpty() && !createSeen);
}

bool TriesOnTheirWay::quiet(const SyncAction& action) const {
    if (empty()) return false;
    const QString key = keyOf(action);
    const quint64 current = generation(key);
    // A mark left from an earlier queueing does not make the newer change quiet, hence the
    // comparison of generations.
    if (const auto it = _pending.constFind(key); it != _pending.constEnd() && *it == current) return true;
    for (const Try& t : _tries)
        if (t.key == key && t.generation == current && t.kind == Kind::FirstTry) return true;
    return heldBy(action, current) == Hold::FirstTry;
}
