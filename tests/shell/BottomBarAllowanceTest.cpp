// The narrow frame lays its bottom bar over the lower edge of the page: whatever a page shows, scrolled as far
// down as it goes, must end above the room kept for the bar, and a click on it must not land on the bar.
#include "ShellFixture.h"

#include "theme/ThemeApplier.h"
#include "widgets/common/Skeleton.h"
#include "widgets/navigation/CustomBottomNavBar.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>

namespace shell_test {
namespace {

// What a person presses or types into.
bool takesInput(const QWidget* w) {
    return !qobject_cast<const QScrollBar*>(w) &&
           (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
            qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
            qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w));
}

// What a person reads: any label with text (a bar a page keeps in view carries one).
bool showsText(const QWidget* w) {
    const auto* label = qobject_cast<const QLabel*>(w);
    return label && !label->text().trimmed().isEmpty();
}

// The part of w its ancestors up to `top` leave on screen, in top's coordinates.
QRect rectLeftInView(const QWidget* w, const QWidget* top) {
    QRect r(w->mapTo(top, QPoint(0, 0)), w->size());
    for (const QWidget* a = w->parentWidget(); a && a != top; a = a->parentWidget())
        r &= QRect(a->mapTo(top, QPoint(0, 0)), a->size());
    return r & top->rect();
}

bool insideScrollArea(const QWidget* w, const QWidget* screen) {
    for (const QWidget* a = w->parentWidget(); a && a != screen; a = a->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(a)) return true;
    return false;
}

// The app's font, palette and style sheet (they decide every height) while a test runs, the earlier ones after.
class AppLookScope {
public:
    AppLookScope() : _font(QApplication::font()), _palette(QApplication::palette()), _sheet(qApp->styleSheet()) {
        ThemeApplier::instance().applyToApplication();
    }
    ~AppLookScope() {
        qApp->setStyleSheet(_sheet);
        QApplication::setPalette(_palette);
        QApplication::setFont(_font);
    }

private:
    QFont _font;
    QPalette _palette;
    QString _sheet;
};

class BottomBarAllowanceTest : public ShellFixture {
protected:
    // Pages with data, so their decks, lists and fixed bars are the ones a user sees.
    void routeData() {
        Json ranking = Json::array();
        for (int i = 1; i <= 12; ++i)
            ranking.push_back({{"id", "s" + std::to_string(i)},
                               {"name", "Scholar " + std::to_string(i)},
                               {"rank", i},
                               {"totalMinutes", 600 - i * 10}});
        server.route("GET", "/leaderboard", ScriptedResponse::json(200, ranking));
    }

    // Lets the page load and come to rest, then scrolls every scroll area of it to its end.
    void settlePage(QWidget* screen) {
        settle();
        for (int step = 0; step < 6; ++step) {
            clock->advance(500);
            QApplication::processEvents();
        }
        for (SkeletonLoader* loader : screen->findChildren<SkeletonLoader*>())
            if (loader->isFading()) loader->finishFade();
        QApplication::processEvents();
        for (int pass = 0; pass < 3; ++pass) { // a list may build more rows as it scrolls
            for (QAbstractScrollArea* area : screen->findChildren<QAbstractScrollArea*>())
                if (area->isVisible()) area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            QApplication::processEvents();
        }
    }
};

TEST_F(BottomBarAllowanceTest, EveryPageEndsAboveTheBottomBar) {
    routeData();
    signIn();
    const AppLookScope look;
    // Landscape, portrait and compact portrait: each keeps its own room for the bar.
    for (const QSize size : {QSize(700, 480), QSize(520, 760), QSize(360, 700)}) {
        openMain(size);
        ResponsiveNavigationScaffold* frame = main->scaffold();
        ASSERT_FALSE(frame->isWide());
        const int line = frame->height() - ResponsiveNavigationScaffold::bottomBarAllowance(navigator->size());
        for (int slot = 0; slot < MainNavigationApp::kSlotCount; ++slot) {
            main->_setScreenIndex(slot);
            QWidget* screen = frame->currentScreen();
            ASSERT_NE(screen, nullptr) << slot;
            settlePage(screen);
            const std::string page = QStringLiteral("%1x%2 slot %3 %4")
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(slot)
                                         .arg(QString::fromLatin1(screen->metaObject()->className()))
                                         .toStdString();
            for (QWidget* w : screen->findChildren<QWidget*>()) {
                const bool control = takesInput(w);
                if (!w->isVisible() || !(control || showsText(w))) continue;
                const std::string what = page + " " + w->metaObject()->className() + " '" +
                                         w->objectName().toStdString() + "' " + w->accessibleName().toStdString();
                const QRect shown = rectLeftInView(w, frame);
                if (shown.isEmpty()) {
                    // Out of view is fine only where scrolling brings it back.
                    EXPECT_TRUE(insideScrollArea(w, screen)) << what << " is cut off";
                    continue;
                }
                EXPECT_LE(shown.bottom() + 1, line) << what << " ends at " << shown.bottom() + 1;
                if (!control) continue;
                // The hub rises above the bar's strip: a click must still reach the control.
                QWidget* hit = frame->childAt(shown.center());
                EXPECT_FALSE(hit && (hit == frame->bottomBar() || frame->bottomBar()->isAncestorOf(hit)))
                    << what << ": a click lands on the bottom bar";
            }
        }
    }
    // Wide, with no bar, the page shown narrow takes the window's whole height again: the standing sits at its foot.
    main->_setScreenIndex(13);
    settlePage(main->scaffold()->currentScreen());
    navigator->resize(1280, 800);
    ASSERT_TRUE(waitUntil([&] { return main->scaffold()->isWide(); }));
    auto* standing = main->scaffold()->currentScreen()->findChild<QWidget*>(QStringLiteral("leaderboardStanding"));
    ASSERT_NE(standing, nullptr);
    ASSERT_TRUE(standing->isVisible());
    const auto foot = [&] { return standing->mapTo(main->scaffold(), QPoint(0, standing->height())).y(); };
    EXPECT_TRUE(waitUntil([&] { return foot() == main->scaffold()->height(); })) << foot();
}

} // namespace
} // namespace shell_test
