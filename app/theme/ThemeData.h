#pragma once
// One of the app's two looks, as values: the widget palette, the default font, the colour scheme, the card
// and snack-bar settings and the five text roles (all in "Outfit").
#include <QColor>
#include <QFont>
#include <QPalette>

struct TextStyle {
    int pixelSize = 14;
    int weight = 400; // CSS-style weight, 100..900
    QColor color;
    qreal letterSpacing = 0; // absolute, in pixels (negative tightens)
    QFont font;              // the family, size, weight and spacing above, ready to use
};

struct ColorScheme {
    QColor primary, onPrimary;
    QColor secondary, onSecondary;
    QColor error, onError;
    QColor surface, onSurface;
    QColor background, onBackground;
};

struct CardTheme {
    QColor fill;
    int elevation = 0;
    int radius = 20;
    QColor border;
    int borderWidth = 1;
};

struct SnackBarTheme {
    bool floating = true;
    QColor fill;
    int elevation = 4;
    int radius = 14;
    QColor border;
    int borderWidth = 1;
    QColor actionText;
    TextStyle content;
};

struct ThemeData {
    bool dark = false;
    QColor pageBackground;
    QColor primary;
    ColorScheme scheme;
    CardTheme card;
    SnackBarTheme snackBar;
    TextStyle displayLarge;
    TextStyle titleLarge;
    TextStyle titleMedium;
    TextStyle bodyLarge;
    TextStyle bodyMedium;
    QPalette palette;  // for widgets
    QFont defaultFont; // the toolkit's default text in "Outfit"
};
