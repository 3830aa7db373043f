#pragma once
// The application style sheet's focus rings: the controls the sheet dresses show the keyboard focus with the
// ring the painted controls draw (theme/FocusRing). Kept last in the sheet so a ring wins over a control's
// own border at equal weight.
#include <QString>

namespace styles {
[[nodiscard]] QString focusRules(bool dark);
}
