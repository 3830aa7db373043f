/*
 * Moves the wallet between its stored JSON and typed values, keeping "unknown" apart from zero or
 * empty in both directions. Each transaction carries its source row, and that row, not the parsed
 * fields, is what gets written back.
 */
#include "models/profile/WalletData.h"

#include "core/StrictRead.h"

WalletTransaction WalletTransaction::fromJson(const Json& row) {
    WalletTransaction t;
    t.raw = row;
    // A row that is not a map keeps only its raw value; the other fields stay at their defaults.
    if (!row.is_object()) return t;
    auto text = [&](const char* key) {
        const Json* v = json::find(row, {key});
        return v ? json::textForm(*v) : QString();
    };
    t.title = text("title");
    t.date = text("date");
    t.amount = text("amount");
    const Json* credit = json::find(row, {"isCredit"});
    // A missing or non-boolean flag counts as a credit.
    t.isCredit = credit && credit->is_boolean() ? credit->get<bool>() : true;
    return t;
}

Json WalletData::toJson() const {
    Json out = Json::object();
    if (balance) out["balance"] = *balance;
    if (referralCode) out["referralCode"] = json::toStd(*referralCode);
    if (totalReferrals) out["totalReferrals"] = *totalReferrals;
    if (transactions) {
        Json rows = Json::array();
        for (const auto& t : *transactions) rows.push_back(t.raw);
        out["transactions"] = rows;
    }
    return out;
}

WalletData WalletData::fromStored(const Json& map) {
    WalletData w;
    if (!map.is_object()) return w;
    if (const Json* b = json::find(map, {"balance"}); b && b->is_number()) w.balance = b->get<double>();
    if (const Json* c = json::find(map, {"referralCode"}); c && !json::textForm(*c).isEmpty())
        w.referralCode = json::textForm(*c);
    if (const Json* n = json::find(map, {"totalReferrals"}); n && n->is_number()) w.totalReferrals = strict::truncated(*n);
    if (const Json* list = json::find(map, {"transactions"}); list && list->is_array()) {
        QList<WalletTransaction> rows;
        for (const Json& row : *list)
            if (row.is_object()) rows.append(WalletTransaction::fromJson(row));
        // An empty stored list still sets the value, so "no transactions" stays distinct from "not
        // known".
        w.transactions = rows;
    }
    return w;
}
