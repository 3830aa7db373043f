#pragma once
// Reads of a value already found in a record, by the rules of record::number, record::integer and record::text
// (nullptr or null: absent; a number field holding anything else throws std::invalid_argument). For readers that
// walk an object's members once instead of looking each key up.
#include "core/Json.h"

#include <QString>
#include <optional>

namespace record {

std::optional<double> numberValue(const Json* value);
std::optional<int> integerValue(const Json* value);
std::optional<QString> textValue(const Json* value);

} // namespace record
