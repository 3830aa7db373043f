#pragma once
// One stroke of a drawing pad and the pad's small kinds. A stroke's colour is ARGB with the tool's alpha
// already in it; its width has the tool's factor applied. The strokes of one pad are stored as a compact
// JSON array (StrokesJson).
#include "core/Json.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <optional>

enum class DrawingTool { pen, pencil, highlighter, eraser };
// Compared by name only: other parts of the app list the types in another order.
enum class EraserType { precision, standard, stroke };
enum class PaperStyle { ruled, grid, dots, blank };

struct DrawingStroke {
    QList<QPointF> points;
    // None when the stored stroke had no readable colour (the painter chooses how such a stroke looks).
    std::optional<quint32> color;
    double strokeWidth = 3.0;
    bool isHighlighter = false;
    bool isPencil = false;
    bool isEraser = false;

    // Raises json::ReadError when a point's coordinate is present and not a number.
    static DrawingStroke fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;
    [[nodiscard]] DrawingStroke clone() const { return *this; }
    bool operator==(const DrawingStroke&) const = default;
};
