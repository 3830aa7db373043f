/*
 * Checks the splash screen's animation, its finish callback and its narrow layout, and the logo
 * widget that shows either a built-in picture or one loaded from the server. The timeline is
 * tested twice: as a pure function from a fraction of 2200 ms to a frame, and on a real splash
 * whose animation controller is paused and set by hand. The finish callback follows the fixture's
 * fake clock, so those tests advance it and never wait. The logo tests send branding through
 * BrandingService and wait in real time, because the pictures come over a loopback connection.
 */
#include "ScreensFixture.h"

#include "screens/shell/SplashScreen.h"
#include "services/shell/BrandingService.h"
#include "widgets/common/DynamicBrandLogo.h"
#include "widgets/common/Wordmark.h"

#include <QBuffer>
#include <QGraphicsOpacityEffect>
#include <QPixmap>
#include <QVariantAnimation>

namespace screens_test {
namespace {

class SplashScreenTest : public ScreensFixture {
protected:
    // The callback counts into this fixture, so the splash must not outlive it; the returned
    // pointer ends with the test body, before TearDown.
    std::unique_ptr<SplashScreen> makeSplash() {
        auto splash = std::make_unique<SplashScreen>([this] { ++finished; });
        splash->resize(800, 700);
        splash->show();
        return splash;
    }
    // Gives -1 for a widget without an opacity effect, which no check for 0 or 1 can mistake for a
    // real opacity.
    static qreal opacityOf(const QWidget* widget) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
        return effect ? effect->opacity() : -1;
    }
    // A count and not a flag, so that a second call would show.
    int finished = 0;
};

TEST_F(SplashScreenTest, TheTimelinePlaysEachAnimationInItsIntervalWithItsCurve) {
    struct Case {
        int ms;
        // A negative value means not checked at that moment, because the animation is between its
        // ends there.
        qreal scale, logo, title, motto, progress;
    };
    const Case cases[] = {
        {0, 0.7, 0, 0, 0, 0},      {770, -1, 1, 0, 0, -1}, // the logo is opaque, the wordmark not started yet
        {990, 1.0, 1, -1, 0, -1},                          // the logo has settled at full size
        {1430, 1.0, 1, 1, -1, -1},                         // the wordmark is fully visible
        {1870, 1.0, 1, 1, 1, -1},                          // so is the slogan
        {2090, 1.0, 1, 1, 1, 1},                           // the bar is full
        {2200, 1.0, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        // frameAt takes a fraction of the whole run: 770 ms is 0.35, 990 ms is 0.45 and 2090 ms is
        // 0.95.
        const SplashScreen::Frame f = SplashScreen::frameAt(c.ms / 2200.0);
        auto check = [&](qreal actual, qreal expected, const char* what) {
            if (expected >= 0) {
                EXPECT_NEAR(actual, expected, 1e-6) << what << " at " << c.ms << " ms";
            }
        };
        check(f.logoScale, c.scale, "scale");
        check(f.logoOpacity, c.logo, "logo opacity");
        check(f.titleOpacity, c.title, "wordmark");
        check(f.mottoOpacity, c.motto, "slogan");
        check(f.progress, c.progress, "progress");
    }
    // Before its interval each animation is still; the bar starts at 440 ms, the slogan at 1210 ms.
    EXPECT_EQ(SplashScreen::frameAt(439 / 2200.0).progress, 0);
    EXPECT_GT(SplashScreen::frameAt(500 / 2200.0).progress, 0);
    EXPECT_EQ(SplashScreen::frameAt(1209 / 2200.0).mottoOpacity, 0);
    // The slogan starts before the wordmark is fully shown, and the bar while the logo still grows.
    EXPECT_LT(SplashScreen::frameAt(1300 / 2200.0).titleOpacity, 1);
    // 1300 ms lies in both intervals: the slogan began at 1210 ms and the wordmark is full only at
    // 1430 ms.
    EXPECT_GT(SplashScreen::frameAt(1300 / 2200.0).mottoOpacity, 0);
    EXPECT_GT(std::abs(SplashScreen::frameAt(450 / 2200.0).logoScale - 1.0), 0.001);
    EXPECT_GT(SplashScreen::frameAt(450 / 2200.0).progress, 0);
}

TEST_F(SplashScreenTest, TheLogoOvershootsBeforeItSettlesAndTheCurvesHaveTheirShapes) {
    qreal peak = 0;
    // Samples every 10 ms up to 990 ms, where the logo has settled, to find the largest scale on
    // the way. It must pass full size, but by less than a tenth.
    for (int ms = 0; ms <= 990; ms += 10)
        peak = qMax(peak, SplashScreen::frameAt(ms / 2200.0).logoScale);
    EXPECT_GT(peak, 1.0);
    EXPECT_LT(peak, 1.1);
    // Ease-in is slow at first, ease-out fast at first; at the middle of its interval ease-in-out is at half.
    EXPECT_LT(SplashScreen::frameAt(385 / 2200.0).logoOpacity, 0.5);
    // 385 ms is half of the logo's 770 ms, and 1100 ms is midway between 770 and 1430 ms. A linear
    // curve would give exactly 0.5 at both and fail.
    EXPECT_GT(SplashScreen::frameAt(1100 / 2200.0).titleOpacity, 0.5);
    // The bar runs from 0.20 to 0.95, so its middle is 0.575, or 1265 ms.
    EXPECT_NEAR(SplashScreen::frameAt(((0.20 + 0.95) / 2)).progress, 0.5, 0.01);
}

TEST_F(SplashScreenTest, TheFirstFrameShowsATransparentSmallLogoAndNothingElse) {
    auto splash = makeSplash();
    QWidget* disc = splash->findChild<QWidget*>(QStringLiteral("splashLogoDisc"));
    QWidget* title = splash->findChild<QWidget*>(QStringLiteral("splashTitle"));
    QWidget* slogan = splash->findChild<QWidget*>(QStringLiteral("brandSlogan"));
    auto* logo = splash->findChild<DynamicBrandLogo*>();
    ASSERT_TRUE(disc && title && slogan && logo);
    // Paused first, so that the animation cannot move on between setting a time and reading the
    // widgets.
    splash->controller()->pause();
    splash->controller()->setCurrentTime(0);
    EXPECT_EQ(opacityOf(disc), 0);
    EXPECT_EQ(logo->width(), 84); // 70 % of 120
    EXPECT_EQ(opacityOf(title), 0);
    EXPECT_EQ(opacityOf(slogan), 0);
    EXPECT_EQ(splash->currentFrame().progress, 0);

    // The column follows the clock.
    splash->controller()->setCurrentTime(1430);
    EXPECT_EQ(opacityOf(disc), 1);
    EXPECT_EQ(logo->width(), 120);
    EXPECT_EQ(opacityOf(title), 1);
    // At 1430 ms the slogan is 220 ms into its 660 ms, so it must be partly visible.
    EXPECT_GT(opacityOf(slogan), 0);
    EXPECT_LT(opacityOf(slogan), 1);
    EXPECT_EQ(splash->findChild<QLabel*>(QStringLiteral("splashFooter"))->text(), "from Strivora");
}

TEST_F(SplashScreenTest, OnFinishedRunsOnceAt2200Ms) {
    auto splash = makeSplash();
    clock->advance(2199);
    EXPECT_EQ(finished, 0);
    clock->advance(1);
    EXPECT_EQ(finished, 1);
    clock->advance(10'000);
    EXPECT_EQ(finished, 1);
}

// The callback has its own timer, apart from the animation, so an animation that stands still
// cannot keep the user on the splash.
TEST_F(SplashScreenTest, TheFinishTimerDoesNotWaitForTheAnimationClock) {
    auto splash = makeSplash();
    splash->controller()->pause(); // a stalled frame ticker
    clock->advance(2200);
    EXPECT_EQ(finished, 1);
}

TEST_F(SplashScreenTest, ASplashRemovedEarlyNeverCallsOnFinished) {
    auto splash = makeSplash();
    clock->advance(1000);
    splash.reset();
    // The pending finish timer must go with the splash, or it would fire for a screen that no
    // longer exists.
    EXPECT_EQ(clock->activeTimerCount(), 0);
    clock->advance(5000);
    EXPECT_EQ(finished, 0);
}

TEST_F(SplashScreenTest, ANarrowWindowScalesTheWordmarkDownOnOneLine) {
    auto splash = makeSplash();
    auto* wordmark = splash->findChild<Wordmark*>();
    ASSERT_NE(wordmark, nullptr);
    // Lets the layout run before sizes are read; the same holds after the resize below.
    QApplication::processEvents();
    const int wide = wordmark->pixelSize();
    const int lineHeight = wordmark->height();
    EXPECT_EQ(wordmark->firstPartColor(), QColor(Qt::white));

    splash->resize(150, 700);
    QApplication::processEvents();
    EXPECT_LT(wordmark->pixelSize(), wide);
    // At most 102 of the window's 150 pixels.
    EXPECT_LE(wordmark->width(), 150 - 2 * 24);
    EXPECT_LT(wordmark->height(), lineHeight); // smaller as a whole, still one line
    EXPECT_GE(wordmark->x(), 0);
}

class BrandLogoTest : public ScreensFixture {
protected:
    // Runs the update to its end, so a logo's address can be checked right after this returns.
    void setBranding(const Json& branding) {
        runTask(BrandingService::instance().updateFromSyncPull(branding));
    }
    // Encodes a real 8 by 8 PNG in memory, so the logo has to decode it like any picture from a
    // server.
    static QByteArray pngBytes(const QColor& color) {
        QPixmap pixmap(8, 8);
        pixmap.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        pixmap.save(&buffer, "PNG");
        return bytes;
    }
};

TEST_F(BrandLogoTest, TheBuiltInPictureStandsInUntilAnHttpLogoHasLoaded) {
    ASSERT_FALSE(DynamicBrandLogo::fallbackPixmap().isNull()); // the asset is built in
    ScriptedResponse picture = ScriptedResponse::text(200, pngBytes(Qt::red));
    picture.contentType = "image/png";
    // Holds the answer back long enough to see the built-in picture while the load is still going
    // on.
    picture.delayMs = 100;
    server->route("GET", "/logo-light.png", picture);

    DynamicBrandLogo logo(120, 120);
    EXPECT_TRUE(logo.showsFallback());
    EXPECT_TRUE(logo.logoUrl().isEmpty());

    setBranding({{"logoLightUrl", (server->origin() + "/logo-light.png").toStdString()}});
    EXPECT_EQ(logo.logoUrl(), server->origin() + "/logo-light.png");
    EXPECT_TRUE(logo.showsFallback()); // while loading
    ASSERT_TRUE(waitUntil([&] { return !logo.showsFallback(); }));
    // The red pixel proves that the served picture is shown, not just that the fallback flag
    // changed.
    EXPECT_EQ(logo.currentPixmap().toImage().pixelColor(2, 2), QColor(Qt::red));

    // Not an http(s) address: the built-in picture, and nothing is fetched.
    const int before = server->requestCount();
    // The red logo is still showing when the first of these arrives, so the widget must also drop
    // a picture it had already loaded.
    for (const char* url : {"logo.png", "ftp://127.0.0.1/logo.png", "file:///etc/passwd"}) {
        setBranding({{"logoLightUrl", url}});
        EXPECT_TRUE(logo.showsFallback()) << url;
        EXPECT_TRUE(logo.logoUrl().isEmpty()) << url;
    }
    // Gives a wrongly started request time to reach the server before the counts are compared.
    QTest::qWait(30);
    EXPECT_EQ(server->requestCount(), before);
}

TEST_F(BrandLogoTest, ALogoThatFailsToLoadLeavesTheBuiltInPicture) {
    server->route("GET", "/missing.png", ScriptedResponse::json(404, {{"message", "Not found"}}));
    DynamicBrandLogo logo(48, 48);
    setBranding({{"logoLightUrl", (server->origin() + "/missing.png").toStdString()}});
    // The built-in picture shows from the start, so the checks mean something only once the
    // request has arrived and its 404 has had time to come back.
    ASSERT_TRUE(waitUntil([&] { return !server->requestsTo("/missing.png").isEmpty(); }));
    QTest::qWait(50);
    EXPECT_TRUE(logo.showsFallback());
    EXPECT_FALSE(logo.currentPixmap().isNull());
}

} // namespace
} // namespace screens_test
