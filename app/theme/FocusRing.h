#pragma once
// The ring a control shows while it holds the keyboard focus, one look for the whole app: the style sheet's
// focus rules and the controls that paint themselves take their colour and width from here.
#include <QColor>
#include <QRectF>

class QPainter;
class QWidget;

namespace FocusRing {

inline constexpr qreal kWidth = 2.0;

// The ring's colour in a theme: the accent, a shade darker on the light theme so it stands out on white cards.
[[nodiscard]] QColor color(bool dark);
[[nodiscard]] QColor color(const QWidget* widget);

// Draws the ring just inside `box` (a rounded rectangle of `radius`) when `widget` has the focus; nothing
// otherwise. The painter's pen and brush are left as they were.
void paint(QPainter& p, const QWidget* widget, const QRectF& box, qreal radius);
// The same around the whole widget.
void paint(QPainter& p, const QWidget* widget, qreal radius);
// The same as a circle inside `box`.
void paintRound(QPainter& p, const QWidget* widget, const QRectF& box);

} // namespace FocusRing
