#pragma once
// Paints a drawing pad's paint area from its state: the paper pattern, the strokes (smoothed through the
// segments' midpoints), the stroke being drawn, the erase ripples and the eraser cursor. A pad of many strokes
// takes far longer than a frame to stroke again, so the pad keeps its paper and finished strokes in a
// StrokeLayer and paints only what moves (paintLive) over it.
#include "models/notes/DrawingPadState.h"

#include <QColor>
#include <QImage>
#include <QRegion>
#include <QSizeF>
#include <optional>
#include <vector>

class QPainter;

namespace DrawingPainter {

struct Frame {
    const DrawingPadState* state = nullptr;
    bool drawing = false; // in pen mode with drawing active: the stroke being drawn and the cursor show
    bool isDark = false;
    qint64 nowMs = 0;
};

// Everything at once, nothing kept: the paper, the finished strokes, then what paintLive paints.
void paint(QPainter& painter, const QSizeF& size, const Frame& frame);
// What changes while drawing: the stroke being drawn, the ripples and the eraser cursor.
void paintLive(QPainter& painter, const Frame& frame);
// Where a stroke can leave ink: its points' box widened by half its width and the antialiasing.
[[nodiscard]] QRectF strokeInkBounds(const DrawingStroke& stroke);
void paintPaper(QPainter& painter, const QSizeF& size, PaperStyle style, bool isDark);
void paintStroke(QPainter& painter, const DrawingStroke& stroke);
void paintRipple(QPainter& painter, const DrawingPadState::Ripple& ripple, qint64 nowMs);
void paintEraserCursor(QPainter& painter, QPointF at, double radius, EraserType type);

// The paper and the finished strokes over the card's colour, as an image at the screen's pixel density. sync()
// brings it up to date with the strokes by painting again only where strokes came or went: strokes are told
// apart by their shared point lists, which a stroke keeps until it is changed, so the comparison is cheap.
class StrokeLayer {
public:
    struct Look {
        PaperStyle paper = PaperStyle::ruled;
        bool isDark = false;
        QColor surface;
        bool operator==(const Look&) const = default;
    };

    // Returns the part that changed (logical pixels), empty when nothing did. A change of size keeps the part
    // both sizes share; a change of pixel density or look paints everything again.
    QRegion sync(const std::vector<DrawingStroke>& strokes, QSize size, qreal dpr, const Look& look);
    [[nodiscard]] const QImage& image() const { return _image; }

private:
    struct Painted {
        DrawingStroke stroke;
        QRectF bounds;
    };
    void repaintAll(const std::vector<DrawingStroke>& strokes);
    // Paints the paper and every stroke that reaches `area` again, inside `area` only (device-aligned).
    void repaintArea(const QRegion& area);
    [[nodiscard]] QRegion deviceAligned(const QRectF& logical) const;
    // Where `pieces` (in order) cut out of `wholes` differ from them; nothing when some piece is no such cut.
    [[nodiscard]] std::optional<QRegion> cutsBetween(const std::vector<const Painted*>& wholes,
                                                     const std::vector<const Painted*>& pieces) const;
    // Where the strokes painted at [removedFrom, removedTo) and next's strokes from addedFrom on differ (device).
    [[nodiscard]] QRegion changedBetween(std::size_t removedFrom, std::size_t removedTo, const std::vector<Painted>& next,
                                         std::size_t addedFrom) const;

    std::vector<Painted> _painted;
    QImage _image;
    QSize _size;
    qreal _dpr = 1;
    Look _look;
};

} // namespace DrawingPainter
