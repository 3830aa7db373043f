#include "ScreensFixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>

namespace screens_test {
namespace {

class AuthKeyboardTest : public ScreensFixture {
protected:
    void SetUp() override {
        ScreensFixture::SetUp();
        openAuthScreen();
    }
};

// The "Sign In" / "Create Account" switch is a pair of radio buttons on the accessibility bus, and the bus's
// action on either selects its mode (a check box's toggle would leave the mode as it was).
TEST_F(AuthKeyboardTest, TheModeSwitchIsTwoRadioButtonsWhoseActionSelectsTheMode) {
    for (const char* name : {"signInTab", "createAccountTab"}) {
        QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(button(QString::fromLatin1(name)));
        ASSERT_NE(tab, nullptr) << name;
        EXPECT_EQ(tab->role(), QAccessible::RadioButton) << name;
    }
    struct Step {
        const char* tab;
        bool create;
    };
    for (const Step step : {Step{"createAccountTab", true}, Step{"signInTab", false}, Step{"createAccountTab", true}}) {
        QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(button(QString::fromLatin1(step.tab)));
        QAccessibleActionInterface* actions = tab->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_FALSE(actions->actionNames().isEmpty());
        for (const QString& action : actions->actionNames()) actions->doAction(action);
        ASSERT_TRUE(waitUntil([&] { return screen->isCreateAccountMode() == step.create; })) << step.tab;
        EXPECT_TRUE(tab->state().checked) << step.tab;
        EXPECT_EQ(find(QStringLiteral("fullNameField"))->isVisible(), step.create);
    }
}

// The reset sheet keeps the keyboard: focus in on open, Tab wraps inside, Escape closes it as a tap outside
// does, and the focus goes back to the sign-in form.
TEST_F(AuthKeyboardTest, TheResetSheetKeepsTheKeyboardInside) {
    type(QStringLiteral("emailField"), QStringLiteral("asha@example.test"));
    QWidget* forgot = button(QStringLiteral("forgotPasswordButton"));
    forgot->setFocus();
    QTest::keyClick(forgot, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([this] { return sheet() != nullptr; }));
    ForgotPasswordSheet* s = sheet();
    EXPECT_EQ(QApplication::focusWidget(), s->findChild<QLineEdit*>(QStringLiteral("forgot_email_field")));
    const QList<QWidget*> stops = Navigator::tabStopsOf(s);
    ASSERT_EQ(stops.size(), 2); // the e-mail field and the step's button
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(s->isAncestorOf(QApplication::focusWidget())) << i;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(s->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(navigator->overlayCount(), 0);
    EXPECT_EQ(QApplication::focusWidget(), forgot);
    EXPECT_TRUE(calls().isEmpty());
}

} // namespace
} // namespace screens_test
