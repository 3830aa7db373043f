/*
 * Renders the colours of one look into a single style sheet text. The rules are gathered in a
 * list: first the shared ones, mostly keyed on dynamic properties, then the frame's and the pages'
 * own sets from styles::, and the list is joined at the end. The order counts, because of two
 * rules with equally specific selectors Qt takes the later one. Nothing is kept between calls and
 * no widget is touched; the caller gets plain text.
 */
#include "theme/styles/AppStyleSheet.h"

#include "theme/AppColors.h"
#include "theme/ColorUtil.h"
#include "theme/styles/DashboardRules.h"
#include "theme/styles/DrawingPadRules.h"
#include "theme/styles/FocusRules.h"
#include "theme/styles/FrameRules.h"
#include "theme/styles/HabitsRules.h"
#include "theme/styles/JournalRules.h"
#include "theme/styles/MocksRules.h"
#include "theme/styles/NotesRules.h"
#include "theme/styles/NoteEditorStyleRules.h"
#include "theme/styles/ProfileRules.h"
#include "theme/styles/SyllabusRules.h"
#include "theme/styles/RevisionRules.h"
#include "theme/styles/TimetableRules.h"

#include <QStringList>

namespace {

// HexRgb leaves out the alpha, so 0x10B981 becomes "#10b981" and a translucent colour would come
// out opaque. Tints go through ColorUtil::rgba instead.
QString hex(const QColor& c) {
    return c.name(QColor::HexRgb);
}

// Announcement kinds: their accent and the opacity of their tint.
struct Kind {
    // Compared as text with the widget's kind property, so the spelling must match exactly.
    const char* name;
    // Red, green and blue only. QColor::fromRgb makes it opaque, and the opacity is given
    // separately for each use.
    QRgb accent;
    // From 0 to 1, for the chip's fill alone; the chip's border and the poll section use fixed
    // opacities in render.
    double tint;
};
// Each row yields the chip and poll rules of one kind, so a new kind needs only a row here. A kind
// without a row gets neither from this loop.
constexpr Kind kKinds[] = {
    {"success", 0x10B981, 0.12}, {"warning", 0xF59E0B, 0.12},      {"feature", 0xD946EF, 0.14},
    {"info", 0x0EA5E9, 0.12},    {"announcement", 0x6366F1, 0.14},
};

} // namespace

// The same flag picks the palette and goes to every rule set called below, so the parts cannot mix
// two looks. Accents such as the sky colour are asked for without it.
QString AppStyleSheet::render(bool dark) {
    using ColorUtil::rgba;
    const AppColors::Palette p = AppColors::palette(dark);
    const QColor sky = AppColors::skyBlue();
    QStringList s;

    // Text tones.
    const std::pair<const char*, QColor> tones[] = {
        {"primary", p.textPrimary},     {"secondary", p.textSecondary}, {"muted", p.textMuted},
        {"dialogMuted", p.dialogMutedText}, {"accent", sky},            {"onAccent", AppColors::onSky()},
        {"success", AppColors::success()}, {"error", AppColors::error()}, {"warning", AppColors::savedOffline()},
        {"orange", AppColors::orange()},
    };
    // The form of arg that takes several strings fills all places in one pass, and a repeated %1
    // each time it occurs: for "muted" both the QLabel and the IconLabel selector become
    // [tone="muted"].
    for (const auto& [name, color] : tones)
        s << QStringLiteral("QLabel[tone=\"%1\"], IconLabel[tone=\"%1\"] { color: %2; background: transparent; }")
                 .arg(QLatin1String(name), hex(color));

    // Pills.
    const std::pair<const char*, QColor> pills[] = {
        {"accent", sky}, {"success", AppColors::success()}, {"error", AppColors::error()},
        {"warning", AppColors::savedOffline()}, {"neutral", p.textMuted},
    };
    // One colour serves three times at different strengths: 15 % for the fill, 60 % for the border
    // and full for the text, so a new pill needs one colour only.
    for (const auto& [name, color] : pills) {
        s << QStringLiteral("QFrame[pill=\"%1\"] { background: %2; border: 1px solid %3; border-radius: 12px; }")
                 .arg(QLatin1String(name), rgba(color, 0.15), rgba(color, 0.6));
        // This selector names one type more than QLabel[tone="..."], so it is the more specific: a
        // label inside a pill takes the pill's colour even when it has a tone of its own.
        s << QStringLiteral("QFrame[pill=\"%1\"] QLabel { color: %2; background: transparent; border: none; }")
                 .arg(QLatin1String(name), hex(color));
    }

    // Cards and dividers.
    s << QStringLiteral("QFrame[card=\"surface\"] { background: %1; border: 1px solid %2; border-radius: 20px; }")
             .arg(hex(p.cardSurface), hex(p.cardBorder));
    // QLabel derives from QFrame, so the card rules would also match a label that carries the
    // property. Set it on the box, not on the texts in it.
    s << QStringLiteral("QFrame[card=\"raised\"] { background: %1; border: 1px solid %2; border-radius: 14px; }")
             .arg(hex(p.cardSurfaceLight), hex(p.cardBorder));
    // Only the colour comes from here. The thickness of the line is the widget's own size, which
    // the rule leaves alone.
    s << QStringLiteral("QFrame[divider=\"true\"] { background: %1; border: none; }").arg(hex(p.cardBorder));

    // Buttons.
    s << QStringLiteral("QPushButton[buttonStyle=\"link\"] { border: none; background: transparent; color: %1;"
                        " text-align: left; padding: 2px 0; }"
                        " QPushButton[buttonStyle=\"link\"]:disabled { color: %2; }")
             .arg(hex(sky), hex(p.textMuted));
    // Qt matches :checked only on a checkable button, so a segment has to be made checkable to get
    // the sky fill. Unchecked it is transparent and shows whatever lies behind the switch.
    s << QStringLiteral("QPushButton[buttonStyle=\"segment\"] { border: none; border-radius: 11px; padding: 0 8px;"
                        " background: transparent; color: %1; }"
                        " QPushButton[buttonStyle=\"segment\"]:checked { background: %2; color: %3; }")
             .arg(hex(p.textSecondary), hex(sky), hex(AppColors::onSky()));
    s << QStringLiteral("QToolButton[buttonStyle=\"icon\"] { background: transparent; border: none; padding: 4px; }");
    // A button that opens a menu shows no toolkit arrow beside its icon: the icon (three dots) says it already.
    s << QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; height: 0px; }");
    // The alpha counts to 255, so 140 is about 55 % black, in both looks alike. A radius of 16
    // makes a full disc at 32 by 32 pixels; the button must get that size elsewhere.
    s << QStringLiteral("QToolButton[buttonStyle=\"iconOnImage\"] { background: rgba(0,0,0,140); border: none;"
                        " border-radius: 16px; }");

    // Bare inputs inside painted boxes.
    s << QStringLiteral("QLineEdit[bare=\"true\"] { background: transparent; border: none; color: %1; }")
             .arg(hex(p.textPrimary));
    // A rule of its own is needed because QPlainTextEdit does not derive from QLineEdit and the
    // selector above misses it.
    s << QStringLiteral("QPlainTextEdit[bare=\"true\"] { background: transparent; border: none; color: %1; }")
             .arg(hex(p.textPrimary));
    // A styled box would otherwise keep the platform's framed arrow button inside its rounded border.
    s << QStringLiteral("QComboBox::drop-down { border: none; background: transparent; width: 26px; }"
                        " QComboBox::down-arrow { image: url(:/images/chevron_down.png); width: 12px; height: 12px; }");
    // A drop-down field no page dressed itself is still the app's field, not the toolkit's grey square button:
    // the raised surface with the card border and rounding, primary text, and a list in the same colours.
    s << QStringLiteral("QComboBox { background: %1; border: 1px solid %2; border-radius: 12px; color: %3;"
                        " padding: 6px 10px; }"
                        " QComboBox[keyboardFocus=\"true\"]:focus,"
                        " QComboBox:editable:focus { border: 1px solid %4; }"
                        " QComboBox QAbstractItemView { background: %1; color: %3; border: 1px solid %2;"
                        " selection-background-color: %4; selection-color: %5; }")
             .arg(hex(p.cardSurfaceLight), hex(p.cardBorder), hex(p.textPrimary), hex(sky), hex(AppColors::onSky()));
    // The property makes these selectors more specific than the plain QComboBox ones, so they win
    // wherever both set a value. What they leave out still comes from the plain rules: the pop-up
    // list keeps its card border, for instance. A drop-down part of zero width leaves no room for
    // the arrow.
    s << QStringLiteral("QComboBox[bare=\"true\"] { background: transparent; border: none; color: %1; }"
                        " QComboBox[bare=\"true\"]::drop-down { border: none; width: 0px; }"
                        " QComboBox[bare=\"true\"] QAbstractItemView { background: %2; color: %1;"
                        " selection-background-color: %3; selection-color: %4; }")
             .arg(hex(p.textPrimary), hex(p.cardSurfaceLight), hex(sky), hex(AppColors::onSky()));

    // Scroll pages and slim scroll bars.
    s << QStringLiteral("ScrollPage, ScrollPage > QWidget > QWidget#scrollPageContent,"
                        " QWidget#scrollPageColumn { background: transparent; }");
    // Every scroll bar of the app is the slim one: a scroll area a screen builds for itself (a page, a list, a
    // sheet) never shows the platform's grey bar with arrow buttons, whether or not it asked for the slim look.
    s << QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px;"
                        " margin: 2px; }"
                        " QScrollBar::handle:vertical { background: %1;"
                        " border-radius: 3px; min-height: 24px; }"
                        " QScrollBar::add-line:vertical,"
                        " QScrollBar::sub-line:vertical { height: 0; }"
                        " QScrollBar::add-page:vertical,"
                        " QScrollBar::sub-page:vertical { background: transparent; }")
             .arg(rgba(p.dialogMutedText, 0.6));
    // Sideways rows (chip rows) get the same slim bar along their bottom edge.
    s << QStringLiteral("QScrollBar:horizontal { background: transparent; height: 8px;"
                        " margin: 2px; }"
                        " QScrollBar::handle:horizontal { background: %1;"
                        " border-radius: 3px; min-width: 24px; }"
                        " QScrollBar::add-line:horizontal,"
                        " QScrollBar::sub-line:horizontal { width: 0; }"
                        " QScrollBar::add-page:horizontal,"
                        " QScrollBar::sub-page:horizontal { background: transparent; }")
             .arg(rgba(p.dialogMutedText, 0.6));

    // The error banner.
    s << QStringLiteral("ErrorBanner { background: %1; border: 1px solid %2; border-radius: 12px; }"
                        " ErrorBanner QLabel { background: transparent; border: none; color: %3; }")
             .arg(rgba(AppColors::error(), 26 / 255.0), rgba(AppColors::error(), 90 / 255.0),
                  hex(AppColors::error()));

    // Snack bars.
    const std::pair<const char*, QColor> snacks[] = {
        {"success", AppColors::success()}, {"error", AppColors::error()},
        {"offline", AppColors::savedOffline()}, {"neutral", sky},
    };
    // The kind only changes the fill. Padding, font and white text sit in the same rule, so a
    // snack bar whose snackKind is not in the list loses those too, not just its colour.
    for (const auto& [name, color] : snacks)
        s << QStringLiteral("QLabel#snackBar[snackKind=\"%1\"] { background: %2; color: white; border-radius: 14px;"
                            " padding: 12px 18px; font-size: 13px; font-weight: 600; }")
                 .arg(QLatin1String(name), hex(color));

    // The update dialogs.
    s << QStringLiteral("QFrame#versionPill { background: %1; border: none; border-radius: 14px; }")
             .arg(hex(p.versionPillFill));
    s << QStringLiteral("QFrame#releaseNotesBox { background: %1; border: 1px solid %2; border-radius: 14px; }")
             .arg(hex(p.notesFill), hex(p.notesBorder));
    // The list lies inside the notes box and has to be clear for the box's fill to show.
    s << QStringLiteral("QWidget#releaseNotesList { background: transparent; }");

    // Announcement kinds: the chip and the poll section.
    for (const Kind& k : kKinds) {
        const QColor accent = QColor::fromRgb(k.accent);
        // For "feature" this gives a fill of D946EF at 0.14, a border of it at 0.30 and labels in
        // the full colour.
        s << QStringLiteral("QFrame#kindChip[kind=\"%1\"] { background: %2; border: 1px solid %3;"
                            " border-radius: 13px; }"
                            " QFrame#kindChip[kind=\"%1\"] QLabel { color: %4; background: transparent;"
                            " border: none; }")
                 .arg(QLatin1String(k.name), rgba(accent, k.tint), rgba(accent, 0.30), hex(accent));
        // Here the kind shows in the border only, at 0.25. The fill is the raised surface at half
        // strength, and the labels get no colour from this rule, so their tone still applies.
        s << QStringLiteral("QFrame#pollSection[kind=\"%1\"] { background: %2; border: 1px solid %3;"
                            " border-radius: 16px; }"
                            " QFrame#pollSection[kind=\"%1\"] QLabel { background: transparent; border: none; }")
                 .arg(QLatin1String(k.name), rgba(p.cardSurfaceLight, 0.5), rgba(accent, 0.25));
    }

    // The frame's page area follows the theme with the rest of the sheet.
    s << QStringLiteral("ResponsiveNavigationScaffold { background: %1; }").arg(hex(p.bg));
    // From here on the rules of single parts follow the shared ones, so they win where selectors
    // are equally specific.
    s << styles::frameRules(dark);
    s << styles::profileRules(dark);

    // The timer screen: the green save-and-log button, and the dialog's red "Discard".
    s << QStringLiteral("QPushButton#timerWideSaveButton { background: #10B981; border: none; border-radius: 12px;"
                        " color: #0D0E12; font-weight: 800; padding: 0 16px; }"
                        " QPushButton#timerWideSaveButton:hover { background: #0EA371; }");
    // Sets the label's colour and nothing else; the button's remaining look comes from other
    // rules.
    s << QStringLiteral("QPushButton#sessionDiscardButton { color: #EF4444; }");
    // An id outweighs the type and property selectors above, so a change to the general QComboBox
    // rule does not reach the fill, border or padding of sessionSubjectCombo. Its arrow and pop-up
    // list still follow the general rules.
    s << QStringLiteral("QComboBox#sessionSubjectCombo, QPlainTextEdit#sessionNotesField, QLineEdit#addSubjectField {"
                        " background: %1; border: 1px solid %2; border-radius: 12px; color: %3; padding: 6px 10px; }")
             .arg(hex(p.cardSurfaceLight), hex(p.cardBorder), hex(p.textPrimary));
    // The sets are split by page, but the result is one sheet for the whole application. A
    // selector such as QLabel[textRole="success"] in dashboardRules matches on every page, so new
    // selectors need names that no other page uses.
    s << styles::dashboardRules(dark);
    s << styles::syllabusRules(dark);
    s << styles::revisionRules(dark);
    s << styles::habitsRules(dark);
    s << styles::journalRules(dark);
    s << styles::mocksRules(dark);
    s << styles::notesRules(dark);
    s << styles::noteEditorRules(dark);
    s << styles::timetableRules(dark);
    s << styles::drawingPadRules(dark);
    // Being last decides only between equally specific selectors; a more specific one further up
    // still wins.
    s << styles::focusRules(dark); // last: a focus ring outweighs a control's own border
    // Qt parses the joined text as one sheet, so an unbalanced brace in a single rule can cost the
    // whole application its styling.
    return s.join(QLatin1Char('\n'));
}
