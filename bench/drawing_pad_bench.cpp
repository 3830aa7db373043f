// One dense drawing pad (950 high, 1,000 strokes of 60 points, as a year of sketching in one note may leave), shown
// in pen mode: one pen move with its repaint, and one step of the standard eraser with its repaint, each timed
// alone (the press before it is not timed, and the stroke or erasure is undone after it). Both against the same
// on an empty pad. Prints the medians (target: each within the 12 ms frame goal) and their ratios to the empty
// pad.
#include "BenchSupport.h"

#include "models/notes/DrawingPadState.h"
#include "models/notes/DrawingStroke.h"
#include "widgets/notes/HandwritingCanvas.h"
#include "widgets/notes/HandwritingInput.h"

#include <QTest>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kDrawingWidth = 800;
constexpr double kDrawingHeight = 950;
constexpr int kDrawingStrokes = 1000;
constexpr int kDrawingPoints = 60;
constexpr qint64 kDrawingPointer = 1;

std::vector<double> g_drawingPenEmpty;
std::vector<double> g_drawingPenFull;
std::vector<double> g_drawingEraseEmpty;
std::vector<double> g_drawingEraseFull;

// Wavy lines of handwriting across the whole pad, row after row.
QString drawingDenseStrokes(int count) {
    Json strokes = Json::array();
    for (int s = 0; s < count; ++s) {
        DrawingStroke stroke;
        const double row = 20 + (s * 37) % int(kDrawingHeight - 40);
        const double left = 10 + (s * 53) % 300;
        for (int p = 0; p < kDrawingPoints; ++p)
            stroke.points.append(QPointF(left + p * 7, row + 8 * std::sin((p + s) * 0.5)));
        stroke.color = s % 5 ? 0xFF38BDF8 : 0xFFEAB308;
        stroke.strokeWidth = 2 + s % 4;
        stroke.isPencil = s % 7 == 0;
        stroke.isHighlighter = s % 11 == 0;
        strokes.push_back(stroke.toJson());
    }
    return QString::fromStdString(strokes.dump());
}

// Presses at `from` (not timed), then times one move to `to` with the paint area's repaint, then lifts and undoes.
double drawingStep(HandwritingCanvas& pad, QPointF from, QPointF to) {
    DrawingPaintArea* area = pad.paintArea();
    auto& recognizer = pad.recognizer();
    recognizer.pointerDown(kDrawingPointer, HandwritingPointerKind::stylus, from, area->mapToGlobal(from));
    area->repaint();
    const double seconds = bench_support::timedSeconds([&] {
        recognizer.pointerMove(kDrawingPointer, to, area->mapToGlobal(to));
        area->repaint();
    });
    recognizer.pointerUp(kDrawingPointer, to, area->mapToGlobal(to));
    pad.state().undo();
    area->repaint();
    return seconds;
}

void drawingSteps(benchmark::State& state, std::vector<double>& pen, std::vector<double>& erase, bool full) {
    HandwritingCanvas pad(full ? drawingDenseStrokes(kDrawingStrokes) : QString(), kDrawingHeight);
    pad.setEditing(true);
    pad.resize(kDrawingWidth, pad.sizeHint().height());
    pad.show();
    if (!QTest::qWaitForWindowExposed(&pad)) {
        state.SkipWithError("the pad was not shown");
        return;
    }
    if (full && pad.state().strokes.size() != size_t(kDrawingStrokes)) {
        state.SkipWithError("the strokes were not loaded");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        // A different spot each time, always where the dense pad has ink.
        const QPointF at(60 + (i * 29) % 400, 40 + (i * 83) % int(kDrawingHeight - 80));
        ++i;
        pad.state().tool = DrawingTool::pen;
        const double penSeconds = drawingStep(pad, at, at + QPointF(6, 3));
        pad.state().tool = DrawingTool::eraser;
        pad.state().eraserType = EraserType::standard;
        const double eraseSeconds = drawingStep(pad, at, at + QPointF(6, 3));
        bench_support::settleEvents(1);
        state.SetIterationTime(penSeconds + eraseSeconds);
        pen.push_back(penSeconds);
        erase.push_back(eraseSeconds);
    }
    state.counters["pen_move_ms"] = bench_support::median(pen) * 1000;
    state.counters["eraser_step_ms"] = bench_support::median(erase) * 1000;
}

void BM_DrawingEmptyPad(benchmark::State& state) {
    drawingSteps(state, g_drawingPenEmpty, g_drawingEraseEmpty, false);
}

void BM_DrawingDensePad(benchmark::State& state) { drawingSteps(state, g_drawingPenFull, g_drawingEraseFull, true); }

int drawingPadBench(int argc, char** argv) {
    bench_support::BenchEnvironment env(argc, argv);
    if (!env.ready()) return 1;
    bench_support::registerTimed("drawing/empty_pad", BM_DrawingEmptyPad, 30);
    bench_support::registerTimed("drawing/pad_950_high_1000_strokes_of_60_points", BM_DrawingDensePad, 30);
    if (!bench_support::runRegisteredBenchmarks(argc, argv)) return 1;

    const bool pen = bench_support::printFrameRatio("pen move with repaint, 1,000 strokes / empty pad",
                                                    g_drawingPenFull, g_drawingPenEmpty);
    const bool erase = bench_support::printFrameRatio("standard eraser step with repaint, 1,000 strokes / empty pad",
                                                      g_drawingEraseFull, g_drawingEraseEmpty);
    return pen && erase ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("drawing_pad", drawingPadBench);
