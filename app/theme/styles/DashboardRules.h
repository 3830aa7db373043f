#pragma once
// The home dashboard's part of the application style sheet: its icon tiles, the to-do card's field, buttons
// and priority chips, the streak strip, the medal pills, the own-rank row and the journal button.
#include <QString>

namespace styles {
[[nodiscard]] QString dashboardRules(bool dark);
}
