/*
 * Builds the habit tracker's style sheet text from the palette of the requested theme plus a few
 * fixed shades. Most rules select on object names, so renaming a widget silently loses its look;
 * the green button is chosen by its habitButton property instead. The entries are joined into one
 * string, and nothing is kept between calls.
 */
#include "theme/styles/HabitsRules.h"

#include "theme/AppColors.h"
#include "theme/ColorUtil.h"

#include <QStringList>

namespace styles {

QString habitsRules(bool dark) {
    using ColorUtil::rgba;
    // The palette supplies the surfaces, borders and field text for the chosen theme, while amber
    // and green stay the same in light and dark.
    const AppColors::Palette p = AppColors::palette(dark);
    const QColor sky = AppColors::skyBlue();
    const QColor amber(AppColors::Shade::amber500);
    const QColor green(AppColors::Shade::emerald500);
    const auto hex = [](const QColor& c) { return c.name(QColor::HexRgb); };
    QStringList s;
    s << QStringLiteral("QWidget#habitsScreen, QWidget#habitsContent, QFrame#habitStatGrid, QWidget#habitDayGrid,"
                        " QWidget#habitCardsView { background: transparent; }");
    // A scroll area is three widgets deep, so the frame, its viewport and the content are all
    // cleared to let the page show through.
    s << QStringLiteral("QScrollArea#habitDayScroll, QScrollArea#habitChipStrip, QScrollArea#habitDayScroll > QWidget > QWidget,"
                        " QScrollArea#habitChipStrip > QWidget > QWidget { background: transparent; border: none; }");
    // Focus recolours the 1 px border without widening it, so the text does not shift.
    s << QStringLiteral("QLineEdit#habitNameField { background: %1; border: 1px solid %2; border-radius: 12px; color: %3;"
                        " padding: 0 12px; min-height: 40px; selection-background-color: %4; }"
                        " QLineEdit#habitNameField:focus { border-color: %4; }")
             .arg(hex(p.cardSurfaceLight), hex(p.cardBorder), hex(p.textPrimary), hex(sky));
    // A height of at least 40 leaves room for radius 12, which must stay within half the box. The
    // sky border appears only while keyboardFocus is set, not after a mouse click.
    s << QStringLiteral("QPushButton[habitButton=\"green\"] { background: %1; border: none; border-radius: 12px; color: white;"
                        " font-weight: 800; min-height: 40px; }"
                        " QPushButton[habitButton=\"green\"][keyboardFocus=\"true\"]:focus { border: 2px solid %2; }")
             .arg(hex(green), hex(sky));
    s << QStringLiteral("QFrame#habitMotivationCard { background: %1; border: 1px solid %2; border-radius: 20px; }")
             .arg(hex(p.cardSurfaceLight), rgba(amber, 0.3));
    // The dash is just a filled frame, so its length and thickness come from the widget's
    // geometry.
    s << QStringLiteral("QFrame#habitTargetDash { background: %1; border: none; }").arg(rgba(QColor(AppColors::Shade::slate500), 0.5));
    s << QStringLiteral("QPushButton#habitViewToggle { font-weight: 700; }");
    return s.join(QLatin1Char('\n'));
}

} // namespace styles
