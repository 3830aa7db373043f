#pragma once
// Paints a drawing pad's paint area from its state: the paper pattern, the strokes (smoothed through the
// segments' midpoints), the stroke being drawn, the erase ripples and the eraser cursor. Nothing is cached:
// each call paints everything again.
#include "models/notes/DrawingPadState.h"

#include <QSizeF>

class QPainter;

namespace DrawingPainter {

struct Frame {
    const DrawingPadState* state = nullptr;
    bool drawing = false; // in pen mode with drawing active: the stroke being drawn and the cursor show
    bool isDark = false;
    qint64 nowMs = 0;
};

void paint(QPainter& painter, const QSizeF& size, const Frame& frame);
void paintPaper(QPainter& painter, const QSizeF& size, PaperStyle style, bool isDark);
void paintStroke(QPainter& painter, const DrawingStroke& stroke);
void paintRipple(QPainter& painter, const DrawingPadState::Ripple& ripple, qint64 nowMs);
void paintEraserCursor(QPainter& painter, QPointF at, double radius, EraserType type);

} // namespace DrawingPainter
