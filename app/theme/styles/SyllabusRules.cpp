/*
 * Builds the style sheet text for the syllabus widgets, matching the fields by the syllabusField
 * property and the rest by object name. Surfaces, borders and text follow the palette that dark
 * selects, while the sky accent is asked for without the theme. The rules gather in a list and
 * leave as one string.
 */
#include "theme/styles/SyllabusRules.h"

#include "theme/AppColors.h"
#include "theme/ColorUtil.h"

#include <QStringList>

namespace styles {

QString syllabusRules(bool dark) {
    using ColorUtil::rgba;
    const AppColors::Palette p = AppColors::palette(dark);
    const QColor sky = AppColors::skyBlue();
    const auto hex = [](const QColor& c) { return c.name(QColor::HexRgb); };
    QStringList s;
    s << QStringLiteral("QWidget#subjectJournalScreen, QWidget#syllabusBody { background: transparent; }");
    // Text fields and editable combo boxes show the sky border on any focus, a plain drop-down
    // only while keyboardFocus is set. The list sets %3 itself, so its entries keep the primary
    // text colour while the closed box shows a muted placeholder.
    s << QStringLiteral("QLineEdit[syllabusField=\"true\"], QPlainTextEdit[syllabusField=\"true\"],"
                        " QComboBox[syllabusField=\"true\"] { background: %1; border: 1px solid %2; border-radius: 12px;"
                        " color: %3; padding: 6px 10px; selection-background-color: %4; }"
                        " QLineEdit[syllabusField=\"true\"]:focus, QPlainTextEdit[syllabusField=\"true\"]:focus,"
                        " QComboBox[syllabusField=\"true\"][keyboardFocus=\"true\"]:focus,"
                        " QComboBox[syllabusField=\"true\"]:editable:focus { border-color: %4; }"
                        " QComboBox[syllabusField=\"true\"][placeholderShown=\"true\"] { color: %5; }"
                        " QComboBox[syllabusField=\"true\"] QAbstractItemView { background: %6; color: %3;"
                        " selection-background-color: %7; }")
             .arg(hex(p.cardSurfaceLight), hex(p.cardBorder), hex(p.textPrimary), hex(sky), hex(p.textMuted),
                  hex(p.cardSurface), rgba(sky, 0.25));
    // The markers are numbered afresh here: %3 is now the sky accent for the text and the focus
    // border, and the list takes its text from %5.
    s << QStringLiteral("QComboBox#syllabusExamSelector { background: %1; border: 1px solid %2; border-radius: 10px;"
                        " color: %3; font-weight: 700; padding: 4px 10px; }"
                        " QComboBox#syllabusExamSelector[keyboardFocus=\"true\"]:focus { border-color: %3; }"
                        " QComboBox#syllabusExamSelector QAbstractItemView { background: %4; color: %5;"
                        " selection-background-color: %6; }")
             .arg(hex(p.cardSurfaceLight), hex(p.cardBorder), hex(sky), hex(p.cardSurface), hex(p.textPrimary),
                  rgba(sky, 0.25));
    // Naming :checked as well keeps the ticked state as bare as the unticked one.
    s << QStringLiteral("QToolButton#syllabusTopicToggle, QToolButton#syllabusTopicToggle:checked { background: transparent;"
                        " border: none; }"
                        " QToolButton#syllabusTopicToggle[keyboardFocus=\"true\"]:focus"
                        " { border: 1px solid %1; border-radius: 12px; }")
             .arg(hex(sky));
    return s.join(QLatin1Char('\n'));
}

} // namespace styles
