#include "shell/ShellFixture.h"

#include "screens/notifications/NotificationModal.h"
#include "screens/notifications/NotificationPresentation.h"
#include "screens/notifications/NotificationsScreen.h"

#include <QPushButton>

using namespace shell_test;

namespace {

AppNotification notification(const QString& id, const QString& type, std::optional<QString> link = std::nullopt,
                             bool read = false, const QString& body = QStringLiteral("Body")) {
    AppNotification n;
    n.id = id;
    n.title = QStringLiteral("Title ") + id;
    n.body = body;
    n.type = type;
    n.isRead = read;
    n.createdAt = QDateTime(QDate(2026, 3, 5), QTime(10, 0), Qt::UTC);
    n.link = std::move(link);
    return n;
}

TEST(NotificationPresentation, RelativeTimes) {
    const QDateTime created(QDate(2026, 3, 5), QTime(10, 0), Qt::UTC);
    struct Case {
        qint64 ageSeconds;
        const char* text;
    } cases[] = {
        {-30, "Just now"},      {59, "Just now"},      {59 * 60, "59m ago"}, {23 * 3600, "23h ago"},
        {24 * 3600, "Yesterday"}, {47 * 3600, "Yesterday"}, {6 * 86400, "6d ago"}, {7 * 86400, "5/3/2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(notification_view::relativeTime(created, created.addSecs(c.ageSeconds)), QString::fromUtf8(c.text))
            << c.ageSeconds;
}

TEST(NotificationPresentation, LinkKeywordsInOrder) {
    struct Case {
        const char* link;
        int index;
    } cases[] = {
        {"/mock-tests/12", 17}, {"/exam-alerts", 24}, {"/stats", 6},   {"/syllabus/detail", 3},
        {"/wallet", 26},        {"/referral", 26},    {"/habits", 11}, {"/unknown", 0},
        {"/ERROR-matrix", 18},  {"/notes", 16},
    };
    for (const auto& c : cases)
        EXPECT_EQ(notification_view::mapUrlToTabIndex(QString::fromUtf8(c.link)), c.index) << c.link;
}

TEST(NotificationPresentation, SheetItemsByTypeAndLink) {
    const QDateTime now(QDate(2026, 3, 5), QTime(11, 0), Qt::UTC);
    struct Case {
        AppNotification n;
        const char* category;
        int target;
        const char* label;
        QRgb color;
    } cases[] = {
        {notification("1", "streak"), "streak", 6, "View Analytics", 0xF97316},
        {notification("2", "GENERAL", QStringLiteral(" /flashcards ")), "system", 20, "Flashcards", 0x38BDF8},
        {notification("3", "PEER_CONNECT"), "system", 14, "Open", 0x38BDF8},
        {notification("4", "PEER_CONNECT", QStringLiteral("/wallet")), "system", 23, "Open Doubt", 0x38BDF8},
        {notification("5", "MOCK"), "exam", 9, "View Exams", 0x8B5CF6},
        {notification("6", "LEADERBOARD", QStringLiteral("HTTPS://example.com")), "leaderboard", 13, "Open Link",
         0xFACC15},
        {notification("7", "REVISION", QStringLiteral("/exam-alerts")), "system", 24, "Exam Notice", 0x10B981},
    };
    for (const auto& c : cases) {
        const NotificationItem item = NotificationItem::fromApi(c.n, now);
        EXPECT_EQ(item.category, QString::fromUtf8(c.category)) << c.n.id.toStdString();
        EXPECT_EQ(item.targetPage, c.target) << c.n.id.toStdString();
        EXPECT_EQ(item.actionLabel, QString::fromUtf8(c.label)) << c.n.id.toStdString();
        EXPECT_EQ(item.color, QColor(c.color)) << c.n.id.toStdString();
    }
    EXPECT_EQ(NotificationItem::fromApi(notification("2", "GENERAL", QStringLiteral(" /flashcards ")), now).link,
              QStringLiteral("/flashcards"));
    EXPECT_FALSE(notification_view::isWebLink(QStringLiteral("HTTPS://example.com")));
}

class NotificationsUiTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        Json items = Json::array();
        for (const AppNotification& n : {notification("n1", "STREAK", std::nullopt, false, QString()),
                                         notification("n2", "EXAM", QStringLiteral("https://example.com/notice")),
                                         notification("n3", "GENERAL", QStringLiteral("/mock-tests")),
                                         notification("n4", "GENERAL", std::nullopt, true)})
            items.push_back(n.toJson());
        Json feed = Json::object();
        feed["items"] = items;
        server.route("GET", "/notifications", ScriptedResponse::json(200, feed));
        server.route("PATCH", "/notifications/*", ScriptedResponse::json(200, Json::object()));
        server.route("DELETE", "/notifications/*", ScriptedResponse::json(200, Json::object()));
        server.route("POST", "/notifications/mark-all-read", ScriptedResponse::json(200, Json::object()));
        signIn();
        navigator->resize(700, 900);
        navigator->show();
    }

    QStringList calls(const QByteArray& method) const {
        QStringList out;
        for (const auto& r : server.requests())
            if (r.method == method && r.apiPath.startsWith(QStringLiteral("/notifications"))) out << r.apiPath;
        return out;
    }

    QAbstractButton* tile(NotificationsScreen* screen, const QString& id) {
        for (auto* t : screen->findChildren<QAbstractButton*>(QStringLiteral("notificationTile")))
            if (t->property("notificationId").toString() == id && t->isVisible()) return t;
        return nullptr;
    }

    NotificationsScreen* openScreen() {
        auto* screen = new NotificationsScreen();
        navigator->setRoot(screen);
        QApplication::processEvents();
        EXPECT_TRUE(waitUntil([&] { return !screen->isLoading() && screen->shownList().size() == 4; }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        return screen;
    }
};

TEST_F(NotificationsUiTest, ScreenShowsTheFeedAndMarksReadOnTap) {
    NotificationsScreen* screen = openScreen();
    EXPECT_EQ(find<QLabel>(QStringLiteral("notificationsSubtitle"))->text(), QStringLiteral("3 unread"));
    click(tile(screen, QStringLiteral("n1")));
    QApplication::processEvents();
    EXPECT_TRUE(waitUntil([&] { return calls("PATCH").contains(QStringLiteral("/notifications/n1/read")); }));
    EXPECT_TRUE(screen->shownList().first().isRead);
    ASSERT_EQ(navigator->overlayCount(), 1);
    EXPECT_EQ(find<QLabel>(QStringLiteral("notificationDialogBody"))->text(),
              QStringLiteral("No additional details provided."));
}

TEST_F(NotificationsUiTest, LinksOpenOnlyForWebOrAppScreens) {
    NotificationsScreen* screen = openScreen();
    screen->handleNotificationTap(screen->shownList().at(1));
    EXPECT_EQ(links->opened, QStringList{QStringLiteral("https://example.com/notice")});
    EXPECT_EQ(navigator->overlayCount(), 0);

    screen->handleNotificationTap(screen->shownList().at(2));
    EXPECT_EQ(NavigationService::instance().currentTab(), 17);
    EXPECT_EQ(links->opened.size(), 1);

    // A web link the desktop cannot open falls back to the detail dialog.
    links->answer = false;
    auto* again = new NotificationsScreen();
    navigator->setRoot(again);
    ASSERT_TRUE(waitUntil([&] { return again->shownList().size() == 4; }));
    again->handleNotificationTap(again->shownList().at(1));
    EXPECT_EQ(navigator->overlayCount(), 1);
}

TEST_F(NotificationsUiTest, DeleteAndMarkAll) {
    NotificationsScreen* screen = openScreen();
    QAbstractButton* t = tile(screen, QStringLiteral("n2"));
    ASSERT_NE(t, nullptr);
    click(t->findChild<QAbstractButton*>(QStringLiteral("notificationDelete")));
    EXPECT_TRUE(waitUntil([&] { return calls("DELETE").contains(QStringLiteral("/notifications/n2")); }));
    for (const auto& n : screen->shownList()) EXPECT_NE(n.id, QStringLiteral("n2"));
    click(QStringLiteral("markAllRead"));
    EXPECT_TRUE(waitUntil([&] { return calls("POST").contains(QStringLiteral("/notifications/mark-all-read")); }));
    EXPECT_TRUE(waitUntil([&] {
        return find<QLabel>(QStringLiteral("notificationsSubtitle"))->text() == QStringLiteral("You're all caught up");
    }));
}

TEST_F(NotificationsUiTest, EmptyFeedShowsTheEmptyState) {
    server.route("GET", "/notifications", ScriptedResponse::json(200, Json{{"items", Json::array()}}));
    auto* screen = new NotificationsScreen();
    navigator->setRoot(screen);
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    QApplication::processEvents();
    auto* title = find<QLabel>(QStringLiteral("emptyStateTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("No notifications yet"));
}

TEST_F(NotificationsUiTest, SheetFiltersDetailAndActions) {
    navigator->setRoot(new QWidget());
    QList<int> navigated;
    NotificationModal* sheet = NotificationModal::show([&](int i) { navigated << i; });
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isLoading() && sheet->items().size() == 4; }));
    EXPECT_EQ(sheet->visibleItems().size(), 4);
    click(QStringLiteral("filterChip_Unread"));
    EXPECT_EQ(sheet->visibleItems().size(), 3);
    click(QStringLiteral("filterChip_Exams"));
    EXPECT_EQ(sheet->visibleItems().size(), 1);
    click(QStringLiteral("filterChip_Streaks"));
    ASSERT_EQ(sheet->visibleItems().size(), 1);

    // Opening the streak's detail marks it read; it leaves the unread list.
    sheet->setFilter(QStringLiteral("Unread"));
    sheet->openNotificationDetail(QStringLiteral("n1"));
    EXPECT_EQ(sheet->visibleItems().size(), 2);
    EXPECT_TRUE(waitUntil([&] { return calls("PATCH").contains(QStringLiteral("/notifications/n1/read")); }));
    ASSERT_EQ(navigator->overlayCount(), 2);
    EXPECT_EQ(find<QAbstractButton>(QStringLiteral("notificationDetailAction"))->text(), QStringLiteral("View Analytics"));
    click(QStringLiteral("notificationDetailAction"));
    EXPECT_EQ(navigator->overlayCount(), 0);
    EXPECT_EQ(navigated, QList<int>{6});
}

TEST_F(NotificationsUiTest, SheetWebLinkOpensTheBrowserAndMarkAllSaysSo) {
    navigator->setRoot(new QWidget());
    QList<int> navigated;
    NotificationModal* sheet = NotificationModal::show([&](int i) { navigated << i; });
    ASSERT_TRUE(waitUntil([&] { return sheet->items().size() == 4; }));
    sheet->markAllAsRead();
    EXPECT_EQ(navigator->currentSnackBarText(), QStringLiteral("All notifications marked as read ✓✓"));
    EXPECT_TRUE(sheet->visibleItems().size() == 4);
    for (const auto& item : sheet->items()) EXPECT_TRUE(item.isRead);
    EXPECT_TRUE(waitUntil([&] { return calls("POST").contains(QStringLiteral("/notifications/mark-all-read")); }));
    const NotificationItem web = sheet->items().at(1);
    sheet->handleNotificationAction(web);
    EXPECT_EQ(links->opened, QStringList{QStringLiteral("https://example.com/notice")});
    EXPECT_TRUE(navigated.isEmpty());
    EXPECT_EQ(navigator->overlayCount(), 0);
}
} // namespace
