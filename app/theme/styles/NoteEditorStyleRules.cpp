/*
 * Builds the note editor's style sheet text: a few colours are resolved first, then one entry is
 * added per control and all are joined. Single widgets are matched by object name and repeated
 * ones by properties such as noteFormatItem. The back button is also dressed by focusRules with an
 * equally specific selector, so that sheet part has to come later for its transparent border and
 * focus ring to replace the "border: none" set here.
 */
#include "theme/styles/NoteEditorStyleRules.h"

#include "theme/AppColors.h"
#include "theme/ColorUtil.h"

#include <QStringList>

namespace styles {

QString noteEditorRules(bool dark) {
    using ColorUtil::rgba;
    const AppColors::Palette p = AppColors::palette(dark);
    const QColor amber = QColor::fromRgba(AppColors::Shade::yellow500);
    const QColor sky = AppColors::skyBlue();
    // The bar does not use the same source in both themes: dark takes the fixed slate shade, light
    // takes the palette's lighter card surface.
    const QColor barFill = dark ? QColor::fromRgba(AppColors::Shade::slate900) : p.cardSurfaceLight;
    const auto hex = [](const QColor& c) { return c.name(QColor::HexRgb); };
    QStringList s;

    // "border: none" must stand before border-bottom, because the shorthand would otherwise wipe
    // out the bottom line.
    s << QStringLiteral("QScrollArea#noteAccessoryBar, QScrollArea#noteAccessoryBar > QWidget > QWidget"
                        " { background: %1; border: none; border-bottom: 1px solid %2; }")
             .arg(hex(barFill), rgba(p.cardBorder, 0.6));
    // Hover and keyboard focus share one look and change only the border colour, so the squares
    // keep their size.
    s << QStringLiteral("QToolButton[noteFormatItem=\"true\"] { background: %1; border: 1px solid %2; border-radius: 8px; }"
                        " QToolButton[noteFormatItem=\"true\"]:hover,"
                        " QToolButton[noteFormatItem=\"true\"][keyboardFocus=\"true\"]:focus"
                        " { border-color: %3; }")
             .arg(hex(p.cardSurface), rgba(p.cardBorder, 0.5), hex(sky));
    s << QStringLiteral("QToolButton[noteActionItem=\"true\"] { background: transparent; border: 1px solid %1;"
                        " border-radius: 8px; padding: 5px 8px; }"
                        " QToolButton[noteActionItem=\"true\"]:hover,"
                        " QToolButton[noteActionItem=\"true\"][keyboardFocus=\"true\"]:focus"
                        " { border-color: %2; }")
             .arg(rgba(p.cardBorder, 0.9), hex(sky));
    s << QStringLiteral("QFrame#noteToolbarDivider { color: %1; }").arg(rgba(p.cardBorder, 0.6));
    // Fields and text blocks have no box of their own, so the note reads as one continuous page.
    // The selection is a translucent sky that lets the background through.
    s << QStringLiteral("QLineEdit#noteTitleField { background: transparent; border: none; color: %1; }"
                        " QPlainTextEdit#noteTextBlock, QPlainTextEdit#rawBlockField { background: transparent;"
                        " border: none; color: %1; selection-background-color: %2; }")
             .arg(hex(p.textPrimary), rgba(sky, 0.35));
    s << QStringLiteral("QFrame#noteRawBlock { background: %1; border: 1px solid %2; border-radius: 12px; }")
             .arg(hex(p.cardSurface), rgba(sky, 0.35));
    // Focus is shown as an amber underline instead of a full ring, since this line has no frame.
    s << QStringLiteral("QPushButton#noteMetaLine { background: transparent; border: none; text-align: left; }"
                        " QPushButton#noteMetaLine[keyboardFocus=\"true\"]:focus { border-bottom: 1px solid %1; }")
             .arg(hex(amber));
    // The page's amber texts: back, done and the subject badge.
    s << QStringLiteral("QToolButton#noteEditorBack, QPushButton#noteEditorDone { color: %1; background: transparent;"
                        " border: none; } QLabel#noteSubjectBadge { color: %1; }")
             .arg(hex(amber));
    s << QStringLiteral("QFrame#sheetDragHandle { background: %1; border-radius: 2px; }").arg(hex(p.cardBorder));
    // The label is black in both themes because the amber fill does not change with them; the
    // focus border takes the primary text colour to stand out from that fill.
    s << QStringLiteral("QPushButton[noteAmberButton=\"true\"] { background: %1; color: black; font-weight: 700;"
                        " border: none; border-radius: 10px; padding: 8px 16px; }"
                        " QPushButton[noteAmberButton=\"true\"][keyboardFocus=\"true\"]:focus { border: 2px solid %2; }")
             .arg(hex(amber), hex(p.textPrimary));
    // Radius 11 gives a full circle at a size of 22 px. The dark translucent fill is the same in
    // both themes.
    s << QStringLiteral("QToolButton[noteRemoveBadge=\"true\"] { background: %1; border: none; border-radius: 11px; }")
             .arg(rgba(QColor::fromRgba(AppColors::Shade::slate900), 0.75));
    // Only the border's colour is set, so its width and style have to come from another rule. The
    // :checked state needs a checkable button.
    s << QStringLiteral("QPushButton#noteSubjectChip:checked { background: %1; color: black; border-color: %1; }")
             .arg(hex(amber));
    // The swatch's own colour is not set here. Focus wins over :checked because its selector is
    // more specific, so a chosen swatch with keyboard focus shows the sky ring, not the white one.
    // Radius 20 makes a circle at 40 px.
    s << QStringLiteral("QPushButton#noteColorSwatch { border: none; border-radius: 20px; }"
                        " QPushButton#noteColorSwatch:checked { border: 2px solid white; }"
                        " QPushButton#noteColorSwatch[keyboardFocus=\"true\"]:focus { border: 2px solid %1; }")
             .arg(hex(sky));
    return s.join(u'\n');
}

} // namespace styles
