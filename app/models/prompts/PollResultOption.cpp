/*
 * Converts one poll option's result to and from JSON; absent numbers become 0 and an absent text
 * becomes empty.
 */
#include "models/prompts/PollResultOption.h"

#include "core/StrictRead.h"

PollResultOption PollResultOption::fromJson(const Json& map) {
    constexpr std::string_view record = "PollResultOption";
    PollResultOption option;
    option.index = strict::integer(map, record, "index", 0);
    // Unlike the three numbers, the text is read without a type check, so an odd label does not
    // reject the option.
    option.text = strict::anyText(map, "text").value_or(QString());
    option.count = strict::integer(map, record, "count", 0);
    option.percentage = strict::integer(map, record, "percentage", 0);
    return option;
}

Json PollResultOption::toJson() const {
    Json out = Json::object();
    out["index"] = index;
    out["text"] = json::toStd(text);
    out["count"] = count;
    out["percentage"] = percentage;
    return out;
}
