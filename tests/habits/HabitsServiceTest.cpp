// The habits service against the loopback server: the stored months, the analytics, the five writes and what
// a failed write leaves in the outbox.
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "screens/habits/HabitsFigures.h"
#include "services/habits/HabitsService.h"

#include <QSet>
#include <QSignalSpy>

using testing_support::LogCapture;
using testing_support::runTask;
using testing_support::ScriptedResponse;

namespace {

// Calls the habits service against a scripted server and compares four things: the returned value,
// the stored month, the recorded requests and the outbox. A stored month is one list of habit
// records, with a note item that the service keeps behind them. Tests usually write that list
// directly, run a service call to its end and read the list back. A write changes the stored
// month, then tries the server, and leaves an action in the outbox if the try fails; a later sync
// replays it. Tests that go offline must report the server reachable again before they expect new
// requests.
class HabitsServiceTest : public SyncFixture {
protected:
    static HabitsService& habits() { return HabitsService::instance(); }
    static JsonList month(int y, int m) { return store().getEntityList(StoreKeys::habitsMonth(y, m)); }
    static void storeMonth(int y, int m, const JsonList& list) { store().saveEntityList(StoreKeys::habitsMonth(y, m), list); }
    // The days are passed as raw JSON, so a test can also build an unreadable record: {"3"} puts a
    // text where a number belongs.
    static Json habitRecord(const QString& id, const Json& days = Json::array()) {
        return Json{{"id", json::toStd(id)}, {"name", "Read"}, {"color", "#10B981"}, {"position", 0}, {"days", days}};
    }
    // The "__note" flag tells this item from a habit in the same list. Its id is null here, so
    // code that reads ids has to cope with that.
    static Json noteItem(const QString& content) { return Json{{"__note", true}, {"content", json::toStd(content)}, {"id", nullptr}}; }
    // Ends the connection without an answer, which is not the same as an error status. Routes set
    // for a path still answer, so a test can bring back single endpoints afterwards.
    void goOffline() { server->setFallback([](const auto&) { return ScriptedResponse::dropped(); }); }
};

TEST_F(HabitsServiceTest, FetchMonthStoresTheServersMonthInItsOwnShape) {
    // The answer mixes good and odd parts: a numeric id, a list element that is no object, ticks
    // for a habit that is not listed, and an entry that is no list. The good habit must come
    // through and the rest be left out.
    server->route("GET", "/habits",
                  ScriptedResponse::json(200, {{"habits", Json::array({Json{{"id", 7}, {"name", "Read"}, {"color", "#10b981"}}, 3})},
                                               {"entries", {{"7", {3, 1}}, {"9", {2}}, {"x", "not a list"}}}}));
    const HabitsMonth m = runTask(habits().fetchMonth(2026, 3));

    EXPECT_EQ(server->requestsTo("/habits").front().query, "year=2026&month=3");
    // Comparing the dumped text pins the order of the fields as well as their values. The id 7 has
    // become the text "7", and a month without a note still gets an empty note item.
    EXPECT_EQ(json::dump(Json(month(2026, 3))),
              R"([{"id":"7","name":"Read","color":"#10b981","position":0,"days":[3,1]},{"__note":true,"content":"","id":null}])");
    ASSERT_EQ(m.habits.size(), 1);
    EXPECT_EQ(m.habits[0].id, "7");
    // The store keeps the colour text as sent, in lower case; the row holds it as a number with
    // full alpha, FF before 10B981.
    EXPECT_EQ(m.habits[0].color, 0xFF10B981u);
    // The stored days keep the server's order, [3,1], while the row's keys come out sorted.
    EXPECT_EQ(m.habits[0].checks.keys(), QList<int>({1, 3}));
    EXPECT_TRUE(m.noteContent.isEmpty());
    EXPECT_FALSE(m.noteId);
}

TEST_F(HabitsServiceTest, FetchMonthFallsBackToTheStoredMonthLeavingItAsItWas) {
    const JsonList stored{habitRecord("h1", {2}), noteItem("kept")};
    // The first two answers are no object, the next two have a text where a number belongs (a day,
    // a position), and the last is a server error. One wrong field inside a record rejects the
    // whole month, whereas a list element that is no object is merely skipped, as the test above
    // shows.
    const ScriptedResponse answers[] = {
        ScriptedResponse::json(200, Json::array({1})),
        ScriptedResponse::json(200, "text"),
        ScriptedResponse::json(200, {{"habits", Json::array({Json{{"id", "a"}}})}, {"entries", {{"a", {"3"}}}}}),
        ScriptedResponse::json(200, {{"habits", Json::array({Json{{"id", "a"}, {"position", "2"}}})}}),
        ScriptedResponse::json(500, {{"message", "down"}}),
    };
    for (const auto& answer : answers) {
        // Stored anew for each answer, so that damage done by one cannot carry over to the next.
        storeMonth(2026, 3, stored);
        server->route("GET", "/habits", answer);
        const HabitsMonth m = runTask(habits().fetchMonth(2026, 3));
        // The whole list is compared, so a partly written answer would fail as well.
        EXPECT_EQ(month(2026, 3), stored);
        ASSERT_EQ(m.habits.size(), 1);
        EXPECT_EQ(m.habits[0].id, "h1");
        EXPECT_EQ(m.noteContent, "kept");
    }
}

TEST_F(HabitsServiceTest, GetCachedCarriesThePreviousMonthOverWithoutTicksOrNote) {
    struct Case {
        const char* what;
        std::vector<std::tuple<int, int, JsonList>> stored;
        int year, month;
        QStringList ids;
        QString note;
    };
    // January has to look in December of the year before. A month that holds just a note counts as
    // stored, so February's habit is not carried into it. An unreadable record is dropped without
    // losing the readable one beside it.
    const Case cases[] = {
        {"nothing stored", {}, 2026, 3, {}, ""},
        {"previous month", {{2026, 2, {habitRecord("a", {1, 2}), noteItem("feb")}}}, 2026, 3, {"a"}, ""},
        {"January from December", {{2025, 12, {habitRecord("d", {5})}}}, 2026, 1, {"d"}, ""},
        {"only a note", {{2026, 3, {noteItem("mine")}}, {2026, 2, {habitRecord("a")}}}, 2026, 3, {}, "mine"},
        {"unreadable record skipped", {{2026, 3, {habitRecord("bad", {"3"}), habitRecord("ok", {3})}}}, 2026, 3, {"ok"}, ""},
    };
    for (const auto& c : cases) {
        // Months left by an earlier case could serve as the previous month of the next one, so the
        // cached months are emptied first.
        for (const QString& key : prefs().keys())
            if (key.startsWith(StoreKeys::cachedHabitsPrefix)) store().saveEntityList(key, JsonList());
        for (const auto& [y, m, list] : c.stored) storeMonth(y, m, list);
        const HabitsMonth got = habits().getCached(c.year, c.month);
        QStringList ids;
        for (const auto& row : got.habits) {
            ids << row.id;
            // "ok" is the one row that comes from the requested month itself and may keep its
            // tick. The others are carried over from the month before, so ticks such as [1,2] must
            // be gone.
            if (row.id != u"ok") {
                EXPECT_TRUE(row.checks.isEmpty()) << c.what;
            }
        }
        EXPECT_EQ(ids, c.ids) << c.what;
        EXPECT_EQ(got.noteContent, c.note) << c.what;
    }
    EXPECT_TRUE(month(2026, 1).empty()); // the carry-over writes nothing
}

TEST_F(HabitsServiceTest, AnalyticsAreReadWithTheirDefaults) {
    struct Case {
        Json answer;
        HabitsAnalytics expected;
    };
    // The shares come from count and total: 3 of 4 is 0.75, 5 of 4 is capped at 1.0, and 2 of 0
    // gives 0.0 instead of a division by zero. The bare 9 is skipped. A percentage of 66.7 is cut
    // to 66, not rounded.
    HabitsAnalytics fixture;
    fixture.dailyCompletions = {0.75, 1.0, 0.0};
    fixture.percentage = 66;
    // The total 60.9 is cut to 60. A week without an average counts as 0, while the text "x" is
    // skipped, so three elements give two averages. A null score leaves the weakest week's score
    // at its default.
    HabitsAnalytics full;
    full.completed = 40;
    full.total = 60;
    full.percentage = 66;
    full.bestStreak = 9;
    full.bestStreakHabit = "Read";
    full.weeklyAverages = {57.5, 0};
    full.strongestWeek = 3;
    full.strongestWeekScore = 90;
    full.weakestWeek = 2;
    // In the last three cases a section, the whole answer or a number has the wrong type. The
    // result is then the zero value, and the text "60" is not converted.
    const Case cases[] = {
        {{{"dailyCompletions", Json::array({Json{{"count", 3}, {"total", 4}}, Json{{"count", 5}, {"total", 4}},
                                            Json{{"count", 2}, {"total", 0}}, 9})},
          {"monthlyProgress", {{"percentage", 66.7}}}},
         fixture},
        {{{"monthlyProgress", {{"completed", 40}, {"total", 60.9}, {"percentage", 66}}},
          {"bestStreak", {{"streak", 9}, {"name", "Read"}}},
          {"weeklyAverages", Json::array({Json{{"average", 57.5}}, Json::object(), "x"})},
          {"strongestWeek", {{"week", 3}, {"score", 90}}},
          {"weakestWeek", {{"week", 2}, {"score", nullptr}}}},
         full},
        {{{"monthlyProgress", 5}, {"weeklyAverages", "x"}}, HabitsAnalytics::zero()},
        {Json::array({1}), HabitsAnalytics::zero()},
        {{{"monthlyProgress", {{"total", "60"}}}}, HabitsAnalytics::zero()},
    };
    for (const auto& c : cases) {
        server->route("GET", "/habits/analytics", ScriptedResponse::json(200, c.answer));
        EXPECT_EQ(runTask(habits().fetchAnalytics(2026, 3)), c.expected) << json::dump(c.answer);
    }
    // The weeks start at 1 even in the zero value, where the other numbers might suggest 0.
    EXPECT_EQ(HabitsAnalytics::zero().strongestWeek, 1);
    EXPECT_EQ(HabitsAnalytics::zero().weakestWeek, 1);
}

TEST_F(HabitsServiceTest, ColourTextAndDateKeys) {
    // Six hex digits are read with or without the hash and in either case; three digits, other
    // letters, an empty text and no text all count as unusable. The first two rows give sky blue
    // by being read, the last four by default.
    const std::pair<std::optional<QString>, QRgb> parsed[] = {
        {"38bdf8", 0xFF38BDF8}, {"#38BDF8", 0xFF38BDF8}, {"#10b981", 0xFF10B981}, {"#FFF", 0xFF38BDF8},
        {"#GGGGGG", 0xFF38BDF8}, {"", 0xFF38BDF8},       {std::nullopt, 0xFF38BDF8},
    };
    // The service reads an unusable colour as none; the tracker paints such a habit sky blue.
    for (const auto& [text, rgb] : parsed) {
        HabitRow row;
        row.color = HabitsService::_parseColor(text);
        EXPECT_EQ(HabitsFigures::habitColor(row), rgb) << text.value_or("none").toStdString();
    }
    // Asks the service directly, since the painted colour cannot tell a missing colour from a real
    // sky blue.
    EXPECT_EQ(HabitsService::_parseColor(QStringLiteral("#FFF")), std::nullopt);
    EXPECT_EQ(HabitsService::colorToHex(0xFF38BDF8), "#38BDF8");
    // The alpha byte 80 is dropped and leading zeros are kept, so the text has six digits.
    EXPECT_EQ(HabitsService::colorToHex(0x80000A0B), "#000A0B");
    EXPECT_EQ(HabitsService::colorToHex(0xFF000000), "#000000");
    // The date key pads month and day to two digits, whereas the cache key below leaves the month
    // as 3. Changing the cache key would leave months that are already stored unread.
    EXPECT_EQ(HabitsService::dateKey(2026, 3, 7), "2026-03-07");
    EXPECT_EQ(HabitsService::_cacheKey(2026, 3), "svo_cached_habits_2026_3");
    const QList<HabitRow> starters = HabitsService::getStarterHabits();
    // The fourth entry is read next, so a shorter list has to stop the test here. Positions count
    // from 0, which gives that entry 3.
    ASSERT_EQ(starters.size(), 4);
    EXPECT_EQ(starters[3].name, "Daily Newspaper / Editorial");
    EXPECT_EQ(starters[3].color, 0xFF818CF8u);
    EXPECT_EQ(starters[3].position, 3);
}

TEST_F(HabitsServiceTest, WritesChangeTheStoredMonthThenTheServerAndQueueWhatFails) {
    struct Case {
        const char* what;
        // A function, so that the write starts only after the server and the outbox have been
        // prepared for its case.
        std::function<QCoro::Task<>()> write;
        QString method, endpoint;
        Json payload;
        QString actionIdPrefix; // empty: the outbox's own id
    };
    // The slash in "a/b" is sent as %2F, so the id stays one part of the path. A new name is
    // trimmed, but a note keeps its spaces. The deletion has no body. A tick's action id ends in
    // an underscore with more to follow, while the note's is fixed by year and month.
    const Case cases[] = {
        {"rename", [] { return habits().updateHabit("a/b", " New ", 2026, 3); }, "PATCH", "/habits/a%2Fb", {{"name", "New"}}, ""},
        {"delete", [] { return habits().deleteHabit("a/b", 2026, 3); }, "DELETE", "/habits/a%2Fb", Json(), ""},
        {"tick", [] { return habits().toggleEntry("h1", 2026, 3, 5, true); }, "PUT", "/habits/entries",
         {{"habitId", "h1"}, {"date", "2026-03-05"}, {"completed", true}}, "habit_toggle_h1_2026-03-05_"},
        {"note", [] { return habits().saveNote(" text ", 2026, 3); }, "PUT", "/habits/notes",
         {{"content", " text "}, {"month", 3}, {"year", 2026}}, "habit_note_2026_3"},
    };
    for (const bool online : {true, false}) {
        for (const auto& c : cases) {
            // Actions left by the case before would spoil the count of one below.
            for (const auto& a : store().getOutbox()) store().removeAction(a.id);
            server->clearRequests();
            server->setFallback([online](const auto&) {
                return online ? ScriptedResponse::json(200, Json::object()) : ScriptedResponse::dropped();
            });
            // A dropped request in the previous round can leave the app regarding itself as
            // offline, and the next write would then be queued without a try.
            ConnectivityService::instance().reportReachable();
            runTask(c.write());
            waitIdle();
            const QString what = QString::fromLatin1(c.what) + (online ? " online" : " offline");
            const auto sent = server->requestsTo(c.endpoint);
            // This holds offline too: the server records a request before it drops the connection,
            // so the first try can be checked in both rounds.
            ASSERT_FALSE(sent.isEmpty()) << what.toStdString();
            EXPECT_EQ(QString::fromLatin1(sent.front().method), c.method) << what.toStdString();
            EXPECT_EQ(sent.front().json(), c.payload) << what.toStdString();
            const auto outbox = store().getOutbox();
            if (online) {
                EXPECT_TRUE(outbox.empty()) << what.toStdString();
                continue;
            }
            ASSERT_EQ(outbox.size(), 1u) << what.toStdString();
            // The queued action must equal the first try in method, endpoint and payload, because
            // the replay is built from it.
            EXPECT_EQ(outbox[0].method, c.method);
            EXPECT_EQ(outbox[0].endpoint, c.endpoint);
            EXPECT_EQ(outbox[0].payload, c.payload);
            // A local id belongs to a queued create; these four writes change something that
            // already has its id.
            EXPECT_FALSE(outbox[0].localId);
            if (!c.actionIdPrefix.isEmpty()) {
                EXPECT_TRUE(outbox[0].id.startsWith(c.actionIdPrefix)) << outbox[0].id.toStdString();
            }
        }
    }
}

TEST_F(HabitsServiceTest, StoredMonthFollowsEachWrite) {
    // Day 5 is stored twice on purpose. Unticking it must remove both, and ticking day 9 twice
    // must add it once, so [5,2,5] ends as [2,9].
    storeMonth(2026, 3, {habitRecord("h1", {5, 2, 5}), noteItem("old")});
    goOffline();
    runTask(habits().toggleEntry("h1", 2026, 3, 5, false));
    runTask(habits().toggleEntry("h1", 2026, 3, 9, true));
    runTask(habits().toggleEntry("h1", 2026, 3, 9, true));
    runTask(habits().toggleEntry("starter_1", 2026, 3, 9, true)); // not stored: nothing changes
    runTask(habits().updateHabit("h1", "  Run ", 2026, 3));
    runTask(habits().saveNote("new", 2026, 3));
    EXPECT_EQ(json::dump(Json(month(2026, 3))),
              R"([{"id":"h1","name":"Run","color":"#10B981","position":0,"days":[2,9]},{"__note":true,"content":"new","id":null}])");
    // Deleting the last habit must leave the month's note in place.
    runTask(habits().deleteHabit("h1", 2026, 3));
    EXPECT_EQ(month(2026, 3), JsonList({noteItem("new")}));
    // A month with nothing in it gets its note item on the first save; the save must not depend on
    // finding one to change.
    storeMonth(2026, 4, {});
    runTask(habits().saveNote("april", 2026, 4));
    EXPECT_EQ(month(2026, 4), JsonList({noteItem("april")}));
}

TEST_F(HabitsServiceTest, FailedTicksInOneMillisecondStayTwoAndNoteSavesReplaceEachOther) {
    goOffline();
    // Two opposite ticks of the same day, with no clock step between them. An id made from the
    // habit, the day and the time alone would be the same for both, and one would overwrite the
    // other.
    runTask(habits().toggleEntry("h1", 2026, 3, 5, true));
    runTask(habits().toggleEntry("h1", 2026, 3, 5, false));
    runTask(habits().saveNote("first", 2026, 3));
    runTask(habits().saveNote("second", 2026, 3));
    const auto outbox = store().getOutbox();
    // Four writes leave three actions: both ticks, and one note save, since the second took the
    // place of the first.
    ASSERT_EQ(outbox.size(), 3u);
    EXPECT_NE(outbox[0].id, outbox[1].id);
    // The order has to hold, because the later tick must have the last word on the server.
    EXPECT_EQ(outbox[0].payload["completed"], true);
    EXPECT_EQ(outbox[1].payload["completed"], false);
    EXPECT_EQ(outbox[2].payload["content"], "second");
}

TEST_F(HabitsServiceTest, CreateKeepsTheServersIdOrALocalOneWithAQueuedPost) {
    storeMonth(2026, 3, {habitRecord("h1"), noteItem("")});
    // The id comes as a number and is handed on as the text "42".
    server->route("POST", "/habits", ScriptedResponse::json(201, {{"id", 42}}));
    EXPECT_EQ(runTask(habits().createHabit("  Gym ", 0xFF8B5CF6, 2026, 3)).id, "42");
    EXPECT_EQ(server->requestsTo("/habits").back().json(), Json({{"name", "Gym"}, {"color", "#8B5CF6"}}));
    // The new habit is put in front of the note item, at index 1, and the note moves to index 2.
    EXPECT_EQ(json::dump(month(2026, 3)[1]), R"({"id":"42","name":"Gym","color":"#8B5CF6","position":999,"days":[]})");
    EXPECT_EQ(month(2026, 3)[2]["__note"], true);

    for (const bool answered : {true, false}) {
        // Work from the round before has to end first; otherwise it could still touch the outbox
        // while it is being emptied.
        waitIdle();
        for (const auto& a : store().getOutbox()) store().removeAction(a.id);
        // An answer without an id, then a replay that fails; or no answer at all.
        server->route("POST", "/habits", answered ? ScriptedResponse::json(500, {{"message", "down"}}) : ScriptedResponse::dropped());
        // An enqueued answer is used up before the route's, so the create itself gets the 201
        // without an id and a replay meets the 500.
        if (answered) server->enqueue("POST", "/habits", ScriptedResponse::json(201, {{"name", "Gym"}}));
        const QString id = runTask(habits().createHabit("Yoga", 0xFF38BDF8, 2026, 3)).id;
        EXPECT_TRUE(id.startsWith(u"hb_")) << id.toStdString();
        const auto outbox = store().getOutbox();
        ASSERT_EQ(outbox.size(), 1u);
        EXPECT_EQ(outbox[0].endpoint, "/habits");
        EXPECT_EQ(outbox[0].method, "POST");
        EXPECT_EQ(outbox[0].payload, Json({{"name", "Yoga"}, {"color", "#38BDF8"}}));
        // The local id links the queued create to its stored record, so the replay can later put
        // the server's id in its place.
        EXPECT_EQ(outbox[0].localId.value_or(""), id);
        QStringList stored;
        for (const Json& e : month(2026, 3)) stored << json::idText(e.value("id", Json()));
        // The habit must be stored exactly once, even though the first round had an answer from
        // the server.
        EXPECT_EQ(stored.count(id), 1);
        ConnectivityService::instance().reportReachable();
    }
    // Two habits made in the same millisecond are two habits.
    QStringList ids;
    for (const Json& e : month(2026, 3)) ids << json::idText(e.value("id", Json()));
    // The five are h1, 42, the two local habits and the note item, whose null id also yields a
    // text. If the two local ids were equal, the set below would have four.
    EXPECT_EQ(ids.size(), 5);
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 5);
}

TEST_F(HabitsServiceTest, OfflineHabitAndItsTickReachTheServerUnderItsIdOnReconnect) {
    goOffline();
    storeMonth(2026, 2, {habitRecord("h0")});
    const QString local = runTask(habits().createHabit("Run", 0xFF10B981, 2026, 3)).id;
    runTask(habits().toggleEntry(local, 2026, 3, 4, true));
    // Puts the local id into a second month, so the replay has to change it there as well and not
    // just in the month where the habit was made.
    storeMonth(2026, 2, {habitRecord(local), noteItem("")}); // the same habit seen in another month
    // The tick was queued without a request of its own; the outbox then holds the create and,
    // behind it, the tick.
    EXPECT_TRUE(server->requestsTo("/habits/entries").isEmpty());
    ASSERT_EQ(store().getOutbox().size(), 2u);

    // A fetch meanwhile keeps the habit that the server does not know yet, with its tick.
    server->setFallback([](const auto&) { return ScriptedResponse::json(404, {{"message", "Not found"}}); });
    server->route("GET", "/habits", ScriptedResponse::json(200, {{"habits", Json::array({Json{{"id", "s1"}, {"name", "Old"}}})}}));
    // The server's list has just s1. The fetch must add the unsent habit behind it and not replace
    // the stored month with the server's alone.
    const HabitsMonth fetched = runTask(habits().fetchMonth(2026, 3));
    ASSERT_EQ(fetched.habits.size(), 2);
    EXPECT_EQ(fetched.habits[1].id, local);
    EXPECT_TRUE(fetched.habits[1].isChecked(4));

    server->route("POST", "/habits", ScriptedResponse::json(201, {{"id", "srv9"}}));
    server->route("PUT", "/habits/entries", ScriptedResponse::json(200, Json::object()));
    // Forgets the earlier requests, so that replayed() lists what the reconnect sends.
    server->clearRequests();
    ConnectivityService::instance().reportReachable();
    runSync();
    waitIdle();
    // The create has to go first, since its answer gives the id that the tick needs.
    EXPECT_EQ(replayed(), QStringList({"POST /habits", "PUT /habits/entries"}));
    // The tick was queued with the local id; the replay must send it with srv9, or the server
    // would not know the habit.
    EXPECT_EQ(server->requestsTo("/habits/entries").front().json(),
              Json({{"habitId", "srv9"}, {"date", "2026-03-04"}, {"completed", true}}));
    EXPECT_TRUE(store().getOutbox().empty());
    // The fetch above put s1 first, so the habit made offline is at index 1 in March. February
    // held it at index 0.
    EXPECT_EQ(json::idText(month(2026, 3)[1]["id"]), "srv9");
    EXPECT_EQ(json::idText(month(2026, 2)[0]["id"]), "srv9");
}

// A tick is a change of its habit: the habit's deletion made after it reaches the server only once the tick has its
// answer, whether the tick is still on its way or waits in the outbox after a server error.
TEST_F(HabitsServiceTest, AHabitsDeletionGoesAfterItsTick) {
    const struct {
        const char* what;
        bool held; // the tick's first try is on its way (else the server fails it until told otherwise)
    } cases[] = {{"tick on its way", true}, {"tick waiting after a server error", false}};
    QStringList seen; // the deletion taken, and every answer that took a change
    bool down = false;
    // The context object of both connections. It is declared after the variables the lambdas use
    // and so is destroyed before them, which ends the connections in time.
    QObject watching;
    // The deletion is noted on arrival and again when it is answered. Noting the answer alone
    // would not show a deletion that arrived while the tick was still open.
    QObject::connect(server.get(), &testing_support::TestServer::requestReceived, &watching,
            [&](const testing_support::RecordedRequest& r) {
                if (r.method == "DELETE") seen << QStringLiteral("DELETE ") + r.apiPath;
            });
    QObject::connect(server.get(), &testing_support::TestServer::requestAnswered, &watching,
            [&](const testing_support::RecordedRequest& r, int status) {
                // A 503 is not noted, so a failed try of the tick leaves no entry in the list.
                if (status == 200 && r.apiPath.startsWith(u"/habits/"))
                    seen << QStringLiteral("took ") + QString::fromLatin1(r.method) + u' ' + r.apiPath;
            });
    // Reads the flag at the time of each request, so the same route fails the first try and takes
    // the replay.
    server->route("PUT", "/habits/entries", [&](const testing_support::RecordedRequest&) {
        return ScriptedResponse::json(down ? 503 : 200, Json::object());
    });
    server->route("DELETE", "/habits/h1", ScriptedResponse::json(200, Json::object()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        storeMonth(2026, 3, {habitRecord("h1"), noteItem("")});
        down = !c.held;
        if (c.held) {
            ScriptedResponse held = ScriptedResponse::json(200, Json::object());
            held.held = true;
            server->enqueue("PUT", "/habits/entries", held);
        }
        QCoro::Task<> tick = habits().toggleEntry("h1", 2026, 3, 5, true);
        // The deletion may start only when the server really holds the tick. In the other case the
        // tick runs to its end, fails and is left in the outbox.
        if (c.held)
            ASSERT_TRUE(testing_support::waitUntil([&] { return server->heldCount() == 1; }));
        else
            runTask(std::move(tick));
        // Must finish although the tick has no answer yet: the deletion is kept for later and does
        // not block its caller.
        runTask(habits().deleteHabit("h1", 2026, 3));
        down = false;
        // In the second case nothing is held, and it is the cleared flag above that lets the
        // replayed tick through.
        server->releaseHeld();
        // In the second case the task has already been moved from and run, so it must not be run
        // again.
        if (c.held) runTask(std::move(tick));
        waitIdle();
        runSync();
        waitIdle();
        ASSERT_TRUE(server->waitIdle());
        // The tick's answer has to come before the deletion's arrival. A deletion sent too early
        // would put its first entry in front.
        EXPECT_EQ(seen, (QStringList{"took PUT /habits/entries", "DELETE /habits/h1", "took DELETE /habits/h1"}));
        EXPECT_TRUE(store().getOutbox().empty());
    }
    // Replaces the route whose lambda refers to a local flag, so no later request can reach that
    // flag after the test has ended.
    server->route("PUT", "/habits/entries", ScriptedResponse::json(200, Json::object()));
}

// A month's note is a record of its own, named by its month: another month's note does not wait for it.
TEST_F(HabitsServiceTest, AMonthsNoteWaitsForNoOtherMonths) {
    ScriptedResponse held = ScriptedResponse::json(200, Json::object());
    held.held = true;
    server->route("PUT", "/habits/notes", held);
    QCoro::Task<> march = habits().saveNote("march", 2026, 3);
    ASSERT_TRUE(testing_support::waitUntil([&] { return server->heldCount() == 1; }));
    // Changes the answer for requests still to come; March's stays held until releaseHeld().
    server->route("PUT", "/habits/notes", ScriptedResponse::json(200, Json::object()));
    // That this call ends while March is still held is the point: a queue shared by all notes
    // would keep April waiting.
    runTask(habits().saveNote("april", 2026, 4));
    const auto sent = server->requestsTo(QStringLiteral("/habits/notes"));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].json()["content"], "april");
    server->releaseHeld();
    runTask(std::move(march));
    waitIdle();
    EXPECT_TRUE(store().getOutbox().empty());
}

TEST_F(HabitsServiceTest, FailuresAreLoggedWithTheirTags) {
    // Has to exist before the three calls, whose failures end in a log line and not in an error
    // for the caller.
    LogCapture log;
    goOffline();
    runTask(habits().fetchMonth(2026, 3));
    runTask(habits().fetchAnalytics(2026, 3));
    runTask(habits().updateHabit("h", "x", 2026, 3));
    for (const char* tag : {"[Habits fetch offline fallback]: ", "[Habits analytics unavailable]: ", "[Update habit offline fallback]: "})
        EXPECT_TRUE(log.containsPart(QString::fromLatin1(tag))) << tag;
}

} // namespace
