// The pad keeps its paper and finished strokes as an image between paints. After each kind of change its paint
// area must show exactly the pixels a pad built afresh from the same strokes, paper and size shows.
#include "theme/AppColors.h"
#include "widgets/notes/DrawingPainter.h"
#include "widgets/notes/HandwritingCanvas.h"
#include "widgets/notes/HandwritingInput.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPaintEvent>
#include <QTest>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The paint area is 408 x 336: a grid line falls just past its right and bottom edges, which a wider or taller pad
// then shows.
constexpr int kLayerPadWidth = 412;
// The grid step is 24, and both sides of the paint area are multiples of it: 336 = 14 * 24 and 408
// = 17 * 24. Changing either number moves the next line away from the edge and weakens the resize
// cases.
constexpr double kLayerPadHeight = 336;

// Crossing wavy lines in every tool's look, so an erase cuts strokes that others overlap.
QString layerStrokes() {
    // The strokes go through toJson, so the pad loads them with its own reader as it would stored
    // ones.
    Json strokes = Json::array();
    for (int s = 0; s < 40; ++s) {
        DrawingStroke stroke;
        // 23 and 260 share no factor, so the 40 rows all differ. They wrap around: stroke 11 sits
        // at 273 and stroke 12 at 36, between the rows of strokes 0 and 1, which makes later
        // strokes overlap earlier ones.
        const double row = 20 + (s * 23) % 260;
        for (int p = 0; p < 40; ++p) stroke.points.append(QPointF(10 + p * 9.5, row + 12 * std::sin((p + s) * 0.45)));
        stroke.color = s % 3 ? 0xFF38BDF8 : 0x59EAB308;
        stroke.strokeWidth = 2 + s % 5;
        // The two looks overlap on purpose of the arithmetic: stroke 9, for one, is marked as both
        // highlighter and pencil.
        stroke.isHighlighter = s % 3 == 0;
        stroke.isPencil = s % 4 == 1;
        strokes.push_back(stroke.toJson());
    }
    // One stroke with long segments, which the first erase step densifies.
    DrawingStroke sparse;
    // The two segments are about 258 and 262 long, far longer than the roughly 10 between the
    // points of the wavy lines.
    sparse.points = {{15, 300}, {200, 120}, {400, 290}};
    sparse.strokeWidth = 4;
    strokes.push_back(sparse.toJson());
    return QString::fromStdString(strokes.dump());
}

std::unique_ptr<HandwritingCanvas> layerPad(const QString& strokes, double height, PaperStyle paper) {
    auto pad = std::make_unique<HandwritingCanvas>(strokes, height);
    // Set before the pad is first shown, so the first layer already has this paper.
    pad->state().paperStyle = paper;
    pad->setEditing(true);
    // The height passed in is that of the drawing area alone; the size hint gives the height of
    // the whole pad around it.
    pad->resize(kLayerPadWidth, pad->sizeHint().height());
    pad->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(pad.get()));
    return pad;
}

// What the paint area shows, without the passing ripples of an erase.
QImage layerGrab(HandwritingCanvas& pad) {
    // Ripples depend on the time, so two grabs of the same strokes could differ while one is still
    // fading.
    pad.state().ripples.clear();
    // Lets pending layout and repaint events run, so the grab sees the pad after its change has
    // settled.
    QApplication::processEvents();
    return pad.paintArea()->grab().toImage();
}

QImage layerFreshGrab(HandwritingCanvas& pad) {
    auto fresh = layerPad(pad.getStrokesJson(), pad.state().canvasHeight, pad.state().paperStyle);
    // The pad under test may have been made narrower than layerPad's fixed width, and the paint
    // areas can only be compared at equal size.
    fresh->resize(pad.size());
    QApplication::processEvents();
    EXPECT_EQ(fresh->paintArea()->size(), pad.paintArea()->size());
    return layerGrab(*fresh);
}

// Needs at least one point, since front() is read unchecked. It goes straight to the state without
// pointer events, and it leaves the pen selected whatever tool was set before.
void layerStroke(HandwritingCanvas& pad, DrawingTool tool, std::vector<QPointF> points) {
    pad.state().tool = tool;
    pad.state().strokeStart(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) pad.state().strokeUpdate(points[i]);
    pad.state().strokeEnd();
    pad.state().tool = DrawingTool::pen;
}

// One point is enough for an erase, because strokeStart already performs a step. The eraser type
// stays set afterwards.
void layerErase(HandwritingCanvas& pad, EraserType type, std::vector<QPointF> points) {
    pad.state().eraserType = type;
    layerStroke(pad, DrawingTool::eraser, std::move(points));
}

struct LayerCase {
    const char* name;
    std::function<void(HandwritingCanvas&)> act;
};

class DrawingLayerTable : public ::testing::TestWithParam<LayerCase> {};

TEST_P(DrawingLayerTable, PaintsWhatAFreshPadPaints) {
    auto pad = layerPad(layerStrokes(), kLayerPadHeight, PaperStyle::grid);
    (void)layerGrab(*pad); // the layer is built before the change
    GetParam().act(*pad);
    // Taken before the fresh pad exists, so it shows the kept layer after the change and nothing
    // built later.
    const QImage after = layerGrab(*pad);
    const QImage fresh = layerFreshGrab(*pad);
    // Images of different sizes compare as unequal anyway; checking the size first tells a layout
    // difference from a painting one.
    ASSERT_EQ(after.size(), fresh.size()) << GetParam().name;
    EXPECT_TRUE(after == fresh) << GetParam().name;
}

// The cases are named by their index because test names may not contain the spaces in the
// descriptions, which appear in the failure messages instead.
INSTANTIATE_TEST_SUITE_P(
    Changes, DrawingLayerTable,
    ::testing::Values(
        LayerCase{"a finished stroke",
                  [](HandwritingCanvas& pad) { layerStroke(pad, DrawingTool::pen, {{30, 30}, {120, 90}, {200, 40}}); }},
        LayerCase{"a stroke reaching far outside the pad, then erased",
                  [](HandwritingCanvas& pad) {
                      // The middle point makes the stroke's bounds vastly larger than the pad,
                      // which a repaint limited to those bounds has to cope with.
                      layerStroke(pad, DrawingTool::pen, {{50, 50}, {1e9, -1e9}, {60, 80}});
                      (void)layerGrab(pad);
                      // The eraser lands about 15.8 from both near ends, (50, 50) and (60, 80).
                      // The grab before it puts the stroke into the layer first.
                      layerErase(pad, EraserType::stroke, {{55, 65}});
                  }},
        LayerCase{"a marker stroke over others",
                  [](HandwritingCanvas& pad) {
                      layerStroke(pad, DrawingTool::highlighter, {{20, 100}, {300, 110}, {380, 200}});
                  }},
        LayerCase{"standard erase steps",
                  [](HandwritingCanvas& pad) {
                      layerErase(pad, EraserType::standard, {{100, 100}, {140, 130}, {180, 150}});
                  }},
        LayerCase{"standard erase steps once every stroke is dense",
                  [](HandwritingCanvas& pad) {
                      // This step densifies the sparse stroke, which changes it far from the
                      // eraser. With that done and grabbed, the next steps change only strokes
                      // within reach, so a partly renewed layer is put to the test.
                      layerErase(pad, EraserType::standard, {{405, 5}});
                      (void)layerGrab(pad);
                      layerErase(pad, EraserType::standard, {{100, 100}, {140, 130}, {180, 150}, {300, 200}});
                  }},
        LayerCase{"an erase of dense strokes undone",
                  [](HandwritingCanvas& pad) {
                      layerErase(pad, EraserType::standard, {{405, 5}});
                      (void)layerGrab(pad);
                      // Grabbing between the erase and its undo makes the undo start from a layer
                      // that already shows the cut strokes.
                      layerErase(pad, EraserType::standard, {{150, 150}, {160, 170}});
                      (void)layerGrab(pad);
                      pad.state().undo();
                  }},
        LayerCase{"a precision erase step far from ink",
                  [](HandwritingCanvas& pad) { layerErase(pad, EraserType::precision, {{410, 5}}); }},
        LayerCase{"a stroke erase", [](HandwritingCanvas& pad) { layerErase(pad, EraserType::stroke, {{200, 200}}); }},
        LayerCase{"an erase undone",
                  [](HandwritingCanvas& pad) {
                      layerErase(pad, EraserType::standard, {{150, 150}, {160, 170}});
                      pad.state().undo();
                  }},
        LayerCase{"an undo redone",
                  [](HandwritingCanvas& pad) {
                      layerErase(pad, EraserType::standard, {{250, 60}});
                      pad.state().undo();
                      pad.state().redo();
                  }},
        LayerCase{"a clear", [](HandwritingCanvas& pad) { pad.state().clear(); }},
        LayerCase{"a clear undone",
                  [](HandwritingCanvas& pad) {
                      pad.state().clear();
                      (void)layerGrab(pad);
                      // The layer has been painted without strokes by now, so the undo must bring
                      // all of them back into it.
                      pad.state().undo();
                  }},
        LayerCase{"another paper",
                  [](HandwritingCanvas& pad) {
                      pad.state().paperStyle = PaperStyle::dots;
                      // Assigning the paper style tells the pad nothing, so it has to be asked to
                      // look at its state again.
                      pad.refresh();
                  }},
        LayerCase{"a taller pad", [](HandwritingCanvas& pad) { pad.setCanvasHeight(517); }},
        LayerCase{"a shorter pad", [](HandwritingCanvas& pad) { pad.setCanvasHeight(201); }},
        LayerCase{"a narrower pad", [](HandwritingCanvas& pad) { pad.resize(kLayerPadWidth - 97, pad.height()); }},
        LayerCase{"other strokes loaded",
                  [](HandwritingCanvas& pad) {
                      pad.setInitialStrokesJson(
                          QStringLiteral(R"([{"points":[{"x":40,"y":40},{"x":90,"y":60}],"color":4294901760,"strokeWidth":5.0}])"));
                  }}),
    [](const ::testing::TestParamInfo<LayerCase>& info) { return std::to_string(info.index); });

TEST(DrawingLayerTest, LooksLikeEverythingPaintedAtOnceOnTheCard) {
    for (const PaperStyle paper : {PaperStyle::ruled, PaperStyle::grid, PaperStyle::dots, PaperStyle::blank}) {
        auto pad = layerPad(layerStrokes(), kLayerPadHeight, paper);
        // Images in different formats do not compare as equal even with the same colours, so both
        // sides use this one.
        const QImage shown = layerGrab(*pad).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QImage expected(shown.size(), QImage::Format_ARGB32_Premultiplied);
        // The paint area shows the card's colour behind the paper, so the one-pass image must
        // start from it too.
        expected.fill(AppColors::getCardSurface(pad.get()));
        QPainter painter(&expected);
        DrawingPainter::Frame frame;
        frame.state = &pad->state();
        frame.isDark = AppColors::isDark(pad->paintArea());
        DrawingPainter::paint(painter, QSizeF(shown.size()), frame);
        painter.end();
        EXPECT_TRUE(shown == expected) << int(paper);
    }
}

TEST(DrawingLayerTest, EraseThenUndoPaintsThePixelsOfBefore) {
    auto pad = layerPad(layerStrokes(), 320, PaperStyle::ruled);
    layerErase(*pad, EraserType::standard, {{405, 5}}); // densifies the sparse stroke
    // Grabbed after the densifying step, because the undo below returns to the dense strokes and
    // not to the sparse one.
    const QImage before = layerGrab(*pad);
    layerErase(*pad, EraserType::standard, {{120, 80}, {130, 120}, {150, 160}});
    const QImage erased = layerGrab(*pad);
    // Without a visible erase, the comparison after the undo would prove nothing.
    EXPECT_FALSE(erased == before);
    pad->state().undo();
    EXPECT_TRUE(layerGrab(*pad) == before);
}

TEST(DrawingLayerTest, StrokeBeingDrawnShowsOverTheLayer) {
    auto pad = layerPad(QString(), 320, PaperStyle::blank);
    const QImage empty = layerGrab(*pad);
    pad->state().penColor = 0xFFFF0000;
    pad->state().strokeStart({50, 50});
    pad->state().strokeUpdate({150, 50});
    const QImage drawing = layerGrab(*pad);
    EXPECT_EQ(drawing.pixel(100, 50), 0xFFFF0000u);
    // 100 pixels below the line nothing may change while it is being drawn.
    EXPECT_EQ(drawing.pixel(100, 150), empty.pixel(100, 150));
    pad->state().strokeCancel(); // kept as a finished stroke
    // The stroke moves from the live drawing into the layer here, and no pixel may shift in doing
    // so.
    EXPECT_TRUE(layerGrab(*pad) == drawing);
}

// The regions the paint area was asked to paint.
class LayerPaintLog : public QObject {
public:
    QList<QRegion> regions;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) regions << static_cast<QPaintEvent*>(event)->region();
        // The base class returns false, so the event goes on to the paint area, which still
        // paints.
        return QObject::eventFilter(watched, event);
    }
};

TEST(DrawingLayerTest, PenMoveRepaintsOnlyAroundTheStrokesEnd) {
    auto pad = layerPad(layerStrokes(), 320, PaperStyle::ruled);
    DrawingPaintArea* area = pad->paintArea();
    LayerPaintLog log;
    area->installEventFilter(&log);
    auto& recognizer = pad->recognizer();
    const QPointF start(100, 100);
    recognizer.pointerDown(7, HandwritingPointerKind::stylus, start, area->mapToGlobal(start));
    // Lets the repaint caused by the press happen now, so it is not taken for that of the first
    // move.
    QApplication::processEvents();
    QPointF at = start;
    for (int i = 0; i < 3; ++i) {
        // Emptied before the move, so that front() below is the first paint this move caused.
        log.regions.clear();
        const QPointF to = at + QPointF(6, 3);
        recognizer.pointerMove(7, to, area->mapToGlobal(to));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !log.regions.isEmpty(); }, 2000));
        const QRect painted = log.regions.front().boundingRect();
        EXPECT_TRUE(painted.contains(at.toPoint()) && painted.contains(to.toPoint())) << i;
        // A move of (6, 3) may cost less than 1600 pixels, while the whole area has 408 * 320 =
        // 130560.
        EXPECT_LT(painted.width() * painted.height(), 40 * 40) << i;
        at = to;
    }
    recognizer.pointerUp(7, at, area->mapToGlobal(at));
    area->removeEventFilter(&log);
    // Ink left out by one of the small repaints would show up here against a pad painted as a
    // whole.
    EXPECT_TRUE(layerGrab(*pad) == layerFreshGrab(*pad));
}

} // namespace
