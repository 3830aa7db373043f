/*
 * Builds the profile page's style sheet text, from the information fields and exam chips to the
 * sync box and the sheets. Most looks are selected by property values, such as profileField being
 * "view" or "edit", so code switches a widget's look by changing the property and polishing it
 * again. The entries are joined in order, and that order decides between equally specific rules.
 */
#include "theme/styles/ProfileRules.h"

#include "theme/AppColors.h"
#include "theme/ColorUtil.h"

#include <QStringList>

namespace styles {

// Two groups here overlap with focusRules: the editors in "view" fields and the preset rows. Both
// sides use equally specific selectors, so focusRules has to follow this text in the sheet for its
// transparent borders and rings to replace "border: none".
QString profileRules(bool dark) {
    using ColorUtil::rgba;
    const AppColors::Palette p = AppColors::palette(dark);
    auto hex = [](const QColor& c) { return c.name(QColor::HexRgb); };
    // These accents are requested without the dark flag, unlike the palette colours, and each
    // serves several rules below, so changing one here recolours them together.
    const QColor sky = AppColors::skyBlue();
    const QColor green = AppColors::success();
    const QColor red = AppColors::error();
    const QColor orange = AppColors::orange();
    const QColor blue = AppColors::blue();
    // In a field the outer frame draws the box, and the editor inside is transparent and
    // borderless so no second box appears.
    QStringList s;

    // Personal Information fields: dimmed outside edit mode, raised with an accent border in it.
    s << QStringLiteral(
             "QFrame[profileField=\"view\"] { background: %1; border: 1px solid %2; border-radius: 12px; }"
             " QFrame[profileField=\"view\"] QLineEdit, QFrame[profileField=\"view\"] QPlainTextEdit"
             " { color: %3; background: transparent; border: none; }")
             .arg(rgba(p.cardSurface, 0.5), hex(p.cardBorder), hex(p.textSecondary));
    // Border width and radius match the "view" rule, so entering edit mode changes colours only
    // and the frame does not jump.
    s << QStringLiteral(
             "QFrame[profileField=\"edit\"] { background: %1; border: 1px solid %2; border-radius: 12px; }"
             " QFrame[profileField=\"edit\"] QLineEdit, QFrame[profileField=\"edit\"] QPlainTextEdit"
             " { color: %3; background: transparent; border: none; }")
             .arg(hex(p.cardSurfaceLight), hex(sky), hex(p.textPrimary));

    // Accent text buttons (Edit / Cancel, Add Exam) and the red outlined log-out button.
    s << QStringLiteral("QPushButton[profileButton=\"accent\"] { background: %1; border: 1px solid %2;"
                        " border-radius: 10px; color: %3; padding: 6px 12px; }")
             .arg(rgba(sky, 0.12), rgba(sky, 0.4), hex(sky));
    // The button stays hollow at rest, and a faint 0.08 red fills it under the pointer.
    s << QStringLiteral(
             "QPushButton[profileButton=\"dangerOutline\"] { background: transparent; border: 1.5px solid %1;"
             " border-radius: 12px; color: %1; padding: 8px 16px; }"
             " QPushButton[profileButton=\"dangerOutline\"]:hover { background: %2; }")
             .arg(hex(red), rgba(red, 0.08));
    // Only the text colour is set; the link's other properties are left as they are. The edit
    // toggle's rule below names an object, which outranks the property selector of the accent
    // button, so its neutral look wins while editing is "false".
    s << QStringLiteral("QPushButton[profileLink=\"success\"] { color: %1; }").arg(hex(green));
    // Outside edit mode the Edit toggle is neutral; "Cancel" is tinted in the accent.
    s << QStringLiteral(
             "QPushButton#profileEditToggle[editing=\"false\"] { background: %1; border: 1px solid %2;"
             " color: %3; }")
             .arg(hex(p.cardSurfaceLight), hex(p.cardBorder), hex(p.textSecondary));
    // The password fields hide every character as a bullet.
    s << QStringLiteral("QLineEdit#currentPassword, QLineEdit#newPassword, QLineEdit#confirmPassword"
                        " { lineedit-password-character: 8226; }");

    // The exam chips.
    s << QStringLiteral(
             "QFrame[profileChip=\"target\"] { background: %1; border: 1px solid %2; border-radius: 15px; }")
             .arg(rgba(sky, 0.15), rgba(sky, 0.6));
    // Same shape as the target chip, so an exam can change between the two without altering its
    // size. Radius 15 needs a chip at least 30 px high.
    s << QStringLiteral(
             "QFrame[profileChip=\"plain\"] { background: %1; border: 1px solid %2; border-radius: 15px; }")
             .arg(hex(p.cardSurfaceLight), hex(p.cardBorder));
    // Radius 10 makes the remove button a full circle at 20 px.
    s << QStringLiteral(
             "QToolButton[profileChipRemove=\"true\"] { background: %1; border: none; border-radius: 10px; }")
             .arg(hex(red));

    // The theme pills.
    s << QStringLiteral(
             "QPushButton[themePill=\"current\"] { background: %1; color: white; border: 1px solid %1;"
             " border-radius: 12px; }")
             .arg(hex(blue));
    // The unselected pills keep the 1 px border and radius of the current one, so switching the
    // theme moves nothing.
    s << QStringLiteral("QPushButton[themePill=\"other\"] { background: %1; color: %2; border: 1px solid %3;"
                        " border-radius: 12px; }")
             .arg(hex(p.cardSurfaceLight), hex(p.textSecondary), hex(p.cardBorder));

    // The sync status box, bordered in the state's colour.
    const std::pair<const char*, QColor> states[] = {
        {"syncing", sky}, {"pending", orange}, {"synced", green}};
    // One rule per state: "pending" yields a selector on syncState="pending" with an orange fill
    // at 0.08 and an orange border at 0.6. A state missing from the table matches none of them and
    // gets no box from here, so a new state needs its own row.
    for (const auto& [name, color] : states)
        s << QStringLiteral("QFrame#cloudSyncStatus[syncState=\"%1\"] { background: %2; border: 1px solid %3;"
                            " border-radius: 12px; }")
                 .arg(QLatin1String(name), rgba(color, 0.08), rgba(color, 0.6));

    // The phone box: green once a number is linked.
    s << QStringLiteral(
             "QPushButton#profilePhoneBox { background: %1; border: 1px solid %2; border-radius: 12px;"
             " text-align: left; }"
             " QPushButton#profilePhoneBox[phoneLinked=\"true\"] { border: 1px solid %3; }")
             .arg(hex(p.cardSurfaceLight), hex(p.cardBorder), hex(green));

    // The My Reports card is one button in the card's decoration.
    s << QStringLiteral(
             "QPushButton#profileReportsCard { background: %1; border: 1px solid %2; border-radius: 20px;"
             " text-align: left; }"
             " QPushButton#profileReportsCard:hover { border: 1px solid %3; }")
             .arg(hex(p.cardSurface), hex(p.cardBorder), rgba(sky, 0.6));

    // The sheets: the grab handle, the code boxes and the banners.
    s << QStringLiteral("QFrame[sheetHandle=\"true\"] { background: %1; border: none; border-radius: 2px; }")
             .arg(hex(p.cardBorder));
    // The border grows from 1 to 2 px on focus, which marks the active code box clearly. It reacts
    // to any focus, including a mouse click, because keyboardFocus is not part of the selector.
    s << QStringLiteral("QLineEdit[otpBox=\"true\"] { background: %1; color: %2; border: 1px solid %3;"
                        " border-radius: 12px; }"
                        " QLineEdit[otpBox=\"true\"]:focus { border: 2px solid %4; }")
             .arg(hex(p.cardSurfaceLight), hex(p.textPrimary), hex(p.cardBorder), hex(green));
    // Both banners use one recipe, the accent at 0.1 for the fill and 0.35 for the border; a new
    // kind should follow it with its own colour.
    s << QStringLiteral(
             "QFrame[profileBanner=\"error\"] { background: %1; border: 1px solid %2; border-radius: 12px; }")
             .arg(rgba(red, 0.1), rgba(red, 0.35));
    s << QStringLiteral(
             "QFrame[profileBanner=\"info\"] { background: %1; border: 1px solid %2; border-radius: 12px; }")
             .arg(rgba(sky, 0.1), rgba(sky, 0.35));
    // For editors placed inside a container that already draws the box.
    s << QStringLiteral("QPlainTextEdit[bare=\"true\"] { background: transparent; border: none; color: %1; }")
             .arg(hex(p.textPrimary));
    // The hover fill is rounded by 10, the same radius focusRules gives these rows, so the tint
    // and the focus ring share their corners.
    s << QStringLiteral(
             "QPushButton[presetRow=\"true\"] { background: transparent; border: none; text-align: left; }"
             " QPushButton[presetRow=\"true\"]:hover { background: %1; border-radius: 10px; }")
             .arg(rgba(sky, 0.08));
    // The entries are complete rules, so the newline only separates them and carries no meaning in
    // the sheet.
    return s.join(QLatin1Char('\n'));
}

} // namespace styles
