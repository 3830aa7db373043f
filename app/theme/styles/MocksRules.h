#pragma once
// The mock pages' part of the application style sheet: the cards that can be pressed (the dashboard's shortcut
// tiles and recent mocks, the scorecard upload area) and the weak topics' retest button.
#include <QString>

namespace styles {
[[nodiscard]] QString mocksRules(bool dark);
}
