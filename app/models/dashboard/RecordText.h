#pragma once
// Dates and numbers as the dashboard's records read and write them.
// - A day key is the "yyyy-MM-dd" text of a date-time in its own zone (a UTC time gives its UTC date).
// - ISO texts with a zone designator read as UTC date-times, without one as local date-times; they are written
//   back the same way ("Z" for UTC, nothing for local).
// - Numbers are strict: a value of another JSON type is an error (std::invalid_argument), never a silent 0.
#include "core/Json.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <string_view>

namespace record {

QString dayKey(const QDateTime& time);
QString dayKey(const QDate& date);
// nullopt when the text is not an ISO-8601 date or date-time. A bare date gives local midnight.
std::optional<QDateTime> parseIso(const QString& text);
QString isoText(const QDateTime& time);
// Local midnight of a calendar day (the first valid moment of that day when a clock change skips midnight).
QDateTime localMidnight(const QDate& date);

// The number under the first present key among keys; nullopt when none is present (null counts as absent).
// Throws std::invalid_argument when the value found is not a JSON number.
std::optional<double> number(const Json& object, json::Keys keys);
// The same, cut toward zero and kept within int.
std::optional<int> integer(const Json& object, json::Keys keys);
// The text form of the first present key (any JSON value), nullopt when none.
std::optional<QString> text(const Json& object, json::Keys keys);
// Rounded half away from zero, kept within int.
int rounded(double value);

} // namespace record
