// Not a check: a picture book of every screen of the table for a person to look at. Run it by hand with
//   strivora-tests --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_ScreenGallery*'
// and open the PNGs it writes to /tmp/gallery/ (theme-size-slot-screen.png), two window sizes, both themes,
// against a server that has nothing stored.
#include "ShellFixture.h"

#include "theme/ThemeApplier.h"
#include "theme/ThemeController.h"

#include <QDir>
#include <QPixmap>

namespace shell_test {
namespace {

class ScreenGalleryTest : public ShellFixture {};

TEST_F(ScreenGalleryTest, DISABLED_ScreenGallery) {
    const QString folder = QStringLiteral("/tmp/gallery");
    QDir().mkpath(folder);
    signIn();
    ThemeApplier::instance().applyToApplication();
    for (const auto mode : {ThemeController::ThemeMode::Light, ThemeController::ThemeMode::Dark}) {
        runTask(ThemeController::instance().setThemeMode(mode));
        clock->advance(ThemeApplier::transitionMs + 50); // the blend runs on the test's clock
        ASSERT_FALSE(ThemeApplier::instance().isTransitioning());
        for (const QSize size : {QSize(1280, 800), QSize(700, 480)}) {
            openMain(size);
            navigator->setAutoFillBackground(true); // as the app's root view does under it
            for (int slot = 0; slot < MainNavigationApp::kSlotCount; ++slot) {
                main->_setScreenIndex(slot);
                QWidget* screen = main->scaffold()->currentScreen();
                ASSERT_NE(screen, nullptr) << slot;
                settle();
                // Entrance animations and skeleton fades come to rest, on the test's clock and on the real one.
                for (int step = 0; step < 20; ++step) {
                    clock->advance(50);
                    QTest::qWait(20);
                }
                const QString name = QStringLiteral("%1/%2-%3x%4-%5-%6.png")
                                         .arg(folder, mode == ThemeController::ThemeMode::Dark ? u"dark" : u"light")
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(slot, 2, 10, QLatin1Char('0'))
                                         .arg(QString::fromLatin1(screen->metaObject()->className()));
                EXPECT_TRUE(navigator->grab().save(name)) << name.toStdString();
            }
        }
    }
    // The goals page's "New study goal" sheet, once it has come fully in, at the size it was seen cut off at.
    openMain(QSize(1200, 800));
    navigator->setAutoFillBackground(true);
    main->_setScreenIndex(15);
    settle();
    QAbstractButton* newGoal = nullptr;
    for (QAbstractButton* b : main->findChildren<QAbstractButton*>())
        if (b->accessibleName() == u"New Goal" && b->isVisible()) newGoal = b;
    ASSERT_NE(newGoal, nullptr);
    newGoal->click();
    for (int step = 0; step < 20; ++step) {
        clock->advance(50);
        QTest::qWait(30);
    }
    EXPECT_TRUE(navigator->grab().save(folder + QStringLiteral("/dark-1200x800-goals-new-goal-sheet.png")));
    runTask(ThemeController::instance().setThemeMode(ThemeController::ThemeMode::System));
}

} // namespace
} // namespace shell_test
