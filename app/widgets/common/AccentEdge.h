#pragma once
// A rounded box with a bar of an accent colour down its left edge, clipped to the box's corners: the shape of
// the exam cards and the timetable's slot cells.
#include <QColor>
#include <QRectF>

class QPainter;

struct AccentEdge {
    qreal radius = 8;
    qreal barWidth = 4;
    QColor bar;
    QColor fill;   // none: not filled
    QColor border; // none: no outline
};

// Paints edge over rect (the widget's rect; the outline is drawn on the half-pixel inside it).
void paintAccentEdge(QPainter& painter, const QRectF& rect, const AccentEdge& edge);
