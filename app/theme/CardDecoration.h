#pragma once
// The standard card box: rounded corners, a thin border, a fill and soft shadows. paint() draws it the way a
// card is drawn everywhere: shadows first (each blurred, offset and spread), then the fill, then the border
// inside the box's edge. Blurred shadow shapes are rendered once per size and kept in a small cache.
#include <QColor>
#include <QPointF>
#include <QRectF>
#include <vector>

class QPainter;

struct BoxShadow {
    QColor color; // with its opacity
    QPointF offset;
    qreal blur = 0; // blur radius
    qreal spread = 0;
    bool operator==(const BoxShadow&) const = default;
};

struct CardDecoration {
    qreal radius = 20;
    QColor borderColor;
    qreal borderWidth = 1;
    QColor fill;
    std::vector<BoxShadow> shadows;

    void paint(QPainter& painter, const QRectF& rect) const;
    // How far the shadows reach beyond the box on each side (for layouts that leave room for them).
    [[nodiscard]] qreal shadowExtent() const;

    bool operator==(const CardDecoration&) const = default;
};
