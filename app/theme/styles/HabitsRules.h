#pragma once
// The habit tracker's part of the application style sheet: its name field, the green add button, the note box,
// the motivation card and the transparent areas between its cards.
#include <QString>

namespace styles {
[[nodiscard]] QString habitsRules(bool dark);
}
