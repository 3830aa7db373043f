/*
 * Opens cards over a page with two fields and checks where the focus is, what Tab, Escape, Enter
 * and Space do, and which result comes out. The fixture makes the window active and focuses the
 * first field, since without an active window no widget has the focus; key presses then go to
 * whichever widget holds it. Results arrive through the closed signal or an awaiting coroutine.
 * Loops that open a card per round close it and flush deferred deletions before the next. The last
 * test checks ScrollPage's compact rule by itself.
 */
#include "TaskRunner.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/navigation/OverlayCard.h"
#include "widgets/navigation/ScrollPage.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using testing_support::waitUntil;

namespace {

// A card with a title and three buttons in a scrolling column, as every dialog is built.
class ThreeButtonCard final : public OverlayCard {
public:
    // Each button's object name is also its text, and buttons keeps them in tab order, so index 1
    // is the one focusedName() calls second. The title is there as a widget that must not take the
    // focus.
    ThreeButtonCard() {
        setObjectName(QStringLiteral("threeButtonCard"));
        body()->addWidget(new QLabel(QStringLiteral("Title")));
        for (const char* name : {"first", "second", "third"}) {
            auto* b = new QPushButton(QString::fromLatin1(name));
            b->setObjectName(QString::fromLatin1(name));
            body()->addWidget(b);
            buttons << b;
        }
    }
    QList<QPushButton*> buttons;
};

class OverlayKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        field = new QLineEdit(page);
        field->setObjectName(QStringLiteral("pageField"));
        other = new QLineEdit(page);
        other->setObjectName(QStringLiteral("otherField"));
        column->addWidget(field);
        column->addWidget(other);
        nav.resize(800, 600);
        nav.setRoot(page);
        nav.show();
        nav.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&nav));
        field->setFocus();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
    }

    static QString focusedName() {
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName() : QStringLiteral("(none)");
    }
    // The focused widget is looked up for each key, as a real key press would find it. A failed
    // ASSERT here only leaves press(), not the test that called it.
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        QTest::keyClick(w, Qt::Key(key), modifiers);
    }

    Navigator nav;
    QLineEdit* field = nullptr;
    QLineEdit* other = nullptr;
};

TEST_F(OverlayKeyboardTest, FocusMovesInTabWrapsBothWaysAndReturnsOnClose) {
    auto* card = new ThreeButtonCard;
    card->openOn(nav);
    EXPECT_EQ(focusedName(), "first");
    QStringList forward;
    // Four Tabs from first give second, third, then round to first and on to second. The three
    // steps back from there pass first and wrap to third.
    for (int i = 0; i < 4; ++i) {
        press(Qt::Key_Tab);
        forward << focusedName();
    }
    EXPECT_EQ(forward, QStringList({"second", "third", "first", "second"}));
    QStringList backward;
    for (int i = 0; i < 3; ++i) {
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        backward << focusedName();
    }
    EXPECT_EQ(backward, QStringList({"first", "third", "second"}));

    card->close(QStringLiteral("done"));
    EXPECT_EQ(focusedName(), "pageField");
}

TEST_F(OverlayKeyboardTest, OnlyControlsTakeTabStops) {
    auto* card = new ThreeButtonCard;
    card->openOn(nav);
    const QList<QWidget*> stops = Navigator::tabStopsOf(card);
    ASSERT_EQ(stops.size(), 3);
    for (QWidget* stop : stops) EXPECT_NE(qobject_cast<QPushButton*>(stop), nullptr) << stop->metaObject()->className();
    // Qt's scroll areas take the focus by default, which would add a fourth stop to the three
    // buttons.
    EXPECT_EQ(card->scrollPage()->focusPolicy(), Qt::NoFocus);
}

TEST_F(OverlayKeyboardTest, TheNamedControlTakesTheFocusOnOpen) {
    auto* card = new ThreeButtonCard;
    card->setInitialFocus(card->buttons.at(2));
    card->openOn(nav);
    EXPECT_EQ(focusedName(), "third");
}

TEST_F(OverlayKeyboardTest, FocusTakenBehindTheScrimComesBack) {
    auto* card = new ThreeButtonCard;
    card->openOn(nav);
    press(Qt::Key_Tab);
    ASSERT_EQ(focusedName(), "second");
    other->setFocus(); // a page behind tries to take it
    EXPECT_EQ(focusedName(), "second");
    // Sent to whichever widget has the focus, so the letters would show up in the page's field had
    // it kept the focus.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
    EXPECT_TRUE(other->text().isEmpty());
}

// Escape closes exactly as a tap outside does, with the same result, and nothing when that is not allowed.
TEST_F(OverlayKeyboardTest, EscapeDoesWhatATapOutsideDoes) {
    struct Case {
        bool dismissible;
        QVariant dismissResult;
        bool escape; // else a tap on the scrim
    };
    // Two dismiss results by two gestures, then both gestures with dismissing off, where the
    // result must stay unset.
    const Case cases[] = {
        {true, QVariant(), true},   {true, QVariant(), false},   {true, QStringLiteral("later"), true},
        {true, QStringLiteral("later"), false}, {false, QVariant(), true}, {false, QVariant(), false},
    };
    for (const Case& c : cases) {
        auto* card = new ThreeButtonCard;
        card->setDismissible(c.dismissible);
        card->setDismissResult(c.dismissResult);
        // An optional tells a card that closed with an invalid QVariant from one that did not
        // close.
        std::optional<QVariant> result;
        QObject::connect(card, &OverlayCard::closed, [&result](const QVariant& r) { result = r; });
        card->openOn(nav);
        if (c.escape) {
            press(Qt::Key_Escape);
        } else {
            auto scrims = nav.findChildren<QWidget*>(QStringLiteral("overlayScrim"));
            ASSERT_FALSE(scrims.isEmpty());
            QTest::mouseClick(scrims.last(), Qt::LeftButton, {}, QPoint(2, 2));
        }
        EXPECT_EQ(result.has_value(), c.dismissible) << "escape=" << c.escape;
        if (result) {
            EXPECT_EQ(*result, c.dismissResult);
        }
        EXPECT_EQ(nav.overlayCount(), c.dismissible ? 0 : 1);
        if (!c.dismissible) {
            EXPECT_EQ(focusedName(), "first"); // still inside
            // Closes even a card that may not be dismissed, while result, which the closed signal
            // writes to, is still in scope.
            nav.closeAllOverlays();
        }
        EXPECT_EQ(focusedName(), "pageField");
        // deleteLater() waits for an event loop, so pending deletions are carried out here, before
        // the next round looks up scrims by name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The screen awaiting an overlay gets its dismiss result, though the navigator drops the overlay (and the options
// holding that result) as the overlay closes.
TEST_F(OverlayKeyboardTest, AScreenAwaitingAnOverlayGetsItsDismissResult) {
    OverlayOptions options;
    options.dismissResult = QStringLiteral("a result long enough to live on the heap, not inside the variant");
    std::optional<QVariant> got;
    QCoro::Task<QVariant> showing = nav.showOverlay(new QWidget, options);
    // The lambda captures nothing: the task is moved into the coroutine's own frame and out refers
    // to a local of the test, so a suspended wait does not depend on the lambda object.
    const auto awaiting = [](QCoro::Task<QVariant> task, std::optional<QVariant>& out) -> QCoro::Task<> {
        out = co_await std::move(task);
    };
    QCoro::Task<> waiting = awaiting(std::move(showing), got);
    ASSERT_EQ(nav.overlayCount(), 1);
    EXPECT_TRUE(nav.dismissTopOverlay());
    testing_support::runTask(std::move(waiting));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, options.dismissResult);
    EXPECT_EQ(nav.overlayCount(), 0);
}

// Enter presses the focused button as Space does; Enter in a field is the field's own.
TEST_F(OverlayKeyboardTest, EnterPressesTheFocusedButton) {
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Space)}) {
        auto* card = new ThreeButtonCard;
        int clicks = 0;
        QObject::connect(card->buttons.at(1), &QPushButton::clicked, card, [&clicks] { ++clicks; });
        card->openOn(nav);
        press(Qt::Key_Tab);
        ASSERT_EQ(focusedName(), "second");
        press(key);
        EXPECT_TRUE(waitUntil([&] { return clicks == 1; })) << key;
        nav.closeAllOverlays();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// In a field that leaves Enter alone, Enter presses the sheet's default button; without one it does nothing.
TEST_F(OverlayKeyboardTest, EnterInAFieldPressesTheDefaultButton) {
    for (const bool withDefault : {true, false}) {
        auto* card = new ThreeButtonCard;
        auto* spin = new QSpinBox;
        spin->setObjectName(QStringLiteral("spin"));
        card->body()->insertWidget(1, spin);
        // The third button, not the nearest one, so that a click on it comes from its being the
        // default.
        card->buttons.at(2)->setDefault(withDefault);
        int clicks = 0;
        QObject::connect(card->buttons.at(2), &QPushButton::clicked, card, [&clicks] { ++clicks; });
        card->setInitialFocus(spin);
        card->openOn(nav);
        ASSERT_EQ(focusedName(), "spin");
        press(Qt::Key_Return);
        if (withDefault) {
            EXPECT_TRUE(waitUntil([&] { return clicks == 1; }));
        } else {
            // No click is expected, so there is no condition to wait for; 300 ms gives a late one
            // time to arrive.
            QTest::qWait(300);
            EXPECT_EQ(clicks, 0);
        }
        nav.closeAllOverlays();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(OverlayKeyboardTest, AStackedOverlayGivesTheFocusBackToTheOneBelow) {
    auto* lower = new ThreeButtonCard;
    lower->openOn(nav);
    press(Qt::Key_Tab);
    ASSERT_EQ(focusedName(), "second");
    auto* upper = new ThreeButtonCard;
    upper->openOn(nav);
    // Both cards use the same object names, so they are told apart by ancestry and by pointer.
    EXPECT_TRUE(upper->isAncestorOf(QApplication::focusWidget()));
    press(Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), lower->buttons.at(1));
    press(Qt::Key_Escape);
    EXPECT_EQ(focusedName(), "pageField");
}

TEST_F(OverlayKeyboardTest, ShowOnCompletesWithTheResult) {
    auto* card = new ThreeButtonCard;
    QObject::connect(card->buttons.at(1), &QPushButton::clicked, card, [card] { card->close(QStringLiteral("second")); });
    bool done = false;
    QVariant result;
    // Runs to the co_await within the call, so the card is open before the click below. Its
    // references are written on resumption, which the test waits for before its locals go.
    auto wait = [](OverlayCard* c, Navigator& n, bool& d, QVariant& r) -> QCoro::Task<> {
        r = co_await c->showOn(n);
        d = true;
    };
    wait(card, nav, done, result);
    QTest::mouseClick(card->buttons.at(1), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(result.toString(), "second");
}

TEST(ScrollPageTest, CompactByTheWindowsSize) {
    struct Case {
        QSize window;
        bool compact;
    };
    // The limits are height first, then width, and only sizes below them are compact: 719 high is
    // and 720 is not, 379 wide is and 380 is not.
    for (const Case c : {Case{{900, 1000}, false}, Case{{900, 719}, true}, Case{{379, 900}, true}, Case{{380, 720}, false}})
        EXPECT_EQ(ScrollPage::isCompactWindow(c.window, 720, 380), c.compact) << c.window.width() << "x" << c.window.height();
    // Nothing is below zero, so zero limits never make a window compact.
    EXPECT_FALSE(ScrollPage::isCompactWindow({10, 10}, 0, 0));

    ScrollPage page;
    page.setCompactBreakpoints(720, 380);
    // Without a parent the page is its own window, so resizing it changes the size that is judged.
    page.resize(900, 1000);
    page.show();
    QApplication::processEvents();
    EXPECT_FALSE(page.isCompact());
    // Counting starts after the first size has settled, so the one change expected is the crossing
    // from 1000 high to 600, with the limit at 720.
    int changes = 0;
    QObject::connect(&page, &ScrollPage::compactChanged, [&changes](bool) { ++changes; });
    page.resize(900, 600);
    QApplication::processEvents();
    EXPECT_TRUE(page.isCompact());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(page.focusPolicy(), Qt::NoFocus);
}

} // namespace
