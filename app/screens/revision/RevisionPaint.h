#pragma once
// The revision page's rounded boxes (cards, tiles, the search field, badges) drawn from kept pictures. A smooth
// rounded outline costs far more to fill than a copy, and a large one is handed span by span to the toolkit's
// helper threads; the page paints a few dozen of them on every first paint.
#include <QColor>
#include <QRect>

class QPainter;

namespace revision_paint {

// What QPainter::drawRoundedRect(QRectF(area) shrunk by inset on every side, radius, radius) paints with
// antialiasing, the pen (border, penWidth) (none for an invalid border) and the brush fill.
struct RoundedBox {
    qreal inset = 0.5;
    qreal radius = 8;
    QColor border;
    qreal penWidth = 1;
    QColor fill;
};

// Paints the box into area. The corners and a run of each edge are drawn once per look (and, for a side too short
// for two corners, per length of that side) and copied; the middle is one flat colour and is filled. A fractional
// pixel ratio or a scaling painter would blur the copies: those paint the shape directly.
void paintRoundedBox(QPainter& p, const QRect& area, const RoundedBox& box);

// The same box painted straight onto the painter, as the copies must look.
void paintRoundedBoxDirectly(QPainter& p, const QRect& area, const RoundedBox& box);

} // namespace revision_paint
