// The pop-up menus the app opens are on the accessibility bus: a reader finds the open menu as a pop-up menu and
// each entry by its role and the name it shows.
#include "TaskRunner.h"

#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/notes/HandwritingCanvas.h"

#include <QAccessible>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

using testing_support::waitUntil;

namespace {

// The entries of an open menu as a reader finds them: each menu item's name.
QStringList readEntries(QMenu* menu) {
    QStringList items;
    QAccessibleInterface* popup = QAccessible::queryAccessibleInterface(menu);
    if (!popup || popup->role() != QAccessible::PopupMenu) return {QStringLiteral("<no pop-up menu>")};
    for (int i = 0; i < popup->childCount(); ++i)
        if (QAccessibleInterface* child = popup->child(i); child && child->role() == QAccessible::MenuItem)
            items << child->text(QAccessible::Name);
    return items;
}

TEST(MenuAccessibilityTest, TheDrawingPadsPaperStylesAreReadByRoleAndName) {
    Navigator navigator;
    NavigationService::instance().setNavigator(&navigator);
    auto* pad = new HandwritingCanvas(QString(), 320);
    pad->setEditing(true);
    navigator.setRoot(pad);
    navigator.resize(900, 800);
    navigator.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&navigator));
    auto* paper = navigator.findChild<QToolButton*>(QStringLiteral("paperStyleButton"));
    ASSERT_TRUE(paper && paper->menu());
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(paper);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(QAccessible::Name), u"Change Paper Style");

    QMenu* menu = paper->menu();
    menu->popup(paper->mapToGlobal(QPoint(0, paper->height())));
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    EXPECT_EQ(readEntries(menu), (QStringList{QStringLiteral("Ruled Lines Paper"), QStringLiteral("Grid / Graph Paper"),
                                              QStringLiteral("Dot Grid Paper"), QStringLiteral("Blank Paper")}));
    menu->close();
    NavigationService::instance().setNavigator(nullptr);
}

} // namespace
