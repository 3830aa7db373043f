#pragma once
// The habit consistency report: the month's habits with their percent and ticked days, the day totals, the four
// stat figures and the note, written as a PDF. Names and the note are drawn as plain text.
#include "models/habits/HabitRow.h"
#include "models/habits/HabitsAnalytics.h"

#include <QList>
#include <QString>

namespace HabitsPdfExport {

struct Report {
    QString monthLabel; // "March 2026"
    QList<HabitRow> habits;
    HabitsAnalytics analytics;
    int activeDay = 1;
    int daysInMonth = 30;
    QString note;
};

// The report's lines, top to bottom, as written.
[[nodiscard]] QStringList lines(const Report& report);
// False when the file cannot be written.
bool write(const QString& path, const Report& report);

} // namespace HabitsPdfExport
