#pragma once
// One class or study slot of the active timetable: a weekly slot, a one-time slot or a date range.
#include "constants/RecordColors.h"
#include "core/ColorText.h"
#include "core/Json.h"

#include <QDate>
#include <QString>
#include <optional>

struct TimetableSlot {
    QString id;
    QString subject;
    QString notes;
    QString location;
    QString color = colorText::toHex(recordcolor::kTimetableSlotUnset);
    int dayOfWeek = 0; // 0 Monday .. 6 Sunday
    QString startTime = QStringLiteral("09:00");
    QString endTime = QStringLiteral("10:00");
    bool repeatWeekly = true;
    bool cancelled = false;
    std::optional<QDate> oneTimeDate;
    std::optional<QDate> rangeStartDate;
    std::optional<QDate> rangeEndDate;
    std::optional<QDate> activeFrom;

    // A wrong type in "dayOfWeek", "repeatWeekly" or "cancelled" throws json::ReadError.
    static TimetableSlot fromJson(const Json& map);
    // All fourteen keys; dates as local midnight without a zone, or null.
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] int startMinutes() const { return minutesOf(startTime); }
    [[nodiscard]] int endMinutes() const { return minutesOf(endTime); }
    [[nodiscard]] bool occursOn(const QDate& day) const;

    // Minutes of the day of "HH:mm" (no range check; 0 when there are not two parts).
    [[nodiscard]] static int minutesOf(const QString& text);
};
