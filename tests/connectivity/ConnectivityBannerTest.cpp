/*
 * Checks the strip that tells the user about a lost connection, a running sync or changes waiting
 * to be sent, and how it shares the window with the page below it. The first test puts
 * combinations of inputs to the static bannerFor; the others build a banner around a page and
 * change the state of the services it follows. Connectivity is switched through its service, while
 * sync progress is mostly imitated by emitting SyncService's signals. The services are shared
 * singletons, so the fixture resets the registry around each test. One test queues real changes,
 * for which storage has to be initialized before the banner is built.
 */
#include "TaskRunner.h"
#include "QtPrinters.h"
#include "core/ServiceRegistry.h"
#include "store/SecretBackend.h"
#include "services/infra/ConnectivityService.h"
#include "store/LocalStorageService.h"
#include "services/sync/SyncService.h"
#include "screens/shell/ConnectivityBanner.h"
#include "widgets/common/IconLabel.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

// Readable failure output for Qt strings.

using testing_support::waitUntil;

namespace {

const QString kOffline = QStringLiteral("Offline \u2014 your changes are saved on this device");
const QString kSyncing = QStringLiteral("Syncing your changes\u2026");
const QColor kAmber(0xB4, 0x53, 0x09);
const QColor kBlue(0x1D, 0x4E, 0xD8);
const QColor kViolet(0x7C, 0x3A, 0xED);

// The order of precedence is offline, syncing, then pending. With three changes pending, offline
// and syncing together give the offline strip, and syncing alone hides the count.
TEST(ConnectivityBannerData, FirstRowThatAppliesWins) {
    struct Case {
        bool online;
        bool syncing;
        int pending;
        // No value means that no strip is shown, which is also what a negative count gives.
        std::optional<ConnectivityBanner::BannerData> expected;
    };
    using Data = ConnectivityBanner::BannerData;
    const std::vector<Case> cases{
        {true, false, 0, std::nullopt},
        {true, false, -2, std::nullopt},
        {true, false, 1, Data{"1 change waiting to sync", kViolet, "schedule", false}},
        {true, false, 3, Data{"3 changes waiting to sync", kViolet, "schedule", false}},
        {true, true, 3, Data{kSyncing, kBlue, QString(), true}},
        {true, true, 0, Data{kSyncing, kBlue, QString(), true}},
        {false, true, 3, Data{kOffline, kAmber, "cloud_off", false}},
        {false, false, 0, Data{kOffline, kAmber, "cloud_off", false}},
    };
    for (const Case& c : cases) {
        const auto got = ConnectivityBanner::bannerFor(c.online, c.syncing, c.pending);
        // On failure the inputs are printed as bare digits: "103" is online, not syncing, three
        // pending.
        EXPECT_EQ(got, c.expected) << c.online << c.syncing << c.pending;
    }
    // The characters themselves, not look-alikes.
    EXPECT_TRUE(kOffline.contains(QChar(0x2014)));
    EXPECT_TRUE(kSyncing.endsWith(QChar(0x2026)));
}

class ConnectivityBannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry is reset before the banner is created, so the banner connects to the
        // services this test will use and not to those of the previous one.
        ServiceRegistry::instance().reset();
        page = new QWidget;
        page->setObjectName(QStringLiteral("page"));
        button = new QPushButton(QStringLiteral("Tap"), page);
        button->setObjectName(QStringLiteral("pageButton"));
        banner = std::make_unique<ConnectivityBanner>(page);
        banner->resize(800, 600);
        banner->show();
        // Visibility and geometry are checked later, and both need a window that is really on
        // screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(banner.get()));
    }
    void TearDown() override {
        // The banner goes first, while the services it listens to are still there. The page and
        // its button are not deleted separately, because they belong to the banner.
        banner.reset();
        ServiceRegistry::instance().reset();
    }
    QWidget* strip() const { return banner->findChild<QWidget*>(QStringLiteral("connectivityStrip")); }
    QLabel* message() const { return banner->findChild<QLabel*>(QStringLiteral("connectivityStripMessage")); }
    IconLabel* icon() const { return banner->findChild<IconLabel*>(QStringLiteral("connectivityStripIcon")); }
    QWidget* spinner() const { return banner->findChild<QWidget*>(QStringLiteral("connectivityStripSpinner")); }
    // Emits the signal on the service's behalf. The banner reacts to the number carried by the
    // signal, while the service's own outbox stays as it was.
    static void setPending(int count) { Q_EMIT SyncService::instance().pendingCountChanged(count); }
    static void setSyncing(bool syncing) { Q_EMIT SyncService::instance().isSyncingChanged(syncing); }

    QWidget* page = nullptr;
    QPushButton* button = nullptr;
    std::unique_ptr<ConnectivityBanner> banner;
};

TEST_F(ConnectivityBannerTest, WithoutAStripTheViewIsTheChildAlone) {
    ASSERT_NE(strip(), nullptr);
    // The strip exists from the start and is hidden, so the checks can look it up before there is
    // anything to report.
    EXPECT_FALSE(strip()->isVisible());
    EXPECT_FALSE(banner->banner().has_value());
    EXPECT_EQ(banner->child(), page);
    EXPECT_EQ(page->geometry(), banner->rect());
}

TEST_F(ConnectivityBannerTest, GoingOfflineShowsTheStripAtOnceAboveTheChild) {
    ConnectivityService::instance().reportUnreachable();
    QApplication::processEvents();
    ASSERT_TRUE(strip()->isVisible());
    EXPECT_EQ(message()->accessibleName(), kOffline);
    EXPECT_EQ(message()->text(), kOffline);
    EXPECT_EQ(message()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(icon()->isVisible());
    EXPECT_EQ(icon()->iconName(), QStringLiteral("cloud_off"));
    EXPECT_EQ(icon()->color(), QColor(Qt::white));
    EXPECT_FALSE(spinner()->isVisible());
    EXPECT_EQ(banner->stripColor(), kAmber);
    // The child, with everything inside it (pages, in-window dialogs), sits below the strip.
    EXPECT_EQ(strip()->geometry().top(), 0);
    EXPECT_EQ(strip()->width(), banner->width());
    // QRect::bottom() is the last row inside the rectangle. A strip 30 pixels high has its bottom
    // at 29, so the page starts at 30 with no gap or overlap.
    EXPECT_EQ(page->geometry().top(), strip()->geometry().bottom() + 1);
    EXPECT_EQ(page->geometry().bottom(), banner->rect().bottom());
}

TEST_F(ConnectivityBannerTest, FollowsTheOutboxWhileOnline) {
    setPending(3);
    // No events are processed in between: the message and icon have to change while the signal is
    // being delivered.
    EXPECT_EQ(banner->banner()->message, QStringLiteral("3 changes waiting to sync"));
    EXPECT_EQ(icon()->iconName(), QStringLiteral("schedule"));

    setSyncing(true);
    QApplication::processEvents();
    EXPECT_EQ(message()->accessibleName(), kSyncing);
    EXPECT_TRUE(spinner()->isVisible());
    EXPECT_FALSE(icon()->isVisible());

    ConnectivityService::instance().reportUnreachable(); // offline wins over syncing
    EXPECT_EQ(message()->accessibleName(), kOffline);
    // The sync flag was not touched while offline, so coming back online returns to the syncing
    // strip and not to the pending one.
    ConnectivityService::instance().reportReachable();
    EXPECT_EQ(message()->accessibleName(), kSyncing);

    setSyncing(false);
    setPending(1);
    EXPECT_EQ(message()->accessibleName(), QStringLiteral("1 change waiting to sync"));
    setPending(0);
    // The layout needs a pass of the event loop before the page takes back the space of the hidden
    // strip.
    QApplication::processEvents();
    EXPECT_FALSE(strip()->isVisible());
    EXPECT_EQ(page->geometry(), banner->rect());
}

// The keyring is not what this test is about: the store falls back to its own file.
class NoKeyring final : public SecretBackend {
public:
    // Like the other two operations, it answers through the callback before returning, so the
    // caller gets its result without an event loop.
    void read(const QString&, Callback done) override { done({Status::Unavailable, {}, QStringLiteral("no keyring")}); }
    void write(const QString&, const QString&, Callback done) override {
        done({Status::Unavailable, {}, QStringLiteral("no keyring")});
    }
    void remove(const QString&, Callback done) override { done({Status::Unavailable, {}, QStringLiteral("no keyring")}); }
};

TEST_F(ConnectivityBannerTest, ShowsThePendingStripAtOnceWhenTheOutboxWasNotEmpty) {
    // The fixture's banner would follow the queue through signals. It is dropped so that a new one
    // can be built after the outbox has been filled.
    banner.reset();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Registered before the storage is initialized, so that the storage finds this backend and not
    // a real keyring.
    ServiceRegistry::instance().set<SecretBackend>(std::unique_ptr<SecretBackend>(new NoKeyring));
    testing_support::runTask(LocalStorageService::instance().init(folder.path()));
    // Queued while offline, as an earlier run would have left them.
    ConnectivityService::instance().reportUnreachable();
    // Recorded while offline, so both changes stay in the outbox.
    testing_support::runTask(SyncService::instance().recordMutation(QStringLiteral("/todos"), QStringLiteral("POST"), Json{{"title", "a"}}));
    testing_support::runTask(SyncService::instance().recordMutation(QStringLiteral("/todos"), QStringLiteral("POST"), Json{{"title", "b"}}));
    ConnectivityService::instance().reportReachable();
    ASSERT_EQ(SyncService::instance().pendingCount(), 2);

    banner = std::make_unique<ConnectivityBanner>(new QWidget);
    // Nothing is emitted or processed after the construction, so the banner must have read the
    // pending count itself while it was being built.
    ASSERT_TRUE(banner->banner().has_value());
    EXPECT_EQ(banner->banner()->message, QStringLiteral("2 changes waiting to sync"));
}

TEST_F(ConnectivityBannerTest, TheColourChangeIsAnimated) {
    setSyncing(true);
    EXPECT_EQ(banner->stripColor(), kBlue); // a strip that appears starts in its colour
    ConnectivityService::instance().reportUnreachable();
    // The banner's data holds the target colour at once, while stripColor() gives the colour
    // painted at this moment, which is still on its way.
    EXPECT_EQ(banner->banner()->color, kAmber);
    EXPECT_NE(banner->stripColor(), kAmber); // on its way there
    EXPECT_TRUE(waitUntil([&] { return banner->stripColor() == kAmber; }, 3000));
    ConnectivityService::instance().reportReachable();
    EXPECT_NE(banner->stripColor(), kBlue);
    EXPECT_TRUE(waitUntil([&] { return banner->stripColor() == kBlue; }, 3000));
}

TEST_F(ConnectivityBannerTest, ClicksPassThroughTheStrip) {
    ConnectivityService::instance().reportUnreachable();
    QApplication::processEvents();
    EXPECT_TRUE(strip()->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QPoint onStrip = strip()->geometry().center();
    // childAt skips widgets that are transparent for the mouse, so it may find nothing or a widget
    // outside the strip, but not the strip or one of its children.
    QWidget* hit = banner->childAt(onStrip);
    EXPECT_TRUE(hit == nullptr || (!strip()->isAncestorOf(hit) && hit != strip()));

    // The page below still gets its clicks.
    QSignalSpy clicked(button, &QPushButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(ConnectivityBannerTest, ALongMessageStaysOnOneLineCutWithAnEllipsis) {
    ConnectivityService::instance().reportUnreachable();
    // Too narrow for the offline message, so the label has to shorten it instead of wrapping or
    // widening the strip.
    banner->resize(160, 400);
    QApplication::processEvents();
    EXPECT_LE(message()->height(), message()->fontMetrics().height() + 2);
    EXPECT_TRUE(message()->text().endsWith(QChar(0x2026))) << message()->text().toStdString();
    // The cut affects the visible text; a screen reader still gets the whole sentence.
    EXPECT_EQ(message()->accessibleName(), kOffline);
    EXPECT_LE(strip()->width(), 160);
}

} // namespace
