// A change the server refuses for good when the outbox replays it (after a reconnect or a restart) is told once:
// a red snack bar names what was refused and gives the server's reason, one message for the whole run, and a
// record its create would have made leaves the device and the page.
#include "sync/NavigatorSyncFixture.h"

#include "constants/StoreKeys.h"
#include "screens/habits/HabitsScreen.h"
#include "services/habits/HabitsService.h"

#include <QApplication>
#include <QPointer>

using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

bool replayListsHabit(const QList<HabitRow>& rows, const QString& name) {
    return std::any_of(rows.begin(), rows.end(), [&](const HabitRow& row) { return row.name == name; });
}

bool replayStoresText(const QString& text) {
    for (const Json& item : LocalStorageService::instance().getEntityList(StoreKeys::habitsMonth(2025, 3)))
        if (json::str(item, {"name"}) == text) return true;
    return false;
}

} // namespace

class ReplayRefusalTest : public NavigatorSyncFixture {
protected:
    void SetUp() override {
        NavigatorSyncFixture::SetUp();
        sync().init();
        server->route("GET", "/habits", ScriptedResponse::json(200, {{"habits", Json::array()}, {"entries", Json::object()}}));
    }
    QStringList told() const { return toldHistory; }
};

// A habit added while the server could not be reached; on the reconnect the server refuses it (422 "Name taken").
TEST_F(ReplayRefusalTest, ACreateRefusedOnTheReconnectIsToldOnceAndLeavesThePage) {
    ScriptedResponse unreachable;
    unreachable.drop = true;
    server->route("POST", "/habits", unreachable);
    const HabitsService::Created created = runTask(HabitsService::instance().createHabit(QStringLiteral("Run"), qRgb(10, 20, 30), 2025, 3));
    EXPECT_FALSE(created.refusal);
    ASSERT_FALSE(ConnectivityService::instance().online());
    EXPECT_EQ(sync().pendingCount(), 1);

    QPointer<HabitsScreen> screen = new HabitsScreen();
    navigator->setRoot(screen);
    QApplication::processEvents();
    ASSERT_TRUE(waitUntil([&] { return screen && replayListsHabit(screen->habits(), QStringLiteral("Run")); }));

    server->route("POST", "/habits", ScriptedResponse::json(422, {{"message", "Name taken"}}));
    ConnectivityService::instance().reportReachable();
    const QString expected = QStringLiteral("Could not save the habit \"Run\": Name taken");
    ASSERT_TRUE(waitUntil([&] { return told().contains(expected); })) << told().join(u'|').toStdString();
    waitIdle();
    server->waitIdle();
    QApplication::processEvents();
    EXPECT_EQ(told().count(expected), 1);
    EXPECT_EQ(navigator->lastSnackBarKind(), u"error");
    ASSERT_TRUE(screen);
    EXPECT_FALSE(replayListsHabit(screen->habits(), QStringLiteral("Run")));
    EXPECT_FALSE(replayStoresText(QStringLiteral("Run")));
    EXPECT_TRUE(store().getOutbox().empty());
}

// Several changes refused in one replay (here after a restart): one message names them all, each with its reason.
TEST_F(ReplayRefusalTest, SeveralRefusalsInOneRunMakeOneMessage) {
    queue({action(QStringLiteral("a1"), QStringLiteral("POST"), QStringLiteral("/habits"), Json{{"name", "Run"}},
                  QStringLiteral("hb_1")),
           action(QStringLiteral("journal_save_2025-03-03"), QStringLiteral("PUT"), QStringLiteral("/journal"),
                  Json{{"date", "2025-03-03"}, {"content", "Today"}}),
           action(QStringLiteral("a3"), QStringLiteral("PATCH"), QStringLiteral("/timetables/t1/slots/s1"),
                  Json{{"subject", "Maths"}})});
    server->route("POST", "/habits", ScriptedResponse::json(422, {{"message", "Name taken"}}));
    server->route("PUT", "/journal", ScriptedResponse::json(400, {{"message", "Too long"}}));
    server->route("PATCH", "/timetables/t1/slots/s1", ScriptedResponse::json(404, {{"message", "Slot not found"}}));
    runSync();
    waitIdle();
    QApplication::processEvents();
    const QString expected = QStringLiteral(
        "Could not save 3 changes: the habit \"Run\" (Name taken); a journal entry (Too long); the class \"Maths\" "
        "(Slot not found)");
    EXPECT_EQ(told(), QStringList({expected}));
    EXPECT_EQ(navigator->lastSnackBarKind(), u"error");
    EXPECT_TRUE(store().getOutbox().empty());

    // A run with nothing refused says nothing more.
    queue({action(QStringLiteral("a4"), QStringLiteral("PATCH"), QStringLiteral("/habits/h9"), Json{{"name", "Swim"}})});
    server->route("PATCH", "/habits/h9", ScriptedResponse::json(200, {{"id", "h9"}}));
    runSync();
    waitIdle();
    EXPECT_EQ(told(), QStringList({expected}));
}
