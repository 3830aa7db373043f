/*
 * Builds the style sheet text for widgets that carry the dynamic properties revisionField,
 * revisionChip or revisionSelector. The palette picked by dark gives the surfaces, borders and
 * text, while the sky accent and the chip tones stay the same in both themes. Qt does not
 * re-evaluate property selectors by itself, so a widget must be repolished after selected, active
 * or keyboardFocus changes.
 */
#include "theme/styles/RevisionRules.h"

#include "theme/AppColors.h"
#include "theme/ColorUtil.h"

#include <QStringList>

namespace styles {

QString revisionRules(bool dark) {
    using ColorUtil::rgba;
    const AppColors::Palette p = AppColors::palette(dark);
    // Gives #rrggbb and drops the alpha, so a tint that must stay translucent goes through rgba
    // instead.
    const auto hex = [](const QColor& c) { return c.name(QColor::HexRgb); };
    const QColor sky(AppColors::Shade::sky400);
    QStringList s;

    s << QStringLiteral("QLineEdit[revisionField=\"true\"], QPlainTextEdit[revisionField=\"true\"] { background: %1;"
                        " border: 1px solid %2; border-radius: 12px; color: %3; padding: 6px 10px;"
                        " selection-background-color: %4; }"
                        " QLineEdit[revisionField=\"true\"]:focus, QPlainTextEdit[revisionField=\"true\"]:focus"
                        " { border-color: %4; }")
             .arg(hex(p.cardSurfaceLight), hex(p.cardBorder), hex(p.textPrimary), hex(sky));

    // Chips: neutral until selected, then a light fill, a border and a bold label in their colour.
    const std::pair<const char*, QRgb> tones[] = {{"violet", AppColors::Shade::violet500},
                                                  {"red", AppColors::Shade::red500},
                                                  {"amber", AppColors::Shade::amber500},
                                                  {"green", AppColors::Shade::emerald500}};
    // These rules reach a chip only if its revisionChip value stands in the table above; a new
    // tone needs just a new row.
    for (const auto& [tone, rgb] : tones) {
        const QColor c(rgb);
        // For the red row %1 becomes red in all three selectors, %5 is red500 for the focused and
        // the selected look, and %6 is made from the same red with 0.16.
        s << QStringLiteral("QPushButton[revisionChip=\"%1\"] { background: %2; border: 1px solid %3; border-radius: 14px;"
                            " color: %4; font-weight: 600; padding: 6px 12px; }"
                            " QPushButton[revisionChip=\"%1\"][keyboardFocus=\"true\"]:focus { border-color: %5; }"
                            " QPushButton[revisionChip=\"%1\"][selected=\"true\"] { background: %6; border: 1px solid %5;"
                            " color: %5; font-weight: 800; }")
                 .arg(QLatin1String(tone), hex(p.cardSurfaceLight), hex(p.cardBorder), hex(p.textSecondary), hex(c),
                      rgba(c, 0.16));
    }

    // Keyboard focus changes only the border, active also the text and the fill; the list's
    // selection shares that fill through %5.
    s << QStringLiteral("QComboBox[revisionSelector=\"true\"] { background: %1; border: 1px solid %2; border-radius: 10px;"
                        " color: %3; padding: 4px 10px; min-height: 26px; }"
                        " QComboBox[revisionSelector=\"true\"][keyboardFocus=\"true\"]:focus { border-color: %4; }"
                        " QComboBox[revisionSelector=\"true\"][active=\"true\"] { border-color: %4; color: %4;"
                        " background: %5; }"
                        " QComboBox[revisionSelector=\"true\"] QAbstractItemView { background: %1; color: %3;"
                        " selection-background-color: %5; }")
             .arg(hex(p.cardSurfaceLight), hex(p.cardBorder), hex(p.textPrimary), hex(sky), rgba(sky, 0.14));
    return s.join(QLatin1Char('\n'));
}

} // namespace styles
