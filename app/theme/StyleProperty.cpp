/*
 * Stores a changed property and polishes the widget afresh so style rules match again; an equal
 * value skips that cost.
 */
#include "theme/StyleProperty.h"

#include <QStyle>
#include <QWidget>

namespace StyleProperty {

void set(QWidget* widget, const char* name, const QVariant& value) {
    if (!widget || widget->property(name) == value) return;
    widget->setProperty(name, value);
    QStyle* style = widget->style();
    style->unpolish(widget);
    style->polish(widget);
    widget->update();
}

} // namespace StyleProperty
