#pragma once
// Sets a dynamic property the application's style sheet selects on, and has the sheet read it again (Qt reads
// property selectors only when a widget is polished).
#include <QVariant>

class QWidget;

namespace StyleProperty {
void set(QWidget* widget, const char* name, const QVariant& value);
} // namespace StyleProperty
