#pragma once
// The result of one poll option, as the server counts it.
#include "core/Json.h"

#include <QString>

struct PollResultOption {
    int index = 0;
    QString text;
    int count = 0;
    int percentage = 0; // whole percent; the server may send fractions, which are cut toward zero

    // Throws std::invalid_argument when "index", "count" or "percentage" holds something other than a number.
    static PollResultOption fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;

    bool operator==(const PollResultOption&) const = default;
};
