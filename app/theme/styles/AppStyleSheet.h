#pragma once
// The application's one style sheet, rendered from the palette of one look (AppColors::palette) and put on
// the application by ThemeApplier whenever the theme changes. Widgets never carry colours of their own in a
// style sheet: they set an objectName or one of the dynamic properties below, and this sheet colours them.
//
//   tone (QLabel, IconLabel)           "primary" | "secondary" | "muted" | "dialogMuted" | "accent" | "onAccent"
//                                      | "success" | "error" | "warning" | "orange"
//   pill (QFrame)                      "accent" | "success" | "error" | "warning" | "neutral": tinted capsule
//   card (QFrame)                      "surface" (the card box) | "raised" (the raised input fill)
//   buttonStyle (QPushButton)          "link" (flat accent text) | "segment" (one half of a segmented switch,
//                                      accent fill while checked)
//   buttonStyle (QToolButton)          "icon" (no frame) | "iconOnImage" (round dark disc over a picture)
//   bare (QLineEdit, QComboBox)        true: no frame or fill, primary text (inside a painted input box)
//   divider (QFrame)                   true: a one-pixel rule in the card border colour
//   slimScrollBars (any scroll area)   true: the slim vertical bar (ScrollPage sets it)
//   snackKind (QLabel#snackBar)        "success" | "error" | "offline" | "neutral"
//   kind (QFrame#kindChip, #pollSection) an announcement kind: "success" | "warning" | "feature" | "info" |
//                                      "announcement"
//   dialogKind (update dialogs)        "forced" | "optional"
//   frameButton (QPushButton)          ... | "accentBlackLabel" (sky fill, black label)
//   chipLook (a CategoryPillBar's pills, set by setChipLook) "choice": the chosen pill's label black |
//                                      "violet": the chosen pill violet on a violet tint (the journal)
//   mockTile (QPushButton)             true: a card that can be pressed (the mock pages)
//   mockButton (QPushButton)           "outlinedSky": sky outline and label
//   energyFilled (the journal's energy circles) true: filled green
// The journal's "Jump to Today" chip is styled by objectName.
// A QComboBox without a property of its own is the raised field; no QToolButton draws a menu arrow.
// ErrorBanner, ScrollPage and the splash footer are styled by class or objectName.
#include <QString>

class AppStyleSheet {
public:
    [[nodiscard]] static QString render(bool dark);
};
