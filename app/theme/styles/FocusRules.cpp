#include "theme/styles/FocusRules.h"

#include "theme/FocusRing.h"

#include <QStringList>

namespace styles {

QString focusRules(bool dark) {
    const QString ring = FocusRing::color(dark).name(QColor::HexRgb);
    QStringList s;
    // Read-only profile fields show no cursor: a ring in their box, kept transparent while unfocused so the text
    // does not move when the focus comes.
    s << QStringLiteral("QFrame[profileField=\"view\"] QLineEdit, QFrame[profileField=\"view\"] QPlainTextEdit"
                        " { border: 2px solid transparent; border-radius: 8px; }"
                        " QFrame[profileField=\"view\"] QLineEdit[keyboardFocus=\"true\"]:focus,"
                        " QFrame[profileField=\"view\"] QPlainTextEdit[keyboardFocus=\"true\"]:focus"
                        " { border-color: %1; }")
             .arg(ring);
    // Flat and borderless buttons the platform would show no focus on.
    s << QStringLiteral("QPushButton#journalDateButton { border: 2px solid transparent; border-radius: 10px;"
                        " padding: 4px 8px; background: transparent; }"
                        " QPushButton#journalDateButton[keyboardFocus=\"true\"]:focus { border-color: %1; }")
             .arg(ring);
    s << QStringLiteral("QToolButton#noteEditorBack { border: 2px solid transparent; border-radius: 10px; }"
                        " QToolButton#noteEditorBack[keyboardFocus=\"true\"]:focus { border-color: %1; }")
             .arg(ring);
    // Bare icon buttons (the notes view toggle): the border replaces two of their four pixels of padding, so
    // the icon stays where it was.
    s << QStringLiteral("QToolButton[buttonStyle=\"icon\"] { border: 2px solid transparent; border-radius: 10px;"
                        " padding: 2px; }"
                        " QToolButton[buttonStyle=\"icon\"][keyboardFocus=\"true\"]:focus { border-color: %1; }")
             .arg(ring);
    // The add-exam sheet's preset rows, borderless list rows.
    s << QStringLiteral("QPushButton[presetRow=\"true\"] { border: 2px solid transparent; border-radius: 10px; }"
                        " QPushButton[presetRow=\"true\"][keyboardFocus=\"true\"]:focus { border-color: %1; }")
             .arg(ring);
    // The avatar's round badges sit on discs their avatar paints.
    s << QStringLiteral("QToolButton#avatarEditBadge, QToolButton#avatarRemoveBadge"
                        " { border: 2px solid transparent; border-radius: 14px; }"
                        " QToolButton#avatarEditBadge[keyboardFocus=\"true\"]:focus,"
                        " QToolButton#avatarRemoveBadge[keyboardFocus=\"true\"]:focus { border-color: %1; }")
             .arg(ring);
    return s.join(QLatin1Char('\n'));
}

} // namespace styles
