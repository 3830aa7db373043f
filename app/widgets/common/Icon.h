#pragma once
// Material icons drawn by ligature name ("cloud_off", "schedule") with the "Material Icons" font.
// A name the font has no ligature for, or a missing icon font, draws nothing: a blank space is better than
// the name spelled out in letters.
#include "theme/ThemeColor.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

class Icon {
public:
    // Paints the icon centred in rect, as large as the rect's shorter side.
    static void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);
    // The same, drawn from the pixmap kept per name, size and colour (as large as the rect's shorter side,
    // rounded to whole pixels): for icons painted on every frame.
    static void paintCached(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);
    // A square pixmap of size logical pixels (devicePixelRatio physical pixels per logical one), transparent
    // around the glyph.
    [[nodiscard]] static QPixmap pixmap(const QString& name, int size, const QColor& color,
                                        qreal devicePixelRatio = 1.0);
    // An icon in the colour; one in a theme's named colour is drawn in that name's colour of the theme in force
    // whenever it is drawn, so a button or action given it once follows a theme change.
    [[nodiscard]] static QIcon icon(const QString& name, int size, const ThemeColor& color);
    // True when the icon font is loaded and has a ligature for name.
    [[nodiscard]] static bool exists(const QString& name);
};
