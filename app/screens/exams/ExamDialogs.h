#pragma once
// The exam countdown screen's add and edit dialogs (cards on the root navigator). The add dialog steps aside when
// saved, before the server answers; a refusal, or a device that cannot keep the exam, brings it back with what
// was typed.
#include "models/exams/ExamCountdown.h"
#include "screens/exams/ExamFigures.h"

#include <QDateTime>
#include <functional>

class QWidget;

namespace examdialogs {

// onAdded receives the created (or offline) exam and says whether the screen still took it (false once it has gone:
// no message then).
void openAddExam(QWidget* context, std::function<bool(const ExamCountdown&)> onAdded);
// onSaved receives the trimmed title, the date and the primary flag; onDeleted follows a confirmed deletion.
void openEditExam(QWidget* context, const ExamRow& row,
                  std::function<void(const QString&, const QDateTime&, bool)> onSaved, std::function<void()> onDeleted);

// The refusal's text for the snack bar: a date refusal (400, 422, or an answer without a record) or the
// server's own message.
[[nodiscard]] QString addRefusalText(int status, const QString& message);

} // namespace examdialogs
