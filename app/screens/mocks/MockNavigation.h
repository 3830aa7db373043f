#pragma once
// How the mock pages open and close one another on the root navigator.
#include <QString>

class QWidget;

namespace mock_nav {
// Pushes the page on the root navigator (deleted at once when there is none).
void push(QWidget* page);
// Closes the page when it is the navigator's current page; false otherwise.
bool close(QWidget* page);
} // namespace mock_nav
