#pragma once
// The syllabus tracker's part of the application style sheet: its fields and drop-downs, the exam selector,
// and the topic ticks.
#include <QString>

namespace styles {
[[nodiscard]] QString syllabusRules(bool dark);
}
