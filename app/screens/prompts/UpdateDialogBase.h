#pragma once
// The card shared by the forced and the optional update dialog: badge, pill, title, version pill, release notes
// box. Both take their light or dark look from the stored theme choice (ThemeController), not from the theme
// around them. They hold no state: their buttons only run the callbacks they were given. The version pill
// names the installed version as the version check sends it (AppVersion), then the server's latest one.
#include "models/prompts/AppUpdateInfo.h"
#include "widgets/navigation/OverlayCard.h"

#include <QColor>
#include <functional>

class UpdateDialogBase : public OverlayCard {
    Q_OBJECT
public:
    static constexpr int maxCardWidth = 420;
    static constexpr int cardMargin = 14;

    struct Look {
        bool dark = false;
        QColor cardFill, mainText, mutedText, versionPillFill, notesFill, notesBorder;
    };
    // Dark when the stored mode is dark, or it follows the system and the desktop is dark.
    [[nodiscard]] static bool darkLook();
    [[nodiscard]] static Look look(bool dark);

    struct Style {
        QString kind;           // "forced" or "optional": the style sheet's dialogKind
        QColor border;          // with its opacity
        QColor badgeFrom, badgeTo;
        QString badgeIcon;
        QColor pillColor;       // the pill's dot
        QString pillTone;       // the pill's colours, a style-sheet pill name
        QString pillText;
        bool pillDot = false;
        QString titleFallback;  // shown when the title is empty
        QColor arrowColor;
        QColor bulletColor;
        QString paragraph;      // empty: none
    };

    [[nodiscard]] const AppUpdateInfo& info() const { return _info; }
    [[nodiscard]] const Look& currentLook() const { return _look; }

protected:
    UpdateDialogBase(AppUpdateInfo info, Style style, QWidget* parent);
    // The "Update Now" button both dialogs end with, in the dialog's own gradient and icon.
    void addUpdateNowButton(const QColor& from, const QColor& to, const QString& icon, std::function<void()> onUpdate);

    [[nodiscard]] CardDecoration decoration() const override;

private:
    QWidget* buildVersionPill();
    QWidget* buildReleaseNotes(const QStringList& lines);

    AppUpdateInfo _info;
    Style _style;
    Look _look;
};
