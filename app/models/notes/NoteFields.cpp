/*
 * Reads optional text, integers and dates from a JSON object and writes dates back as text. A map
 * that is not an object, an absent key and a null value are treated alike: text and count give
 * nullopt, and the date readers fall back to the clock's current time.
 */
#include "models/notes/NoteFields.h"

#include "core/Clock.h"
#include "models/dashboard/RecordText.h"

namespace note_fields {

namespace {
const Json* noteMember(const Json& map, std::string_view key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() || it->is_null() ? nullptr : &*it;
}
} // namespace

std::optional<QString> text(const Json& map, std::string_view key) {
    const Json* v = noteMember(map, key);
    if (!v) return std::nullopt;
    return json::textForm(*v);
}

std::optional<qint64> count(const Json& map, std::string_view key) {
    const Json* v = noteMember(map, key);
    if (!v) return std::nullopt;
    if (v->is_number_integer()) {
        if (v->is_number_unsigned()) {
            const quint64 u = v->get<quint64>();
            // Capped at the largest qint64, since a plain cast of a bigger value would turn
            // negative.
            return u > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
        }
        return v->get<qint64>();
    }
    bool ok = false;
    // Anything but a JSON integer counts only if its whole text form is a base-10 integer; "12a"
    // gives nullopt.
    const qint64 parsed = json::textForm(*v).toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return parsed;
}

QDateTime dateOrNow(const Json& map, std::string_view key) {
    if (const auto t = text(map, key))
        if (const auto parsed = record::parseIso(*t)) return *parsed;
    return Clock::current().now();
}

std::pair<QDateTime, QDateTime> datesOrNow(const Json& map, std::string_view first, std::string_view second) {
    const std::optional<QString> firstText = text(map, first);
    const std::optional<QDateTime> firstDate = firstText ? record::parseIso(*firstText) : std::nullopt;
    const QDateTime firstOut = firstDate ? *firstDate : Clock::current().now();
    // Equal texts reuse the date already parsed; otherwise the second field is read on its own,
    // with its own fallback to the clock.
    if (firstDate && text(map, second) == firstText) return {firstOut, firstOut};
    return {firstOut, dateOrNow(map, second)};
}

std::string isoText(const QDateTime& time) { return json::toStd(record::isoText(time)); }

} // namespace note_fields
