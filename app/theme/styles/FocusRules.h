#pragma once
// The application style sheet's focus rings: the controls the sheet dresses show the keyboard focus with the
// ring the painted controls draw (theme/FocusRing), while the keyboard is in use: each rule selects on the
// focused control's FocusRing::kProperty. Kept last in the sheet so a ring wins over a control's own border.
#include <QString>

namespace styles {
[[nodiscard]] QString focusRules(bool dark);
}
