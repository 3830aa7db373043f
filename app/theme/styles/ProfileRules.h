#pragma once
// The profile screen's and its sheets' part of the application style sheet: the editable fields, the exam
// chips, the theme pills, the sync status box, the phone box, the code boxes, the banners and the buttons.
#include <QString>

namespace styles {
[[nodiscard]] QString profileRules(bool dark);
}
