// Who draws on a pad (one pointer, a stylus taking over from a finger), the resize handle and the page's scroll
// freeze, first on the recognizers alone, then with real pointer events on a pad offscreen.
#include "widgets/notes/HandwritingCanvas.h"
#include "widgets/notes/HandwritingInput.h"

#include <QApplication>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabletEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <memory>

namespace {

using PointerKind = HandwritingPointerKind;

// Every recognizer call as a short word, in order.
struct InputLog {
    // Positions are noted by x alone, which is why the steps below give their points y = 0.
    QStringList calls;
    // The callbacks keep a pointer to this log, so it must stay in place for as long as the
    // recognizer may report.
    void attach(HandwritingGestureRecognizer& r) {
        r.onStrokeStart = [this](QPointF p, QPointF, PointerKind) { calls << QStringLiteral("start %1").arg(p.x()); };
        r.onStrokeUpdate = [this](QPointF p, QPointF) { calls << QStringLiteral("move %1").arg(p.x()); };
        r.onStrokeEnd = [this](QPointF p, QPointF) { calls << QStringLiteral("end %1").arg(p.x()); };
        r.onStrokeCancel = [this] { calls << QStringLiteral("cancel"); };
        r.onInteractionChanged = [this](bool on) { calls << (on ? QStringLiteral("on") : QStringLiteral("off")); };
    }
};

struct InputStep {
    char what; // d(own), m(ove), u(p), c(ancel)
    // Tells the contacts apart; it must stay the same from press to lift, since later calls name
    // their pointer by it.
    qint64 pointer;
    // Used for the press alone; the other calls do not pass it on.
    PointerKind kind;
    // A cancel carries no position, so it ignores this.
    double x;
};

struct InputCase {
    const char* name;
    std::vector<InputStep> steps;
    QStringList expected;
};

class InputRecognizerTable : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputRecognizerTable, DrawsWithOnePointer) {
    HandwritingGestureRecognizer recognizer;
    InputLog log;
    log.attach(recognizer);
    // Widget and global position are the same point here, since no widget is involved.
    for (const InputStep& s : GetParam().steps) {
        const QPointF p(s.x, 0);
        if (s.what == 'd') recognizer.pointerDown(s.pointer, s.kind, p, p);
        else if (s.what == 'm') recognizer.pointerMove(s.pointer, p, p);
        else if (s.what == 'u') recognizer.pointerUp(s.pointer, p, p);
        else recognizer.pointerCancel(s.pointer);
    }
    EXPECT_EQ(log.calls, GetParam().expected) << GetParam().name;
    // The steps of a case must end with every pointer lifted or cancelled, or this fails even if
    // the words match.
    EXPECT_TRUE(recognizer.isIdle());
}

// In the takeover case the finger gives "on", "start 1" and "move 2". The stylus press then gives
// "cancel" and "start 10" with no second "on", because the interaction never stopped. The finger's
// move to 3 leaves no word. "off" comes twice, and not before the last pointer is up, so a
// listener must bear a repeat.
INSTANTIATE_TEST_SUITE_P(
    Pointers, InputRecognizerTable,
    ::testing::Values(
        InputCase{"second finger ignored; the page stays frozen until both lift",
                  {{'d', 1, PointerKind::touch, 1}, {'d', 2, PointerKind::touch, 9}, {'m', 2, PointerKind::touch, 8}, {'m', 1, PointerKind::touch, 2},
                   {'u', 1, PointerKind::touch, 3}, {'u', 2, PointerKind::touch, 7}},
                  {"on", "start 1", "move 2", "end 3", "off", "off"}},
        InputCase{"a stylus takes over from a finger, whose later moves are ignored",
                  {{'d', 1, PointerKind::touch, 1}, {'m', 1, PointerKind::touch, 2}, {'d', 50, PointerKind::stylus, 10},
                   {'m', 1, PointerKind::touch, 3}, {'m', 50, PointerKind::stylus, 11}, {'u', 50, PointerKind::stylus, 12},
                   {'u', 1, PointerKind::touch, 4}},
                  {"on", "start 1", "move 2", "cancel", "start 10", "move 11", "end 12", "off", "off"}},
        InputCase{"the eraser end of a stylus takes over too",
                  {{'d', 1, PointerKind::touch, 1}, {'d', 50, PointerKind::invertedStylus, 10}, {'u', 50, PointerKind::invertedStylus, 11},
                   {'u', 1, PointerKind::touch, 2}},
                  {"on", "start 1", "cancel", "start 10", "end 11", "off", "off"}},
        InputCase{"a finger, a second stylus or a mouse during a stylus stroke: ignored",
                  {{'d', 50, PointerKind::stylus, 10}, {'d', 1, PointerKind::touch, 1}, {'d', 51, PointerKind::stylus, 2},
                   {'d', -1, PointerKind::mouse, 3}, {'u', 1, PointerKind::touch, 1}, {'u', 51, PointerKind::stylus, 2},
                   {'u', -1, PointerKind::mouse, 3}, {'u', 50, PointerKind::stylus, 11}},
                  {"on", "start 10", "end 11", "off", "off"}},
        InputCase{"a stylus while the mouse draws: ignored",
                  {{'d', -1, PointerKind::mouse, 1}, {'d', 50, PointerKind::stylus, 9}, {'u', -1, PointerKind::mouse, 2},
                   {'m', 50, PointerKind::stylus, 8}, {'u', 50, PointerKind::stylus, 8}},
                  {"on", "start 1", "end 2", "off", "off"}},
        InputCase{"a cancelled pointer cancels its stroke",
                  {{'d', 1, PointerKind::touch, 1}, {'c', 1, PointerKind::touch, 0}},
                  {"on", "start 1", "cancel", "off", "off"}}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return std::to_string(info.index); });

TEST(InputResizeRecognizer, OnePointerVerticalOnlyEndReportedTwice) {
    ResizeHandleGestureRecognizer resize;
    QStringList calls;
    resize.onDragStart = [&] { calls << "start"; };
    resize.onDragUpdate = [&](double dy) { calls << QString::number(dy); };
    resize.onDragEnd = [&] { calls << "end"; };
    resize.pointerDown(1, {10, 100});
    resize.pointerDown(2, {10, 300}); // a second finger is not tracked
    // Were this finger tracked, its 100 downwards would show up among the calls.
    resize.pointerMove(2, {10, 400});
    resize.pointerMove(1, {90, 100}); // sideways only
    // The y changes from 100 to 130, which is reported as 30; the sideways move before it still
    // gave an update, of 0.
    resize.pointerMove(1, {90, 130});
    // Lifting the untracked finger must not end the drag; both "end" words belong to the lift of
    // pointer 1.
    resize.pointerUp(2);
    resize.pointerUp(1);
    EXPECT_EQ(calls, QStringList({"start", "0", "30", "end", "end"}));
    EXPECT_FALSE(resize.isDragging());
}

// A pad in pen mode inside a scrolling page, as the editor holds it.
class InputPadFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The scroll area owns the column and, through the layout, the pad, so the plain pointers
        // kept by the fixture are valid while the page lives.
        page = std::make_unique<QScrollArea>();
        page->setWidgetResizable(true);
        auto* column = new QWidget();
        auto* layout = new QVBoxLayout(column);
        pad = new HandwritingCanvas(QString(), 320);
        pad->setEditing(true);
        // Closes the loop the tests rely on: the pad reports an interaction, this stores it, and
        // the scroll physics reads it through its callback. Repeats are kept in the flags.
        pad->onInteractionChanged = [this](bool on) {
            drawingActive = on;
            flags << on;
        };
        pad->onStrokesChanged = [this] { ++changes; };
        layout->addWidget(pad);
        // Makes the column far taller than the 600 high page, so that there is something to
        // scroll.
        layout->addSpacing(2000);
        page->setWidget(column);
        // Passed as a function and not as a value, so a change of the flag takes effect at the
        // next scroll.
        physics = new DynamicCanvasScrollPhysics(page.get(), [this] { return drawingActive; });
        page->resize(700, 600);
        page->show();
        // A fatal failure in the set-up keeps the test body from running with the area still
        // unset.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        area = pad->paintArea();
    }

    void tablet(QEvent::Type type, QPointF at, Qt::MouseButtons buttons = Qt::LeftButton,
                const QPointingDevice* device = nullptr) {
        // This is the button that changed, and a move changes none. The buttons held down are
        // passed separately and are empty on release.
        const Qt::MouseButton button = type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton;
        QTabletEvent event(type, device ? device : stylus.get(), at, area->mapToGlobal(at), 0.5, 0, 0, 0, 0, 0,
                           Qt::NoModifier, button, type == QEvent::TabletRelease ? Qt::NoButton : buttons);
        // Delivered before the call returns, so the tests can check the state right after it.
        QApplication::sendEvent(area, &event);
        // Qt may follow a tablet event nobody accepted with mouse events, and the same stroke
        // would then be drawn a second time.
        EXPECT_TRUE(event.isAccepted());
    }

    std::unique_ptr<QScrollArea> page;
    HandwritingCanvas* pad = nullptr;
    DrawingPaintArea* area = nullptr;
    DynamicCanvasScrollPhysics* physics = nullptr;
    bool drawingActive = false;
    QList<bool> flags;
    int changes = 0;
    QPointingDevice* touch = QTest::createTouchDevice();
    // Kept by the fixture because the tablet events refer to the device by pointer.
    std::unique_ptr<QPointingDevice> stylus = std::make_unique<QPointingDevice>(
        QStringLiteral("test stylus"), 4711, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3, QString(),
        QPointingDeviceUniqueId::fromNumericId(77));
};

TEST_F(InputPadFixture, StylusTakesOverFromAFingerWhoseStrokeIsKept) {
    QTest::touchEvent(area, touch).press(0, QPoint(10, 10));
    QTest::touchEvent(area, touch).move(0, QPoint(20, 20));
    // Pressed while the finger is still down, which makes the finger's stroke end with a cancel.
    tablet(QEvent::TabletPress, QPointF(50, 50));
    QTest::touchEvent(area, touch).move(0, QPoint(30, 30)); // ignored: the stylus draws
    tablet(QEvent::TabletMove, QPointF(60, 50));
    tablet(QEvent::TabletRelease, QPointF(60, 50));
    EXPECT_TRUE(drawingActive) << "the finger is still down";
    QTest::touchEvent(area, touch).release(0, QPoint(30, 30));
    ASSERT_EQ(pad->state().strokes.size(), 2u);
    // The cancelled stroke stays with the points drawn before the stylus came down; the later move
    // to (30, 30) is not in it.
    EXPECT_EQ(pad->state().strokes[0].points, QList<QPointF>({{10, 10}, {20, 20}}));
    EXPECT_EQ(pad->state().strokes[1].points, QList<QPointF>({{50, 50}, {60, 50}}));
    EXPECT_EQ(pad->state().undoStack.size(), 2u) << "the stylus stroke is its own undo step";
    EXPECT_FALSE(drawingActive);
    EXPECT_EQ(flags.first(), true);
    // One change for the finger's stroke and one for the stylus's.
    EXPECT_EQ(changes, 2);
}

TEST_F(InputPadFixture, SecondFingerAndSideButtonDoNotDraw) {
    // Both fingers go down in the same touch event, and the first one is to draw.
    QTest::touchEvent(area, touch).press(0, QPoint(10, 10)).press(1, QPoint(100, 100));
    QTest::touchEvent(area, touch).move(0, QPoint(15, 10)).move(1, QPoint(110, 100));
    // The stationary contact keeps the second finger down while the first lifts, so the
    // interaction goes on without a stroke.
    QTest::touchEvent(area, touch).release(0, QPoint(15, 10)).stationary(1);
    EXPECT_TRUE(drawingActive) << "one finger is still down";
    QTest::touchEvent(area, touch).release(1, QPoint(110, 100));
    EXPECT_FALSE(drawingActive);
    ASSERT_EQ(pad->state().strokes.size(), 1u);
    // The press and one move; lifting at the place of that move adds no third point.
    EXPECT_EQ(pad->state().strokes[0].points.size(), 2);

    // The left button alone would draw; the right one held with it marks the side button, and the
    // press starts no stroke.
    tablet(QEvent::TabletPress, QPointF(40, 40), Qt::LeftButton | Qt::RightButton);
    tablet(QEvent::TabletRelease, QPointF(40, 40));
    QTest::mousePress(area, Qt::RightButton, {}, QPoint(70, 70));
    QTest::mouseRelease(area, Qt::RightButton, {}, QPoint(70, 70));
    EXPECT_EQ(pad->state().strokes.size(), 1u);

    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(70, 70));
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(70, 70));
    ASSERT_EQ(pad->state().strokes.size(), 2u) << "a mouse tap is a one-point stroke";
    EXPECT_EQ(pad->state().strokes[1].points.size(), 1);
}

TEST_F(InputPadFixture, HandleResizesWithinBoundsWhileThePageIsFrozen) {
    QWidget* handle = pad->findChild<QWidget*>(QStringLiteral("drawingResizeHandle"));
    ASSERT_NE(handle, nullptr);
    const QPoint at = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, at);
    EXPECT_TRUE(drawingActive);
    // A sideways drag must leave the height as it is.
    QTest::mouseMove(handle, at + QPoint(80, 0));
    EXPECT_EQ(pad->state().canvasHeight, 320);
    QTest::mouseMove(handle, at + QPoint(80, -500));
    // 320 - 500 would be negative, so the lower bound of 180 holds.
    EXPECT_EQ(pad->state().canvasHeight, 180);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, at + QPoint(80, -500));
    EXPECT_FALSE(drawingActive);
    EXPECT_EQ(flags, QList<bool>({true, false, false})) << "the end is reported twice";

    const QPoint from = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    QTest::mouseMove(handle, from + QPoint(0, 1000));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(0, 1000));
    // 180 + 1000 = 1180 is cut to the upper bound of 950.
    EXPECT_EQ(pad->state().canvasHeight, 950);
    // The state takes the new height at once, but the paint area follows when the layout has run.
    QApplication::processEvents();
    EXPECT_EQ(area->height(), 950);
}

TEST_F(InputPadFixture, PageScrollsOnlyWhileNoPadIsDrawnOn) {
    QScrollBar* bar = page->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // An angle delta of 240 is two notches of a common wheel, and the minus sign scrolls down. No
    // pixel delta is given.
    const auto wheel = [&] {
        QWheelEvent event(QPointF(300, 300), page->viewport()->mapToGlobal(QPointF(300, 300)), QPoint(),
                          QPoint(0, -240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(page->viewport(), &event);
    };
    // Set by hand, as no stroke is needed: the scroll physics looks at this flag and not at the
    // pad.
    drawingActive = true;
    wheel();
    bar->setValue(300); // a fling or a scroll to the focused field
    // Freezing holds back scrolling by code as well as by the wheel.
    EXPECT_EQ(bar->value(), 0);

    drawingActive = false; // read again at once, without a rebuild
    wheel();
    EXPECT_GT(bar->value(), 0);
    // The freeze must hold the page where it stands, so it is tried again away from the top.
    const int scrolled = bar->value();
    drawingActive = true;
    page->ensureWidgetVisible(pad->findChild<QWidget*>(QStringLiteral("drawingResizeHandle")), 0, 0);
    bar->setValue(0);
    EXPECT_EQ(bar->value(), scrolled);
}

TEST_F(InputPadFixture, ScrollModeDrawsNothingAndATapAsksForPenMode) {
    int requests = 0;
    pad->onRequestEdit = [&] { ++requests; };
    pad->setDrawActive(false);
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(50, 50));
    // Lifting 2 pixels beside the press still counts as a tap; so does the stylus's small slip
    // below.
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(52, 50));
    tablet(QEvent::TabletPress, QPointF(50, 50));
    tablet(QEvent::TabletRelease, QPointF(51, 51));
    EXPECT_TRUE(pad->state().strokes.empty());
    // One request for the mouse tap and one for the stylus tap.
    EXPECT_EQ(requests, 2);
    EXPECT_FALSE(drawingActive);
}

// Off pen drawing, a drag over the pad moves the page with the pointer, as on any other part of the page, and is no
// tap: it neither draws nor asks for pen mode. The mouse and the stylus alike.
TEST_F(InputPadFixture, ScrollModeDragScrollsThePage) {
    int requests = 0;
    pad->onRequestEdit = [&] { ++requests; };
    pad->setDrawActive(false);
    QScrollBar* bar = page->verticalScrollBar();
    // The drag needs 250 of scrolling; a shorter page would stop at its end and give another
    // number.
    ASSERT_GT(bar->maximum(), 300);
    const QPoint start = area->mapToGlobal(QPoint(100, 300));
    // The path on the screen is fixed; the pad moves beneath it as the page scrolls.
    const auto mouse = [&](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        // The local position is worked out afresh for each event, because the pad has moved since
        // the last one while the screen path stays fixed.
        QMouseEvent event(type, area->mapFromGlobal(QPointF(global)), QPointF(global), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(area, &event);
    };
    mouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
    // Ten moves of 25 upwards, so the page has followed by 250 in the end.
    for (int dy = 25; dy <= 250; dy += 25) mouse(QEvent::MouseMove, start - QPoint(0, dy), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, start - QPoint(0, 250), Qt::NoButton);
    EXPECT_EQ(bar->value(), 250);

    // The page has scrolled by 250, so the same place on the screen is now another point of the
    // pad.
    const QPointF from = area->mapFromGlobal(QPointF(start));
    tablet(QEvent::TabletPress, from);
    // The pointer goes down by 100, which takes the page back from 250 to 150.
    tablet(QEvent::TabletMove, from + QPointF(0, 100));
    // The pad has shifted by 100 since the move, so this local point now lies 100 lower on the
    // screen. The page must not scroll on the release, or the value would not stay at 150.
    tablet(QEvent::TabletRelease, from + QPointF(0, 100));
    EXPECT_EQ(bar->value(), 150);

    EXPECT_TRUE(pad->state().strokes.empty());
    EXPECT_EQ(requests, 0);
    EXPECT_FALSE(drawingActive);
}

struct ReloadCase {
    const char* name;
    // Whether a stroke is still being drawn when the text arrives.
    bool drawing;
    // "other" likewise stands for a different drawing; anything else is handed over literally, the
    // empty text included.
    const char* handed; // "own" for the pad's own strokes
    bool reloads;
};

class InputReloadTable : public ::testing::TestWithParam<ReloadCase> {};

TEST_P(InputReloadTable, ReloadsOnlyNewStrokes) {
    const QString stored = QStringLiteral(R"([{"points":[{"x":1,"y":2}],"color":4294967295,"strokeWidth":3.0}])");
    HandwritingCanvas pad(stored, 320);
    pad.state().strokeStart({5, 5});
    // The pad now holds one stroke more than it was loaded with, so its own text differs from the
    // stored one and a needless reload could not go unnoticed.
    pad.state().strokeEnd();
    if (GetParam().drawing) pad.state().strokeStart({9, 9});
    // Read after the open stroke has begun, so it is the pad's text at the very moment the new one
    // is handed in.
    const QString before = pad.getStrokesJson();
    const QString other = QStringLiteral(R"([{"points":[{"x":7,"y":7}],"color":4294967295,"strokeWidth":2.0}])");
    const QString handed = QString::fromLatin1(GetParam().handed);
    pad.setInitialStrokesJson(handed == "own" ? before : handed == "other" ? other : handed);
    // The stored text has points as objects, while the pad writes them as pairs. A fresh pad
    // loaded with the same strokes gives the text in the pad's own form, which can be compared.
    const HandwritingCanvas fresh(other, 320);
    EXPECT_EQ(pad.getStrokesJson(), GetParam().reloads ? fresh.getStrokesJson() : before) << GetParam().name;
}

// Of the four cases just one reloads: a different drawing while no stroke is open. The same
// drawing handed over mid-stroke is passed by, so the stroke under the pointer is not lost.
INSTANTIATE_TEST_SUITE_P(Rebuilds, InputReloadTable,
                         ::testing::Values(ReloadCase{"new strokes", false, "other", true},
                                           ReloadCase{"its own strokes back", false, "own", false},
                                           ReloadCase{"an empty text", false, "", false},
                                           ReloadCase{"new strokes mid-stroke", true, "other", false}),
                         [](const ::testing::TestParamInfo<ReloadCase>& info) { return std::to_string(info.index); });

} // namespace
