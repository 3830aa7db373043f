/*
 * Converts a poll's vote total and its per-option results, delegating each option to
 * PollResultOption.
 */
#include "models/prompts/PollStats.h"

#include "core/StrictRead.h"

PollStats PollStats::fromJson(const Json& map) {
    constexpr std::string_view record = "PollStats";
    PollStats stats;
    stats.totalVotes = strict::integer(map, record, "totalVotes", 0);
    if (const Json* results = strict::field(map, "results")) {
        if (!results->is_array()) strict::fail(record, "results", "a list");
        // Non-map elements are skipped, but an exception from one malformed option is not caught
        // here and discards the whole poll result.
        for (const Json& item : *results)
            if (item.is_object()) stats.results.push_back(PollResultOption::fromJson(item));
    }
    return stats;
}

Json PollStats::toJson() const {
    Json list = Json::array();
    for (const auto& option : results) list.push_back(option.toJson());
    Json out = Json::object();
    out["totalVotes"] = totalVotes;
    out["results"] = std::move(list);
    return out;
}
