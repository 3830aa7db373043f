/*
 * Builds the style sheet text for the drawing pad's chips, eraser slider, separators and scrolling
 * rows. Rules shared by all chips come first, then a loop adds three entries for each accent, and
 * the disabled rules follow. The widgets pick their rules through dynamic properties such as
 * padChip and padAccent, so a changed property shows once the widget is polished again. The
 * function keeps no state; a theme change needs a new call.
 */
#include "theme/styles/DrawingPadRules.h"
#include "theme/EraserAccent.h"

#include "models/notes/DrawingPadState.h"
#include "theme/AppColors.h"
#include "theme/ColorUtil.h"

#include <QColor>
#include <QStringList>
#include <utility>

namespace styles {

// The muted text colour is the one value here that depends on dark; the accents and the danger red
// are the same in both themes.
QString drawingPadRules(bool dark) {
    using ColorUtil::rgba;
    // HexRgb writes #rrggbb and drops the alpha, so translucent colours have to go through rgba()
    // instead.
    const auto hex = [](const QColor& c) { return c.name(QColor::HexRgb); };
    const QColor muted = AppColors::palette(dark).textMuted;
    const QColor red(AppColors::Shade::red500);
    const QColor pen(AppColors::Shade::yellow500);
    // The accents the toolbar names in its "padAccent" property.
    const std::pair<const char*, QColor> accents[] = {
        {"pen", pen},
        {"precision", QColor::fromRgba(eraserAccent(EraserType::precision))},
        {"standard", QColor::fromRgba(eraserAccent(EraserType::standard))},
        {"stroke", QColor::fromRgba(eraserAccent(EraserType::stroke))},
    };
    QStringList s;
    // Both chip states share radius and padding here; border, fill and text colour come from the
    // rules below.
    s << QStringLiteral("QToolButton[padChip=\"on\"], QToolButton[padChip=\"off\"] { border-radius: 10px; padding: 3px 8px; }");
    s << QStringLiteral("QToolButton[padChip=\"off\"] { border: 1px solid rgba(128,128,128,60); background: transparent;"
                        " color: %1; font-weight: 500; }")
             .arg(hex(muted));
    // The second property selector makes this more specific than the muted rule above, so its red
    // wins for plain chips only.
    s << QStringLiteral("QToolButton[padChip=\"off\"][padTone=\"danger\"] { color: %1; }").arg(hex(red));
    // For the name "pen" the entries select on padAccent="pen". A selected chip with a padAccent
    // outside the table gets the shared shape but no accent border or fill.
    for (const auto& [name, colour] : accents) {
        const QString key = QString::fromLatin1(name);
        s << QStringLiteral("QToolButton[padChip=\"on\"][padAccent=\"%1\"] { border: 2px solid %2; background: %3; color: %2;"
                            " font-weight: 700; }")
                 .arg(key, hex(colour), rgba(colour, 0.18));
        s << QStringLiteral("QToolButton[padChip=\"on\"][padAccent=\"%1\"][keyboardFocus=\"true\"]:focus,"
                            " QToolButton[padChip=\"off\"][padAccent=\"%1\"][keyboardFocus=\"true\"]:focus"
                            " { border-color: %2; }")
                 .arg(key, hex(colour));
        // The handle reaches 5 px past the groove on both sides: over a 4 px track that makes 14
        // px, equal to its width, and radius 7 turns it into a circle.
        s << QStringLiteral("QSlider#eraserSizeSlider[padAccent=\"%1\"]::handle:horizontal { background: %2; border-radius: 7px;"
                            " width: 14px; margin: -5px 0; }"
                            " QSlider#eraserSizeSlider[padAccent=\"%1\"]::sub-page:horizontal { background: %2; height: 4px; }")
                 .arg(key, hex(colour));
    }
    // These selectors are as specific as the accent and danger rules above, so they win by coming
    // later. Moved before the loop, a disabled selected chip would keep its accent text.
    s << QStringLiteral("QToolButton[padChip=\"on\"]:disabled, QToolButton[padChip=\"off\"]:disabled { color: rgba(128,128,128,90); }");
    s << QStringLiteral("QPushButton#editWithPencil { color: %1; font-weight: 700; border: none; }").arg(hex(pen));
    s << QStringLiteral("QFrame[padSeparator=\"true\"] { color: rgba(128,128,128,70); }");
    // The child selectors reach the viewport and the content widget inside it, which would
    // otherwise paint their own background over the transparent area.
    s << QStringLiteral("QScrollArea[padRow=\"true\"], QScrollArea[padRow=\"true\"] > QWidget > QWidget { background: transparent; }");
    return s.join(QLatin1Char('\n'));
}

} // namespace styles
