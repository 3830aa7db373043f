#pragma once
// The main frame's part of the application style sheet: text roles, frame buttons, chips and pills of the
// drawer, the notification views and the placeholder pages.
#include <QString>

namespace styles {
[[nodiscard]] QString frameRules(bool dark);
}
