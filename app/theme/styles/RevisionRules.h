#pragma once
// The revision page's part of the application style sheet: its dialog fields, its chips (status, exam,
// subject and confidence) and its exam and subject selectors.
#include <QString>

namespace styles {
[[nodiscard]] QString revisionRules(bool dark);
}
