#pragma once
// The user's place in the beta programme as GET "/beta/me" reports it.
#include "core/Json.h"

#include <QString>
#include <optional>

struct BetaStatus {
    std::optional<QString> status; // "APPROVED", "PENDING", ...
    bool isBetaTester = false;

    // Active wins over pending.
    [[nodiscard]] bool isActive() const { return isBetaTester || status == QLatin1String("APPROVED"); }
    [[nodiscard]] bool isPending() const { return status == QLatin1String("PENDING"); }

    // "status" (else "data"."status") and "isBetaTester" (else "isBeta"). nullopt for an answer that is not a
    // map; throws json::ReadError for a status that is not text or a flag that is not a boolean.
    static std::optional<BetaStatus> fromAnswer(const Json& answer);
};
