/*
 * Keeps a table of creates answered without an id as one JSON value in the store, and picks the
 * record such a create made out of a later fetch of its list. The table is read whole for a
 * question and written back whole for a change; nothing is cached here, so separate instances over
 * one store see the same entries. An entry starts in of and is stored by remember; due says
 * whether a look may happen, matchIn weighs the fetched list, and markTold and missed set the wait
 * between looks. A temporary id and an account together name an entry.
 */
#include "services/sync/MadeWithoutId.h"

#include "services/sync/RecordNames.h"
#include "services/sync/ReplayRefusals.h"
#include "services/sync/SyncService.h"
#include "store/LocalStorageService.h"

#include <algorithm>

namespace {

const QString kMadeWithoutIdKey = QStringLiteral("svo_sync_made_without_id");

// A table that is missing or has another shape reads as an empty array, so callers loop over the
// result without checking it.
Json storedMade(LocalStorageService& store) {
    const std::optional<Json> stored = store.getGenericJson(kMadeWithoutIdKey);
    if (!stored) return Json::array();
    const auto it = stored->find("made");
    return it != stored->end() && it->is_array() ? *it : Json::array();
}

void saveMade(LocalStorageService& store, const Json& made) {
    Json map = Json::object();
    map["made"] = made;
    store.saveGenericJson(kMadeWithoutIdKey, map);
}

// Both parts are needed: the same temporary id can stand under two accounts, a case giveTo has to
// settle.
bool isEntryOf(const Json& entry, const QString& localId, const QString& account) {
    return json::str(entry, {"localId"}) == localId && json::str(entry, {"userId"}) == account;
}

// A text member as a record holds it ("" when missing or not text).
QString memberText(const Json& record, const QString& member) {
    const auto it = record.find(json::toStd(member));
    return it != record.end() && it->is_string() ? json::fromStd(it->get<std::string>()) : QString();
}

// Flags that are missing or not boolean read as false, and missing arrays as empty. An entry
// without "told" is therefore due at the next look, whatever its wait says.
MadeWithoutId::Made madeOf(const Json& entry) {
    MadeWithoutId::Made made;
    made.localId = json::str(entry, {"localId"});
    made.account = json::str(entry, {"userId"});
    made.list = json::str(entry, {"list"});
    made.requestId = json::str(entry, {"requestId"});
    made.what = json::str(entry, {"what"});
    const auto told = entry.find("told");
    made.told = told != entry.end() && told->is_boolean() && told->get<bool>();
    if (const auto texts = entry.find("texts"); texts != entry.end() && texts->is_array())
        for (const Json& text : *texts) made.texts.append({json::str(text, {"member"}), json::str(text, {"value"})});
    if (const auto held = entry.find("held"); held != entry.end() && held->is_array())
        for (const Json& id : *held)
            if (id.is_string()) made.held << json::fromStd(id.get<std::string>());
    const auto unknown = entry.find("heldUnknown");
    made.heldUnknown = unknown != entry.end() && unknown->is_boolean() && unknown->get<bool>();
    made.misses = int(json::integer(entry, {"misses"}, 0));
    made.nextLookMs = json::integer(entry, {"nextLookAt"}, 0);
    return made;
}

// How a record of the list stands to the one made: the same by its request id or texts as sent (exactly), the same
// only without letter case, or another.
enum class Likeness { Other, CaseBlind, Exact };

// An equal request id settles it alone. Otherwise all the text members must agree, and one that
// differs only in letter case lowers the whole record to CaseBlind. With "Polity " sent, a held
// "Polity" is Exact, since both sides are trimmed, "polity" is CaseBlind and "Policy" is Other.
Likeness likeness(const Json& record, const MadeWithoutId::Made& made) {
    if (!record.is_object()) return Likeness::Other;
    if (!made.requestId.isEmpty() && memberText(record, QStringLiteral("clientRequestId")) == made.requestId)
        return Likeness::Exact;
    // Without this the loop below would have nothing to compare and leave Exact, so any record of
    // the list would match.
    if (made.texts.isEmpty()) return Likeness::Other;
    Likeness out = Likeness::Exact;
    for (const auto& [member, value] : made.texts) {
        const QString held = memberText(record, member).trimmed();
        const QString sent = value.trimmed();
        if (held == sent) continue;
        if (held.compare(sent, Qt::CaseInsensitive) != 0) return Likeness::Other;
        out = Likeness::CaseBlind;
    }
    return out;
}

} // namespace

MadeWithoutId::Made MadeWithoutId::of(const SyncAction& create, const QString& localId, const QString& list,
                                      const QString& account, const QSet<QString>& held) {
    Made made;
    made.localId = localId;
    made.account = account;
    made.list = list;
    // The action's own request id comes first; the payload is asked only when the action has none
    // or an empty one.
    if (create.requestId && !create.requestId->isEmpty())
        made.requestId = *create.requestId;
    else
        made.requestId = json::str(create.payload, {"clientRequestId"});
    // A text member the create did not send is kept as empty text, so it agrees only with a record
    // where that member is missing, blank or not text.
    if (const RecordKind* kind = RecordNames::kindOf(list))
        for (const QString& member : kind->textMembers)
            made.texts.append({member, create.payload.is_object() ? memberText(create.payload, member) : QString()});
    for (const QString& id : held)
        if (id != localId) made.held << id;
    // A QSet has no fixed order; sorting makes the same ids give the same stored entry.
    made.held.sort();
    // The record made, not the operation that made it ("the revision tracker for Polity", not its first topic).
    SyncAction record = create;
    record.endpoint = list;
    made.what = ReplayRefusals::describe(record);
    return made;
}

// Trimming serves only the blank test: the id is returned as the list gave it, since it is
// compared with other ids and swapped in as it stands.
std::optional<QString> MadeWithoutId::idOf(const Json& record) {
    const Json* id = record.is_object() ? json::find(record, {"id", "_id"}) : nullptr;
    const QString text = id ? json::idText(*id) : QString();
    if (text.trimmed().isEmpty()) return std::nullopt;
    return text;
}

// One exact and two case-blind candidates give the exact record; two exact ones give no record and
// several set; none gives neither. MadeLooks adds each id it finds to taken before the next call
// on the same answer, so two waiting records with equal texts cannot both get one server record.
MadeWithoutId::Match MadeWithoutId::matchIn(const Json& answer, const Made& made, const QSet<QString>& taken) {
    QList<const Json*> exact, caseBlind;
    const auto inList = [&](const Json& list) {
        for (const Json& record : list) {
            const Likeness like = likeness(record, made);
            if (like == Likeness::Other) continue;
            const std::optional<QString> id = idOf(record);
            // An id of the form the app gives its own records before the server names them is no server record's
            // (a server echoing the client's ids, or another record's): swapped in, it would leave the changes
            // behind it naming a record no create makes.
            if (!id || taken.contains(*id) || made.held.contains(*id) || RecordNames::isTemporaryIdIn(made.list, *id))
                continue;
            (like == Likeness::Exact ? exact : caseBlind) << &record;
        }
    };
    if (answer.is_array()) inList(answer);
    // Arrays directly under the object are searched whatever their key, and their candidates are
    // counted together.
    if (answer.is_object())
        for (const auto& [key, value] : answer.items())
            if (value.is_array()) inList(value);
    // The record exactly as it was sent comes first: the server makes one of other letter case beside it.
    const QList<const Json*>& candidates = exact.isEmpty() ? caseBlind : exact;
    Match match;
    // The candidates point into answer, so the chosen record is copied out and the match does not
    // depend on how long answer lives.
    if (candidates.size() == 1) match.record = *candidates.front();
    match.several = candidates.size() > 1;
    return match;
}

bool MadeWithoutId::due(const Made& made, bool periodic, bool pageAsked, qint64 nowMs) {
    return !made.told || pageAsked || (periodic && nowMs >= made.nextLookMs);
}

qint64 MadeWithoutId::waitAfter(int misses) {
    // From one periodic run to a day, doubling.
    const qint64 day = 24LL * 3600 * 1000;
    // The clamp keeps the shift between 0 and 10, as a negative shift is undefined, and the cast
    // makes it 64-bit. If the period were 5 minutes, 0 misses would wait 5 minutes, 3 misses 40,
    // and 9 misses the day's 1440 instead of 2560.
    return std::min(day, qint64(SyncService::kPeriodicSyncMs) << std::clamp(misses, 0, 10));
}

// An older entry for the same record is left out and the new one appended, so a record remembered
// again moves to the end of the order waitingIn gives.
void MadeWithoutId::remember(const Made& made) {
    Json kept = Json::array();
    for (const Json& entry : storedMade(_store))
        if (!isEntryOf(entry, made.localId, made.account)) kept.push_back(entry);
    Json texts = Json::array();
    for (const auto& [member, value] : made.texts)
        texts.push_back(Json{{"member", json::toStd(member)}, {"value", json::toStd(value)}});
    Json held = Json::array();
    for (const QString& id : made.held) held.push_back(json::toStd(id));
    // These names must match the ones madeOf reads; a field added on one side alone is lost at the
    // next read.
    kept.push_back(Json{{"localId", json::toStd(made.localId)},
                        {"userId", json::toStd(made.account)},
                        {"list", json::toStd(made.list)},
                        {"requestId", json::toStd(made.requestId)},
                        {"texts", std::move(texts)},
                        {"what", json::toStd(made.what)},
                        {"told", made.told},
                        {"held", std::move(held)},
                        {"heldUnknown", made.heldUnknown},
                        {"misses", made.misses},
                        {"nextLookAt", made.nextLookMs}});
    saveMade(_store, kept);
}

// The first hit is enough, as remember leaves one entry for a temporary id and account.
std::optional<MadeWithoutId::Made> MadeWithoutId::find(const QString& localId, const QString& account) const {
    for (const Json& entry : storedMade(_store))
        if (isEntryOf(entry, localId, account)) return madeOf(entry);
    return std::nullopt;
}

QList<MadeWithoutId::Made> MadeWithoutId::waitingIn(const QString& list, const QString& account) const {
    QList<Made> out;
    for (const Json& entry : storedMade(_store))
        if (json::str(entry, {"userId"}) == account && json::str(entry, {"list"}) == list) out << madeOf(entry);
    return out;
}

// A list rather than a set, to keep the order of first appearance. Entries with an empty path are
// passed over, as they name no list to fetch.
QStringList MadeWithoutId::listsOf(const QString& account) const {
    QStringList out;
    for (const Json& entry : storedMade(_store))
        if (json::str(entry, {"userId"}) == account)
            if (const QString list = json::str(entry, {"list"}); !list.isEmpty() && !out.contains(list)) out << list;
    return out;
}

void MadeWithoutId::forget(const QString& localId, const QString& account) {
    const Json made = storedMade(_store);
    Json kept = Json::array();
    for (const Json& entry : made)
        if (!isEntryOf(entry, localId, account)) kept.push_back(entry);
    // The sizes differ only when an entry was left out, so forgetting an unknown record writes
    // nothing.
    if (kept.size() != made.size()) saveMade(_store, kept);
}

// The change works on the entry in place, so its position and the members it does not set stay.
// When no entry matches, nothing is written, and a record forgotten meanwhile is not brought back.
void MadeWithoutId::update(const QString& localId, const QString& account, const std::function<void(Json&)>& change) {
    Json made = storedMade(_store);
    bool changed = false;
    for (Json& entry : made)
        if (isEntryOf(entry, localId, account)) {
            change(entry);
            changed = true;
        }
    if (changed) saveMade(_store, made);
}

// The three members are set together because due heeds the wait only once told is true; the count
// starts over with the shortest wait.
void MadeWithoutId::markTold(const QString& localId, const QString& account, qint64 nowMs) {
    update(localId, account, [&](Json& entry) {
        entry["told"] = true;
        entry["misses"] = 0;
        entry["nextLookAt"] = nowMs + waitAfter(0);
    });
}

void MadeWithoutId::missed(const QString& localId, const QString& account, qint64 nowMs) {
    update(localId, account, [&](Json& entry) {
        // Raised before the wait is worked out, so the first miss after markTold already waits two
        // periods, the next four, until a day caps it.
        const int misses = int(json::integer(entry, {"misses"}, 0)) + 1;
        entry["misses"] = misses;
        entry["nextLookAt"] = nowMs + waitAfter(misses);
    });
}

void MadeWithoutId::giveTo(const QString& from, const QString& to) {
    const Json made = storedMade(_store);
    // The temporary ids of the receiving account are gathered first, so its own entry wins
    // wherever it stands in the table.
    QSet<QString> held;
    for (const Json& entry : made)
        if (json::str(entry, {"userId"}) == to) held.insert(json::str(entry, {"localId"}));
    Json kept = Json::array();
    bool changed = false;
    for (Json entry : made) {
        if (json::str(entry, {"userId"}) == from) {
            // Set before the skip below, since an entry dropped as a duplicate changes the table
            // as much as one handed over.
            changed = true;
            if (held.contains(json::str(entry, {"localId"}))) continue;
            entry["userId"] = json::toStd(to);
        }
        kept.push_back(std::move(entry));
    }
    if (changed) saveMade(_store, kept);
}

// With an empty account nothing is forgotten. The order of the tests matters: stillHeld is asked
// only about this account's entries that named does not hold.
void MadeWithoutId::prune(const QSet<QString>& named, const QString& account,
                          const std::function<bool(const QString&, const QString&)>& stillHeld) {
    const Json made = storedMade(_store);
    if (made.empty()) return;
    Json kept = Json::array();
    for (const Json& entry : made) {
        const QString localId = json::str(entry, {"localId"});
        if (account.isEmpty() || json::str(entry, {"userId"}) != account || named.contains(localId) ||
            stillHeld(json::str(entry, {"list"}), localId))
            kept.push_back(entry);
    }
    if (kept.size() != made.size()) saveMade(_store, kept);
}

// Clearing heldUnknown makes this a one-time step: lookIn calls it only while the flag is set, so
// ids that reach the device later, perhaps the very record looked for, are not added to the
// excluded ones.
void MadeWithoutId::learnHeld(const QString& localId, const QString& account, const QSet<QString>& held) {
    QStringList ids;
    for (const QString& id : held)
        if (id != localId) ids << id;
    ids.sort();
    update(localId, account, [&](Json& entry) {
        Json list = Json::array();
        for (const QString& id : std::as_const(ids)) list.push_back(json::toStd(id));
        entry["held"] = std::move(list);
        entry["heldUnknown"] = false;
    });
}
