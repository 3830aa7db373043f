#pragma once
// The cache upsert the feature services share: a stored list of records keyed by "id".
#include "core/Json.h"

#include <QString>
#include <cstddef>

namespace entity_upsert {

enum class NewAt { End, Front };

// Replaces the first record of `list` whose "id" is `id` by `record`, or adds `record` at the end (or the front, for
// lists kept newest first). Elements that are not records are passed over. Answers whether a record was replaced.
// A record whose own id differs from `id` (the server's record taking a temporary one's place) is held once: a copy
// of it already in the list (a fetch brought it meanwhile) is the one replaced, or goes.
inline bool upsertById(JsonList& list, const QString& id, const Json& record, NewAt newAt = NewAt::End) {
    const auto named = [](const Json& item, const QString& wanted) {
        if (!item.is_object()) return false;
        const auto it = item.find("id");
        return json::idEquals(it == item.end() ? Json() : *it, wanted);
    };
    const auto own = record.is_object() ? record.find("id") : record.end();
    const QString ownId = record.is_object() && own != record.end() && !own->is_null() ? json::idText(*own) : QString();
    const bool renamed = !ownId.isEmpty() && ownId != id;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!named(list[i], id)) continue;
        list[i] = record;
        for (size_t j = 0; renamed && j < list.size();) {
            if (j != i && named(list[j], ownId)) {
                list.erase(list.begin() + std::ptrdiff_t(j));
                if (j < i) --i;
            } else {
                ++j;
            }
        }
        return true;
    }
    if (renamed)
        for (Json& item : list)
            if (named(item, ownId)) {
                item = record;
                return true;
            }
    if (newAt == NewAt::Front)
        list.insert(list.begin(), record);
    else
        list.push_back(record);
    return false;
}

// A create's answer: the server's record takes the place of the device's copy (already under the server's id,
// `sentCopy`), unless that copy was edited or removed while the answer travelled. Answers whether list changed.
inline bool adoptServerCopy(JsonList& list, const Json& sentCopy, const Json& server) {
    const auto own = server.is_object() ? server.find("id") : server.end();
    if (!server.is_object() || own == server.end()) return false;
    const std::string asSent = json::dump(sentCopy);
    for (Json& item : list) {
        if (!item.is_object() || !json::idEquals(item.value("id", Json()), json::idText(*own))) continue;
        if (json::dump(item) != asSent) return false;
        item = server;
        return true;
    }
    return false;
}

} // namespace entity_upsert
