/*
 * Keeps two small records in the preferences store: the ids made up on this device with the
 * identifier each was made for, and the accounts seen under each identifier. Each record is an
 * object holding one array under its own key, and a change reads that array whole, alters the copy
 * and saves it back. Identifiers are trimmed and lower-cased both when written and when looked up,
 * so the two sides must keep using the same normalisation. Nothing is cached here, and a
 * StoreError from a refused write reaches the caller.
 */
#include "store/MadeUpAccounts.h"

#include "core/Clock.h"
#include "core/Json.h"
#include "store/LocalStorageService.h"

#include <QRegularExpression>
#include <QUuid>

namespace {

const QString kMadeUpPrefix = QStringLiteral("local:");

QString normalised(const QString& identifier) { return identifier.trimmed().toLower(); }

Json storedAccounts(LocalStorageService& store) {
    const std::optional<Json> stored = store.getGenericJson(MadeUpAccounts::storeKey());
    // A missing value or one of another shape counts as an empty list, so callers can loop without
    // checks.
    if (!stored || !stored->is_object()) return Json::array();
    const auto it = stored->find("accounts");
    return it != stored->end() && it->is_array() ? *it : Json::array();
}

void saveAccounts(LocalStorageService& store, const Json& accounts) {
    Json map = Json::object();
    map["accounts"] = accounts;
    store.saveGenericJson(MadeUpAccounts::storeKey(), map);
}

// FNV-1a over the UTF-8 of the text, as earlier versions made their sign-in ids.
QString fnvHash(const QString& text) {
    // The unsigned product wraps modulo 2^32, which the hash relies on. The cast to quint8 keeps
    // bytes above 127 from being sign-extended into the upper bits. For "a" the result is
    // 3826002220, so earlierFormOf(" A ") gives "u_3826002220".
    quint32 h = 2166136261u;
    for (const char c : text.toUtf8()) {
        h ^= quint8(c);
        h *= 16777619u;
    }
    return QString::number(h);
}

} // namespace

QString MadeUpAccounts::storeKey() { return QStringLiteral("svo_made_up_accounts"); }

QString MadeUpAccounts::newId() { return kMadeUpPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The prefix alone, with nothing after it, is not an id.
bool MadeUpAccounts::isMadeUp(const QString& id) { return id.startsWith(kMadeUpPrefix) && id.size() > kMadeUpPrefix.size(); }

QString MadeUpAccounts::earlierFormOf(const QString& identifier) {
    return QStringLiteral("u_") + fnvHash(normalised(identifier));
}

bool MadeUpAccounts::isEarlierForm(const QString& id, const QString& identifier) {
    static const QRegularExpression form(QStringLiteral("^u_([0-9]+)$"));
    const QRegularExpressionMatch match = form.match(id);
    if (!match.hasMatch()) return false;
    // A quint32 prints as at most 10 digits, so 13 digits cannot be the hash and are accepted
    // whatever the identifier. Other lengths must equal the hash of this very identifier.
    if (match.captured(1).size() == 13) return true;
    return !normalised(identifier).isEmpty() && id == earlierFormOf(identifier);
}

void MadeUpAccounts::remember(LocalStorageService& store, const QString& id, const QString& identifier) {
    // Leaving out the entry of the same id before appending keeps one entry per id, with the
    // latest remembered last.
    Json kept = Json::array();
    for (const Json& entry : storedAccounts(store))
        if (json::str(entry, {"id"}) != id) kept.push_back(entry);
    Json entry = Json::object();
    entry["id"] = json::toStd(id);
    entry["identifier"] = json::toStd(normalised(identifier));
    entry["at"] = Clock::current().nowMs();
    kept.push_back(entry);
    saveAccounts(store, kept);
}

QStringList MadeUpAccounts::idsOf(LocalStorageService& store, const QString& identifier) {
    const QString wanted = normalised(identifier);
    QStringList ids;
    if (wanted.isEmpty()) return ids;
    for (const Json& entry : storedAccounts(store))
        if (json::str(entry, {"identifier"}) == wanted) ids << json::str(entry, {"id"});
    ids.removeAll(QString());
    return ids;
}

QString MadeUpAccounts::identifierOf(LocalStorageService& store, const QString& id) {
    for (const Json& entry : storedAccounts(store))
        if (json::str(entry, {"id"}) == id) return json::str(entry, {"identifier"});
    return {};
}

void MadeUpAccounts::forget(LocalStorageService& store, const QString& id) {
    const Json accounts = storedAccounts(store);
    Json kept = Json::array();
    for (const Json& entry : accounts)
        if (json::str(entry, {"id"}) != id) kept.push_back(entry);
    // The loop only drops entries, so equal sizes mean the id was not there and the write is
    // spared.
    if (kept.size() != accounts.size()) saveAccounts(store, kept);
}

QStringList MadeUpAccounts::all(LocalStorageService& store) {
    QStringList ids;
    for (const Json& entry : storedAccounts(store)) ids << json::str(entry, {"id"});
    ids.removeAll(QString());
    return ids;
}

QString MadeUpAccounts::shownKey() { return QStringLiteral("svo_identifiers_shown"); }

namespace {

// Two accounts are all it takes to know an identifier proves nothing; a few more keep the entry readable.
constexpr size_t kShownAccountsKept = 4;

Json shownEntries(LocalStorageService& store) {
    const std::optional<Json> stored = store.getGenericJson(MadeUpAccounts::shownKey());
    if (!stored || !stored->is_object()) return Json::array();
    const auto it = stored->find("identifiers");
    return it != stored->end() && it->is_array() ? *it : Json::array();
}

} // namespace

void MadeUpAccounts::noteShown(LocalStorageService& store, const QString& identifier, const QString& account) {
    const QString wanted = normalised(identifier);
    if (wanted.isEmpty() || account.isEmpty()) return;
    Json entries = shownEntries(store);
    // Points into entries, so the array must not grow while it is in use; for a new identifier it
    // is set only after push_back.
    Json* entry = nullptr;
    for (Json& e : entries)
        if (e.is_object() && json::str(e, {"identifier"}) == wanted) entry = &e;
    if (!entry) {
        entries.push_back(Json{{"identifier", json::toStd(wanted)}, {"accounts", Json::array()}});
        entry = &entries.back();
    }
    Json& accounts = (*entry)["accounts"];
    // The [] above adds a null when the member is absent, and this turns it into a list.
    if (!accounts.is_array()) accounts = Json::array();
    for (const Json& known : accounts)
        if (known.is_string() && json::fromStd(known.get_ref<const std::string&>()) == account) return;
    // With four accounts held, a fifth is dropped rather than pushing out an older one, and
    // nothing is written.
    if (accounts.size() >= kShownAccountsKept) return;
    accounts.push_back(json::toStd(account));
    Json map = Json::object();
    // The accounts reference lies inside entries, so the move has to come after its last use.
    map["identifiers"] = std::move(entries);
    store.saveGenericJson(shownKey(), map);
}

// Searches under every identifier. The account must match exactly, as only identifiers are
// normalised.
bool MadeUpAccounts::accountShown(LocalStorageService& store, const QString& account) {
    if (account.isEmpty()) return false;
    for (const Json& e : shownEntries(store)) {
        if (!e.is_object()) continue;
        const auto it = e.find("accounts");
        if (it == e.end() || !it->is_array()) continue;
        for (const Json& known : *it)
            if (known.is_string() && json::fromStd(known.get_ref<const std::string&>()) == account) return true;
    }
    return false;
}

QStringList MadeUpAccounts::accountsShown(LocalStorageService& store, const QString& identifier) {
    const QString wanted = normalised(identifier);
    QStringList out;
    if (wanted.isEmpty()) return out;
    for (const Json& e : shownEntries(store)) {
        if (!e.is_object() || json::str(e, {"identifier"}) != wanted) continue;
        const auto it = e.find("accounts");
        if (it == e.end() || !it->is_array()) continue;
        for (const Json& account : *it)
            if (account.is_string()) out << json::fromStd(account.get_ref<const std::string&>());
    }
    out.removeAll(QString());
    // Stored entries may repeat an identifier, and their lists are joined here, so one account
    // could appear twice.
    out.removeDuplicates();
    return out;
}
