#pragma once
// One calendar month of the habit tracker: its habits in stored order and its note.
#include "models/habits/HabitRow.h"

#include <QList>
#include <QString>
#include <optional>

struct HabitsMonth {
    QList<HabitRow> habits;
    QString noteContent;
    std::optional<QString> noteId;
};
