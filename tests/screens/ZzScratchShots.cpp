/*
 * Puts the auth screen, then a splash screen, into chosen states and saves a PNG of each,
 * asserting nothing itself. The auth pictures share one navigator, so each step starts from the
 * state the last one left. The target folder must already exist, since saving does not create it.
 */
#include "ScreensFixture.h"
#include "screens/SplashScreen.h"
#include "theme/ThemeApplier.h"
#include <QVariantAnimation>

namespace screens_test {
TEST(ZzScratch, Shots) {}
class ZzShots : public ScreensFixture {};
TEST_F(ZzShots, Save) {
    ThemeApplier::instance().applyToApplication();
    openAuthScreen();
    navigator->resize(520, 980);
    QTest::qWait(50);
    navigator->grab().save("/tmp/screens-art/auth-signin.png");
    setCreateMode(true);
    click(QStringLiteral("referralLink"));
    type(QStringLiteral("passwordField"), QStringLiteral("Abcdefgh"));
    click(QStringLiteral("primaryButton"));
    navigator->resize(520, 1500);
    QTest::qWait(50);
    navigator->grab().save("/tmp/screens-art/auth-create.png");
    setCreateMode(false);
    type(QStringLiteral("emailField"), QStringLiteral("asha@example.test"));
    navigator->resize(520, 800);
    click(QStringLiteral("forgotPasswordButton"));
    QTest::qWait(80);
    navigator->grab().save("/tmp/screens-art/sheet.png");
    navigator->topOverlay()->close();
    QTest::qWait(20);
    SplashScreen splash([] {});
    splash.resize(520, 800);
    splash.show();
    // Paused first, so that the set time stays put through the wait and the grab shows exactly
    // that moment.
    splash.controller()->pause();
    splash.controller()->setCurrentTime(2100);
    QTest::qWait(30);
    splash.grab().save("/tmp/screens-art/splash.png");
    splash.controller()->setCurrentTime(800);
    splash.grab().save("/tmp/screens-art/splash-mid.png");
}
}
