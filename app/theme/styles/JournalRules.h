#pragma once
// The study journal's part of the application style sheet: the energy circles of the reflection form.
#include <QString>

namespace styles {
[[nodiscard]] QString journalRules(bool dark);
}
