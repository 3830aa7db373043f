#pragma once
// The card shared by the forced and the optional update dialog: badge, pill, title, version pill, release notes
// box. Both take their light or dark look from the stored theme choice (ThemeController), not from the theme
// around them. They hold no state: their buttons only run the callbacks they were given.
#include "models/prompts/AppUpdateInfo.h"

#include <QColor>
#include <functional>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

class UpdateDialogBase : public QWidget {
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
        QColor border;          // with its opacity
        QColor badgeFrom, badgeTo;
        QString badgeIcon;
        QColor pillColor;
        QString pillText;
        bool pillDot = false;
        QString titleFallback;  // shown when the title is empty
        QColor arrowColor;
        QColor bulletColor;
        QString paragraph;      // empty: none
    };

    [[nodiscard]] const AppUpdateInfo& info() const { return _info; }
    [[nodiscard]] const Look& currentLook() const { return _look; }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    UpdateDialogBase(AppUpdateInfo info, Style style, QWidget* parent);
    // Buttons go here, below the release notes.
    [[nodiscard]] QVBoxLayout* body() const { return _body; }
    // The "Update Now" button both dialogs end with, in the dialog's own gradient and icon.
    void addUpdateNowButton(const QColor& from, const QColor& to, const QString& icon, std::function<void()> onUpdate);

    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildVersionPill();
    QWidget* buildReleaseNotes(const QStringList& lines);

    AppUpdateInfo _info;
    Style _style;
    Look _look;
    QScrollArea* _scroll = nullptr;
    QWidget* _column = nullptr;
    QVBoxLayout* _body = nullptr;
};
