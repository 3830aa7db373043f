/*
 * Writes the style rules of the home dashboard and its cards, from the to-do list to the
 * leaderboard, as one text in the colours of the look asked for. AppStyleSheet::render places it
 * after the shared rules in the application's sheet, so widgets are reached by objectName or
 * dynamic property alone. Some states are properties too (completed, ranked, keyboardFocus). Qt
 * does not look at property selectors again when a value changes, so the widget must be repolished
 * to show it.
 */
#include "theme/styles/DashboardRules.h"

#include "theme/AppColors.h"
#include "theme/ColorUtil.h"

#include <QStringList>

namespace styles {

QString dashboardRules(bool dark) {
    using ColorUtil::rgba;
    const AppColors::Palette p = AppColors::palette(dark);
    const QColor sky = AppColors::skyBlue();
    const QColor orange = AppColors::orange();
    // The helper of the same name in AppStyleSheet.cpp sits in an unnamed namespace and cannot be
    // reached from here. This one drops the alpha as well.
    const auto hex = [](const QColor& c) { return c.name(QColor::HexRgb); };
    QStringList s;

    s << QStringLiteral("QLabel[textRole=\"success\"] { color: %1; background: transparent; }").arg(hex(AppColors::success()));
    s << QStringLiteral("QWidget#homeDashboardScreen, QWidget#dashboardContent { background: transparent; }");

    // Square icon tiles (print, day chevrons) and the row's icon buttons.
    s << QStringLiteral("QPushButton[buttonStyle=\"tile\"] { background: %1; border: 1px solid %2; border-radius: 10px; }"
                        " QPushButton[buttonStyle=\"tile\"]:hover { border-color: %3; }"
                        " QPushButton[buttonStyle=\"tile\"]:pressed { background: %4; }"
                        " QPushButton[buttonStyle=\"tile\"][keyboardFocus=\"true\"]:focus { border-color: %3; }")
             .arg(hex(p.cardSurfaceLight), hex(p.cardBorder), hex(sky), rgba(sky, 0.15));
    // The focus look asks for the keyboardFocus property as well as :focus, so focus alone does
    // not fill the button. With no border to recolour, the fill is the only sign of hover or
    // focus.
    s << QStringLiteral("QPushButton[buttonStyle=\"rowIcon\"] { background: transparent; border: none; border-radius: 8px; }"
                        " QPushButton[buttonStyle=\"rowIcon\"]:hover,"
                        " QPushButton[buttonStyle=\"rowIcon\"][keyboardFocus=\"true\"]:focus"
                        " { background: %1; }")
             .arg(hex(p.cardSurfaceLight));

    // The to-do card's day label, field, priority and add buttons, and the row titles.
    s << QStringLiteral("QPushButton#todoDayLabel { background: transparent; border: none; color: %1; font-weight: 700;"
                        " padding: 4px 6px; } QPushButton#todoDayLabel:hover { color: %2; }")
             .arg(hex(p.textPrimary), hex(sky));
    // The minimum height counts the content only: 34 plus the two border pixels makes 36, level
    // with the fixed 36 pixels of addTodoButton. Any focus turns this border sky, since a text
    // field shows it after a click too.
    s << QStringLiteral("QLineEdit#todoInput { background: %1; border: 1px solid %2; border-radius: 10px; color: %3;"
                        " padding: 0 10px; min-height: 34px; selection-background-color: %4; }"
                        " QLineEdit#todoInput:focus { border-color: %4; }")
             .arg(hex(p.cardSurfaceLight), hex(p.cardBorder), hex(p.textPrimary), hex(sky));
    // The same 34 plus 2 pixels as the field, so change the heights of the three controls
    // together.
    s << QStringLiteral("QPushButton#priorityButton { background: %1; border: 1px solid %2; border-radius: 10px; color: %3;"
                        " font-weight: 700; padding: 0 10px; min-height: 34px; }"
                        " QPushButton#priorityButton:hover,"
                        " QPushButton#priorityButton[keyboardFocus=\"true\"]:focus { border-color: %4; }")
             .arg(hex(p.cardSurfaceLight), hex(p.cardBorder), hex(p.textPrimary), hex(sky));
    // Equal minimum and maximum sizes hold the button at 36 by 36, whatever the layout offers. It
    // has no border, so nothing is added to that.
    s << QStringLiteral("QPushButton#addTodoButton { background: %1; border: none; border-radius: 10px; color: white;"
                        " font-size: 20px; font-weight: 800; min-width: 36px; min-height: 36px; max-width: 36px;"
                        " max-height: 36px; } QPushButton#addTodoButton:pressed { background: #0EA5E9; }")
             .arg(hex(sky));
    // The completed and the :hover selectors are equally specific, so their order decides: hover
    // stands last and turns a completed title sky as well. Swapped, a completed title would stay
    // grey under the pointer.
    s << QStringLiteral("QPushButton#todoTitle { background: transparent; border: none; text-align: left; padding: 2px 4px;"
                        " color: %1; } QPushButton#todoTitle[completed=\"true\"] { color: #64748B; }"
                        " QPushButton#todoTitle:hover { color: %2; }")
             .arg(hex(p.textPrimary), hex(sky));
    // Qt paints such a background on a plain QWidget by itself, while a subclass needs
    // WA_StyledBackground or its own painting for it.
    s << QStringLiteral("QWidget#todoRow { background: %1; border-radius: 12px; }").arg(hex(p.cardSurfaceLight));
    // The two child steps reach the viewport and then the widget inside it. Both must be clear, or
    // their own fill would cover the card.
    s << QStringLiteral("QScrollArea#todoList, QScrollArea#todoList > QWidget > QWidget { background: transparent; border: none; }");

    // Priority chips: high red, medium amber, anything else green.
    struct Chip {
        const char* tone;
        // Opaque colours, already written as the sheet needs them.
        const char *lightFill, *lightBorder, *lightText;
        // Numbers rather than text, because the dark look thins them with rgba before use.
        QRgb darkFill, darkBorder;
        const char* darkText;
    };
    // The words are matched exactly: the green look needs chipTone to be "low", and another word
    // gets no rule from this table.
    const Chip chips[] = {{"high", "#FEE2E2", "#FCA5A5", "#DC2626", 0x7F1D1D, 0xEF4444, "#F87171"},
                          {"medium", "#FEF3C7", "#FCD34D", "#D97706", 0x78350F, 0xF59E0B, "#FBBF24"},
                          {"low", "#D1FAE5", "#6EE7B7", "#059669", 0x064E3B, 0x10B981, "#34D399"}};
    for (const Chip& c : chips) {
        // For "high" the light look takes #FEE2E2 as it stands, while the dark one takes 7F1D1D at
        // 0.4, which lets the row behind shine through.
        const QString fill = dark ? rgba(QColor::fromRgb(c.darkFill), 0.4) : QString::fromLatin1(c.lightFill);
        const QString border = dark ? rgba(QColor::fromRgb(c.darkBorder), 0.5) : QString::fromLatin1(c.lightBorder);
        const QString color = QString::fromLatin1(dark ? c.darkText : c.lightText);
        s << QStringLiteral("QLabel[chipTone=\"%1\"] { background: %2; border: 1px solid %3; border-radius: 7px; color: %4;"
                            " padding: 1px 6px; font-size: 9px; font-weight: 900; }")
                 .arg(QLatin1String(c.tone), fill, border, color);
    }

    // The streak strip, tinted orange.
    s << QStringLiteral("QFrame#streakStrip { background: %1; border: 1px solid %2; border-radius: 12px; }")
             .arg(rgba(orange, dark ? 0.10 : 0.08), rgba(orange, 0.25));
    s << QStringLiteral("QLabel#streakDot { color: %1; background: transparent; }").arg(hex(p.textMuted));

    // The summary card's button and the leaderboard's medal pills and own row.
    s << QStringLiteral("QPushButton#logSessionButton { background: %1; border: 1px solid %2; border-radius: 12px; color: %3;"
                        " font-weight: 700; padding: 9px 12px; } QPushButton#logSessionButton:hover,"
                        " QPushButton#logSessionButton[keyboardFocus=\"true\"]:focus { background: %4; }")
             .arg(rgba(sky, 0.10), rgba(sky, 0.35), hex(sky), rgba(sky, 0.18));
    const std::pair<const char*, QColor> medals[] = {
        {"gold", QColor(0xFA, 0xCC, 0x15)}, {"silver", QColor(0x94, 0xA3, 0xB8)}, {"bronze", QColor(0xCD, 0x7F, 0x32)}};
    // One colour makes the whole pill, at 15 % for the fill, 30 % for the border and full for the
    // text. The medal colours are the same in both looks.
    for (const auto& [name, color] : medals)
        s << QStringLiteral("QLabel[medal=\"%1\"] { background: %2; border: 1px solid %3; border-radius: 10px; color: %4;"
                            " padding: 2px 10px; font-weight: 800; }")
                 .arg(QLatin1String(name), rgba(color, 0.15), rgba(color, 0.30), hex(color));
    s << QStringLiteral("QWidget#leaderboardRow { background: %1; border-radius: 12px; }").arg(hex(p.cardSurfaceLight));
    // The tint is 12 % in the dark look and 7 % in the light one. Hover and keyboard focus change
    // the border's colour but not its width, so the row does not shift.
    s << QStringLiteral("QPushButton#ownRankRow { background: %1; border: 1px solid %2; border-radius: 12px; text-align: left; }"
                        " QPushButton#ownRankRow:hover,"
                        " QPushButton#ownRankRow[keyboardFocus=\"true\"]:focus { border-color: %3; }")
             .arg(rgba(AppColors::blue(), dark ? 0.12 : 0.07), rgba(AppColors::blue(), 0.30), hex(sky));
    // The sky look is the default, also for a chip without the ranked property. Only the text
    // "false", which a false bool turns into, switches to the grey one.
    s << QStringLiteral("QLabel#rankChip { background: %1; border-radius: 8px; padding: 2px 8px; font-weight: 800; color: %2; }"
                        " QLabel#rankChip[ranked=\"false\"] { background: %3; color: %4; }")
             .arg(rgba(sky, 0.15), hex(sky), hex(p.cardSurfaceLight), hex(p.textSecondary));

    // The journal card's button.
    s << QStringLiteral("QPushButton#journalButton { background: #8B5CF6; border: none; border-radius: 10px; color: white;"
                        " font-weight: 800; padding: 8px 18px; } QPushButton#journalButton:hover,"
                        " QPushButton#journalButton[keyboardFocus=\"true\"]:focus { background: #7C3AED; }");
    // The statistics cards' sideways scrollers (heat map, calendar legend) show the card through them.
    s << QStringLiteral("QScrollArea[sideways=\"true\"], QScrollArea[sideways=\"true\"] > QWidget,"
                        " QScrollArea[sideways=\"true\"] > QWidget > QWidget { background: transparent; border: none; }");
    return s.join(QLatin1Char('\n'));
}

} // namespace styles
