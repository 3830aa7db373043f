#pragma once
// Dates of learning records: ISO-8601 text read leniently (with or without milliseconds, zone or time), kept
// as it stands (a UTC time stays UTC); unreadable or missing gives now from the Clock.
#include "core/Json.h"

#include <QDateTime>

namespace learning_dates {
[[nodiscard]] QDateTime read(const Json& map, const char* key);
[[nodiscard]] std::string write(const QDateTime& when);
} // namespace learning_dates
