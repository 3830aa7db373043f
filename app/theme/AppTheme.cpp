/*
 * Builds the complete light and dark ThemeData, and the card decoration that painted widgets use.
 * build() fixes a look's base colours first, fills the scheme, card, snack bar and text styles
 * from them, and last derives the QPalette, which reads fields set before it. Fonts go through
 * AppTheme::font, which makes sure the families are loaded before it names them. The base colours
 * repeat values of AppColors::palette as literals, so a colour changed in one place has to be
 * changed in the other to keep style and painted widgets alike.
 */
#include "theme/AppTheme.h"

#include "core/Fonts.h"
#include "theme/AppColors.h"

#include <QApplication>

namespace {

const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kBlack(0x00, 0x00, 0x00);

// Size, weight and spacing are stored both as plain fields and inside the font, so they have to be
// changed together; the colour lives only in the field, as a QFont carries none.
TextStyle textStyle(int pixelSize, int weight, const QColor& color, qreal letterSpacing = 0) {
    TextStyle style;
    style.pixelSize = pixelSize;
    style.weight = weight;
    style.color = color;
    style.letterSpacing = letterSpacing;
    style.font = AppTheme::font(pixelSize, weight, letterSpacing);
    return style;
}

// Reads pageBackground, card.fill, primary, dark and the scheme's error and onPrimary from t, so
// these must be set before the call.
QPalette paletteFor(const ThemeData& t, const QColor& textPrimary, const QColor& textSecondary,
                    const QColor& textMuted, const QColor& raised, const QColor& border) {
    QPalette p;
    // setColor with a group changes that group alone, so each role is written for all three.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? textMuted : textPrimary;
        p.setColor(group, QPalette::Window, t.pageBackground);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, t.card.fill);
        p.setColor(group, QPalette::AlternateBase, raised);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::PlaceholderText, textMuted);
        p.setColor(group, QPalette::Button, raised);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, t.scheme.error);
        p.setColor(group, QPalette::ToolTipBase, raised);
        p.setColor(group, QPalette::ToolTipText, textPrimary);
        // A disabled selection drops the accent for the border colour, and its text turns
        // secondary to match.
        p.setColor(group, QPalette::Highlight, disabled ? border : t.primary);
        p.setColor(group, QPalette::HighlightedText, disabled ? textSecondary : t.scheme.onPrimary);
        p.setColor(group, QPalette::Link, t.primary);
        p.setColor(group, QPalette::LinkVisited, t.primary);
        // The 3D shades of styles that still draw bevels.
        p.setColor(group, QPalette::Light, t.dark ? raised.lighter(130) : kWhite);
        p.setColor(group, QPalette::Midlight, raised);
        p.setColor(group, QPalette::Mid, border);
        // darker() divides the HSV brightness by factor/100: the light border's 225 falls to about
        // 187 at 120, the dark border's 59 to about 45 at 130.
        p.setColor(group, QPalette::Dark, t.dark ? border.darker(130) : border.darker(120));
        p.setColor(group, QPalette::Shadow, kBlack);
    }
    return p;
}

ThemeData build(bool dark) {
    Fonts::instance().ensureLoaded();
    ThemeData t;
    t.dark = dark;
    const QColor textPrimary = dark ? kWhite : QColor(0x0F, 0x17, 0x2A);
    const QColor textSecondary = dark ? QColor(0x94, 0xA3, 0xB8) : QColor(0x47, 0x55, 0x69);
    const QColor textMuted(0x64, 0x74, 0x8B);
    const QColor raised = dark ? QColor(0x1A, 0x22, 0x34) : QColor(0xF8, 0xFA, 0xFC);
    const QColor border = dark ? QColor(0x1E, 0x29, 0x3B) : QColor(0xCB, 0xD5, 0xE1);

    t.pageBackground = dark ? QColor(0x0A, 0x0D, 0x14) : QColor(0xF1, 0xF5, 0xF9);
    t.primary = dark ? QColor(0x38, 0xBD, 0xF8) : QColor(0x3B, 0x82, 0xF6);
    t.scheme.primary = t.primary;
    // Black on the dark look's light sky blue, white on the light look's deeper blue. The palette
    // also uses this for selected text, so it must stay readable on primary.
    t.scheme.onPrimary = dark ? kBlack : kWhite;
    t.scheme.secondary = QColor(0xF9, 0x73, 0x16);
    t.scheme.onSecondary = kBlack;
    t.scheme.error = dark ? QColor(0xCF, 0x66, 0x79) : QColor(0xB0, 0x00, 0x20);
    t.scheme.onError = dark ? kBlack : kWhite;
    t.scheme.surface = dark ? QColor(0x13, 0x18, 0x26) : kWhite;
    t.scheme.onSurface = dark ? kWhite : kBlack;
    // Not the window colour: the palette's Window role takes pageBackground, which differs from
    // this in both looks.
    t.scheme.background = dark ? QColor(0x12, 0x12, 0x12) : kWhite;
    t.scheme.onBackground = dark ? kWhite : kBlack;

    t.card.fill = dark ? QColor(0x13, 0x18, 0x26) : kWhite;
    t.card.elevation = 0;
    t.card.radius = 20;
    t.card.border = border;
    t.card.borderWidth = 1;

    t.snackBar.floating = true;
    t.snackBar.fill = dark ? raised : kWhite;
    t.snackBar.elevation = 4;
    t.snackBar.radius = 14;
    t.snackBar.border = border;
    t.snackBar.borderWidth = 1;
    t.snackBar.actionText = t.primary;
    t.snackBar.content = textStyle(13, 600, textPrimary);

    t.displayLarge = textStyle(26, 800, textPrimary, -0.5);
    t.titleLarge = textStyle(18, 700, textPrimary);
    t.titleMedium = textStyle(15, 600, textPrimary);
    t.bodyLarge = textStyle(14, 500, textPrimary);
    t.bodyMedium = textStyle(13, 400, textSecondary);

    // Has to follow the assignments above, since it copies colours out of t; a field set later
    // would not reach the palette.
    t.palette = paletteFor(t, textPrimary, textSecondary, textMuted, raised, border);
    // Text the five roles do not cover keeps the toolkit's own size, re-set in Outfit.
    t.defaultFont = QApplication::font();
    t.defaultFont.setFamilies(Fonts::instance().uiFamilies());
    return t;
}

} // namespace

// The size is in pixels, so it does not follow the screen's point-to-pixel ratio. The weight is
// cast unchecked and must be on QFont's own scale, where 400 is normal and 700 bold.
QFont AppTheme::font(int pixelSize, int weight, qreal letterSpacing) {
    Fonts& fonts = Fonts::instance();
    fonts.ensureLoaded();
    QFont f;
    f.setFamilies(fonts.uiFamilies());
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    // Absolute spacing adds pixels between letters, so displayLarge's -0.5 draws them half a pixel
    // closer. Zero leaves the font's spacing untouched.
    if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

ThemeData AppTheme::lightTheme() {
    return build(false);
}
ThemeData AppTheme::darkTheme() {
    return build(true);
}

CardDecoration AppTheme::cardDecoration(const QWidget* context) {
    return cardDecoration(AppColors::isDark(context));
}

// Fill, border and radius repeat what build() puts in ThemeData's card, so both need the same
// edit. Shadows exist only here: two for dark, one for light.
CardDecoration AppTheme::cardDecoration(bool dark) {
    CardDecoration card;
    card.radius = 20;
    card.borderWidth = 1;
    card.borderColor = dark ? QColor(0x1E, 0x29, 0x3B) : QColor(0xCB, 0xD5, 0xE1);
    card.fill = dark ? QColor(0x13, 0x18, 0x26) : QColor(0xFF, 0xFF, 0xFF);
    if (dark) {
        QColor black(0, 0, 0);
        black.setAlphaF(0.40f);
        card.shadows.push_back({black, QPointF(0, 6), 16, 0});
        QColor glow(0x38, 0xBD, 0xF8);
        // The opacity is a fraction of one: 0.025 is about 6 of 255, a faint sky-blue tint beside
        // the black shadow's 102.
        glow.setAlphaF(0.025f);
        card.shadows.push_back({glow, QPointF(0, 2), 24, 1});
    } else {
        QColor slate(0x0F, 0x17, 0x2A);
        slate.setAlphaF(0.06f);
        card.shadows.push_back({slate, QPointF(0, 6), 12, 0});
    }
    return card;
}
