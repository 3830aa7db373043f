// An erase step looks closely only at strokes within its reach. Whatever the eraser and wherever it is, the
// strokes it leaves must be exactly those of cutting every stroke, and it must report a change exactly when that
// would change something (a densified stroke far away included).
#include "models/notes/DrawingPadState.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Strokes of every kind: dense wavy lines, sparse ones the cut densifies, single points, one empty stroke and
// strokes whose points sit exactly one step apart. Without the odd ones (sparse and empty strokes), a step far
// from every stroke changes nothing.
std::vector<DrawingStroke> eraseReachStrokes(bool oddOnes) {
    std::vector<DrawingStroke> strokes;
    for (int s = 0; s < 24; ++s) {
        if (!oddOnes && s % 3 == 0) continue;
        DrawingStroke stroke;
        const double spacing = s % 3 == 0 ? 40.0 : s % 3 == 1 ? 4.0 : 11.0;
        for (int p = 0; p < 12; ++p)
            stroke.points.append(QPointF(10 + p * spacing, 15 + s * 12 + 6 * std::sin((p + s) * 0.7)));
        stroke.strokeWidth = 1 + s % 6;
        strokes.push_back(stroke);
    }
    DrawingStroke dot;
    dot.points = {{200, 120}};
    dot.strokeWidth = 8;
    strokes.push_back(dot);
    if (oddOnes) strokes.push_back(DrawingStroke());
    DrawingStroke exact;
    for (int p = 0; p < 8; ++p) exact.points.append(QPointF(30 + p * 11.0, 330));
    strokes.push_back(exact);
    return strokes;
}

struct EraseReachExpected {
    std::vector<DrawingStroke> strokes;
    bool changed = false;
};

// Every stroke cut, as if none could be passed over.
EraseReachExpected eraseReachByCuttingAll(const std::vector<DrawingStroke>& strokes, EraserType type, QPointF p,
                                          double r) {
    EraseReachExpected out;
    for (const DrawingStroke& s : strokes) {
        if (type == EraserType::stroke) {
            if (DrawingPadState::isStrokeHit(s, p, r)) out.changed = true;
            else out.strokes.push_back(s);
            continue;
        }
        const std::vector<DrawingStroke> pieces = DrawingPadState::eraseFromStroke(s, p, r);
        if (pieces.size() != 1 || pieces[0].points.size() != s.points.size()) out.changed = true;
        out.strokes.insert(out.strokes.end(), pieces.begin(), pieces.end());
    }
    if (!out.changed) out.strokes = strokes;
    return out;
}

TEST(DrawingEraseReachTest, LeavesWhatCuttingEveryStrokeLeaves) {
    int changes = 0;
    int calm = 0;
    for (const bool oddOnes : {true, false}) {
        for (const EraserType type : {EraserType::precision, EraserType::standard, EraserType::stroke}) {
            for (const double size : {6.0, 22.0, 40.0}) {
                for (int i = 0; i < 40; ++i) {
                    const QPointF at(-30 + (i * 53) % 560, -20 + (i * 37) % 380);
                    DrawingPadState pad;
                    pad.strokes = eraseReachStrokes(oddOnes);
                    pad.tool = DrawingTool::eraser;
                    pad.eraserType = type;
                    pad.eraserSize = size;
                    const EraseReachExpected expected =
                        eraseReachByCuttingAll(pad.strokes, type, at, pad.effectiveEraserRadius());
                    const bool changed = pad.performErase(at);
                    EXPECT_EQ(changed, expected.changed) << oddOnes << " " << int(type) << " " << size << " " << i;
                    EXPECT_EQ(pad.strokes, expected.strokes) << oddOnes << " " << int(type) << " " << size << " " << i;
                    (changed ? changes : calm)++;
                }
            }
        }
    }
    // Both outcomes were met, so neither path went untried.
    EXPECT_GT(changes, 0);
    EXPECT_GT(calm, 0);
}

} // namespace
