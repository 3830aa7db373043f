#pragma once
// The study journal's part of the application style sheet: the energy circles and the "Jump to Today" chip of
// the reflection form, and the chosen mood filter.
#include <QString>

namespace styles {
[[nodiscard]] QString journalRules(bool dark);
}
