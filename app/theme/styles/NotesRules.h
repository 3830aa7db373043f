#pragma once
// The notes page's part of the application style sheet: the search field, the tab chips, the card pills and
// the floating "New Note" button.
#include <QString>

namespace styles {
[[nodiscard]] QString notesRules(bool dark);
}
