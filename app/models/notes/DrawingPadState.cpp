/*
 * Turns pointer input into strokes, applies the erasers and keeps the undo and redo history. A
 * gesture runs from strokeStart through strokeUpdate to strokeEnd or strokeCancel, and the tool
 * decides at each call whether it draws or erases. Drawing saves its undo snapshot at the start,
 * while erasing waits for the first step that changes something, so a gesture costs one undo step
 * at most. A stroke in progress lives apart from the committed ones until the gesture closes.
 */
#include "models/notes/DrawingPadState.h"

#include "models/notes/StrokesJson.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace {
// Replaces the top byte and keeps the colour: 0.75 gives 191.25, rounded to 191 or 0xBF, so
// 0xFF112233 becomes 0xBF112233.
quint32 drawPadWithAlpha(quint32 argb, double alpha) {
    const quint32 a = quint32(std::lround(alpha * 255.0)) & 0xFF;
    return (argb & 0x00FFFFFFu) | (a << 24);
}
double drawPadDistance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }
} // namespace

DrawingStroke DrawingPadState::newStroke(QPointF p) const {
    DrawingStroke s;
    s.points = {p};
    s.color = penColor;
    s.strokeWidth = penWidth;
    // With a pen width of 3 the pencil draws 2.7 wide and the highlighter 10.5; the other tools
    // keep the pen's colour and width.
    if (tool == DrawingTool::pencil) {
        s.color = drawPadWithAlpha(penColor, 0.75);
        s.strokeWidth = penWidth * 0.9;
        s.isPencil = true;
    } else if (tool == DrawingTool::highlighter) {
        s.color = drawPadWithAlpha(penColor, 0.35);
        s.strokeWidth = penWidth * 3.5;
        s.isHighlighter = true;
    }
    return s;
}

void DrawingPadState::strokeStart(QPointF p) {
    if (!drawActive) return;
    if (tool == DrawingTool::eraser) {
        // Reset for each gesture; otherwise a second erase would take no snapshot and merge into
        // the undo step of the first.
        eraseSnapshotTaken = false;
        eraserPosition = p;
        performErase(p);
        return;
    }
    // Taken before the new stroke exists, so undo returns to the drawing without it. The redo
    // steps belong to a history this stroke replaces.
    saveUndoSnapshot();
    redoStack.clear();
    currentStroke = newStroke(p);
}

void DrawingPadState::strokeUpdate(QPointF p) {
    if (!drawActive) return;
    if (tool == DrawingTool::eraser) {
        eraserPosition = p;
        performErase(p);
        return;
    }
    // There may be no stroke here, for instance after clear() dropped it in mid-gesture. Listeners
    // are not told, as the committed strokes are unchanged.
    if (currentStroke) currentStroke->points.append(p);
}

void DrawingPadState::strokeEnd() {
    if (!drawActive) return;
    if (tool == DrawingTool::eraser) {
        eraserPosition.reset();
        return;
    }
    if (!currentStroke) return;
    strokes.push_back(std::move(*currentStroke));
    // Moving the stroke out leaves the optional engaged, so without this reset later updates would
    // append to an emptied stroke.
    currentStroke.reset();
    changed();
}

void DrawingPadState::strokeCancel() {
    if (!drawActive) return;
    if (tool == DrawingTool::eraser) {
        eraserPosition.reset();
        return;
    }
    if (!currentStroke) return;
    // A cancelled gesture keeps what was drawn so far as a normal stroke, which undo can remove.
    if (!currentStroke->points.isEmpty()) strokes.push_back(std::move(*currentStroke));
    currentStroke.reset();
    changed();
}

// A size of 22 gives 12.1 for precision, 18.7 for stroke and 22 for standard. The limits apply to
// the first two only: precision at size 60 would be 33 and is held at 25.
double DrawingPadState::effectiveRadius(EraserType type, double size) {
    switch (type) {
    case EraserType::precision: return std::clamp(size * 0.55, 4.0, 25.0);
    case EraserType::stroke: return std::clamp(size * 0.85, 10.0, 45.0);
    case EraserType::standard: break;
    }
    return size;
}

double DrawingPadState::effectiveEraserRadius() const { return effectiveRadius(eraserType, eraserSize); }

// Projects p onto the line and clamps the position to the segment. For a (0,0), b (10,0) and p
// (13,4), t is 1.3, clamped to 1, so the distance is measured to b and is 5.
double DrawingPadState::distanceToSegment(QPointF p, QPointF a, QPointF b) {
    const QPointF d = b - a;
    const double lengthSquared = d.x() * d.x() + d.y() * d.y();
    // Two equal points make a segment without length, and the projection would divide by zero.
    if (lengthSquared == 0) return drawPadDistance(p, a);
    const double t = std::clamp(QPointF::dotProduct(p - a, d) / lengthSquared, 0.0, 1.0);
    return drawPadDistance(p, a + t * d);
}

bool DrawingPadState::isStrokeHit(const DrawingStroke& stroke, QPointF p, double r) {
    if (stroke.points.isEmpty()) return false;
    // Half the width lies on each side of the centre line, so the eraser hits as soon as it
    // touches the ink: radius 18.7 and width 3 reach 20.2.
    const double reach = r + stroke.strokeWidth / 2;
    if (stroke.points.size() == 1) return drawPadDistance(stroke.points[0], p) <= reach;
    for (qsizetype i = 1; i < stroke.points.size(); ++i)
        if (distanceToSegment(p, stroke.points[i - 1], stroke.points[i]) <= reach) return true;
    return false;
}

// Returns what is left after cutting a circle out of the stroke: no piece when all of it is gone,
// several when the middle is. Points exactly at distance r are erased, and the stroke's width
// plays no part.
std::vector<DrawingStroke> DrawingPadState::eraseFromStroke(const DrawingStroke& stroke, QPointF p, double r) {
    if (stroke.points.isEmpty()) return {};
    if (stroke.points.size() == 1) {
        if (drawPadDistance(stroke.points[0], p) > r) return {stroke};
        return {};
    }
    // The cut tests points, not segments, so long segments first get extra points; otherwise the
    // circle could pass between two of them unnoticed. A radius of 22 gives a step of 11.
    const double step = std::clamp(r / 2, 3.0, 15.0);
    QList<QPointF> dense;
    dense.reserve(stroke.points.size());
    dense.append(stroke.points[0]);
    for (qsizetype i = 1; i < stroke.points.size(); ++i) {
        const QPointF prev = stroke.points[i - 1];
        const QPointF next = stroke.points[i];
        const double length = drawPadDistance(prev, next);
        if (length > step) {
            // A segment of length 30 with step 11 is split into 3 parts, which adds two points 10
            // apart.
            const int k = int(std::ceil(length / step));
            for (int j = 1; j < k; ++j) dense.append(prev + (next - prev) * (double(j) / k));
        }
        dense.append(next);
    }
    std::vector<DrawingStroke> pieces;
    QList<QPointF> run;
    const auto flush = [&] {
        // Neighbouring erased points each call this; the check keeps them from producing empty
        // pieces.
        if (run.isEmpty()) return;
        DrawingStroke piece;
        piece.points = run;
        piece.color = stroke.color;
        piece.strokeWidth = stroke.strokeWidth;
        piece.isHighlighter = stroke.isHighlighter;
        piece.isPencil = stroke.isPencil;
        pieces.push_back(std::move(piece));
        run.clear();
    };
    for (const QPointF& q : dense) {
        if (drawPadDistance(q, p) > r) run.append(q);
        else flush();
    }
    // Stores the tail, which no erased point follows.
    flush();
    return pieces;
}

namespace {
// A cheap look at one stroke before an erase step cuts it: its points' box and its longest segment, with no
// allocation. Only strokes that could change are cut; the rest are kept as they are, sharing their points.
struct PadEraseReach {
    double left = 0, top = 0, right = 0, bottom = 0;
    double longestSquared = 0;
};

// The stroke must have at least one point; both callers rule out an empty one first. Lengths stay
// squared to spare a root per segment.
PadEraseReach padEraseReach(const DrawingStroke& stroke) {
    const QList<QPointF>& points = stroke.points;
    PadEraseReach reach{points[0].x(), points[0].y(), points[0].x(), points[0].y(), 0};
    for (qsizetype i = 1; i < points.size(); ++i) {
        const QPointF q = points[i];
        reach.left = std::min(reach.left, q.x());
        reach.right = std::max(reach.right, q.x());
        reach.top = std::min(reach.top, q.y());
        reach.bottom = std::max(reach.bottom, q.y());
        const QPointF d = q - points[i - 1];
        reach.longestSquared = std::max(reach.longestSquared, d.x() * d.x() + d.y() * d.y());
    }
    return reach;
}

// True when neither erasing at p nor the densifying of the cut can change the stroke. The margins only send a
// borderline stroke to the exact cut.
bool padEraseLeavesAlone(const DrawingStroke& stroke, QPointF p, double r) {
    // A dot or an empty stroke goes straight to eraseFromStroke, which settles it at once.
    if (stroke.points.size() < 2) return false;
    const PadEraseReach reach = padEraseReach(stroke);
    const double step = std::clamp(r / 2, 3.0, 15.0);
    if (reach.longestSquared >= step * step * (1 - 1e-9)) return false;
    // Distance from p to the box along one axis, 0 when p lies within its span: for a box from 10
    // to 50 and p at 4 it is 6.
    const double dx = std::max({reach.left - p.x(), 0.0, p.x() - reach.right});
    const double dy = std::max({reach.top - p.y(), 0.0, p.y() - reach.bottom});
    return std::hypot(dx, dy) > r * (1 + 1e-9) + 1e-6;
}

// True when no segment of the stroke can come within reach of p.
bool padStrokeOutOfReach(const DrawingStroke& stroke, QPointF p, double reachDistance) {
    // Leaves the empty stroke to isStrokeHit, which rejects it, and keeps padEraseReach from
    // reading a first point that is not there.
    if (stroke.points.isEmpty()) return false;
    const PadEraseReach reach = padEraseReach(stroke);
    const double dx = std::max({reach.left - p.x(), 0.0, p.x() - reach.right});
    const double dy = std::max({reach.top - p.y(), 0.0, p.y() - reach.bottom});
    return std::hypot(dx, dy) > reachDistance * (1 + 1e-9) + 1e-6;
}
} // namespace

bool DrawingPadState::performErase(QPointF p) {
    const double r = effectiveEraserRadius();
    const auto snapshotOnce = [&] {
        if (eraseSnapshotTaken) return;
        saveUndoSnapshot();
        redoStack.clear();
        eraseSnapshotTaken = true;
    };
    bool didChange = false;
    if (eraserType == EraserType::stroke) {
        std::vector<bool> hit(strokes.size());
        for (size_t i = 0; i < strokes.size(); ++i)
            hit[i] = !padStrokeOutOfReach(strokes[i], p, r + strokes[i].strokeWidth / 2) && isStrokeHit(strokes[i], p, r);
        if (std::find(hit.begin(), hit.end(), true) != hit.end()) {
            // Must come before the moves below, or the snapshot would copy strokes whose points
            // were already taken out.
            snapshotOnce();
            std::vector<DrawingStroke> kept;
            for (size_t i = 0; i < strokes.size(); ++i)
                if (!hit[i]) kept.push_back(std::move(strokes[i]));
            strokes = std::move(kept);
            didChange = true;
        }
    } else {
        // Built beside the old list so that the snapshot can still copy the strokes uncut. Pieces
        // take the place of their stroke, which keeps the order, and the list is dropped if
        // nothing changed.
        std::vector<DrawingStroke> rebuilt;
        rebuilt.reserve(strokes.size());
        for (const DrawingStroke& s : strokes) {
            if (padEraseLeavesAlone(s, p, r)) {
                rebuilt.push_back(s);
                continue;
            }
            std::vector<DrawingStroke> pieces = eraseFromStroke(s, p, r);
            if (pieces.size() != 1 || pieces[0].points.size() != s.points.size()) didChange = true;
            for (DrawingStroke& piece : pieces) rebuilt.push_back(std::move(piece));
        }
        if (didChange) {
            snapshotOnce();
            strokes = std::move(rebuilt);
        }
    }
    if (didChange) {
        // Added before the notification, so a listener that repaints already finds the ripple.
        triggerEraseRipple(p, r);
        changed();
    }
    return didChange;
}

void DrawingPadState::triggerEraseRipple(QPointF p, double r) {
    // Falls back to the system clock when no time source was set. retireRipples must be given
    // times from the same clock.
    const qint64 now = nowMs ? nowMs() : QDateTime::currentMSecsSinceEpoch();
    ripples.push_back(Ripple{p, r * 1.6, now, eraserType});
}

bool DrawingPadState::retireRipples(qint64 now) {
    // A ripple dated in the future (the clock moved back) is retired too, so the ticker always stops.
    std::erase_if(ripples, [&](const Ripple& r) {
        const qint64 age = now - r.startMs;
        return age < 0 || age > kRippleMs;
    });
    return !ripples.empty();
}

void DrawingPadState::saveUndoSnapshot() {
    // The copied strokes share their point lists until one side is modified, so a snapshot costs
    // little. The redo stack is left to the callers.
    undoStack.push_back(strokes);
    if (undoStack.size() > size_t(kMaxUndo)) undoStack.erase(undoStack.begin());
}

void DrawingPadState::undo() {
    if (undoStack.empty()) return;
    redoStack.push_back(strokes);
    strokes = std::move(undoStack.back());
    undoStack.pop_back();
    changed();
}

void DrawingPadState::redo() {
    if (redoStack.empty()) return;
    // Needs no size check, because a redo only gives back a step that undo took off this stack.
    undoStack.push_back(strokes);
    strokes = std::move(redoStack.back());
    redoStack.pop_back();
    changed();
}

void DrawingPadState::clear() {
    // Clearing an empty pad adds no undo step and keeps the redo steps.
    if (strokes.empty()) return;
    saveUndoSnapshot();
    redoStack.clear();
    strokes.clear();
    // Drops a stroke still being drawn, so the strokeEnd that follows finds nothing to commit.
    currentStroke.reset();
    changed();
}

QString DrawingPadState::getStrokesJson() const { return StrokesJson::write(strokes); }

void DrawingPadState::loadInitialStrokes(const QString& stored) {
    std::optional<std::vector<DrawingStroke>> loaded = StrokesJson::read(stored);
    if (!loaded) return;
    strokes = std::move(*loaded);
    // The old steps describe the drawing that was replaced; undoing into them would bring it back.
    // Listeners are not notified of a load.
    undoStack.clear();
    redoStack.clear();
}
