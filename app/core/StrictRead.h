#pragma once
// Readers for records whose fields must have one JSON type: a value of another type makes the whole record
// unreadable (json::ReadError), while null or a missing key gives the default.
#include "core/Json.h"

#include <QString>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace strict {

[[noreturn]] inline void fail(std::string_view record, std::string_view key, std::string_view expected) {
    throw json::ReadError(std::string(record) + ": \"" + std::string(key) + "\" is not " + std::string(expected));
}

inline const Json* field(const Json& map, std::string_view key) {
    if (!map.is_object()) return nullptr;
    auto it = map.find(key);
    return it == map.end() || it->is_null() ? nullptr : &*it;
}

// A number cut toward zero, kept within int (a huge count is still a count, not undefined behaviour).
inline int truncated(const Json& number) {
    if (number.is_number_integer()) {
        const long double v = number.is_number_unsigned() ? (long double)number.get<quint64>()
                                                          : (long double)number.get<qint64>();
        if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
        if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
        return int(v);
    }
    const double d = std::trunc(number.get<double>());
    if (std::isnan(d)) return 0;
    if (d >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (d <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return int(d);
}

inline std::optional<int> optInt(const Json& map, std::string_view record, std::string_view key) {
    const Json* v = field(map, key);
    if (!v) return std::nullopt;
    if (!v->is_number()) fail(record, key, "a number");
    return truncated(*v);
}

inline int integer(const Json& map, std::string_view record, std::string_view key, int fallback) {
    return optInt(map, record, key).value_or(fallback);
}

inline bool boolean(const Json& map, std::string_view record, std::string_view key, bool fallback) {
    const Json* v = field(map, key);
    if (!v) return fallback;
    if (!v->is_boolean()) fail(record, key, "a boolean");
    return v->get<bool>();
}

inline std::optional<QString> optText(const Json& map, std::string_view record, std::string_view key) {
    const Json* v = field(map, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) fail(record, key, "a text");
    return json::fromStd(v->get_ref<const std::string&>());
}

inline QString text(const Json& map, std::string_view record, std::string_view key, const QString& fallback) {
    return optText(map, record, key).value_or(fallback);
}

// Any value in its ordinary text form (7 -> "7"); absent for null or a missing key.
inline std::optional<QString> anyText(const Json& map, std::string_view key) {
    const Json* v = field(map, key);
    if (!v) return std::nullopt;
    return json::textForm(*v);
}

inline Json optionalText(const std::optional<QString>& value) {
    return value ? Json(json::toStd(*value)) : Json(nullptr);
}

} // namespace strict
