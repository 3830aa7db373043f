#pragma once
// The user's study goals: the server owns them, "svo_store_goals" keeps the last known list. A new goal goes to
// the server first; a completion or deletion goes to the store first. Failed requests are queued in the outbox.
#include "models/goals/StudyGoal.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <optional>

class GoalsService : public QObject {
    Q_OBJECT
public:
    GoalsService() = default;
    static GoalsService& instance();

    // The stored goals; a goal that cannot be read is left out.
    [[nodiscard]] QList<StudyGoal> getCached();
    QCoro::Task<QList<StudyGoal>> fetch();
    QCoro::Task<std::optional<StudyGoal>> create(QString title, QString type, double targetValue, QString unit,
                                                 QString frequency);
    QCoro::Task<> markComplete(QString id);
    QCoro::Task<> remove(QString id); // the Part's `delete`
    QCoro::Task<> _cacheUpsert(StudyGoal goal);
};
