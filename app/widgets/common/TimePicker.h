#pragma once
// The in-window time picker (hour, minute and AM/PM, all keyboard-operable) behind a "next answer" seam: a test
// sets the answer the next call gives, and no card opens.
#include <QCoro/QCoroTask>
#include <QString>
#include <QTime>
#include <optional>

namespace TimePicker {

// A time of day starting at initial; none when cancelled.
QCoro::Task<std::optional<QTime>> pickTime(QTime initial, QString helpText);

// Seam for tests.
extern std::optional<std::optional<QTime>> nextTime;

} // namespace TimePicker
