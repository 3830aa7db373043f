#pragma once
// The user's referral wallet as the server reported it. Every value is optional: what the server never sent
// is not known, and nothing stands in for it (no invented balance, count, code or activity).
// The stored form ("svo_cached_wallet") holds only the keys that are known.
#include "core/Json.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

struct WalletTransaction {
    QString title;  // "" when the row has none
    QString date;   // shown as it is ("Yesterday")
    QString amount; // with its sign and currency ("+₹50")
    bool isCredit = true;
    Json raw;       // the row as received, which is what is stored

    static WalletTransaction fromJson(const Json& row);
    bool operator==(const WalletTransaction& other) const { return raw == other.raw; }
};

struct WalletData {
    std::optional<double> balance;
    std::optional<QString> referralCode;
    std::optional<int> totalReferrals;
    std::optional<QList<WalletTransaction>> transactions;

    // Nothing is known at all.
    [[nodiscard]] bool isEmpty() const { return !balance && !referralCode && !totalReferrals && !transactions; }

    // The stored form: "balance" (a real number), "referralCode", "totalReferrals", "transactions" (rows as
    // received), each only when known.
    [[nodiscard]] Json toJson() const;
    // Reads the stored form; a value of another kind than written is left out.
    static WalletData fromStored(const Json& map);

    bool operator==(const WalletData& other) const = default;
};

Q_DECLARE_METATYPE(WalletData)
