// A sheet's main action is drawn as a filled button, not as bare text on the sheet.
#include "screens/goals/AddGoalSheet.h"
#include "widgets/common/BusyButton.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

TEST(SheetActionTintTest, TheNewGoalSheetsCreateButtonIsFilled) {
    AddGoalSheet sheet;
    BusyButton* create = nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == u"addGoalCreate") create = qobject_cast<BusyButton*>(w);
    ASSERT_NE(create, nullptr);
    EXPECT_TRUE(create->fillColor().isValid());
    EXPECT_NE(create->textColor(), create->fillColor());
}

} // namespace
