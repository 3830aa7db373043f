#pragma once
// The app's two looks and the standard card box. Built on request (cheap value types).
#include "theme/CardDecoration.h"
#include "theme/ThemeData.h"

class QWidget;

class AppTheme {
public:
    [[nodiscard]] static ThemeData lightTheme();
    [[nodiscard]] static ThemeData darkTheme();
    [[nodiscard]] static ThemeData theme(bool dark) { return dark ? darkTheme() : lightTheme(); }

    // The card box of the theme in force at context (see AppColors::isDark).
    [[nodiscard]] static CardDecoration cardDecoration(const QWidget* context);
    [[nodiscard]] static CardDecoration cardDecoration(bool dark);

    // A font in "Outfit" (or the stand-in family when Outfit is missing) at a pixel size and CSS weight.
    [[nodiscard]] static QFont font(int pixelSize, int weight, qreal letterSpacing = 0);
};
