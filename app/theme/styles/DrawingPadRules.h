#pragma once
// The drawing pad's part of the application style sheet: its toolbar chips (selected or plain, in the accent
// of the tool or eraser they belong to), the pen link of the view header, the eraser size slider and the
// transparent toolbar rows.
#include <QString>

namespace styles {
[[nodiscard]] QString drawingPadRules(bool dark);
}
