#pragma once
// The named colours every screen uses. Each is a function of the theme in force: the brightness the theme
// applier has put on the application (with the system mode, the desktop's). The theme is application-wide,
// so the widget only stands for "where it is drawn". palette(dark) holds the values of one look, so the style
// sheet and the painted widgets read the same table.
#include "constants/RecordColors.h"

#include <QColor>
#include <QString>

#include <array>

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

    // The named shades the screens paint with: accents, chart series, tiles and badges. Widgets take every
    // colour from here or from the theme's getters above, never from a literal of their own.
    struct Shade {
        static constexpr QRgb amber400 = 0xFFFBBF24;
        static constexpr QRgb amber500 = 0xFFF59E0B;
        static constexpr QRgb amber600 = 0xFFD97706;
        static constexpr QRgb amber700 = 0xFFB45309;
        static constexpr QRgb blue400 = 0xFF60A5FA;
        static constexpr QRgb blue500 = 0xFF3B82F6;
        static constexpr QRgb blue600 = 0xFF2563EB;
        static constexpr QRgb blue700 = 0xFF1D4ED8;
        static constexpr QRgb blue900 = 0xFF1E3A8A;
        static constexpr QRgb coral = 0xFFFF5252;
        static constexpr QRgb cyan500 = 0xFF06B6D4;
        static constexpr QRgb darkCard = 0xFF131826;
        static constexpr QRgb darkRule = 0xFF263248;
        static constexpr QRgb darkRaised = 0xFF1A2234;
        static constexpr QRgb darkTrack = 0xFF131A2A;
        static constexpr QRgb emerald400 = 0xFF34D399;
        static constexpr QRgb emerald500 = 0xFF10B981;
        static constexpr QRgb emerald600 = 0xFF059669;
        static constexpr QRgb emerald800 = 0xFF065F46;
        static constexpr QRgb fuchsia500 = 0xFFD946EF;
        static constexpr QRgb googleBlue = 0xFF4285F4;
        static constexpr QRgb grey = 0xFF808080;
        static constexpr QRgb indigo500 = 0xFF6366F1;
        static constexpr QRgb indigo900 = 0xFF312E81;
        static constexpr QRgb ink = 0xFF0D0E12;
        static constexpr QRgb night = 0xFF0B1220;
        static constexpr QRgb orange500 = 0xFFF97316;
        static constexpr QRgb pink500 = 0xFFEC4899;
        static constexpr QRgb pipNight = 0xFF090D16;
        static constexpr QRgb purple400 = 0xFFC084FC;
        static constexpr QRgb purple500 = 0xFFA855F7;
        static constexpr QRgb purple600 = 0xFF9333EA;
        static constexpr QRgb red500 = 0xFFEF4444;
        static constexpr QRgb rose500 = 0xFFF43F5E;
        static constexpr QRgb red600 = 0xFFDC2626;
        static constexpr QRgb rose400 = 0xFFFB7185;
        static constexpr QRgb rose600 = 0xFFE11D48;
        static constexpr QRgb sky400 = 0xFF38BDF8;
        static constexpr QRgb sky500 = 0xFF0EA5E9;
        static constexpr QRgb sky600 = 0xFF0284C7;
        static constexpr QRgb slate100 = 0xFFF1F5F9;
        static constexpr QRgb slate200 = 0xFFE2E8F0;
        static constexpr QRgb slate300 = 0xFFCBD5E1;
        static constexpr QRgb slate400 = 0xFF94A3B8;
        static constexpr QRgb slate500 = 0xFF64748B;
        static constexpr QRgb slate600 = 0xFF475569;
        static constexpr QRgb slate700 = 0xFF334155;
        static constexpr QRgb slate800 = 0xFF1E293B;
        static constexpr QRgb slate900 = 0xFF0F172A;
        static constexpr QRgb teal600 = 0xFF0D9488;
        static constexpr QRgb teal700 = 0xFF0F766E;
        static constexpr QRgb violet500 = 0xFF8B5CF6;
        static constexpr QRgb violet600 = 0xFF7C3AED;
        static constexpr QRgb white = 0xFFFFFFFF;
        static constexpr QRgb yellow400 = 0xFFFACC15;
        static constexpr QRgb yellow500 = 0xFFEAB308;

        // The live styling of note text blocks.
        static constexpr QRgb amber800 = 0xFF92400E;
        static constexpr QRgb teal400 = 0xFF2DD4BF;
        static constexpr QRgb violet400 = 0xFFA78BFA;
        static constexpr QRgb yellow300 = 0xFFFDE047;

        // The note cards' tints, light and dark, one pair per colour key a note may carry.
        static constexpr QRgb amber50 = 0xFFFFFBEB;
        static constexpr QRgb green50 = 0xFFF0FDF4;
        static constexpr QRgb sky50 = 0xFFF0F9FF;
        static constexpr QRgb purple50 = 0xFFFAF5FF;
        static constexpr QRgb rose50 = 0xFFFFF1F2;
        static constexpr QRgb amberNight = 0xFF1E1710;
        static constexpr QRgb emeraldNight = 0xFF0F1E19;
        static constexpr QRgb skyNight = 0xFF0F1A28;
        static constexpr QRgb violetNight = 0xFF181326;
        static constexpr QRgb roseNight = 0xFF221118;
    };
    // How an item whose record holds no readable colour of its own is painted.
    struct Unset {
        static constexpr QRgb exam = Shade::red500;
        static constexpr QRgb habit = Shade::sky400;
        static constexpr QRgb stroke = Shade::sky400;
        static constexpr QRgb timetableSlot = Shade::blue500;
    };
    // Colours the user picks from. What is picked is stored and sent as it is, so these values are part of
    // the user's data: a new look must not change them.
    struct Choices {
        static constexpr std::array<QRgb, 5> timetableSlot{Shade::sky400, Shade::violet500, Shade::emerald500,
                                                           Shade::amber500, Shade::red500};
        // The tutorial playlists' accents, given by each cached record's position.
        static constexpr std::array<QRgb, 6> tutorialPlaylist{Shade::sky400,   Shade::violet500, Shade::emerald500,
                                                              Shade::amber500, Shade::red500,    Shade::cyan500};
        static constexpr std::array<QRgb, 8> drawingPen{recordcolor::kPenStart, Shade::sky400,    Shade::emerald500,
                                                        Shade::red500,    Shade::violet500, Shade::orange500,
                                                        Shade::slate500,  Shade::white};
    };

    // A shade with the given opacity (0-255).
    [[nodiscard]] static QColor shade(QRgb rgb, int alpha = 255) {
        QColor c(rgb);
        c.setAlpha(alpha);
        return c;
    }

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
