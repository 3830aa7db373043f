#include "TaskRunner.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"
#include "core/ServiceRegistry.h"

#include <QLabel>
#include <QPushButton>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {
struct Shown {
    bool done = false;
    QVariant result;
};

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
        nav.closeAllOverlays();
        ASSERT_TRUE(waitUntil([&] { return shown.done; }));
    }
}

TEST_F(NavigatorTest, PopToFirstClosesPagesAndDialogs) {
    nav.push(new QLabel(QStringLiteral("second")));
    nav.push(new QLabel(QStringLiteral("third")));
    Shown shown;
    awaitOverlay(&nav, new QLabel(QStringLiteral("dialog")), {}, shown);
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
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(waitUntil([&] { return nav.currentSnackBarText().isEmpty(); }, 2000));
}

TEST_F(NavigatorTest, ASnackBarIsAsWideAsItsTextUpToItsLimit) {
    nav.showSnackBar(QStringLiteral("Password reset. You can sign in now."), SnackKind::Success);
    auto* label = nav.findChild<QLabel*>(QStringLiteral("snackBar"));
    ASSERT_NE(label, nullptr);
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    EXPECT_LT(label->height(), 2 * label->fontMetrics().height() + 24); // one line
    nav.showSnackBar(QString(300, QLatin1Char('x')).replace(QStringLiteral("xxxxxxxxx"), QStringLiteral("xxxx xxxx ")));
    label = nav.findChild<QLabel*>(QStringLiteral("snackBar"));
    QCoreApplication::processEvents();
    ASSERT_NE(label, nullptr);
    EXPECT_LE(label->width(), 560);
}

TEST(NavigationServiceTest, OpenTabRecordsIndexBumpsTriggerAndClosesRoutes) {
    ServiceRegistry::instance().reset();
    Navigator nav;
    nav.setRoot(new QLabel(QStringLiteral("home")));
    nav.push(new QLabel(QStringLiteral("page")));
    auto& service = NavigationService::instance();
    service.setNavigator(&nav);
    service.openTab(4);
    service.openTab(4);
    EXPECT_EQ(service.currentTab(), 4);
    EXPECT_EQ(service.navigationTrigger(), 2);
    EXPECT_EQ(nav.depth(), 1);
    ServiceRegistry::instance().reset();
}
