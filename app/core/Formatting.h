#pragma once
// Dates, numbers and day keys, always in the en_US locale whatever the desktop's locale is.
// Date and number patterns are ICU patterns ("MMM d, yyyy", "hh:mm a", "EEE, MMM d, yyyy 'at' hh:mm a").
#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace formatting {

// The wall-clock time of `dateTime` as it stands (local, UTC or its own offset) in the pattern.
// An invalid date-time gives an empty text.
[[nodiscard]] QString formatDate(const QDateTime& dateTime, const QString& pattern);
// A calendar date in the pattern; time-of-day fields read as noon.
[[nodiscard]] QString formatDate(const QDate& date, const QString& pattern);
// A number in an ICU decimal pattern ("#,##0", "0.0"); halves round away from zero.
[[nodiscard]] QString formatNumber(double value, const QString& pattern);
// The shortest text that reads back as value, with at least one decimal: 2 -> "2.0", 0.25 -> "0.25".
[[nodiscard]] QString shortestDecimal(double value);

// "yyyy-MM-dd" of a local calendar date (empty for an invalid date).
[[nodiscard]] QString dayKey(const QDate& date);
// Reads exactly "yyyy-MM-dd" (four, two and two digits); anything else, or a date that does not exist, is
// nullopt.
[[nodiscard]] std::optional<QDate> parseDayKey(const QString& text);

} // namespace formatting
