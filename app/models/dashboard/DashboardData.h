#pragma once
// The home dashboard's figures: one immutable snapshot, built from the stores or from a load.
#include "core/Json.h"
#include "models/todos/TodoModel.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

struct WeeklyActivityDay {
    QString dayLabel;
    QDateTime date;
    double hours = 0;
    int minutes = 0;
    int sessionCount = 0;

    [[nodiscard]] Json toJson() const;
};

using WeekActivity = QList<WeeklyActivityDay>;

struct DashboardData {
    int todayMinutes = 0;
    int targetMinutes = 120;
    int todaySessions = 0;
    int currentStreak = 1;
    int longestStreak = 1;
    bool streakFrozen = false;
    TodoList todos;
    std::optional<Json> checkin;
    JsonList timetableSlots;
    int revisionDue = 0;
    WeekActivity weekActivity;
    double weekTotalHours = 0;
    double weekAvgHours = 0;

    [[nodiscard]] DashboardData copyWith(const TodoList& newTodos) const {
        DashboardData copy = *this;
        copy.todos = newTodos;
        return copy;
    }
};
