#pragma once
// A study goal: a target the user set (hours a day, a week, of one subject, a number of sessions, or custom).
#include "core/Json.h"

#include <QString>
#include <optional>

struct StudyGoal {
    QString id;
    QString title;
    QString type = QStringLiteral("DAILY_HOURS");
    double targetValue = 1.0;
    double currentValue = 0.0;
    QString unit = QStringLiteral("hours");
    QString frequency = QStringLiteral("DAILY");
    QString status = QStringLiteral("ACTIVE");
    std::optional<QString> subject;

    // Throws std::invalid_argument when "targetValue" or "currentValue" is present but not a number.
    static StudyGoal fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;
    [[nodiscard]] double progress() const;
    [[nodiscard]] bool isCompleted() const { return status == u"COMPLETED"; }
};
