// The pad's header and second row offscreen: what a new pad shows, the eraser mode and size rules, the paper
// menu, the clear confirmation and the eraser size picker, inside a navigator as in the app.
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/notes/HandwritingCanvas.h"

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Drives a drawing pad's toolbar by clicking its real buttons, then checks both the pad's state
// and what the controls show. Each test gets a fresh pad in editing mode inside a shown navigator.
// Controls are looked up by object name from the navigator down, so those of the size picker and
// the clear dialog are reached the same way as the pad's own. Strokes skip the mouse and go
// straight into the pad's state.
class ToolbarPadFixture : public ::testing::Test {
protected:
    void SetUp() override {
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        pad = new HandwritingCanvas(QString(), 320);
        pad->setEditing(true);
        navigator->setRoot(pad);
        navigator->resize(900, 800);
        navigator->show();
        // A failed assertion here skips the test body, but TearDown still runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(navigator.get()));
    }
    void TearDown() override {
        // The service was given a raw pointer, so it is cleared before the navigator is destroyed;
        // the other order would leave it dangling.
        NavigationService::instance().setNavigator(nullptr);
        navigator.reset();
    }

    // Returns the first match that is not hidden within the navigator, so a null result means
    // absent or hidden. The tests use that to check that a row is not showing.
    template <typename T = QToolButton>
    T* control(const char* name) {
        QApplication::processEvents();
        for (T* w : navigator->findChildren<T*>(QString::fromLatin1(name)))
            if (w->isVisibleTo(navigator.get())) return w;
        return nullptr;
    }
    bool tap(const char* name) {
        // A dialog's controls show once the dialog has opened.
        (void)QTest::qWaitFor([&] { return control<QAbstractButton>(name) != nullptr; }, 2000);
        // The wait's result is dropped because this second lookup decides: after a timeout it
        // gives null and tap() returns false. A disabled button also gives false, without a click.
        auto* button = control<QAbstractButton>(name);
        if (!button || !button->isEnabled()) return false;
        button->click();
        QApplication::processEvents();
        return true;
    }
    bool checked(const char* name) {
        auto* button = control<QAbstractButton>(name);
        return button && button->isChecked();
    }
    // Cutting 12 characters removes "eraserPreset", so "eraserPresetFine" is reported as "Fine".
    // An empty list means the current size belongs to no preset.
    QStringList selectedPresets() {
        QStringList out;
        for (const char* name : {"eraserPresetFine", "eraserPresetMedium", "eraserPresetThick"})
            if (checked(name)) out << QString::fromLatin1(name).mid(12);
        return out;
    }
    void draw(QPointF from, QPointF to) {
        pad->state().strokeStart(from);
        pad->state().strokeUpdate(to);
        pad->state().strokeEnd();
        // The strokes went in through the state and not through the widget, so the pad is told to
        // refresh before a test reads its buttons.
        pad->refresh();
    }

    std::unique_ptr<Navigator> navigator;
    // Handed to the navigator in SetUp and not deleted here, so it must not be used once the
    // navigator is reset.
    HandwritingCanvas* pad = nullptr;
};

TEST_F(ToolbarPadFixture, NewPadInPenMode) {
    ASSERT_NE(control("drawModeChip"), nullptr);
    EXPECT_EQ(control("drawModeChip")->text(), "Draw Active");
    EXPECT_TRUE(checked("drawToolPen"));
    EXPECT_FALSE(checked("drawToolPencil"));
    EXPECT_TRUE(checked("penColor0"));
    // No width button is checked on a new pad; the medium one becomes checked only after the tap
    // below.
    for (const char* name : {"penWidthFine", "penWidthMedium", "penWidthBold"}) EXPECT_FALSE(checked(name)) << name;
    for (const char* name : {"drawUndo", "drawRedo", "drawClear"}) EXPECT_FALSE(control(name)->isEnabled()) << name;
    EXPECT_EQ(control("paperStyleButton")->text(), "Lined");
    EXPECT_EQ(control("paperStyleButton")->toolTip(), "Change Paper Style");
    EXPECT_EQ(control("eraserStandard"), nullptr) << "the palette shows, not the eraser row";
    EXPECT_EQ(control<QWidget>("drawingTitleRow"), nullptr);

    ASSERT_TRUE(tap("penWidthMedium"));
    EXPECT_EQ(pad->state().penWidth, 4.0);
    EXPECT_TRUE(checked("penWidthMedium"));
    ASSERT_TRUE(tap("penColor3"));
    EXPECT_EQ(pad->state().penColor, 0xFFEF4444u);
    EXPECT_FALSE(checked("penColor0"));
    ASSERT_TRUE(tap("drawModeChip"));
    EXPECT_EQ(control("drawModeChip")->text(), "Scroll Mode");
    EXPECT_FALSE(pad->state().drawActive);
}

TEST_F(ToolbarPadFixture, EraserModeAndSizeRules) {
    ASSERT_TRUE(tap("drawToolEraser"));
    EXPECT_EQ(pad->state().tool, DrawingTool::eraser);
    EXPECT_EQ(control<QWidget>("drawingPalette"), nullptr);
    EXPECT_TRUE(checked("eraserStandard"));
    EXPECT_EQ(control("eraserSizeIndicator")->text(), "22 px");
    EXPECT_EQ(selectedPresets(), QStringList({"Medium"}));

    struct Step {
        const char* tap;
        double size;
        QStringList presets;
    };
    // The steps share one pad, so their order matters. Precision sets 10 and standard sets 22,
    // whatever the size was before: precision brings 38 down to 10. Larger and smaller move by 4,
    // so 22 becomes 26, which matches no preset. The second smaller tap stays at 6, the lower
    // limit.
    const std::vector<Step> steps = {
        {"eraserPrecision", 10, {"Fine"}}, {"eraserStroke", 10, {"Fine"}},   {"eraserStandard", 22, {"Medium"}},
        {"eraserLarger", 26, {}},          {"eraserPresetThick", 38, {"Thick"}}, {"eraserPrecision", 10, {"Fine"}},
        {"eraserSmaller", 6, {}},          {"eraserSmaller", 6, {}},           {"eraserStandard", 22, {"Medium"}},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(tap(step.tap)) << step.tap;
        EXPECT_EQ(pad->state().eraserSize, step.size) << step.tap;
        EXPECT_EQ(selectedPresets(), step.presets) << step.tap;
    }
    // From 22, nine taps give 58 and the tenth would give 62, so twelve are enough to show the cap
    // at 60.
    for (int i = 0; i < 12; ++i) tap("eraserLarger");
    EXPECT_EQ(pad->state().eraserSize, 60);
}

TEST_F(ToolbarPadFixture, SizePickerMovesInStepsOfTwoAndPresetsNeedLessThanTwo) {
    ASSERT_TRUE(tap("drawToolEraser"));
    ASSERT_TRUE(tap("eraserSizeIndicator"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return control<QSlider>("eraserSizeSlider") != nullptr; }, 2000));
    auto* slider = control<QSlider>("eraserSizeSlider");
    // The picker opens at 22, the medium preset. One key press gives 24, exactly 2 away, which is
    // already too far for the preset to stay selected.
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(pad->state().eraserSize, 24);
    EXPECT_EQ(selectedPresets(), QStringList());
    QTest::keyClick(slider, Qt::Key_Left);
    // The first press returns to 22 and the second reaches 20, which tests the same distance from
    // below.
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(pad->state().eraserSize, 20);
    EXPECT_EQ(selectedPresets(), QStringList());
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(pad->state().eraserSize, 60);
    EXPECT_EQ(control("eraserSizeIndicator")->text(), "60 px");
    ASSERT_TRUE(tap("eraserSizeDone"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return control<QSlider>("eraserSizeSlider") == nullptr; }, 2000));
}

TEST_F(ToolbarPadFixture, ClearAsksFirstAndCanBeUndone) {
    int changes = 0;
    pad->onStrokesChanged = [&] { ++changes; };
    draw({10, 10}, {50, 50});
    draw({20, 60}, {90, 60});
    // Drawing may already have counted changes; from here on only the clear dialog's effect is
    // counted.
    changes = 0;
    ASSERT_TRUE(tap("drawClear"));
    ASSERT_TRUE(tap("clearCanvasCancel"));
    // The dialog must be gone before the next clear, or the later taps could meet the controls of
    // the old one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return control<QPushButton>("clearCanvasCancel") == nullptr; }, 2000));
    EXPECT_EQ(pad->state().strokes.size(), 2u);
    EXPECT_EQ(changes, 0);

    ASSERT_TRUE(tap("drawClear"));
    ASSERT_TRUE(tap("clearCanvasConfirm"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pad->state().strokes.empty(); }, 2000));
    // Clearing two strokes reports one change, and the single undo below brings both back.
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(control("drawClear")->isEnabled());
    ASSERT_TRUE(tap("drawUndo"));
    EXPECT_EQ(pad->state().strokes.size(), 2u);
    EXPECT_TRUE(control("drawRedo")->isEnabled());
    ASSERT_TRUE(tap("drawRedo"));
    EXPECT_TRUE(pad->state().strokes.empty());
}

TEST_F(ToolbarPadFixture, PaperMenuAndCallbacks) {
    auto* paper = control("paperStyleButton");
    ASSERT_NE(paper, nullptr);
    QStringList entries;
    for (QAction* a : paper->menu()->actions()) entries << a->text();
    EXPECT_EQ(entries, QStringList({"Ruled Lines Paper", "Grid / Graph Paper", "Dot Grid Paper", "Blank Paper"}));
    // Triggers the action without opening the popup. Index 1 is the grid entry, and the button
    // then shows the shorter "Grid".
    paper->menu()->actions()[1]->trigger();
    EXPECT_EQ(pad->state().paperStyle, PaperStyle::grid);
    EXPECT_EQ(control("paperStyleButton")->text(), "Grid");

    int done = 0, removed = 0, requests = 0;
    pad->onDone = [&] { ++done; };
    pad->onDelete = [&] { ++removed; };
    pad->onRequestEdit = [&] { ++requests; };
    ASSERT_TRUE(tap("drawDone"));
    ASSERT_TRUE(tap("drawDelete"));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(removed, 1);

    // Leaving editing swaps the rows: the mode chip disappears and the title row, hidden on a pad
    // being edited, shows.
    pad->setEditing(false);
    EXPECT_EQ(control("drawModeChip"), nullptr);
    ASSERT_NE(control<QWidget>("drawingTitleRow"), nullptr);
    ASSERT_TRUE(tap("editWithPencil"));
    EXPECT_EQ(requests, 1);
    // The amber border follows drawActive, which starts true, also outside pen mode.
    EXPECT_TRUE(pad->state().drawActive);
}

} // namespace
