#pragma once
// Where the keyboard focus may go and what a user sees of it, for the whole application: a scroll area is a
// container, never a Tab stop (it shows nothing focused; its controls are the stops, and the arrow and page keys
// they leave alone still reach it), and a control that takes the focus is scrolled into view in every scroll
// area around it, however it got there (Tab, Shift+Tab, a page handing the focus on after a rebuild). Focus rings
// show while the keyboard is in use (theme/FocusRing).
//
// Tab follows the order a page reads in: a control made after its window was put together (a card built again
// after a load, a list grown as it scrolls) joins the end of the window's Tab chain, so a page that builds parts
// of itself later puts its chain back in order with keepReadingOrder.
#include <QList>

class QWidget;

namespace KeyboardFocus {

// Puts all three in force (once; later calls change nothing). Needs a QApplication.
void install();

// The Tab stops inside root (root too, when it is one) in reading order: the order root's layouts place its
// parts, one within another (a grid by rows); children no layout places follow in the order they were made. A
// control whose focus goes to a part of its own (a spin box and its field) is one stop.
[[nodiscard]] QList<QWidget*> readingStops(QWidget* root);

// Puts root's Tab stops in reading order, together, right after the last stop before root in its window's chain
// (first in the window when none comes before it). Give it a widget that keeps its place (the page, the list's
// column), not one just made. Cheap when the chain is already in order.
void keepReadingOrder(QWidget* root);

} // namespace KeyboardFocus
