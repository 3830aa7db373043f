/*
 * Tests the notification screen, its modal sheet and the functions that turn a notification into
 * text, category and target. The first tests call those functions directly with fixed times and
 * tables. The rest run on a fixture that scripts a four-entry feed, signs in and shows the window,
 * then drive the widgets with synthetic pointer, key and accessibility events. Results are read
 * from two sides, the widgets' own state and the requests the scripted server recorded. As
 * loading, animation and requests finish in the event loop, such checks sit in waitUntil(), and a
 * test that needs another feed replaces the GET route before it builds its screen.
 */
#include "shell/ShellFixture.h"

#include "screens/notifications/NotificationModal.h"
#include "screens/notifications/NotificationPresentation.h"
#include "screens/notifications/NotificationsScreen.h"

#include "screens/notifications/SwipeToDeleteRow.h"
#include "widgets/common/PullToRefreshArea.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>

using namespace shell_test;

namespace {

// Creates an entry dated 5 March 2026, 10:00 UTC, with a title derived from its id, so a test can
// tell entries apart by title alone ("n2" gives "Title n2"). A link left out stays nullopt, which
// is not the same as an empty string.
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

// The ages sit on both sides of each change of wording: 47 hours is still "Yesterday", and 7 full
// days switch to a date written day first, so 5 March gives "5/3/2026". A creation time 30 seconds
// in the future, as a clock that runs behind would see it, reads "Just now" rather than a negative
// age.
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

// A keyword is enough for a match: "/mock-tests/12" and "/syllabus/detail" resolve despite their
// further path segments, and "/ERROR-matrix" despite its capitals. A link that matches nothing
// gives index 0.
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

// Shows which input wins when type and link disagree. "/wallet" alone maps to 26, but on a
// PEER_CONNECT entry the target is 23, while for GENERAL and REVISION entries the link picks the
// page. Colour does not follow from category: entries 2 and 7 are both "system" yet differ in
// colour.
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
        // QColor built from a QRgb ignores the alpha byte, so the table's constants, which have
        // none, compare as opaque colours.
        EXPECT_EQ(item.color, QColor(c.color)) << c.n.id.toStdString();
    }
    // The item keeps the link trimmed, so code that acts on it later does not meet the surrounding
    // blanks.
    EXPECT_EQ(NotificationItem::fromApi(notification("2", "GENERAL", QStringLiteral(" /flashcards ")), now).link,
              QStringLiteral("/flashcards"));
    // The scheme is compared with its case: the same link earns the label "Open Link" in the table
    // above but does not count as a web link here.
    EXPECT_FALSE(notification_view::isWebLink(QStringLiteral("HTTPS://example.com")));
}

// Supplies four entries whose order the tests rely on: index 0 is an unread streak with an empty
// body, 1 has a web link, 2 has an in-app link, and 3 is already read and has no link. Changing
// the order, the read flags or the links shifts the indexes and unread counts expected below.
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
        // The route gives the same four entries at every fetch, whatever was deleted or marked
        // before. A shorter list or a read mark seen by a test therefore comes from the client's
        // own state, not from the server.
        server.route("GET", "/notifications", ScriptedResponse::json(200, feed));
        server.route("PATCH", "/notifications/*", ScriptedResponse::json(200, Json::object()));
        server.route("DELETE", "/notifications/*", ScriptedResponse::json(200, Json::object()));
        server.route("POST", "/notifications/mark-all-read", ScriptedResponse::json(200, Json::object()));
        // Signing in comes after the routes are set, so a request made from here on finds its
        // answer.
        signIn();
        // The size matters to the tests: swipes are fractions of a tile's width or fixed pixel
        // distances, and the long feed must not fit into the window's height.
        navigator->resize(700, 900);
        navigator->show();
    }

    // Lists the paths in the order the server recorded them, duplicates included. Comparing the
    // whole list therefore also proves that no second request was sent, which contains() does not.
    QStringList calls(const QByteArray& method) const {
        QStringList out;
        for (const auto& r : server.requests())
            if (r.method == method && r.apiPath.startsWith(QStringLiteral("/notifications"))) out << r.apiPath;
        return out;
    }

    // Finds a tile by the id stored in its dynamic property and skips hidden ones. The result is
    // null when the entry has no visible tile, for instance in a long feed before scrolling
    // reaches it.
    QAbstractButton* tile(NotificationsScreen* screen, const QString& id) {
        for (auto* t : screen->findChildren<QAbstractButton*>(QStringLiteral("notificationTile")))
            if (t->property("notificationId").toString() == id && t->isVisible()) return t;
        return nullptr;
    }

    // A left-button drag on w by (dx, dy) in eight steps, as the pointer does it; stepMs > 0 stamps the events
    // that many milliseconds apart (the pointer's speed), 0 leaves them unstamped.
    static void drag(QWidget* w, QPoint from, int dx, int dy, int stepMs = 0) {
        // A failed ASSERT returns from this helper only; the calling test carries on with its next
        // line.
        ASSERT_NE(w, nullptr);
        // The path is kept in global coordinates because the tile moves along with the drag. Each
        // event maps its point back to the tile's current position; fixed local points would add
        // the tile's own movement to the pointer's.
        const QPointF start = w->mapToGlobal(QPointF(from));
        quint64 time = 1000;
        auto send = [&](QEvent::Type type, QPointF global, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent e(type, w->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
            if (stepMs > 0) e.setTimestamp(time);
            time += quint64(stepMs);
            QApplication::sendEvent(w, &e);
        };
        send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= 8; ++i)
            send(QEvent::MouseMove, start + QPointF(dx * i / 8.0, dy * i / 8.0), Qt::NoButton, Qt::LeftButton);
        // The release repeats the last move's position one step later. With stepMs 10 the press is
        // at 1000, the moves run from 1010 to 1080 and the release comes at 1090, so the pointer
        // is still fast when let go.
        send(QEvent::MouseButtonRelease, start + QPointF(dx, dy), Qt::LeftButton, Qt::NoButton);
        QApplication::processEvents();
    }

    // Starts 20 px inside the right edge at mid-height, which leaves a leftward swipe nearly the
    // whole tile to cross.
    void swipe(QWidget* w, int dx, int stepMs = 0) { drag(w, QPoint(w->width() - 20, w->height() / 2), dx, 0, stepMs); }

    // Asks the screen's list, not its widgets, so an entry without a built tile still counts as
    // shown.
    bool shows(NotificationsScreen* screen, const QString& id) const {
        for (const auto& n : screen->shownList())
            if (n.id == id) return true;
        return false;
    }

    NotificationsScreen* openScreen() {
        auto* screen = new NotificationsScreen();
        navigator->setRoot(screen);
        QApplication::processEvents();
        // This is an EXPECT because ASSERT cannot be used in a function that returns a value.
        // After a timeout the test goes on with whatever list is there.
        EXPECT_TRUE(waitUntil([&] { return !screen->isLoading() && screen->shownList().size() == 4; }));
        // processEvents() does not carry out deleteLater() calls made at this loop level, so they
        // are flushed by hand. Otherwise widgets the screen has already discarded could still turn
        // up in findChildren().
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
    // Entry n1 has an empty body, so the dialog falls back to its stock sentence.
    EXPECT_EQ(find<QLabel>(QStringLiteral("notificationDialogBody"))->text(),
              QStringLiteral("No additional details provided."));
}

TEST_F(NotificationsUiTest, LinksOpenOnlyForWebOrAppScreens) {
    NotificationsScreen* screen = openScreen();
    screen->handleNotificationTap(screen->shownList().at(1));
    EXPECT_EQ(links->opened, QStringList{QStringLiteral("https://example.com/notice")});
    EXPECT_EQ(navigator->overlayCount(), 0);

    screen->handleNotificationTap(screen->shownList().at(2));
    // Tab 17 is what the keyword table gives for "/mock-tests". The count of opened links stays at
    // 1, so an in-app link never reaches the desktop.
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
    swipe(t, -int(t->width() * 0.6));
    EXPECT_TRUE(waitUntil([&] { return calls("DELETE").contains(QStringLiteral("/notifications/n2")); }));
    for (const auto& n : screen->shownList()) EXPECT_NE(n.id, QStringLiteral("n2"));
    click(QStringLiteral("markAllRead"));
    EXPECT_TRUE(waitUntil([&] { return calls("POST").contains(QStringLiteral("/notifications/mark-all-read")); }));
    // The feed still had n1 and n3 unread after n2 was deleted; the subtitle drops its count once
    // both are marked.
    EXPECT_TRUE(waitUntil([&] {
        return find<QLabel>(QStringLiteral("notificationsSubtitle"))->text() == QStringLiteral("You're all caught up");
    }));
}

TEST_F(NotificationsUiTest, ASwipeDeletesOnlyPastItsThresholdAndTowardsTheStart) {
    NotificationsScreen* screen = openScreen();
    struct Case {
        const char* what;
        double fraction; // of the tile's width, negative: towards the start (left)
        int stepMs;      // the time between the pointer's samples (0: unstamped, no speed known)
        bool deletes;
    } cases[] = {
        {"short of the threshold", -0.3, 0, false},
        {"short of the threshold and slow", -0.3, 250, false},
        {"towards the end, fast", 0.6, 2, false},
        {"past the threshold", -0.5, 0, true},
    };
    // All cases share one screen and one entry, so the case that deletes n3 must stay last. The
    // pairs of distance and time separate the conditions: on a 600 px tile the slow case covers
    // 180 px in 2000 ms, 90 px/s, while the rightward one covers 360 px in 16 ms and still must
    // not delete, since its direction is wrong.
    for (const auto& c : cases) {
        QAbstractButton* t = tile(screen, QStringLiteral("n3"));
        ASSERT_NE(t, nullptr) << c.what;
        // The cast relies on the tile being a direct child of its row; a wrapper widget between
        // them would make it null.
        auto* row = qobject_cast<SwipeToDeleteRow*>(t->parentWidget());
        ASSERT_NE(row, nullptr);
        swipe(t, int(t->width() * c.fraction), c.stepMs);
        if (c.deletes) {
            EXPECT_TRUE(waitUntil([&] { return !shows(screen, QStringLiteral("n3")); })) << c.what;
            // Equality with a one-element list shows that this swipe sent exactly one DELETE and
            // the earlier cases sent none.
            EXPECT_TRUE(waitUntil([&] { return calls("DELETE") == QStringList{QStringLiteral("/notifications/n3")}; }));
        } else {
            // Back in place, still listed, and the drag was no tap: no dialog, no screen switch, no request.
            EXPECT_TRUE(waitUntil([&] { return row->offset() == 0; })) << c.what;
            EXPECT_TRUE(shows(screen, QStringLiteral("n3"))) << c.what;
            EXPECT_TRUE(calls("DELETE").isEmpty()) << c.what;
            EXPECT_EQ(navigator->overlayCount(), 0) << c.what;
            EXPECT_FALSE(screen->shownList().at(2).isRead) << c.what;
        }
    }
    EXPECT_EQ(screen->shownList().size(), 3);
}

// Speed alone must delete here. The check on the distance guards that: were the dismiss fraction
// 0.4, the tile would have to be wider than 400 px, or the swipe would pass by distance and prove
// nothing about speed.
TEST_F(NotificationsUiTest, AFastFlingTowardsTheStartDeletesShortOfTheThreshold) {
    NotificationsScreen* screen = openScreen();
    QAbstractButton* t = tile(screen, QStringLiteral("n1"));
    ASSERT_NE(t, nullptr);
    // 160 px in eight 10 ms steps: 2000 px/s, a fifth of the tile's width at most.
    ASSERT_LT(160, t->width() * SwipeToDeleteRow::kDismissFraction);
    swipe(t, -160, 10);
    EXPECT_TRUE(waitUntil([&] { return !shows(screen, QStringLiteral("n1")); }));
    EXPECT_TRUE(waitUntil([&] { return calls("DELETE").contains(QStringLiteral("/notifications/n1")); }));
}

// Moves exactly like the fling above, 160 px in 10 ms steps, but pauses before the release. The
// speed that counts is the one at letting go, so a speed remembered from the last moves would
// wrongly delete the row.
TEST_F(NotificationsUiTest, AFlickThatStopsBeforeLettingGoIsNoFling) {
    NotificationsScreen* screen = openScreen();
    QAbstractButton* t = tile(screen, QStringLiteral("n1"));
    ASSERT_NE(t, nullptr);
    auto* row = qobject_cast<SwipeToDeleteRow*>(t->parentWidget());
    const QPointF start = t->mapToGlobal(QPointF(t->width() - 20, t->height() / 2));
    // Sends its own events because drag() puts the release one step after the last move and has no
    // way to insert a pause.
    auto send = [&](QEvent::Type type, qreal dx, quint64 time, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPointF global = start + QPointF(dx, 0);
        QMouseEvent e(type, t->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        e.setTimestamp(time);
        QApplication::sendEvent(t, &e);
    };
    send(QEvent::MouseButtonPress, 0, 1000, Qt::LeftButton, Qt::LeftButton);
    // The last move lands at -160 px at time 1080, so the release at 1380 leaves the 300 ms gap.
    for (int i = 1; i <= 8; ++i) send(QEvent::MouseMove, -20.0 * i, 1000 + 10 * i, Qt::NoButton, Qt::LeftButton);
    // Held still for 300 ms, then let go.
    send(QEvent::MouseButtonRelease, -160, 1380, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(waitUntil([&] { return row->offset() == 0; }));
    EXPECT_TRUE(shows(screen, QStringLiteral("n1")));
    EXPECT_TRUE(calls("DELETE").isEmpty());
}

TEST_F(NotificationsUiTest, WhileDraggedTheRowShowsItsDeleteBackground) {
    NotificationsScreen* screen = openScreen();
    QAbstractButton* t = tile(screen, QStringLiteral("n4"));
    ASSERT_NE(t, nullptr);
    auto* row = qobject_cast<SwipeToDeleteRow*>(t->parentWidget());
    const QPointF start = t->mapToGlobal(QPointF(t->width() - 20, t->height() / 2));
    auto send = [&](QEvent::Type type, QPointF global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, t->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(t, &e);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPointF(-60, 0), Qt::NoButton, Qt::LeftButton);
    // The offset counts from the press point, not from where the drag was recognised, hence 120
    // and not 60. It is positive towards the start while the tile's x is negative, and the 2 px of
    // vertical drift do not change it.
    send(QEvent::MouseMove, start + QPointF(-120, 2), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(row->offset(), 120);
    EXPECT_EQ(t->x(), -120);
    // The red background and icon are painted in the strip the tile left.
    const QImage shot = row->grab().toImage();
    // The tile has left the rightmost 120 px, so a sample 60 px from the right edge lies inside
    // the uncovered strip, near its top.
    const QColor strip = shot.pixelColor(shot.width() - 60, 6);
    // Compares channels with a margin instead of an exact colour, so any clearly red shade passes.
    EXPECT_GT(strip.red(), strip.blue() + 15) << strip.name().toStdString();
    EXPECT_GT(strip.red(), strip.green() + 15) << strip.name().toStdString();
    send(QEvent::MouseButtonRelease, start + QPointF(-120, 2), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(waitUntil([&] { return row->offset() == 0; }));
    EXPECT_TRUE(shows(screen, QStringLiteral("n4")));
}

// Each way of deleting gets its own entry, as the first one is gone by the second turn. Both must
// end in the same list change and DELETE request as a swipe.
TEST_F(NotificationsUiTest, DeleteStaysReachableWithoutAPointer) {
    NotificationsScreen* screen = openScreen();
    struct Case {
        const char* id;
        bool byKey; // else through the accessibility action
    } cases[] = {{"n1", true}, {"n2", false}};
    for (const auto& c : cases) {
        const QString id = QString::fromLatin1(c.id);
        QAbstractButton* t = tile(screen, id);
        ASSERT_NE(t, nullptr);
        if (c.byKey) {
            t->setFocus();
            QTest::keyClick(t, Qt::Key_Delete);
        } else {
            // The interface belongs to Qt's accessibility cache and must not be deleted here.
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(t);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->role(), QAccessible::Button);
            EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Title n2"));
            ASSERT_NE(a->actionInterface(), nullptr);
            const QStringList actions = a->actionInterface()->actionNames();
            EXPECT_TRUE(actions.contains(QAccessibleActionInterface::pressAction()));
            // The action's name is checked before it is triggered, so a missing action fails here
            // with its cause instead of as a timeout further down.
            ASSERT_TRUE(actions.contains(SwipeToDeleteRow::deleteActionName()));
            a->actionInterface()->doAction(SwipeToDeleteRow::deleteActionName());
        }
        EXPECT_TRUE(waitUntil([&] { return !shows(screen, id); })) << c.id;
        EXPECT_TRUE(waitUntil([&] { return calls("DELETE").contains(QStringLiteral("/notifications/") + id); }));
    }
    // Its press action is still the tap: the read notification without a link opens its dialog.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(tile(screen, QStringLiteral("n4")));
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(navigator->overlayCount(), 1);
}

TEST_F(NotificationsUiTest, PullingTheListDownFetchesAgain) {
    server.route("GET", "/notifications", ScriptedResponse::json(200, Json{{"items", Json::array()}}));
    auto* screen = new NotificationsScreen();
    navigator->setRoot(screen);
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    QApplication::processEvents();
    // Counted after the first load, so that only fetches caused by the pull are measured.
    const int before = int(server.requestsTo("/notifications").size());
    Json feed = Json::object();
    // This entry has no type, body, link or date; it must still be listed, which the final check
    // on the list's size covers.
    feed["items"] = Json::array({Json{{"id", "late"}, {"title", "Arrived later"}, {"isRead", false}}});
    server.route("GET", "/notifications", ScriptedResponse::json(200, feed));
    // Pulled on the empty view, which stays pullable.
    auto* area = find<PullToRefreshArea>(QStringLiteral("notificationsList"));
    ASSERT_NE(area, nullptr);
    QWidget* empty = find<QWidget>(QStringLiteral("emptyStateView"));
    ASSERT_NE(empty, nullptr);
    // Pulls 30 px beyond the threshold, so the pull triggers with room to spare.
    drag(empty, QPoint(empty->width() / 2, 20), 0, PullToRefreshArea::threshold + 30);
    EXPECT_TRUE(waitUntil([&] { return int(server.requestsTo("/notifications").size()) == before + 1; }));
    // Waits for the indicator as well as the list: the refresh must also end, not only bring the
    // new entry.
    EXPECT_TRUE(waitUntil([&] { return screen->shownList().size() == 1 && !area->isRefreshing(); }));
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
    // A plain widget serves as the page below, so the sheet is tested without a notifications
    // screen that would hold a list of its own.
    navigator->setRoot(new QWidget());
    QList<int> navigated;
    NotificationModal* sheet = NotificationModal::show([&](int i) { navigated << i; });
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isLoading() && sheet->items().size() == 4; }));
    EXPECT_EQ(sheet->visibleItems().size(), 4);
    click(QStringLiteral("filterChip_Unread"));
    EXPECT_EQ(sheet->visibleItems().size(), 3);
    // The filter goes by the entry's type: n3 links to "/mock-tests" but is GENERAL, so n2 alone
    // remains.
    click(QStringLiteral("filterChip_Exams"));
    EXPECT_EQ(sheet->visibleItems().size(), 1);
    click(QStringLiteral("filterChip_Streaks"));
    ASSERT_EQ(sheet->visibleItems().size(), 1);

    // Opening the streak's detail marks it read; it leaves the unread list.
    sheet->setFilter(QStringLiteral("Unread"));
    sheet->openNotificationDetail(QStringLiteral("n1"));
    // Checked without a wait, so the read mark has to be set locally before the server answers the
    // PATCH.
    EXPECT_EQ(sheet->visibleItems().size(), 2);
    EXPECT_TRUE(waitUntil([&] { return calls("PATCH").contains(QStringLiteral("/notifications/n1/read")); }));
    // The two overlays are the sheet and the detail above it. The action button must close both
    // before the test ends, and page 6 is the target that the presentation table gives a streak
    // without a link.
    ASSERT_EQ(navigator->overlayCount(), 2);
    EXPECT_EQ(find<QAbstractButton>(QStringLiteral("notificationDetailAction"))->text(), QStringLiteral("View Analytics"));
    click(QStringLiteral("notificationDetailAction"));
    EXPECT_EQ(navigator->overlayCount(), 0);
    EXPECT_EQ(navigated, QList<int>{6});
}

TEST_F(NotificationsUiTest, ALongFeedOpensOnItsFirstTilesAndGrowsAsItIsScrolled) {
    constexpr int kFeed = 60;
    Json items = Json::array();
    QStringList ids;
    for (int i = 0; i < kFeed; ++i) {
        ids << QStringLiteral("n%1").arg(i);
        // Every third entry is read, i = 0, 3, ... 57, which makes 20 read and 40 unread of the
        // 60.
        items.push_back(notification(ids.last(), QStringLiteral("GENERAL"), std::nullopt, i % 3 == 0).toJson());
    }
    server.route("GET", "/notifications", ScriptedResponse::json(200, Json{{"items", items}}));
    auto* screen = new NotificationsScreen();
    navigator->setRoot(screen);
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading() && screen->shownList().size() == kFeed; }));
    QApplication::processEvents();
    // Includes tiles that are hidden but not ones waiting for deletion, which are flushed first.
    // The ids come in the order of the child widgets, so comparing them with the feed also checks
    // the order in which tiles were built.
    const auto shownIds = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList out;
        for (auto* t : screen->findChildren<QAbstractButton*>(QStringLiteral("notificationTile")))
            out << t->property("notificationId").toString();
        return out;
    };
    // Opened on the tiles within reach of the window, the first of the feed, in its order.
    const int opened = screen->builtTiles();
    EXPECT_GT(opened, 0);
    EXPECT_LT(opened, kFeed);
    EXPECT_EQ(shownIds(), ids.mid(0, opened));
    // The subtitle counts the whole feed, not only the tiles built so far.
    EXPECT_EQ(find<QLabel>(QStringLiteral("notificationsSubtitle"))->text(), QStringLiteral("40 unread"));

    // The same feed fetched again keeps the tiles it shows.
    QPointer<QAbstractButton> first = tile(screen, QStringLiteral("n0"));
    ASSERT_NE(first, nullptr);
    const qsizetype fetches = server.requestsTo("/notifications").size();
    screen->reload();
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo("/notifications").size() == fetches + 1; }));
    QApplication::processEvents();
    // Deletions are flushed before the comparison, so a tile replaced by the reload is really gone
    // by then.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(tile(screen, QStringLiteral("n0")), first.data());

    auto* bar = find<PullToRefreshArea>(QStringLiteral("notificationsList"))->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] {
        // Scrolling is repeated inside the wait because each batch of new tiles makes the list
        // longer and moves the maximum further down. A single jump would reach only the end of
        // what was built at that moment.
        bar->setValue(bar->maximum());
        return screen->builtTiles() == kFeed;
    })) << screen->builtTiles();
    EXPECT_EQ(shownIds(), ids);
    // The last tile, built by scrolling, is a tile like the first: a tap marks it read.
    ASSERT_TRUE(waitUntil([&] { return tile(screen, ids.last()) != nullptr; }));
    QAbstractButton* last = tile(screen, ids.last());
    EXPECT_EQ(last->accessibleName(), QStringLiteral("Title n59"));
    screen->handleNotificationTap(screen->shownList().last());
    EXPECT_TRUE(screen->shownList().last().isRead);
    EXPECT_TRUE(waitUntil([&] { return calls("PATCH").contains(QStringLiteral("/notifications/n59/read")); }));
}

TEST_F(NotificationsUiTest, SheetWebLinkOpensTheBrowserAndMarkAllSaysSo) {
    navigator->setRoot(new QWidget());
    QList<int> navigated;
    NotificationModal* sheet = NotificationModal::show([&](int i) { navigated << i; });
    ASSERT_TRUE(waitUntil([&] { return sheet->items().size() == 4; }));
    sheet->markAllAsRead();
    // The message is expected at once, before the wait for the POST, so it does not depend on the
    // server's answer.
    EXPECT_EQ(navigator->lastSnackBarText(), QStringLiteral("All notifications marked as read ✓✓"));
    // All four entries stay visible although they are now read, since no filter has been chosen.
    EXPECT_TRUE(sheet->visibleItems().size() == 4);
    for (const auto& item : sheet->items()) EXPECT_TRUE(item.isRead);
    EXPECT_TRUE(waitUntil([&] { return calls("POST").contains(QStringLiteral("/notifications/mark-all-read")); }));
    // Taken as a copy, because the action closes the sheet that holds the list.
    const NotificationItem web = sheet->items().at(1);
    sheet->handleNotificationAction(web);
    EXPECT_EQ(links->opened, QStringList{QStringLiteral("https://example.com/notice")});
    // A web link goes to the desktop instead of the page callback, and the sheet closes all the
    // same.
    EXPECT_TRUE(navigated.isEmpty());
    EXPECT_EQ(navigator->overlayCount(), 0);
}
} // namespace
