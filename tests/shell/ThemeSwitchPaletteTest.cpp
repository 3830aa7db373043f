// A theme chosen while the pages are open reaches every widget: the style sheet dresses its widgets under the
// palette in force when it goes on, and a page that paints no background of its own (the coach) showed the old
// theme's window colour around it until the app was restarted.
#include "ShellFixture.h"
#include "TaskRunner.h"
#include "theme/ThemeApplier.h"
#include "theme/ThemeController.h"

#include <QApplication>
#include <QTest>

using namespace shell_test;

namespace {

class ThemeSwitchPaletteTest : public ShellFixture {
protected:
    void setMode(ThemeController::ThemeMode mode) {
        testing_support::runTask(ThemeController::instance().setThemeMode(mode));
        for (int step = 0; step < 10; ++step) {
            clock->advance(50); // the blend runs on the test's clock
            QTest::qWait(10);
        }
        ASSERT_FALSE(ThemeApplier::instance().isTransitioning());
    }
};

TEST_F(ThemeSwitchPaletteTest, EveryOpenWidgetTakesTheNewWindowColour) {
    signIn();
    ThemeApplier::instance().applyToApplication();
    setMode(ThemeController::ThemeMode::Light);
    openMain(QSize(1280, 800));
    main->_setScreenIndex(3); // the coach, which leaves its background to what is under it
    settle();
    for (const auto mode : {ThemeController::ThemeMode::Dark, ThemeController::ThemeMode::Light}) {
        setMode(mode);
        const QColor window = QApplication::palette().color(QPalette::Window);
        QStringList stale;
        for (QWidget* w : main->findChildren<QWidget*>()) {
            if (w->palette().resolveMask() & (1ull << QPalette::Window)) continue; // a colour of its own
            if (w->palette().color(QPalette::Window) != window) stale << QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName();
        }
        stale.removeDuplicates();
        EXPECT_TRUE(stale.isEmpty()) << (mode == ThemeController::ThemeMode::Dark ? "dark: " : "light: ")
                                     << stale.mid(0, 8).join(QStringLiteral(", ")).toStdString();
    }
}

} // namespace
