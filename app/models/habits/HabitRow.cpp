/*
 * Builds a tracker row from a stored habit record, turning its array of day numbers into a lookup
 * of ticked days. Any malformed day rejects the whole row instead of dropping that day.
 */
#include "models/habits/HabitRow.h"

#include "core/ColorText.h"
#include "core/StrictRead.h"

HabitRow HabitRow::fromStoredRecord(const Json& record) {
    if (!record.is_object()) throw json::ReadError("habit: not an object");
    HabitRow row;
    row.id = strict::anyText(record, "id").value_or(QString());
    row.name = strict::anyText(record, "name").value_or(QString());
    row.color = colorText::parse(strict::anyText(record, "color").value_or(QString()));
    row.position = strict::integer(record, "habit", "position", 0);
    if (const Json* days = strict::field(record, "days")) {
        if (!days->is_array()) throw json::ReadError("habit: \"days\" is not an array");
        for (const Json& day : *days) {
            if (!day.is_number()) throw json::ReadError("habit: a day is not a number");
            // Days are cut to whole numbers and a repeated day overwrites its own entry, so 3, 3
            // and 3.7 leave one tick on day 3. The day is not checked against the length of the
            // month.
            row.checks.insert(strict::truncated(day), true);
        }
    }
    return row;
}
