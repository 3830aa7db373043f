#pragma once
// The timetable's part of the application style sheet: the selected day of the week strip and the
// overnight badge of the slot dialogs.
#include <QString>

namespace styles {
[[nodiscard]] QString timetableRules(bool dark);
}
