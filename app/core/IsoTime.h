#pragma once
// The lenient ISO-8601 reader of the records the server sends: basic or extended form, a "T", a space or nothing
// between date and time, any number of fraction digits (finer than milliseconds dropped), "Z" or an offset.
#include <QDateTime>
#include <QString>

namespace isotime {

// A time with "Z" or an offset comes back in UTC, one without as local wall-clock time; invalid when the text
// is not such a date or date-time.
QDateTime parseLenient(const QString& text);

} // namespace isotime
