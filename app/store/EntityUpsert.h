#pragma once
// The cache upsert the feature services share: a stored list of records keyed by "id".
#include "core/Json.h"

#include <QString>

namespace entity_upsert {

enum class NewAt { End, Front };

// Replaces the first record of `list` whose "id" is `id` by `record`, or adds `record` at the end (or the front, for
// lists kept newest first). Elements that are not records are passed over. Answers whether a record was replaced.
inline bool upsertById(JsonList& list, const QString& id, const Json& record, NewAt newAt = NewAt::End) {
    for (Json& item : list) {
        if (!item.is_object()) continue;
        const auto it = item.find("id");
        if (!json::idEquals(it == item.end() ? Json() : *it, id)) continue;
        item = record;
        return true;
    }
    if (newAt == NewAt::Front)
        list.insert(list.begin(), record);
    else
        list.push_back(record);
    return false;
}

} // namespace entity_upsert
