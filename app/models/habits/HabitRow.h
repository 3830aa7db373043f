#pragma once
// One habit as the tracker screen holds it, made from a stored month's record (or a starter habit).
#include "core/Json.h"

#include <QMap>
#include <QRgb>
#include <QString>
#include <optional>

struct HabitRow {
    QString id;
    QString name;
    // None when the record holds no readable colour (the screen chooses how such a habit is painted).
    std::optional<QRgb> color;
    int position = 0;
    // Ticked days of the month; a day that is not ticked has no entry.
    QMap<int, bool> checks;

    [[nodiscard]] bool isChecked(int day) const { return checks.value(day, false); }
    // The row of a stored habit record. Throws json::ReadError when "position" or a day is not a number.
    static HabitRow fromStoredRecord(const Json& record);
};
