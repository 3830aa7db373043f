// When a focused control shows its ring: while the keyboard is in use (focus moved by Tab, Shift+Tab, an arrow or a
// shortcut, or any key pressed), not after a mouse click until the keyboard is used again; focus the program gives
// keeps the last input's look. The painted controls ask FocusRing::shown, the style sheet selects on the property.
#include "theme/FocusRing.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

class FocusRingTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* row = new QHBoxLayout(&window);
        for (QPushButton** b : {&first, &second, &third}) {
            *b = new QPushButton(QStringLiteral("Button"), &window);
            row->addWidget(*b);
        }
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The mouse was the last input: the first button clicked.
    void byMouse() {
        QTest::mouseClick(first, Qt::LeftButton, {}, first->rect().center());
        QApplication::processEvents();
        ASSERT_TRUE(first->hasFocus());
    }
    // The keyboard was the last input: Tab from the first button to the second.
    void byKeyboard() {
        first->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(first, Qt::Key_Tab);
        QApplication::processEvents();
        ASSERT_TRUE(second->hasFocus());
    }

public: // the cases below act on the window through a reference to the fixture
    static void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), k, modifiers);
        QApplication::processEvents();
    }

    QWidget window;
    QPushButton* first = nullptr;
    QPushButton* second = nullptr;
    QPushButton* third = nullptr;
};

TEST_F(FocusRingTest, TheRingFollowsTheLastInput) {
    const struct {
        const char* what;
        bool keyboardBefore;
        std::function<void(FocusRingTest&)> act;
        bool shown;
    } cases[] = {
        {"Tab after a click", false, [](FocusRingTest&) { key(Qt::Key_Tab); }, true},
        {"Shift+Tab after a click", false, [](FocusRingTest&) { key(Qt::Key_Backtab, Qt::ShiftModifier); }, true},
        {"an arrow along a row of buttons after a click", false, [](FocusRingTest&) { key(Qt::Key_Right); }, true},
        {"a key on the clicked button", false, [](FocusRingTest&) { key(Qt::Key_Space); }, true},
        {"a shortcut that moves the focus after a click", false,
         [](FocusRingTest& t) {
             QShortcut shortcut(QKeySequence(Qt::CTRL | Qt::Key_J), &t.window);
             QObject::connect(&shortcut, &QShortcut::activated, t.third, [&t] { t.third->setFocus(); });
             key(Qt::Key_J, Qt::ControlModifier);
             EXPECT_TRUE(t.third->hasFocus());
         },
         true},
        {"a modifier held alone after a click", false, [](FocusRingTest&) { key(Qt::Key_Shift); }, false},
        {"focus the program gives after a click", false, [](FocusRingTest& t) { t.third->setFocus(); }, false},
        {"focus the program gives after Tab", true, [](FocusRingTest& t) { t.third->setFocus(); }, true},
        {"a click on the focused button after Tab", true,
         [](FocusRingTest& t) { QTest::mouseClick(t.second, Qt::LeftButton, {}, t.second->rect().center()); }, false},
        {"a click on another button after Tab", true,
         [](FocusRingTest& t) { QTest::mouseClick(t.third, Qt::LeftButton, {}, t.third->rect().center()); }, false},
        {"a press beside the buttons after Tab", true,
         [](FocusRingTest& t) { QTest::mouseClick(&t.window, Qt::LeftButton, {}, QPoint(1, 1)); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.keyboardBefore) byKeyboard();
        else byMouse();
        c.act(*this);
        QApplication::processEvents();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(FocusRing::shown(focused), c.shown) << "painted";
        EXPECT_EQ(focused->property(FocusRing::kProperty).toBool(), c.shown) << "style sheet";
        EXPECT_EQ(window.testAttribute(Qt::WA_KeyboardFocusChange), c.shown) << "the toolkit's styles";
    }
}

// A window that was not on screen, or not active, when the input changed takes the last input's kind once it shows
// or is activated: a window opening on its first control after a key shows the ring there, one opening after a
// click does not, and a window brought back after input elsewhere follows that input.
TEST_F(FocusRingTest, AWindowShownOrActivatedTakesTheLastInput) {
    const struct {
        const char* what;
        bool keyboard;
        bool openBefore; // on screen before the input, activated after it
    } cases[] = {
        // In this order: each window starts from the input kind the case before left.
        {"a window opened after a key", true, false},
        {"a window activated after a click elsewhere", false, true},
        {"a window opened after a click", false, false},
        {"a window activated after a key elsewhere", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget other;
        auto* control = new QPushButton(QStringLiteral("Other"), &other);
        (new QHBoxLayout(&other))->addWidget(control);
        const auto bringUp = [](QWidget& w) {
            w.show();
            w.activateWindow();
            return QTest::qWaitForWindowActive(&w);
        };
        if (c.openBefore) {
            ASSERT_TRUE(bringUp(other));
        }
        ASSERT_TRUE(bringUp(window));
        if (c.keyboard) byKeyboard();
        else byMouse();
        ASSERT_TRUE(bringUp(other));
        control->setFocus(); // as a program gives it
        QApplication::processEvents();
        ASSERT_TRUE(control->hasFocus());
        EXPECT_EQ(FocusRing::shown(control), c.keyboard) << "painted";
        EXPECT_EQ(control->property(FocusRing::kProperty).toBool(), c.keyboard) << "style sheet";
        EXPECT_EQ(other.testAttribute(Qt::WA_KeyboardFocusChange), c.keyboard) << "the toolkit's styles";
    }
}

} // namespace
