// A busy button is disabled while its request runs, and a disabled control cannot keep the focus: the toolkit hands
// it on to the next control. A keyboard user who pressed it finds the focus back on it once it is idle again, unless
// they have moved on in the meantime.
#include "widgets/common/BusyButton.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class BusyButtonFocusTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* column = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        busy = new BusyButton(QStringLiteral("Send"), &window);
        after = new QPushButton(QStringLiteral("Cancel"), &window);
        for (QWidget* w : {static_cast<QWidget*>(field), static_cast<QWidget*>(busy), static_cast<QWidget*>(after)})
            column->addWidget(w);
        // Pressing it starts the request, as the sign-in card's and the sheets' buttons do.
        QObject::connect(busy, &QPushButton::clicked, busy, [this] { busy->setBusy(true); });
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Space on the focused button, as a keyboard user presses it.
    void pressFromTheKeyboard() {
        field->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(field, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), busy);
        QTest::keyClick(busy, Qt::Key_Space);
        QApplication::processEvents();
        ASSERT_TRUE(busy->isBusy());
        ASSERT_FALSE(busy->isEnabled());
    }

    QWidget window;
    QLineEdit* field = nullptr;
    BusyButton* busy = nullptr;
    QPushButton* after = nullptr;
};

TEST_F(BusyButtonFocusTest, TheFocusComesBackToTheButtonOnceItIsIdle) {
    pressFromTheKeyboard();
    EXPECT_NE(QApplication::focusWidget(), busy) << "a disabled button holds no focus";
    busy->setBusy(false);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), busy);
}

TEST_F(BusyButtonFocusTest, AFocusTheUserMovedMeanwhileStaysWhereTheyPutIt) {
    pressFromTheKeyboard();
    field->setFocus(Qt::MouseFocusReason); // clicked into the field while the request ran
    busy->setBusy(false);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST_F(BusyButtonFocusTest, AButtonWithoutTheFocusTakesNoneWhenIdle) {
    field->setFocus(Qt::OtherFocusReason);
    busy->setBusy(true);
    busy->setBusy(false);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), field);
}

} // namespace
