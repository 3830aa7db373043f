/*
 * Pins the colour that each listed accessor returns in the dark and the light theme, and which
 * input decides between the two. One table holds both expected values, and a helper walks it with
 * a widget as context, so a test only has to set the mode or the desktop brightness and then name
 * the column it expects. The later cases change the desktop while a mode is chosen, or leave the
 * mode on System, to show when the desktop counts. The final table checks the same decision as a
 * plain function, without fixture state.
 */
#include "theme/AppColors.h"
#include "ThemeFixture.h"
#include "theme/AppTheme.h"
#include "theme/ThemeApplier.h"

#include <QWidget>

namespace {

struct ColorCase {
    const char* name;
    QColor (*accessor)(const QWidget*);
    const char* dark;
    const char* light;
};

// A new accessor is covered in both themes by adding one row: expectAll reads the row's dark or
// light column according to its flag.
const ColorCase kColors[] = {
    {"getTextPrimary", &AppColors::getTextPrimary, "#FFFFFF", "#0F172A"},
    {"getTextSecondary", &AppColors::getTextSecondary, "#94A3B8", "#475569"},
    {"getTextMuted", &AppColors::getTextMuted, "#64748B", "#64748B"},
    {"getCardSurface", &AppColors::getCardSurface, "#131826", "#FFFFFF"},
    {"getCardSurfaceLight", &AppColors::getCardSurfaceLight, "#1A2234", "#F8FAFC"},
    {"getCardBorder", &AppColors::getCardBorder, "#1E293B", "#CBD5E1"},
    {"getBg", &AppColors::getBg, "#0A0D14", "#F1F5F9"},
    {"getProgressTrack", &AppColors::getProgressTrack, "#1E263B", "#E2E8F0"},
    {"getTimedBorder", &AppColors::getTimedBorder, "#2E2252", "#E9D5FF"},
    {"getTimedBg", &AppColors::getTimedBg, "#1B1530", "#FAF5FF"},
    {"getStopwatchBorder", &AppColors::getStopwatchBorder, "#193454", "#BAE6FD"},
    {"getStopwatchBg", &AppColors::getStopwatchBg, "#0F2035", "#F0F9FF"},
    {"getPomodoroBorder", &AppColors::getPomodoroBorder, "#3B1D33", "#FECACA"},
    {"getPomodoroBg", &AppColors::getPomodoroBg, "#22141F", "#FEF2F2"},
};

// The suffix makes a colour that is not fully opaque fail against the plain hex in the table, even
// when its red, green and blue are right.
std::string hex(const QColor& c) {
    return (c.name(QColor::HexRgb).toUpper() + (c.alpha() == 255 ? "" : "/translucent")).toStdString();
}

void expectAll(const QWidget* context, bool dark) {
    for (const ColorCase& c : kColors)
        EXPECT_EQ(hex(c.accessor(context)), std::string(dark ? c.dark : c.light))
            << c.name << (dark ? " dark" : " light");
}

class AppColorsTest : public ThemeFixture {};

TEST_F(AppColorsTest, EveryAccessorInBothChosenModes) {
    QWidget context;
    setMode(ThemeMode::Dark);
    EXPECT_TRUE(AppColors::isDark(&context));
    expectAll(&context, true);
    setMode(ThemeMode::Light);
    EXPECT_FALSE(AppColors::isDark(&context));
    expectAll(&context, false);
}

// Runs all six pairings of desktop and mode, with no widget given as context.
TEST_F(AppColorsTest, TextMutedIsTheSameSlateInEveryCase) {
    for (bool systemDark : {false, true}) {
        system->setDark(systemDark);
        for (ThemeMode mode : {ThemeMode::System, ThemeMode::Light, ThemeMode::Dark}) {
            setMode(mode);
            EXPECT_EQ(hex(AppColors::getTextMuted(nullptr)), "#64748B");
        }
    }
}

TEST_F(AppColorsTest, SystemModeFollowsTheDesktopLive) {
    QWidget context;
    // The light expectation below holds only if the fixture starts in System mode, so the test
    // stops here otherwise.
    ASSERT_EQ(ThemeController::instance().themeMode(), ThemeMode::System);
    expectAll(&context, false);
    system->setDark(true);
    EXPECT_TRUE(AppColors::isDark(&context));
    expectAll(&context, true);
    EXPECT_EQ(AppTheme::cardDecoration(&context), AppTheme::cardDecoration(true));
    system->setDark(false);
    expectAll(&context, false);
    EXPECT_EQ(AppTheme::cardDecoration(&context), AppTheme::cardDecoration(false));
}

TEST_F(AppColorsTest, AChosenModeIgnoresTheDesktop) {
    setMode(ThemeMode::Light);
    // The desktop is set against the chosen mode, so an answer taken from it would be the wrong
    // one.
    system->setDark(true);
    EXPECT_FALSE(AppColors::isDark(nullptr));
    setMode(ThemeMode::Dark);
    system->setDark(false);
    EXPECT_TRUE(AppColors::isDark(nullptr));
    // Back to system: the desktop (now light) decides again.
    setMode(ThemeMode::System);
    EXPECT_FALSE(AppColors::isDark(nullptr));
}

TEST(ThemeResolution, Table) {
    EXPECT_FALSE(ThemeApplier::resolveDark(ThemeMode::Light, true));
    EXPECT_TRUE(ThemeApplier::resolveDark(ThemeMode::Dark, false));
    EXPECT_TRUE(ThemeApplier::resolveDark(ThemeMode::System, true));
    EXPECT_FALSE(ThemeApplier::resolveDark(ThemeMode::System, false));
}

} // namespace
