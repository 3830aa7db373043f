#pragma once
// The ring a control shows while it holds the keyboard focus, one look for the whole app: the style sheet's
// focus rules and the controls that paint themselves take their colour and width from here, and whether it shows.
//
// A ring shows where the keyboard is at work, as a Linux desktop shows it: after focus came by Tab, Shift+Tab, an
// arrow or a shortcut, and after any key; not after a mouse click (nor a press on the control that has the focus)
// until the keyboard is used again. Focus a program gives (a dialog opening on its first field) follows the last
// input. What a window shows is the toolkit's own mark, Qt::WA_KeyboardFocusChange, which Qt's styles read too; the
// last input's kind is kept here and handed to the windows it can reach when it changes, and to any other window
// when that window shows or is activated.
#include <QColor>
#include <QRectF>

class QEvent;
class QObject;

class QPainter;
class QWidget;

namespace FocusRing {

inline constexpr qreal kWidth = 2.0;

// The dynamic property the style sheet's focus rules select on, as `[keyboardFocus="true"]:focus`: true on the
// focused control while its ring shows. It may stay true on a control the focus has left, hence the `:focus`.
inline constexpr char kProperty[] = "keyboardFocus";

// The ring's colour in a theme: the accent, a shade darker on the light theme so it stands out on white cards.
[[nodiscard]] QColor color(bool dark);
[[nodiscard]] QColor color(const QWidget* widget);

// Whether `widget` shows its ring: it has the focus, and the keyboard was the last input.
[[nodiscard]] bool shown(const QWidget* widget);

// Has the rings follow the input: the application's one keyboard-focus filter (KeyboardFocus::install) hands it
// every event it sees.
void observe(QObject* watched, QEvent* event);

// Draws the ring just inside `box` (a rounded rectangle of `radius`) when `widget` shows it (see shown); nothing
// otherwise. The painter's pen and brush are left as they were.
void paint(QPainter& p, const QWidget* widget, const QRectF& box, qreal radius);
// The same around the whole widget.
void paint(QPainter& p, const QWidget* widget, qreal radius);
// The same as a circle inside `box`.
void paintRound(QPainter& p, const QWidget* widget, const QRectF& box);

} // namespace FocusRing
