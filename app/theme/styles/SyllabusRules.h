#pragma once
// The syllabus tracker's part of the application style sheet: its fields and drop-downs, the exam selector,
// and the buttons drawn in a subject's own colour (taken from the button's palette).
#include <QString>

namespace styles {
[[nodiscard]] QString syllabusRules(bool dark);
}
