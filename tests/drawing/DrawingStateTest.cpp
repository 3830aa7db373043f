// The drawing pad's strokes JSON and working state, without widgets.
#include "LogCapture.h"
#include "models/notes/DrawingPadState.h"
#include "models/notes/StrokesJson.h"

#include <gtest/gtest.h>

namespace {

// Drives the pad's state directly: strokeStart, strokeUpdate and strokeEnd stand in for a pointer,
// and the tests then read the strokes, undo and redo stacks, ripples and written JSON. Reading is
// tested at two levels, whole texts through StrokesJson::read and single strokes through
// DrawingStroke::fromJson. The eraser is tried both through its static geometry functions and
// through whole gestures on a pad. drawingQuoted wraps a text as a JSON string, and wrapping twice
// gives a string within a string.
QString drawingQuoted(const QString& text) { return json::fromStd(json::dump(Json(json::toStd(text)))); }

DrawingStroke drawingLine(QPointF a, QPointF b, double width = 3.0) {
    DrawingStroke s;
    s.points = {a, b};
    s.strokeWidth = width;
    return s;
}

// Leaves y out, so it describes a stroke fully only when the line is horizontal, as in the eraser
// test below.
QList<double> drawingXs(const DrawingStroke& s) {
    QList<double> xs;
    for (const QPointF& p : s.points) xs << p.x();
    return xs;
}

TEST(StrokesJsonTest, WriterGivesTheExactCompactText) {
    DrawingPadState pad;
    pad.strokeStart({1, 2});
    pad.strokeUpdate({3.5, 4});
    pad.strokeEnd();
    // The tool is read when a stroke begins, so the first stroke keeps its pen look. The
    // highlighter keeps the pen's red, green and blue but lowers the alpha from 0xFF to 0x59, and
    // its width is 3.5 times the pen's 3.0.
    pad.tool = DrawingTool::highlighter;
    pad.strokeStart({0, 0});
    pad.strokeEnd();
    EXPECT_EQ(pad.getStrokesJson(),
              QStringLiteral(R"([{"points":[[1.0,2.0],[3.5,4.0]],"color":4293571336,"strokeWidth":3.0,"isHighlighter":false,"isPencil":false,"isEraser":false},)"
                             R"({"points":[[0.0,0.0]],"color":1508553480,"strokeWidth":10.5,"isHighlighter":true,"isPencil":false,"isEraser":false}])"));
    EXPECT_EQ(pad.strokes[1].color, 0x59EAB308u);
    pad.tool = DrawingTool::pencil;
    EXPECT_EQ(pad.newStroke({0, 0}).color, 0xBFEAB308u);
    // The pencil draws at nine tenths of the pen's width: 3.0 * 0.9 = 2.7.
    EXPECT_DOUBLE_EQ(pad.newStroke({0, 0}).strokeWidth, 2.7);
    // A pad without strokes writes an empty text, not "[]".
    EXPECT_EQ(DrawingPadState().getStrokesJson(), QString());

    DrawingPadState again;
    again.loadInitialStrokes(pad.getStrokesJson());
    EXPECT_EQ(again.getStrokesJson(), pad.getStrokesJson());
}

// A count of 0 and no count differ: "[]" is a successful read that empties a pad, while no value
// means nothing usable was found. Objects without points still count as strokes, as in "[{},{}]".
// Of several drawings the first alone is taken, and 5000 nested arrays are refused.
TEST(StrokesJsonTest, ReaderTable) {
    const QString one = QStringLiteral(R"([{"points":[[1,2]],"color":"#FF0000"}])");
    const struct {
        const char* what;
        QString stored;
        std::optional<int> count; // none: the pad stays as it was
    } cases[] = {
        {"array", one, 1},
        {"string in string", drawingQuoted(drawingQuoted(one)), 1},
        {"empty array", QStringLiteral("[]"), 0},
        {"blank", QStringLiteral("  "), std::nullopt},
        {"numbers only", QStringLiteral("[1,2]"), std::nullopt},
        {"all fail", QStringLiteral(R"([{"points":[["1",2]]}])"), std::nullopt},
        {"drawing data, first only",
         QStringLiteral(R"({"drawings":{"a":"[{\"points\":[]}]","b":"[{},{}]"}})"), 1},
        {"drawings array value", QStringLiteral(R"({"drawings":{"a":[{},{}]}})"), 2},
        {"empty drawings", QStringLiteral(R"({"drawings":{}})"), std::nullopt},
        {"drawing decodes to object", QStringLiteral(R"({"drawings":{"a":"{\"x\":1}"}})"), std::nullopt},
        {"strokes member", QStringLiteral(R"({"strokes":[{},{}]})"), 2},
        {"one stroke object", QStringLiteral(R"({"points":[[1,1]]})"), 1},
        {"number", QStringLiteral("42"), std::nullopt},
        {"not json", QStringLiteral("[oops"), std::nullopt},
        {"too deep", QString(5000, u'[') + QString(5000, u']'), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = StrokesJson::read(c.stored);
        // The size is cast to int so that both sides are the same optional type and "no value"
        // compares directly with the table.
        EXPECT_EQ(read ? std::optional<int>(int(read->size())) : std::nullopt, c.count) << c.what;
    }
}

TEST(StrokesJsonTest, StrokeFieldRules) {
    // The parse result is dereferenced unchecked, so the texts given here must be valid JSON.
    const auto stroke = [](const char* text) { return DrawingStroke::fromJson(*json::parse(std::string_view(text))); };
    // Six hex digits get full alpha, eight bring their own alpha in front, and a "0x" prefix is
    // accepted. A number is used as it is with any fraction dropped. Other words and types count
    // as unreadable.
    const std::pair<const char*, quint32> colours[] = {
        {R"({"color":"#FF0000"})", 0xFFFF0000}, {R"({"color":"80FF0000"})", 0x80FF0000}, {R"({"color":"0x1E88E5"})", 0xFF1E88E5},
        {R"({"color":"red"})", 0xFF38BDF8},    {R"({"color":4293571336})", 0xFFEAB308}, {R"({"color":true})", 0xFF38BDF8},
        {R"({"color":4293571336.7})", 0xFFEAB308}};
    // An unreadable colour reads as none and is written back as the stored default.
    for (const auto& [text, colour] : colours) EXPECT_EQ(stroke(text).toJson()["color"], colour) << text;
    EXPECT_EQ(stroke(R"({"color":"red"})").color, std::nullopt);
    EXPECT_DOUBLE_EQ(stroke(R"({"width":5})").strokeWidth, 5.0);
    // A width given as text is not converted; the default of 3.0 stands in.
    EXPECT_DOUBLE_EQ(stroke(R"({"strokeWidth":"5"})").strokeWidth, 3.0);
    // "[10]" is too short and "t" is no point, so both are skipped. A third number is ignored,
    // null reads as 0, and "dx" may be paired with "y".
    EXPECT_EQ(stroke(R"({"points":[[10],"t",[1,2,3],[null,4],{"dx":5,"y":6}]})").points,
              QList<QPointF>({{1, 2}, {0, 4}, {5, 6}}));
    EXPECT_FALSE(stroke(R"({"isPencil":"true"})").isPencil);
    // Text as a coordinate is not skipped like the entries above but fails the whole stroke.
    EXPECT_THROW(stroke(R"({"points":[{"x":"1"}]})"), json::ReadError);

    testing_support::LogCapture log;
    // The failing stroke costs only itself: it is logged, and its neighbour is still read.
    EXPECT_FALSE(StrokesJson::read(QStringLiteral(R"([{"points":[["1",2]]},{"points":[[0,0]]}])"))->empty());
    EXPECT_FALSE(StrokesJson::read(QStringLiteral("not json")));
    EXPECT_FALSE(StrokesJson::read(QStringLiteral(R"({"drawings":{"a":"not json"}})")));
    EXPECT_EQ(log.count(QStringLiteral("[Single stroke parse error]: ")), 1);
    // The two texts that are no JSON count here, the one inside "drawings" included. The single
    // bad stroke has its own message.
    EXPECT_EQ(log.count(QStringLiteral("[Load initial strokes error]: ")), 2);
}

TEST(DrawingPadStateTest, LoadingKeepsThePadWhenNothingCanBeRead) {
    DrawingPadState pad;
    pad.strokeStart({0, 0});
    pad.strokeEnd();
    // An array without any stroke object reads as nothing, so both the stroke and its undo step
    // must survive. The "[]" further down is a real, empty drawing and clears both.
    pad.loadInitialStrokes(QStringLiteral("[1,2]"));
    EXPECT_EQ(pad.strokes.size(), 1u);
    EXPECT_EQ(pad.undoStack.size(), 1u);
    pad.loadInitialStrokes(QStringLiteral("[]"));
    EXPECT_TRUE(pad.strokes.empty());
    EXPECT_TRUE(pad.undoStack.empty());
}

TEST(DrawingPadStateTest, StandardEraserSplitsTheLineInTheMiddle) {
    // The long segment is first filled with points 10 apart. Radius 22 around x = 50 covers 28 to
    // 72, so 30 to 70 go, and the gap leaves two pieces.
    const auto pieces = DrawingPadState::eraseFromStroke(drawingLine({0, 0}, {100, 0}), {50, 0}, 22);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(drawingXs(pieces[0]), QList<double>({0, 10, 20}));
    EXPECT_EQ(drawingXs(pieces[1]), QList<double>({80, 90, 100}));

    // A point exactly r away is erased; a hair farther stays.
    DrawingStroke dot;
    dot.points = {{10, 0}};
    EXPECT_TRUE(DrawingPadState::eraseFromStroke(dot, {0, 0}, 10).empty());
    EXPECT_EQ(DrawingPadState::eraseFromStroke(dot, {0, 0}, 9.999).size(), 1u);
    EXPECT_TRUE(DrawingPadState::eraseFromStroke(DrawingStroke(), {0, 0}, 10).empty());
}

TEST(DrawingPadStateTest, RadiiAndStrokeHits) {
    // Standard uses the size itself, precision 0.55 of it and stroke 0.85, before limits apply.
    // Size 60 gives precision 33, cut to 25; size 6 gives stroke 5.1, raised to 10, and precision
    // 3.3, raised to 4.
    const struct {
        EraserType type;
        double size, radius;
    } radii[] = {{EraserType::standard, 22, 22},  {EraserType::precision, 22, 12.1}, {EraserType::stroke, 22, 18.7},
                 {EraserType::precision, 60, 25}, {EraserType::stroke, 6, 10},        {EraserType::precision, 6, 4}};
    for (const auto& r : radii) EXPECT_NEAR(DrawingPadState::effectiveRadius(r.type, r.size), r.radius, 1e-9) << r.size;
    const DrawingStroke wide = drawingLine({0, 0}, {100, 0}, 4);
    // The reach is the eraser radius plus half the stroke's width: 18.7 + 2 = 20.7. The probe is
    // 50 away from both end points, so the distance must be taken to the segment between them.
    EXPECT_TRUE(DrawingPadState::isStrokeHit(wide, {50, 20.69}, 18.7));
    EXPECT_FALSE(DrawingPadState::isStrokeHit(wide, {50, 20.71}, 18.7));
    EXPECT_FALSE(DrawingPadState::isStrokeHit(DrawingStroke(), {0, 0}, 100));
}

TEST(DrawingPadStateTest, OneEraserGestureIsOneUndoStep) {
    DrawingPadState pad;
    int changes = 0;
    pad.onChanged = [&] { ++changes; };
    pad.nowMs = [] { return qint64(1000); };
    for (int i = 0; i < 5; ++i) {
        pad.strokeStart({0, 50.0 * i});
        pad.strokeUpdate({10, 50.0 * i});
        pad.strokeEnd();
    }
    ASSERT_EQ(changes, 5);
    pad.tool = DrawingTool::eraser;
    pad.eraserType = EraserType::stroke;
    pad.strokeStart({500, 500}); // nothing there
    pad.strokeEnd();
    EXPECT_EQ(pad.undoStack.size(), 5u);
    EXPECT_EQ(changes, 5);
    EXPECT_TRUE(pad.ripples.empty());

    pad.strokeStart({5, 0});
    // The lines lie 50 apart, so the start and the four moves remove one line each.
    for (int i = 1; i < 5; ++i) pad.strokeUpdate({5, 50.0 * i});
    EXPECT_TRUE(pad.eraserPosition);
    pad.strokeEnd();
    EXPECT_FALSE(pad.eraserPosition);
    EXPECT_TRUE(pad.strokes.empty());
    EXPECT_EQ(pad.undoStack.size(), 6u);
    // Five drawn strokes and five erase steps: changes are reported per step, although the gesture
    // adds a single undo step.
    EXPECT_EQ(changes, 10);
    EXPECT_EQ(pad.ripples.size(), 5u);
    EXPECT_EQ(pad.ripples[0].eraser, EraserType::stroke);
    pad.undo();
    EXPECT_EQ(pad.strokes.size(), 5u);
}

TEST(DrawingPadStateTest, FarDensifyStepCountsAsAChange) {
    DrawingPadState pad;
    pad.strokes = {drawingLine({0, 0}, {100, 0})};
    pad.tool = DrawingTool::eraser;
    pad.strokeStart({500, 500});
    // The eraser touches nothing, yet filling the 100-long segment turns 2 points into 11. That
    // alone earns an undo step and a ripple.
    EXPECT_EQ(pad.strokes[0].points.size(), 11);
    EXPECT_EQ(pad.undoStack.size(), 1u);
    EXPECT_EQ(pad.ripples.size(), 1u);
    EXPECT_FALSE(pad.performErase({500, 400})); // already dense
}

TEST(DrawingPadStateTest, ThirtyUndoStepsAndClear) {
    DrawingPadState pad;
    // The history holds 30 steps, so the 31st stroke pushes out the oldest one, the empty pad.
    // Thirty undos therefore stop at one stroke, and a further one changes nothing.
    for (int i = 0; i < 31; ++i) {
        pad.strokeStart({double(i), 0});
        pad.strokeEnd();
    }
    for (int i = 0; i < 30; ++i) pad.undo();
    EXPECT_EQ(pad.strokes.size(), 1u);
    pad.undo();
    EXPECT_EQ(pad.strokes.size(), 1u);
    pad.redo();
    EXPECT_EQ(pad.strokes.size(), 2u);
    pad.strokeStart({1, 1});
    pad.strokeCancel(); // a cancelled stroke is kept
    EXPECT_EQ(pad.strokes.size(), 3u);
    // The new stroke drops the steps that could still have been redone.
    EXPECT_TRUE(pad.redoStack.empty());

    pad.clear();
    EXPECT_TRUE(pad.strokes.empty());
    pad.undo();
    EXPECT_EQ(pad.strokes.size(), 3u);

    pad.drawActive = false; // scroll mode takes no strokes
    pad.strokeStart({2, 2});
    pad.strokeEnd();
    EXPECT_EQ(pad.strokes.size(), 3u);
}

TEST(DrawingPadStateTest, RipplesRetireAlsoWhenTheClockMovedBack) {
    DrawingPadState pad;
    // At 1350 the ages are 350 ms and minus 3650 ms; that call drops one of the two.
    pad.ripples = {{{0, 0}, 10, 1000, EraserType::standard}, {{0, 0}, 10, 5000, EraserType::standard}};
    EXPECT_TRUE(pad.retireRipples(1350)); // the first is exactly 350 ms old; the second lies in the future
    EXPECT_EQ(pad.ripples.size(), 1u);
    EXPECT_FALSE(pad.retireRipples(1351));
}

} // namespace
