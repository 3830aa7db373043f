#pragma once
// The named colours every screen uses. Each is a function of the theme in force: the brightness the theme
// applier has put on the application (with the system mode, the desktop's). The theme is application-wide,
// so the widget only stands for "where it is drawn". palette(dark) holds the values of one look, so the style
// sheet and the painted widgets read the same table.
#include <QColor>
#include <QString>

class QWidget;

class AppColors {
public:
    // One look's colours.
    struct Palette {
        QColor textPrimary, textSecondary, textMuted;
        QColor cardSurface, cardSurfaceLight, cardBorder, bg, progressTrack;
        QColor timedBorder, timedBg, stopwatchBorder, stopwatchBg, pomodoroBorder, pomodoroBg;
        // The update dialogs' muted text, version pill and release-notes box.
        QColor dialogMutedText, versionPillFill, notesFill, notesBorder;
    };
    [[nodiscard]] static Palette palette(bool dark);

    [[nodiscard]] static bool isDark(const QWidget* context);

    [[nodiscard]] static QColor getTextPrimary(const QWidget* context);
    [[nodiscard]] static QColor getTextSecondary(const QWidget* context);
    [[nodiscard]] static QColor getTextMuted(const QWidget* context);
    [[nodiscard]] static QColor getCardSurface(const QWidget* context);
    [[nodiscard]] static QColor getCardSurfaceLight(const QWidget* context);
    [[nodiscard]] static QColor getCardBorder(const QWidget* context);
    [[nodiscard]] static QColor getBg(const QWidget* context);
    [[nodiscard]] static QColor getProgressTrack(const QWidget* context);
    [[nodiscard]] static QColor getTimedBorder(const QWidget* context);
    [[nodiscard]] static QColor getTimedBg(const QWidget* context);
    [[nodiscard]] static QColor getStopwatchBorder(const QWidget* context);
    [[nodiscard]] static QColor getStopwatchBg(const QWidget* context);
    [[nodiscard]] static QColor getPomodoroBorder(const QWidget* context);
    [[nodiscard]] static QColor getPomodoroBg(const QWidget* context);

    // The accent of both themes (sky blue), the text on it, and the snack-bar colours, the same in both.
    [[nodiscard]] static QColor skyBlue() { return QColor(0x38, 0xBD, 0xF8); }
    [[nodiscard]] static QColor onSky() { return QColor(0x0A, 0x0D, 0x14); }
    [[nodiscard]] static QColor blue() { return QColor(0x3B, 0x82, 0xF6); }
    [[nodiscard]] static QColor orange() { return QColor(0xF9, 0x73, 0x16); }
    [[nodiscard]] static QColor success() { return QColor(0x10, 0xB9, 0x81); }
    [[nodiscard]] static QColor error() { return QColor(0xEF, 0x44, 0x44); }
    [[nodiscard]] static QColor savedOffline() { return QColor(0xF5, 0x9E, 0x0B); }

    // A feature badge's colour by its style word ("emerald", "purple", "rose", "cyan", "blue", "rainbow";
    // amber for "amber", any other word and none). Style words are case-sensitive.
    [[nodiscard]] static QColor badgeStyleColor(const QString& style);
    // The colour of a feature's badge: the style of the badge the flags hold for it (FeatureFlagService).
    [[nodiscard]] static QColor getBadgeColor(const QString& featureName);
    // A problem report's processing status: "OPEN" slate, "IN_PROGRESS" blue, "ACCEPTED" amber, "RESOLVED"
    // green, "REJECTED" red, anything else grey (case ignored).
    [[nodiscard]] static QColor reportStatusColor(const QString& status);
};
