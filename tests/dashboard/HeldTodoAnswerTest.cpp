// The hub's to-do card against a server that holds the answer to a to-do's create while the user goes on: to the
// Timer and back (the hub built afresh waits for the held create before it asks for the day's list), a second
// to-do added, then the held answer let through. The app goes on, each to-do is listed once and made once.
#include "sync/SyncFixture.h"

#include "MainNavigationApp.h"
#include "screens/dashboard/HomeDashboardScreen.h"
#include "screens/timer/TimerScreen.h"
#include "services/auth/AuthService.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/navigation/ResponsiveNavigationScaffold.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <algorithm>

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

class HeldTodoAnswerTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        clock->setNow(QDateTime(QDate(2025, 3, 3), QTime(10, 0)).toMSecsSinceEpoch());
        server->setFallback([](const RecordedRequest&) { return ScriptedResponse::json(503, {{"message", "down"}}); });
        server->route("GET", "/flags", ScriptedResponse::json(503, Json::object()));
        // The server's to-dos: each create makes one as it arrives (whenever its answer goes), and a day's list
        // gives them all.
        server->route("POST", "/todos", [this](const RecordedRequest& r) {
            Json todo = r.json();
            todo["id"] = "srv_" + std::to_string(made.size() + 1);
            todo["completed"] = false;
            made.push_back(todo);
            ScriptedResponse answer = ScriptedResponse::json(201, Json{{"todo", todo}});
            answer.held = made.size() == 1;
            return answer;
        });
        server->route("GET", "/todos", [this](const RecordedRequest&) {
            return ScriptedResponse::json(200, Json{{"todos", Json(made)}});
        });
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(1100, 900);
        navigator->show();
        store().setAccessToken(QStringLiteral("token-u1"));
        store().setUserData(Json{{"id", "u1"}, {"name", "Riya Sharma"}, {"email", "riya@example.com"}, {"role", "STUDENT"}});
        AuthService::instance().restoreCachedSession();
        ASSERT_TRUE(AuthService::instance().isAuthenticated());
        frame = new MainNavigationApp();
        navigator->setRoot(frame);
    }
    void TearDown() override {
        server->releaseHeld(); // a test that stopped early leaves no request waiting on it
        server->waitIdle();
        navigator.reset();
        NavigationService::instance().setNavigator(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SyncFixture::TearDown();
    }

    HomeDashboardScreen* hub() const { return qobject_cast<HomeDashboardScreen*>(frame->scaffold()->currentScreen()); }
    void go(int railItem) {
        auto* item = navigator->findChild<QAbstractButton*>(QStringLiteral("railItem_%1").arg(railItem));
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
        QApplication::processEvents();
    }
    void add(const QString& title) {
        auto* field = hub()->findChild<QLineEdit*>(QStringLiteral("todoInput"));
        ASSERT_NE(field, nullptr);
        field->setText(title);
        auto* button = hub()->findChild<QAbstractButton*>(QStringLiteral("addTodoButton"));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    // How many rows of the hub's to-do card show this title.
    int rowsShowing(const QString& title) const {
        int rows = 0;
        for (auto* t : hub()->findChildren<QAbstractButton*>(QStringLiteral("todoTitle")))
            if (t->isVisibleTo(hub()) && t->text() == title) ++rows;
        return rows;
    }
    int posted(const QString& title) const {
        int count = 0;
        for (const RecordedRequest& r : server->requestsTo(QStringLiteral("/todos")))
            if (r.method == "POST" && json::str(r.json(), {"title"}) == title) ++count;
        return count;
    }
    int madeOnServer(const QString& title) const {
        return int(std::count_if(made.begin(), made.end(), [&](const Json& t) { return json::str(t, {"title"}) == title; }));
    }
    int streakAsks() const { return int(server->requestsTo(QStringLiteral("/analytics/streak")).size()); }

    std::unique_ptr<Navigator> navigator;
    QPointer<MainNavigationApp> frame;
    JsonList made;
};

TEST_F(HeldTodoAnswerTest, AHeldCreateAnsweredAfterTheHubCameBackListsEachTodoOnce) {
    const QString first = QStringLiteral("Mock test"), second = QStringLiteral("Essay plan");
    ASSERT_TRUE(waitUntil([&] { return hub() && hub()->loadsCompleted() >= 1; }));
    add(first);
    ASSERT_TRUE(waitUntil([&] { return server->heldCount(QStringLiteral("/todos")) == 1; }));

    go(1);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<TimerScreen*>(frame->scaffold()->currentScreen()) != nullptr; }));
    const int asked = streakAsks();
    go(0);
    ASSERT_TRUE(waitUntil([&] { return hub() != nullptr; }));
    QPointer<HomeDashboardScreen> back = hub();
    // The hub's load has begun (it asks for the streak beside the day's to-dos): its list waits on the held create.
    ASSERT_TRUE(waitUntil([&] { return streakAsks() > asked; }));
    EXPECT_EQ(back->loadsCompleted(), 0);

    add(second);
    ASSERT_TRUE(waitUntil([&] { return rowsShowing(second) == 1; }));
    server->releaseHeld(QStringLiteral("/todos"));

    ASSERT_TRUE(waitUntil([&] { return back && back->loadsCompleted() >= 1; }));
    ASSERT_TRUE(waitUntil([&] { return store().getOutbox().empty() && !sync().isSyncing(); }));
    ASSERT_TRUE(server->waitIdle());
    ASSERT_EQ(hub(), back.data()); // the same hub, still on screen
    for (const QString& title : {first, second}) {
        EXPECT_EQ(rowsShowing(title), 1) << title.toStdString();
        EXPECT_EQ(posted(title), 1) << title.toStdString();
        EXPECT_EQ(madeOnServer(title), 1) << title.toStdString();
    }
    // A fresh look at the hub lists the same.
    go(0);
    ASSERT_TRUE(waitUntil([&] { return hub() && hub() != back && hub()->loadsCompleted() >= 1; }));
    for (const QString& title : {first, second}) EXPECT_EQ(rowsShowing(title), 1) << title.toStdString();
    EXPECT_EQ(made.size(), 2u);
}

} // namespace
