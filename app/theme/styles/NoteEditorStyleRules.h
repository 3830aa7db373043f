#pragma once
// The note editor's part of the application style sheet: the formatting bar's squares and pills, the title and
// text fields, the raw-markdown block, the sheets' handles and the amber buttons.
#include <QString>

namespace styles {
[[nodiscard]] QString noteEditorRules(bool dark);
}
