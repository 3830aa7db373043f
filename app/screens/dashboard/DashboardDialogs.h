#pragma once
// The dashboard's dialogs and pickers, each behind a "next answer" seam: a test sets the answer the next call
// gives, and no dialog opens. Dialogs are overlays of the root navigator; pickers of files are native.
#include <QCoro/QCoroTask>
#include <QDate>
#include <QString>
#include <optional>

class QWidget;

namespace DashboardDialogs {

struct EditAnswer {
    enum class Action { Cancel, Save, Delete } action = Action::Cancel;
    QString title;
    QString label;
};

// "Delete Task?": true only for "Delete".
QCoro::Task<bool> confirmDeleteTask(QString title);
// "Add Custom Priority": the trimmed label, or none.
QCoro::Task<std::optional<QString>> askCustomPriority();
// "Edit Task" with its title field and priority chips.
QCoro::Task<EditAnswer> editTask(QString title, QString label);

// Seams for tests.
extern std::optional<bool> nextConfirm;
extern std::optional<std::optional<QString>> nextCustomPriority;
extern std::optional<EditAnswer> nextEdit;

} // namespace DashboardDialogs
