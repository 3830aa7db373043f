#pragma once
// Colours a widget is given once, while it is built, and that Qt keeps as given (a palette role, a picture of
// an icon, a rich text): applied again from the theme in force every time the theme changes, so a page opened in
// one theme shows the other's colours as soon as it is chosen. Colours read at paint time need none of this.
#include "theme/ThemeColor.h"

#include <QPalette>
#include <QString>

#include <functional>

class QLabel;
class QObject;
class QWidget;

namespace ThemeFollow {

// Runs apply now (unless the owner was just given the same colours) and again after each change of the theme in
// force, for as long as owner lives. A later call with the same owner and name replaces the earlier one, so a
// part re-coloured by its state follows only the colour it was given last.
void bind(QObject* owner, const QString& name, std::function<void()> apply, bool applyNow = true);
// Stops what bind(owner, name, ...) started.
void unbind(QObject* owner, const QString& name);

// Sets the colour of one of the widget's palette roles (the label's text by default), in step with the theme
// when the colour is a named one.
void setColor(QWidget* widget, const ThemeColor& color, QPalette::ColorRole role = QPalette::WindowText);
// Shows a Material icon as the label's picture, drawn in the colour.
void setIconPicture(QLabel* label, const QString& icon, int size, const ThemeColor& color);

} // namespace ThemeFollow
