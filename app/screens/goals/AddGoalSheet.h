#pragma once
// "New study goal": the bottom sheet that creates a goal through GoalsService. It stays open with its message
// when the input is refused or the server turns the goal down; a created goal (also one made offline) is
// handed over through goalCreated before the sheet closes.
#include "models/goals/StudyGoal.h"
#include "screens/goals/AddGoalForm.h"
#include "widgets/navigation/OverlayCard.h"

#include <QCoro/QCoroTask>

class BusyButton;
class QComboBox;
class QLabel;
class QLineEdit;

class AddGoalSheet : public OverlayCard {
    Q_OBJECT
public:
    explicit AddGoalSheet(QWidget* parent = nullptr);

    // "Create goal".
    void submit();
    [[nodiscard]] const AddGoalForm& form() const { return _form; }

Q_SIGNALS:
    void goalCreated(const StudyGoal& goal);

private:
    QCoro::Task<> _submit();
    void _showState();

    AddGoalForm _form;
    QLineEdit* _title = nullptr;
    QComboBox* _type = nullptr;
    QLineEdit* _target = nullptr;
    QComboBox* _frequency = nullptr;
    QLabel* _error = nullptr;
    BusyButton* _create = nullptr;
};
