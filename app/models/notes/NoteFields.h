#pragma once
// How the note records read their members: text takes any scalar by its text form, counts take integers or
// decimal text, dates take ISO text or now.
#include "core/Json.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <string_view>
#include <utility>

namespace note_fields {

std::optional<QString> text(const Json& map, std::string_view key);
std::optional<qint64> count(const Json& map, std::string_view key);
QDateTime dateOrNow(const Json& map, std::string_view key);
// Two dates of one record, each as dateOrNow reads it. A second date written exactly as the first (a record never
// changed since it was made) is the first one's copy: reading a local time asks the system's time zone each time,
// which is most of what reading a year of records costs.
std::pair<QDateTime, QDateTime> datesOrNow(const Json& map, std::string_view first, std::string_view second);
std::string isoText(const QDateTime& time);

} // namespace note_fields
