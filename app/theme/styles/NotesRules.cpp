/*
 * Builds the notes page's style sheet text, covering the search field, chips, card pills and the
 * new-note button. Theme colours come from the palette and the accents from fixed shades, so the
 * pills and the button look the same in light and dark. Chips switch looks through their selected
 * property and need polishing again when it changes.
 */
#include "theme/styles/NotesRules.h"

#include "theme/AppColors.h"
#include "theme/ColorUtil.h"

#include <QStringList>

namespace styles {

QString notesRules(bool dark) {
    using ColorUtil::rgba;
    const AppColors::Palette p = AppColors::palette(dark);
    auto hex = [](const QColor& c) { return c.name(QColor::HexRgb); };
    // Two close shades are in use: this one for selected chips and the button, the amber below for
    // the subject pill only.
    const QColor amber = AppColors::shade(AppColors::Shade::yellow500);
    const QColor amberPill = AppColors::shade(AppColors::Shade::amber500);
    const QColor grey = AppColors::shade(AppColors::Shade::slate500);
    QStringList s;
    // This :focus rule has no keyboardFocus condition, so the border also lights up after a mouse
    // click, as suits a text field.
    s << QStringLiteral("QLineEdit#notesSearch { background: %1; border: 1px solid %2; border-radius: 14px;"
                        " color: %3; padding: 8px 10px; }"
                        " QLineEdit#notesSearch:focus { border: 1px solid %4; }")
             .arg(hex(p.cardSurface), hex(p.cardBorder), hex(p.textPrimary), hex(AppColors::skyBlue()));
    // A radius over half the chip's height (about 28) would be dropped and leave a square box.
    s << QStringLiteral("QPushButton[noteChip=\"true\"] { background: %1; border: 1px solid %2; border-radius: 13px;"
                        " color: %3; font-weight: 500; padding: 5px 12px; }"
                        " QPushButton[noteChip=\"true\"][selected=\"true\"] { background: %4; border: 1.5px solid %5;"
                        " color: %5; font-weight: 700; }")
             .arg(hex(p.cardSurface), hex(p.cardBorder), hex(p.textSecondary), rgba(amber, 0.18), hex(amber));
    // Text and fill share one hue, the fill at 0.15, so the label stands out on a faint tint of
    // its own colour.
    s << QStringLiteral("QLabel[notePill=\"subject\"] { background: %1; color: %2; border-radius: 8px;"
                        " padding: 2px 8px; font-size: 11px; font-weight: 600; }")
             .arg(rgba(amberPill, 0.15), hex(amberPill));
    // The same shape as the subject pill; keep the sizes equal so the two line up on a card.
    s << QStringLiteral("QLabel[notePill=\"folder\"] { background: %1; color: %2; border-radius: 8px;"
                        " padding: 2px 8px; font-size: 11px; font-weight: 600; }")
             .arg(rgba(grey, 0.12), hex(grey));
    // Padding of 12 above and below makes 24, so with at least 8 px of text the box reaches 32 and
    // radius 16 still fits in half of it.
    s << QStringLiteral("QPushButton#newNoteButton { background: %1; color: %2; border: none; border-radius: 16px;"
                        " font-weight: 800; padding: 12px 18px; }"
                        " QPushButton#newNoteButton:hover { background: %3; }")
             .arg(hex(amber), hex(AppColors::shade(AppColors::Shade::ink)), hex(AppColors::shade(AppColors::Shade::amber400)));
    return s.join(QLatin1Char('\n'));
}

} // namespace styles
