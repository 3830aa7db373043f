#include "services/sync/MadeWithoutId.h"

#include "services/sync/RecordNames.h"
#include "services/sync/ReplayRefusals.h"
#include "store/LocalStorageService.h"

namespace {

const QString kMadeWithoutIdKey = QStringLiteral("svo_sync_made_without_id");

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

bool isEntryOf(const Json& entry, const QString& localId, const QString& account) {
    return json::str(entry, {"localId"}) == localId && json::str(entry, {"userId"}) == account;
}

// A text member as a record holds it ("" when missing or not text).
QString memberText(const Json& record, const QString& member) {
    const auto it = record.find(json::toStd(member));
    return it != record.end() && it->is_string() ? json::fromStd(it->get<std::string>()) : QString();
}

bool matches(const Json& record, const MadeWithoutId::Made& made) {
    if (!record.is_object()) return false;
    if (!made.texts.isEmpty()) {
        // As a topic finds its tracker on the device: the record's text without letter case, the sent one trimmed.
        for (const auto& [member, value] : made.texts)
            if (memberText(record, member).toLower() != value.trimmed().toLower()) return false;
        return true;
    }
    return !made.requestId.isEmpty() && memberText(record, QStringLiteral("clientRequestId")) == made.requestId;
}

std::optional<QString> idOfRecord(const Json& record) {
    const Json* id = json::find(record, {"id", "_id"});
    const QString text = id ? json::idText(*id) : QString();
    if (text.trimmed().isEmpty()) return std::nullopt;
    return text;
}

} // namespace

MadeWithoutId::Made MadeWithoutId::of(const SyncAction& create, const QString& localId, const QString& list) {
    Made made;
    made.localId = localId;
    made.account = create.userId.value_or(QString());
    made.list = list;
    if (create.requestId && !create.requestId->isEmpty())
        made.requestId = *create.requestId;
    else
        made.requestId = json::str(create.payload, {"clientRequestId"});
    if (const RecordKind* kind = RecordNames::kindOf(list))
        for (const QString& member : kind->textMembers)
            made.texts.append({member, create.payload.is_object() ? memberText(create.payload, member) : QString()});
    // The record made, not the operation that made it ("the revision tracker for Polity", not its first topic).
    SyncAction record = create;
    record.endpoint = list;
    made.what = ReplayRefusals::describe(record);
    return made;
}

std::optional<Json> MadeWithoutId::recordIn(const Json& answer, const Made& made) {
    const auto inList = [&](const Json& list) -> std::optional<Json> {
        for (const Json& record : list)
            if (matches(record, made) && idOfRecord(record)) return record;
        return std::nullopt;
    };
    if (answer.is_array()) return inList(answer);
    if (answer.is_object())
        for (const auto& [key, value] : answer.items())
            if (value.is_array())
                if (std::optional<Json> record = inList(value)) return record;
    return std::nullopt;
}

std::optional<QString> MadeWithoutId::idIn(const Json& answer, const Made& made) {
    const std::optional<Json> record = recordIn(answer, made);
    return record ? idOfRecord(*record) : std::nullopt;
}

void MadeWithoutId::remember(const Made& made) {
    Json kept = Json::array();
    for (const Json& entry : storedMade(_store))
        if (!isEntryOf(entry, made.localId, made.account)) kept.push_back(entry);
    Json texts = Json::array();
    for (const auto& [member, value] : made.texts)
        texts.push_back(Json{{"member", json::toStd(member)}, {"value", json::toStd(value)}});
    kept.push_back(Json{{"localId", json::toStd(made.localId)},
                        {"userId", json::toStd(made.account)},
                        {"list", json::toStd(made.list)},
                        {"requestId", json::toStd(made.requestId)},
                        {"texts", std::move(texts)},
                        {"what", json::toStd(made.what)},
                        {"told", made.told}});
    saveMade(_store, kept);
}

std::optional<MadeWithoutId::Made> MadeWithoutId::find(const QString& localId, const QString& account) const {
    for (const Json& entry : storedMade(_store)) {
        if (!isEntryOf(entry, localId, account)) continue;
        Made made;
        made.localId = localId;
        made.account = account;
        made.list = json::str(entry, {"list"});
        made.requestId = json::str(entry, {"requestId"});
        made.what = json::str(entry, {"what"});
        const auto told = entry.find("told");
        made.told = told != entry.end() && told->is_boolean() && told->get<bool>();
        if (const auto texts = entry.find("texts"); texts != entry.end() && texts->is_array())
            for (const Json& text : *texts)
                made.texts.append({json::str(text, {"member"}), json::str(text, {"value"})});
        return made;
    }
    return std::nullopt;
}

void MadeWithoutId::forget(const QString& localId, const QString& account) {
    const Json made = storedMade(_store);
    Json kept = Json::array();
    for (const Json& entry : made)
        if (!isEntryOf(entry, localId, account)) kept.push_back(entry);
    if (kept.size() != made.size()) saveMade(_store, kept);
}

void MadeWithoutId::markTold(const QString& localId, const QString& account) {
    Json made = storedMade(_store);
    for (Json& entry : made)
        if (isEntryOf(entry, localId, account)) entry["told"] = true;
    saveMade(_store, made);
}

void MadeWithoutId::giveTo(const QString& from, const QString& to) {
    const Json made = storedMade(_store);
    QSet<QString> held;
    for (const Json& entry : made)
        if (json::str(entry, {"userId"}) == to) held.insert(json::str(entry, {"localId"}));
    Json kept = Json::array();
    bool changed = false;
    for (Json entry : made) {
        if (json::str(entry, {"userId"}) == from) {
            changed = true;
            if (held.contains(json::str(entry, {"localId"}))) continue;
            entry["userId"] = json::toStd(to);
        }
        kept.push_back(std::move(entry));
    }
    if (changed) saveMade(_store, kept);
}

void MadeWithoutId::prune(const QSet<QString>& named) {
    const Json made = storedMade(_store);
    if (made.empty()) return;
    Json kept = Json::array();
    for (const Json& entry : made)
        if (named.contains(json::str(entry, {"localId"}))) kept.push_back(entry);
    if (kept.size() != made.size()) saveMade(_store, kept);
}
