/*
 * Builds the style sheet text for the mock pages' pressable tiles and outlined buttons. Widgets
 * opt in through the mockTile and mockButton properties, and the hover, focus and pressed variants
 * override only what changes.
 */
#include "theme/styles/MocksRules.h"

#include "theme/AppColors.h"
#include "theme/ColorUtil.h"

#include <QStringList>

namespace styles {

QString mocksRules(bool dark) {
    using ColorUtil::rgba;
    // Only the tile colours follow the theme through this palette; the sky accent is requested
    // without it.
    const AppColors::Palette p = AppColors::palette(dark);
    auto hex = [](const QColor& c) { return c.name(QColor::HexRgb); };
    const QColor sky = AppColors::skyBlue();
    // The tile border stays 1 px in every state, so its content does not move. The pressed rule
    // sets only the fill, so a tile pressed under the pointer keeps its lit hover edge.
    QStringList s;
    // A card that can be pressed: the card's fill, border and rounding, its edge lit on hover and focus.
    s << QStringLiteral("QPushButton[mockTile=\"true\"] { background: %1; border: 1px solid %2; border-radius: 16px;"
                        " text-align: left; padding: 0px; }"
                        " QPushButton[mockTile=\"true\"]:hover,"
                        " QPushButton[mockTile=\"true\"][keyboardFocus=\"true\"]:focus {"
                        " border: 1px solid %3; }"
                        " QPushButton[mockTile=\"true\"]:pressed { background: %4; }")
             .arg(hex(p.cardSurface), hex(p.cardBorder), rgba(sky, 0.6), hex(p.cardSurfaceLight));
    // An outlined sky-blue button.
    s << QStringLiteral("QPushButton[mockButton=\"outlinedSky\"] { background: transparent; border: 1px solid %1;"
                        " border-radius: 10px; color: %1; font-weight: 700; padding: 7px 14px; }"
                        " QPushButton[mockButton=\"outlinedSky\"]:hover,"
                        " QPushButton[mockButton=\"outlinedSky\"][keyboardFocus=\"true\"]:focus { background: %2; }")
             .arg(hex(sky), rgba(sky, 0.12));
    return s.join(QLatin1Char('\n'));
}

} // namespace styles
