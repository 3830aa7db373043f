#pragma once
// The add-goal sheet's rules without its widgets: the choices and their labels, the unit of a type, the target's
// reading, and the state of one create (error text, saving).
#include "models/goals/StudyGoal.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace GoalLabels {
// "DAILY_HOURS" -> "Daily Hours": each "_"-piece keeps its first character and lower-cases the rest.
[[nodiscard]] QString labelFor(const QString& value);
[[nodiscard]] const QStringList& typeValues();
[[nodiscard]] const QStringList& frequencyValues();
// "sessions" for "SESSIONS_COUNT", else "hours".
[[nodiscard]] QString unitFor(const QString& type);
// A finite number above zero, else none ("", "abc", "0", "-1", "inf", "nan", "1e400").
[[nodiscard]] std::optional<double> parseTarget(const QString& text);
} // namespace GoalLabels

// What GoalsService::create is asked for.
struct GoalCreateRequest {
    QString title;
    QString type;
    double targetValue = 0;
    QString unit;
    QString frequency;
};

class AddGoalForm {
public:
    QString title;
    QString targetText = QStringLiteral("2");
    QString type = QStringLiteral("DAILY_HOURS");
    QString frequency = QStringLiteral("DAILY");

    // Checks the input: the request to send (saving starts, the error clears), or none with the error set.
    [[nodiscard]] std::optional<GoalCreateRequest> begin();
    // The service's answer: true when the sheet may close; otherwise saving ends with the error set.
    bool finish(const std::optional<StudyGoal>& created);
    // The save was not kept and the user was told already: the form may be sent again as it stands.
    void notKept() { _saving = false; }

    [[nodiscard]] const std::optional<QString>& error() const { return _error; }
    [[nodiscard]] bool isSaving() const { return _saving; }

private:
    std::optional<QString> _error;
    bool _saving = false;
};
