/*
 * Parses record dates by trying ISO forms in turn, and writes them with milliseconds so that a
 * stored time keeps its precision.
 */
#include "models/learning/LearningDates.h"

#include "core/Clock.h"

namespace learning_dates {

QDateTime read(const Json& map, const char* key) {
    const Json* value = json::find(map, {key});
    if (value && value->is_string()) {
        const QString text = json::fromStd(value->get_ref<const std::string&>()).trimmed();
        QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!parsed.isValid()) parsed = QDateTime::fromString(text, Qt::ISODate);
        if (!parsed.isValid()) {
            // A day without a time counts as local midnight.
            const QDate day = QDate::fromString(text, Qt::ISODate);
            if (day.isValid()) parsed = QDateTime(day, QTime(0, 0));
        }
        if (parsed.isValid()) return parsed;
    }
    // Missing, non-text and unreadable values all end here, so callers get a valid date but can't
    // tell it was replaced.
    return Clock::current().now();
}

std::string write(const QDateTime& when) { return json::toStd(when.toString(Qt::ISODateWithMs)); }

} // namespace learning_dates
