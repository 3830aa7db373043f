#pragma once
// The in-window date picker (a calendar card over the root navigator) that the dashboard and the study journal
// open, behind a "next answer" seam: a test sets the answer the next call gives, and no card opens.
#include <QCoro/QCoroTask>
#include <QDate>
#include <QString>
#include <optional>

namespace DatePicker {

// A calendar between first and last with selected chosen; none when cancelled.
QCoro::Task<std::optional<QDate>> pickDate(QDate selected, QDate first, QDate last, QString helpText);

// Seam for tests.
extern std::optional<std::optional<QDate>> nextDate;

} // namespace DatePicker
