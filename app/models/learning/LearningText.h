#pragma once
// The text form of a record's field, read leniently: any JSON value gives its text; a missing key or null
// gives nothing.
#include "core/Json.h"

#include <QString>
#include <optional>

namespace learning_text {

inline std::optional<QString> opt(const Json& map, json::Keys keys) {
    const Json* value = json::find(map, keys);
    if (!value) return std::nullopt;
    return json::textForm(*value);
}

inline QString text(const Json& map, json::Keys keys, const QString& fallback = {}) {
    return opt(map, keys).value_or(fallback);
}

inline Json optionalJson(const std::optional<QString>& value) {
    return value ? Json(json::toStd(*value)) : Json(nullptr);
}

} // namespace learning_text
