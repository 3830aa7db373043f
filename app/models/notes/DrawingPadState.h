#pragma once
// The drawing pad's working state without widgets: the committed strokes, the stroke being drawn, the tools,
// the three erasers, the erase ripples and the 30-step undo history. The pad's widget feeds it pointer
// positions in paint-area coordinates and paints what it holds; every change of the strokes calls onChanged.
#include "constants/RecordColors.h"
#include "models/notes/DrawingStroke.h"

#include <QPointF>
#include <functional>
#include <optional>
#include <vector>

class DrawingPadState {
public:
    static constexpr int kMaxUndo = 30;
    static constexpr qint64 kRippleMs = 350;

    struct Ripple {
        QPointF center;
        double radius = 0;
        qint64 startMs = 0;
        EraserType eraser = EraserType::standard;  // the ripple takes the eraser's accent
    };

    std::vector<DrawingStroke> strokes;
    std::vector<std::vector<DrawingStroke>> undoStack;
    std::vector<std::vector<DrawingStroke>> redoStack;
    std::optional<DrawingStroke> currentStroke;
    DrawingTool tool = DrawingTool::pen;
    EraserType eraserType = EraserType::standard;
    double eraserSize = 22.0;
    std::optional<QPointF> eraserPosition;
    bool eraseSnapshotTaken = false;
    std::vector<Ripple> ripples;
    quint32 penColor = recordcolor::kPenStart;
    double penWidth = 3.0;
    bool drawActive = true;
    double canvasHeight = 320;
    PaperStyle paperStyle = PaperStyle::ruled;

    std::function<void()> onChanged;
    // The time ripples are measured in (epoch milliseconds); the widget gives it the registry's clock.
    std::function<qint64()> nowMs;

    // Pointer input at p (paint-area coordinates); ignored while drawing is not active.
    void strokeStart(QPointF p);
    void strokeUpdate(QPointF p);
    void strokeEnd();
    void strokeCancel();

    // One erase step at p; true when it changed the strokes.
    bool performErase(QPointF p);
    [[nodiscard]] double effectiveEraserRadius() const;
    [[nodiscard]] static std::vector<DrawingStroke> eraseFromStroke(const DrawingStroke& stroke, QPointF p, double r);
    [[nodiscard]] static bool isStrokeHit(const DrawingStroke& stroke, QPointF p, double r);
    [[nodiscard]] static double distanceToSegment(QPointF p, QPointF a, QPointF b);
    [[nodiscard]] static double effectiveRadius(EraserType type, double size);

    void saveUndoSnapshot();
    void undo();
    void redo();
    // The confirmed clear (the pad asks first): an undo step, then no strokes.
    void clear();

    // Drops ripples older than their life (or dated in the future); true while any is left.
    bool retireRipples(qint64 now);

    [[nodiscard]] QString getStrokesJson() const;
    // Loads stored strokes (a change of neither history nor onChanged when nothing could be read).
    void loadInitialStrokes(const QString& stored);

    // A tool's colour and width: the pencil and the marker replace the colour's alpha (0.75, 0.35).
    [[nodiscard]] DrawingStroke newStroke(QPointF p) const;

private:
    void changed() const {
        if (onChanged) onChanged();
    }
    void triggerEraseRipple(QPointF p, double r);
};
