#pragma once
// The named colours every screen uses. Each is a function of the theme in force: the brightness the theme
// applier has put on the application (with the system mode, the desktop's). The theme is application-wide,
// so the widget only stands for "where it is drawn".
#include <QColor>

class QWidget;

class AppColors {
public:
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

    // The accent of both themes (sky blue) and the snack-bar colours, the same in both.
    [[nodiscard]] static QColor skyBlue() { return QColor(0x38, 0xBD, 0xF8); }
    [[nodiscard]] static QColor success() { return QColor(0x10, 0xB9, 0x81); }
    [[nodiscard]] static QColor error() { return QColor(0xEF, 0x44, 0x44); }
    [[nodiscard]] static QColor savedOffline() { return QColor(0xF5, 0x9E, 0x0B); }
};
