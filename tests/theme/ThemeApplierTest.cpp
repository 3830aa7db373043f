/*
 * Checks how the application's palette, font and style sheet follow the theme in force. Time comes
 * from a fake clock, so a test can stop a transition at a chosen moment and look at the blend.
 * Calling applyToApplication decides whether the application is touched: without it a mode change
 * alters the applier's own state but not the application palette. Once applied, a change switches
 * the dark flag and the style sheet at once, while the palette moves over the transition.
 */
#include "theme/ThemeApplier.h"
#include "FakeClock.h"
#include "ThemeFixture.h"
#include "core/Fonts.h"
#include "theme/AppTheme.h"
#include "theme/styles/AppStyleSheet.h"

#include <QLabel>

#include <QSignalSpy>

namespace {

// QColor::name gives lower-case digits; upper case matches the literals in the tests, and a
// failure then prints readable text.
std::string applierHex(const QColor& c) {
    return c.name(QColor::HexRgb).toUpper().toStdString();
}
QColor appWindow() {
    return QApplication::palette().color(QPalette::Active, QPalette::Window);
}

class ThemeApplierTest : public ThemeFixture {
protected:
    void SetUp() override {
        ThemeFixture::SetUp();
        auto fake = std::make_unique<testing_support::FakeClock>();
        // The raw pointer is taken before the move hands ownership to the registry. It may be used
        // only while the registry still holds this clock.
        clock = fake.get();
        ServiceRegistry::instance().setClock(std::move(fake));
    }
    testing_support::FakeClock* clock = nullptr;
};

TEST_F(ThemeApplierTest, AppliesTheThemeInForceAtOnce) {
    // The system is dark before the first application, which must then show the dark colours
    // directly, with no transition from light.
    system->setDark(true);
    ThemeApplier& applier = ThemeApplier::instance();
    applier.applyToApplication();
    EXPECT_TRUE(applier.isDark());
    EXPECT_FALSE(applier.isTransitioning());
    EXPECT_EQ(applierHex(appWindow()), "#0A0D14");
    EXPECT_EQ(applierHex(QApplication::palette().color(QPalette::WindowText)), "#FFFFFF");
    EXPECT_EQ(QApplication::font().families().value(0), Fonts::instance().uiFamily());
}

TEST_F(ThemeApplierTest, AModeChangeSwitchesColoursAtOnceAndBlendsThePaletteOver200ms) {
    ThemeApplier& applier = ThemeApplier::instance();
    applier.applyToApplication();
    ASSERT_EQ(applierHex(appWindow()), "#F1F5F9");
    QSignalSpy dark(&applier, &ThemeApplier::darkChanged);
    QSignalSpy finished(&applier, &ThemeApplier::transitionFinished);

    setMode(ThemeMode::Dark);
    // Checked before the clock moves, so the signal has to be sent during the mode change, not
    // when the blend ends.
    ASSERT_EQ(dark.count(), 1);
    EXPECT_TRUE(dark.at(0).at(0).toBool());
    EXPECT_TRUE(applier.isDark());
    EXPECT_TRUE(applier.isTransitioning());
    EXPECT_EQ(applierHex(appWindow()), "#F1F5F9"); // nothing has moved yet

    clock->advance(100);
    const QColor middle = appWindow();
    // Halfway, red is (241 + 10) / 2 = 125 and, below, blue is (249 + 20) / 2 = 134. The tolerance
    // of 12 leaves room for rounding and for a progress that is not exactly half.
    EXPECT_NEAR(middle.red(), (0xF1 + 0x0A) / 2, 12);
    EXPECT_NEAR(middle.blue(), (0xF9 + 0x14) / 2, 12);
    EXPECT_EQ(finished.count(), 0);

    // The second 100 ms complete the 200, so the palette must land exactly on the dark colour and
    // the end be signalled once.
    clock->advance(100);
    EXPECT_EQ(applierHex(appWindow()), "#0A0D14");
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(applier.isTransitioning());
    EXPECT_EQ(applier.currentPalette().color(QPalette::Window),
              AppTheme::darkTheme().palette.color(QPalette::Window));
}

TEST_F(ThemeApplierTest, SystemModeFollowsTheDesktopWhileApplied) {
    ThemeApplier& applier = ThemeApplier::instance();
    applier.applyToApplication();
    // No mode is set in this test: the controller is still in system mode, so the change of the
    // desktop alone drives the applier.
    system->setDark(true);
    EXPECT_TRUE(applier.isDark());
    clock->advance(ThemeApplier::transitionMs);
    EXPECT_EQ(applierHex(appWindow()), "#0A0D14");
    system->setDark(false);
    clock->advance(ThemeApplier::transitionMs);
    EXPECT_EQ(applierHex(appWindow()), "#F1F5F9");
}

TEST_F(ThemeApplierTest, AReversalMidwayStartsFromTheBlendShown) {
    ThemeApplier& applier = ThemeApplier::instance();
    applier.applyToApplication();
    setMode(ThemeMode::Dark);
    clock->advance(100);
    // Red is near 125 here, between 10 for dark and 241 for light. After 16 ms towards light it
    // must lie above this value and below 241; a restart from the dark end would fall under it.
    const int midRed = appWindow().red();
    setMode(ThemeMode::Light);
    clock->advance(16);
    // Going back towards light from the middle, not jumping to either end.
    EXPECT_GT(appWindow().red(), midRed);
    EXPECT_LT(appWindow().red(), 0xF1);
    clock->advance(ThemeApplier::transitionMs);
    EXPECT_EQ(applierHex(appWindow()), "#F1F5F9");
}

TEST_F(ThemeApplierTest, WithoutApplyingNothingIsPutOnTheApplication) {
    // applyToApplication is deliberately not called in this test, so the palette seen now must
    // still be there after a whole transition, although isDark already reports the new mode.
    const QPalette before = QApplication::palette();
    setMode(ThemeMode::Dark);
    EXPECT_TRUE(ThemeApplier::instance().isDark());
    clock->advance(ThemeApplier::transitionMs);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), before.color(QPalette::Window));
}

TEST(ThemeApplierBlend, Ends) {
    const QPalette a = AppTheme::lightTheme().palette, b = AppTheme::darkTheme().palette;
    EXPECT_EQ(ThemeApplier::blend(a, b, 0).color(QPalette::Window), a.color(QPalette::Window));
    EXPECT_EQ(ThemeApplier::blend(a, b, 1).color(QPalette::Window), b.color(QPalette::Window));
    // Both ends hold the same colour for this role, so the midpoint must equal it. Comparing rgb()
    // uses 8-bit channels and ignores the finer precision QColor keeps internally.
    EXPECT_EQ(ThemeApplier::blend(a, b, 0.5).color(QPalette::Disabled, QPalette::Text).rgb(),
              QColor(0x64, 0x74, 0x8B).rgb()); // muted text is the same in both
}

} // namespace

namespace {

// The one style sheet goes on the application with the theme and follows every change of it at once.
TEST_F(ThemeApplierTest, TheApplicationStyleSheetFollowsTheTheme) {
    ThemeApplier& applier = ThemeApplier::instance();
    applier.applyToApplication();
    const QString light = qApp->styleSheet();
    EXPECT_EQ(light, AppStyleSheet::render(false));
    // Rendered from the palette: the light primary text colours the primary tone.
    EXPECT_TRUE(light.contains(QStringLiteral("QLabel[tone=\"primary\"], IconLabel[tone=\"primary\"] { color: #0f172a;")))
        << light.toStdString();

    setMode(ThemeMode::Dark);
    // The clock has not been advanced, so the dark sheet must be in place while the palette is
    // still at the start of its blend.
    EXPECT_EQ(qApp->styleSheet(), AppStyleSheet::render(true));
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("{ color: #ffffff;")));

    // A labelled widget takes its colour from the sheet alone.
    QLabel label;
    // Set before polishing, because attribute selectors are matched at that point; a property
    // changed later has no effect on the look until the widget is polished again.
    label.setProperty("tone", QStringLiteral("accent"));
    // The label is never shown, and showing is what normally triggers polishing. This call makes
    // the sheet's colour reach the label's palette, where it can be read.
    label.ensurePolished();
    EXPECT_EQ(applierHex(label.palette().color(QPalette::WindowText)), "#38BDF8");
}

TEST(AppStyleSheetTest, BothLooksDifferOnlyInTheirPalette) {
    const QString dark = AppStyleSheet::render(true);
    const QString light = AppStyleSheet::render(false);
    EXPECT_NE(dark, light);
    // Looks for the same selectors in both sheets, so a rule lost from one of them is reported by
    // its text. The colours inside the rules are not compared.
    for (const QString& sheet : {dark, light})
        for (const char* rule : {"QLabel#snackBar[snackKind=\"success\"]", "ErrorBanner", "QPushButton[buttonStyle=\"segment\"]:checked",
                                 "QScrollBar:vertical", "QFrame#kindChip[kind=\"feature\"]"})
            EXPECT_TRUE(sheet.contains(QString::fromLatin1(rule))) << rule;
}

} // namespace
