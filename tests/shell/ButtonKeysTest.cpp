// Every clickable control acts on Enter as on Space once it has the keyboard focus: push buttons on a page, the
// app's own painted tiles and cards, check boxes. Fields, and a dialog box's default button, keep their Enter.
#include "TaskRunner.h"

#include "screens/auth/GoogleButton.h"
#include "screens/learning/LearningParts.h"
#include "screens/timer/TimerWidgets.h"
#include "widgets/common/GradientButton.h"
#include "widgets/navigation/AppDrawer.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include <gtest/gtest.h>

using testing_support::waitUntil;

namespace {
class ButtonKeysTest : public ::testing::Test {
protected:
    // Gives the focus to `target` in a shown, active window.
    static void focusIn(QWidget& window, QWidget* target) {
        window.show();
        QApplication::setActiveWindow(&window);
        target->setFocus();
        ASSERT_TRUE(waitUntil([&] { return target->hasFocus(); }));
    }
};

TEST_F(ButtonKeysTest, EveryKindOfButtonActsOnEnterAsOnSpace) {
    const struct {
        const char* kind;
        std::function<QAbstractButton*(QWidget*)> make;
    } kinds[] = {
        {"a page's push button", [](QWidget* p) { return new QPushButton(QStringLiteral("Save"), p); }},
        {"a drawn gradient button", [](QWidget* p) { return new GradientButton(QStringLiteral("Start"), p); }},
        {"the sign-in's Google button", [](QWidget* p) { return new GoogleButton(p); }},
        {"a quiz's choice tile", [](QWidget* p) { return new learning_ui::ChoiceTile(QStringLiteral("Delhi"), p); }},
        {"the timer's mode tile",
         [](QWidget* p) {
             return new timer_ui::SelectTile(QStringLiteral("Focus"), QStringLiteral("25 min"), Qt::blue,
                                             timer_ui::SelectTile::Look{}, p);
         }},
        {"a drawer entry",
         [](QWidget* p) {
             return new DrawerTile(Qt::blue, QStringLiteral("home"), 0, false, QStringLiteral("Home"), false, p);
         }},
        {"a check box", [](QWidget* p) { return new QCheckBox(QStringLiteral("Remember me"), p); }},
    };
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int clicks;
    } keys[] = {
        {Qt::Key_Return, Qt::NoModifier, 1},
        {Qt::Key_Enter, Qt::KeypadModifier, 1},
        {Qt::Key_Space, Qt::NoModifier, 1},
    };
    for (const auto& kind : kinds)
        for (const auto& key : keys) {
            SCOPED_TRACE(QStringLiteral("%1, key %2").arg(QLatin1String(kind.kind)).arg(int(key.key)).toStdString());
            QWidget window;
            auto* layout = new QVBoxLayout(&window);
            QAbstractButton* button = kind.make(&window);
            layout->addWidget(button);
            int clicks = 0;
            QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
            focusIn(window, button);
            QTest::keyClick(button, key.key, key.modifiers);
            EXPECT_EQ(clicks, key.clicks);
        }
}

// A field inside a row button keeps its Enter (the row is not pressed), and a dialog box's default push button is
// pressed once by the toolkit, not a second time by the app.
TEST_F(ButtonKeysTest, FieldsAndDefaultButtonsKeepTheirEnter) {
    QWidget window;
    auto* row = new QPushButton(&window);
    auto* field = new QLineEdit(row);
    int rowClicks = 0, returns = 0;
    QObject::connect(row, &QPushButton::clicked, [&] { ++rowClicks; });
    QObject::connect(field, &QLineEdit::returnPressed, [&] { ++returns; });
    focusIn(window, field);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(rowClicks, 0);

    QDialog dialog;
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setDefault(true);
    int okClicks = 0;
    QObject::connect(ok, &QPushButton::clicked, [&] { ++okClicks; });
    focusIn(dialog, ok);
    QTest::keyClick(ok, Qt::Key_Return);
    EXPECT_EQ(okClicks, 1);
}

} // namespace
