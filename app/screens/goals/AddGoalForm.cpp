/*
 * Holds the rules for creating one goal, from typed text to finished request. begin() checks the
 * input and starts saving; finish() takes the service's answer. A refusal ends saving so the form
 * can be sent again.
 */
#include "screens/goals/AddGoalForm.h"

#include <cmath>

namespace GoalLabels {

QString labelFor(const QString& value) {
    QStringList pieces = value.split(u'_');
    // A doubled underscore yields an empty piece, which is left alone; "ONE_TIME" becomes "ONE"
    // and "TIME", then "One Time".
    for (QString& piece : pieces)
        if (!piece.isEmpty()) piece = piece.left(1) + piece.mid(1).toLower();
    return pieces.join(u' ');
}

const QStringList& typeValues() {
    static const QStringList values{QStringLiteral("DAILY_HOURS"), QStringLiteral("WEEKLY_HOURS"),
                                    QStringLiteral("SUBJECT_HOURS"), QStringLiteral("SESSIONS_COUNT"),
                                    QStringLiteral("CUSTOM")};
    return values;
}

const QStringList& frequencyValues() {
    static const QStringList values{QStringLiteral("DAILY"), QStringLiteral("WEEKLY"), QStringLiteral("MONTHLY"),
                                    QStringLiteral("ONE_TIME")};
    return values;
}

QString unitFor(const QString& type) {
    return type == u"SESSIONS_COUNT" ? QStringLiteral("sessions") : QStringLiteral("hours");
}

std::optional<double> parseTarget(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0) return std::nullopt;
    return value;
}

} // namespace GoalLabels

std::optional<GoalCreateRequest> AddGoalForm::begin() {
    const QString trimmed = title.trimmed();
    const std::optional<double> target = GoalLabels::parseTarget(targetText);
    if (trimmed.isEmpty() || !target) {
        _error = QStringLiteral("Enter a title and a target above zero.");
        return std::nullopt;
    }
    _saving = true;
    _error.reset();
    return GoalCreateRequest{trimmed, type, *target, GoalLabels::unitFor(type), frequency};
}

bool AddGoalForm::finish(const std::optional<StudyGoal>& created) {
    // Saving stays on after success, which blocks another submit while the sheet closes.
    if (created) return true;
    _saving = false;
    _error = QStringLiteral("Could not create the goal. Check the values.");
    return false;
}
