#pragma once
// The dashboard's dialogs and pickers, each behind a "next answer" seam: a test sets the answer the next call
// gives, and no dialog opens. Dialogs are overlays of the root navigator; pickers of files are native.
#include <QCoro/QCoroTask>
#include <QDate>
#include <QString>
#include <functional>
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
// "Edit Task" with its title field and priority chips. A Save answer goes through keep (when given) before the
// dialog closes: false (the device could not keep the change) leaves the dialog open with what was typed.
using EditKeeper = std::function<QCoro::Task<bool>(EditAnswer answer)>;
QCoro::Task<EditAnswer> editTask(QString title, QString label, EditKeeper keep = {});

// Seams for tests.
extern std::optional<bool> nextConfirm;
extern std::optional<std::optional<QString>> nextCustomPriority;
extern std::optional<EditAnswer> nextEdit;

} // namespace DashboardDialogs
