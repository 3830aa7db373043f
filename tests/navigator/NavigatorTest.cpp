/*
 * Drives a shown Navigator through its overlays, page stack and snack bars, then the tab service
 * and the icon button. An overlay's result comes out of a coroutine, so a test starts the wait
 * with awaitOverlay, acts on the overlay, and watches the Shown record until it is done. Fixture
 * tests get a fresh navigator each, while the service registry and the application's font and
 * style sheet belong to the whole process, so the tests that change them reset them or put them
 * back.
 */
#include "TaskRunner.h"
#include "theme/styles/AppStyleSheet.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"
#include "core/ServiceRegistry.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {
struct Shown {
    // Set after result, so once it is true the result is in place. The result alone cannot tell: a
    // dismissed overlay also yields an invalid QVariant, the same as one that has not ended.
    bool done = false;
    QVariant result;
};

// Runs up to the co_await within the call, so the overlay is open when it returns; the rest runs
// once the overlay has closed. Callers drop the returned task and the coroutine carries on without
// it, writing through out, so out must outlive the wait.
QCoro::Task<> awaitOverlay(Navigator* nav, QWidget* content, OverlayOptions options, Shown& out) {
    out.result = co_await nav->showOverlay(content, options);
    out.done = true;
}
} // namespace

class NavigatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        nav.resize(800, 600);
        nav.setRoot(new QLabel(QStringLiteral("home")));
        nav.show();
    }
    Navigator nav;
};

TEST_F(NavigatorTest, OverlayCompletesWithTheResultGivenToClose) {
    auto* content = new QPushButton(QStringLiteral("OK"));
    Shown shown;
    awaitOverlay(&nav, content, {}, shown);
    ASSERT_EQ(nav.overlayCount(), 1);
    QObject::connect(content, &QPushButton::clicked, [&] { nav.topOverlay()->close(QStringLiteral("yes")); });
    QTest::mouseClick(content, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shown.done; }));
    EXPECT_EQ(shown.result.toString(), QStringLiteral("yes"));
    EXPECT_TRUE(waitUntil([&] { return nav.overlayCount() == 0; }));
}

// The waiter resumes when the event loop runs normally (exec), not only under processEvents().
TEST_F(NavigatorTest, AWaiterResumesUnderARunningEventLoop) {
    for (int round = 0; round < 3; ++round) {
        Shown shown;
        awaitOverlay(&nav, new QLabel(QStringLiteral("dialog")), {}, shown);
        // A zero timer fires only once loop.exec() is running, so the close and the waiter's
        // resumption both happen inside that loop.
        QTimer::singleShot(0, &nav, [this] { nav.topOverlay()->close(QStringLiteral("done")); });
        QEventLoop loop;
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_TRUE(shown.done) << "round " << round;
        EXPECT_EQ(shown.result.toString(), QStringLiteral("done"));
        EXPECT_EQ(nav.overlayCount(), 0);
    }
}

TEST_F(NavigatorTest, ScrimTapDismissesOnlyWhenAllowed) {
    struct Case {
        bool dismissible;
        bool closes;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        auto* content = new QLabel(QStringLiteral("card"));
        Shown shown;
        OverlayOptions options;
        options.dismissible = c.dismissible;
        awaitOverlay(&nav, content, options, shown);
        auto* scrim = nav.findChild<QWidget*>(QStringLiteral("overlayScrim"));
        ASSERT_NE(scrim, nullptr);
        QTest::mouseClick(scrim, Qt::LeftButton, {}, QPoint(2, 2));
        QCoreApplication::processEvents();
        EXPECT_EQ(shown.done, c.closes) << "dismissible=" << c.dismissible;
        if (shown.done) {
            EXPECT_FALSE(shown.result.isValid());
        }
        // Ends the card that refused the tap: its coroutine still refers to this round's shown,
        // which must not go before it resumes. In the first case nothing is left to close.
        nav.closeAllOverlays();
        ASSERT_TRUE(waitUntil([&] { return shown.done; }));
    }
}

TEST_F(NavigatorTest, PopToFirstClosesPagesAndDialogs) {
    nav.push(new QLabel(QStringLiteral("second")));
    nav.push(new QLabel(QStringLiteral("third")));
    Shown shown;
    awaitOverlay(&nav, new QLabel(QStringLiteral("dialog")), {}, shown);
    // From depth 3 with a dialog on top, one call drops both pushed pages and ends the dialog's
    // wait.
    nav.popToFirst();
    EXPECT_TRUE(waitUntil([&] { return shown.done; }));
    EXPECT_EQ(nav.depth(), 1);
    EXPECT_EQ(nav.overlayCount(), 0);
    EXPECT_FALSE(nav.pop());
}

TEST_F(NavigatorTest, SnackBarShowsPlainTextAndGoesAway) {
    nav.showSnackBar(QStringLiteral("<b>Saved</b>"), SnackKind::Success, 50);
    EXPECT_EQ(nav.currentSnackBarText(), QStringLiteral("<b>Saved</b>"));
    auto* label = nav.findChild<QLabel*>(QStringLiteral("snackBar"));
    ASSERT_NE(label, nullptr);
    // QLabel's default format detects markup, which would turn the tags into bold text instead of
    // showing them as given.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(waitUntil([&] { return nav.currentSnackBarText().isEmpty(); }, 2000));
}

namespace {
// Whether a snack bar shows its text on one line, whole: as tall as one line of its own font plus its padding.
bool showsOneLine(QLabel* label) {
    const QFontMetrics fm = label->fontMetrics();
    const QMargins m = label->contentsMargins();
    // Both halves matter: the width must hold the whole text, and the height must leave no room
    // for a second line. With a line spacing of 20, an inner height of 24 passes and 40 does not.
    return label->width() - m.left() - m.right() >= fm.horizontalAdvance(label->text()) &&
           label->height() - m.top() - m.bottom() < 2 * fm.lineSpacing();
}

// The app's style sheet and font for one test, put back as they were after it.
class AppLook {
public:
    // The old font and sheet are copied by the initialisers before the body replaces them. An
    // empty family keeps the font in use.
    AppLook(const QString& family) : _font(QApplication::font()), _sheet(qApp->styleSheet()) {
        qApp->setStyleSheet(AppStyleSheet::render(false));
        if (!family.isEmpty()) QApplication::setFont(QFont(family));
    }
    // Runs also when an ASSERT returns from the test early, so later tests see the look they
    // started with.
    ~AppLook() {
        QApplication::setFont(_font);
        qApp->setStyleSheet(_sheet);
    }

private:
    QFont _font;
    QString _sheet;
};
} // namespace

TEST_F(NavigatorTest, ASnackBarIsAsWideAsItsTextUpToItsLimit) {
    nav.showSnackBar(QStringLiteral("Password reset. You can sign in now."), SnackKind::Success, 50);
    auto* label = nav.findChild<QLabel*>(QStringLiteral("snackBar"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(showsOneLine(label));
    // 300 letters hold 33 whole runs of nine, each turned into ten characters, and three letters
    // remain: 333 characters, with spaces at which the text can wrap.
    const QString longText = QString(300, QLatin1Char('x')).replace(QStringLiteral("xxxxxxxxx"), QStringLiteral("xxxx xxxx "));
    nav.showSnackBar(longText);
    ASSERT_TRUE(waitUntil([&] { return nav.currentSnackBarText() == longText; }));
    // The first bar's label may still be a child under the same name, so the new one is found by
    // its text; starting from null makes a missing label fail the check.
    label = nullptr;
    for (auto* l : nav.findChildren<QLabel*>(QStringLiteral("snackBar")))
        if (l->text() == longText) label = l;
    ASSERT_NE(label, nullptr);
    EXPECT_LE(label->width(), 560);
}

// Under the app's style sheet (padding, a 600 weight) and whatever family the desktop gives, including one without
// that weight (drawn with a bolder face that runs wider than its advances), its text stays on one line.
TEST_F(NavigatorTest, ASnackBarFitsItsTextInTheFontItIsDrawnWith) {
    const QString text = QStringLiteral("Password reset. You can sign in now.");
    for (const char* family : {"", "DejaVu Sans", "DejaVu Serif"}) {
        SCOPED_TRACE(family);
        // Declared before the navigator, so its widgets are created under this look and destroyed
        // before the old one returns.
        AppLook look(QString::fromLatin1(family));
        Navigator shown;
        shown.resize(800, 600);
        shown.setRoot(new QLabel(QStringLiteral("home")));
        shown.show();
        shown.showSnackBar(text, SnackKind::Success, 60'000);
        auto* label = shown.findChild<QLabel*>(QStringLiteral("snackBar"));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(showsOneLine(label));
    }
}

// Two confirmations issued together are both read: the second waits for the first to go, then shows for its own
// time, and only one is on screen at once.
TEST_F(NavigatorTest, SnackBarsIssuedTogetherShowInTurn) {
    const QString first = QStringLiteral("Scheduled \"A\" for Mon, 3 Mar");
    const QString second = QStringLiteral("Scheduled \"B\" for Mon, 3 Mar");
    auto shownLabels = [&] {
        int n = 0;
        for (auto* l : nav.findChildren<QLabel*>(QStringLiteral("snackBar"))) n += l->isVisible() ? 1 : 0;
        return n;
    };
    nav.showSnackBar(first, SnackKind::Success, 300);
    nav.showSnackBar(second, SnackKind::Success, 300);
    EXPECT_EQ(nav.currentSnackBarText(), first);
    EXPECT_EQ(nav.waitingSnackBarTexts(), QStringList{second});
    EXPECT_EQ(nav.lastSnackBarText(), second);
    EXPECT_EQ(shownLabels(), 1);

    QElapsedTimer sinceSwitch;
    ASSERT_TRUE(waitUntil([&] { return nav.currentSnackBarText() == second; }));
    // The switch is noticed a little after it happens, so the time measured can fall short of 300
    // ms; the check below allows 50 ms for that.
    sinceSwitch.start();
    EXPECT_EQ(shownLabels(), 1);
    EXPECT_TRUE(nav.waitingSnackBarTexts().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return nav.currentSnackBarText().isEmpty(); }));
    EXPECT_GE(sinceSwitch.elapsed(), 250); // its own time, not what was left of the first one's
    EXPECT_EQ(shownLabels(), 0);
}

TEST(NavigationServiceTest, OpenTabRecordsIndexBumpsTriggerAndClosesRoutes) {
    ServiceRegistry::instance().reset();
    Navigator nav;
    nav.setRoot(new QLabel(QStringLiteral("home")));
    nav.push(new QLabel(QStringLiteral("page")));
    auto& service = NavigationService::instance();
    service.setNavigator(&nav);
    service.openTab(4);
    // The same index again: the tab stays 4 but the trigger still rises, from 1 to 2.
    service.openTab(4);
    EXPECT_EQ(service.currentTab(), 4);
    EXPECT_EQ(service.navigationTrigger(), 2);
    EXPECT_EQ(nav.depth(), 1);
    // The service was given a pointer to the local nav, so the reset comes before nav is
    // destroyed.
    ServiceRegistry::instance().reset();
}

// An icon-only button (the coach's "Clear Chat History" bin) takes Enter and Space from the keyboard like any
// other button; a disabled one takes neither.
TEST(FrameIconButtonTest, EnterAndSpaceClickAFocusedIconButton) {
    // Keypad Enter carries KeypadModifier and still has to click, while Ctrl with Return must not.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool enabled;
        int clicks;
    } cases[] = {
        {Qt::Key_Return, Qt::NoModifier, true, 1},  {Qt::Key_Enter, Qt::KeypadModifier, true, 1},
        {Qt::Key_Space, Qt::NoModifier, true, 1},   {Qt::Key_Return, Qt::ControlModifier, true, 0},
        {Qt::Key_Return, Qt::NoModifier, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.key));
        QWidget host;
        auto* before = new QPushButton(QStringLiteral("Before"), &host);
        auto* bin = frame::iconButton(QStringLiteral("delete_sweep"), QStringLiteral("Clear Chat History"), Qt::black, &host);
        bin->move(0, 40);
        bin->setEnabled(c.enabled);
        int clicks = 0;
        QObject::connect(bin, &QToolButton::clicked, [&] { ++clicks; });
        host.show();
        QApplication::setActiveWindow(&host);
        before->setFocus();
        if (c.enabled) {
            QTest::keyClick(before, Qt::Key_Tab);
            ASSERT_TRUE(bin->hasFocus());
        }
        QTest::keyClick(bin, c.key, c.modifiers);
        if (c.clicks > 0) {
            EXPECT_TRUE(waitUntil([&] { return clicks == c.clicks; }));
        }
        QTest::qWait(250); // nothing more arrives
        EXPECT_EQ(clicks, c.clicks);
    }
}
