#pragma once
// The totals of an announcement's poll.
#include "core/Json.h"
#include "models/prompts/PollResultOption.h"

#include <vector>

struct PollStats {
    int totalVotes = 0;
    std::vector<PollResultOption> results;

    // Throws std::invalid_argument when "totalVotes" is not a number, "results" is neither a list nor absent,
    // or one of the listed options is unreadable. Elements of "results" that are not objects are skipped.
    static PollStats fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;

    bool operator==(const PollStats&) const = default;
};
