#pragma once
// The frame the mock pages share: the page background, the top bar's back button and title, and the rebuild of a
// column (its widgets hidden and unparented at once, deleted once control has left their handlers).
#include <QString>

class QHBoxLayout;
class QLayout;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace mock_page {

// Fills page with the page background of the theme.
void paintBackground(QWidget* page);
// Names page by objectName and title, paints its background and gives it its column (the top bar's margins).
QVBoxLayout* column(QWidget* page, const QString& objectName, const QString& title);
// The back arrow (named backName, not yet connected) and the title beside it, added to bar.
QToolButton* addBackAndTitle(QHBoxLayout* bar, QWidget* page, const QString& title, const QString& backName);
// The refresh arrow (named name, not yet connected) at the end of bar.
QToolButton* addRefresh(QHBoxLayout* bar, QWidget* page, const QString& name);
// Empties layout; withNested also empties the layouts it holds.
void clear(QLayout* layout, bool withNested = false);

} // namespace mock_page
