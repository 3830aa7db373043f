#pragma once
// Where the keyboard focus may go and what a user sees of it, for the whole application: a scroll area is a
// container, never a Tab stop (it shows nothing focused; its controls are the stops, and the arrow and page keys
// they leave alone still reach it), and a control that takes the focus is scrolled into view in every scroll
// area around it, however it got there (Tab, Shift+Tab, a page handing the focus on after a rebuild). Focus rings
// show while the keyboard is in use (theme/FocusRing).

namespace KeyboardFocus {

// Puts all three in force (once; later calls change nothing). Needs a QApplication.
void install();

} // namespace KeyboardFocus
