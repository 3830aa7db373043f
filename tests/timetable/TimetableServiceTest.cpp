// Timetable slots and the timetable service against the loopback server, online and offline.
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "services/timetable/TimetableService.h"
#include "store/DeviceDataOwner.h"
#include "store/MadeUpAccounts.h"
#include "store/Preferences.h"

using testing_support::runTask;
using testing_support::ScriptedResponse;

namespace {

// Days count from 0 for Monday, so 2 is Wednesday. The slot repeats weekly unless told otherwise,
// which the cases below rely on.
TimetableSlot weeklySlot(int dayOfWeek) {
    TimetableSlot s;
    s.dayOfWeek = dayOfWeek;
    return s;
}

// Fixes which rule wins when a slot has several: cancelled first, then a one-time date, then a
// complete date range, and last the weekly day with its start date.
TEST(TimetableSlotRecord, OccursOnTable) {
    const QDate wed(2025, 3, 5); // a Wednesday
    // Both its weekday and its one-time date match the Wednesday, and it still does not occur:
    // being cancelled outweighs them.
    TimetableSlot cancelled = weeklySlot(2);
    cancelled.cancelled = true;
    cancelled.oneTimeDate = wed;
    // Its weekday says Monday while its date is a Wednesday. The date alone decides, so the slot
    // occurs on that day and not a week later.
    TimetableSlot oneTime = weeklySlot(0);
    oneTime.oneTimeDate = wed;
    // A complete range covers the days from 3 to 5 March with both ends included, whatever the
    // weekday: the slot says Monday and still occurs on the Wednesday.
    TimetableSlot range = weeklySlot(0);
    range.rangeStartDate = QDate(2025, 3, 3);
    range.rangeEndDate = wed;
    // With no end the range is not used at all. The slot falls back to its weekday and occurs on 5
    // March, although the start given is 10 March.
    TimetableSlot halfRange = weeklySlot(2);
    halfRange.rangeStartDate = QDate(2025, 3, 10);
    // The start date itself counts. The same weekday seven days earlier does not.
    TimetableSlot fromWed = weeklySlot(2);
    fromWed.activeFrom = wed;
    TimetableSlot notWeekly = weeklySlot(2);
    notWeekly.repeatWeekly = false;
    // The slot is held by reference to save copies. The unnamed slot in the last row stays alive
    // as long as the array, because it is bound in a braced initializer.
    const struct {
        const TimetableSlot& slot;
        QDate day;
        bool occurs;
    } occursCases[] = {
        {cancelled, wed, false},          {oneTime, wed, true},           {oneTime, wed.addDays(7), false},
        {range, QDate(2025, 3, 3), true}, {range, wed, true},             {range, wed.addDays(1), false},
        {halfRange, wed, true},           {fromWed, wed, true},           {fromWed, wed.addDays(-7), false},
        {notWeekly, wed, false},          {weeklySlot(2), wed.addDays(1), false},
    };
    for (const auto& c : occursCases) EXPECT_EQ(c.slot.occursOn(c.day), c.occurs) << c.day.toString(Qt::ISODate).toStdString();

    // 02:00 at +05:30 is 20:30 UTC of the day before, so the date read is 4 March. A date without
    // a time has nothing to shift and stays as written.
    EXPECT_EQ(TimetableSlot::fromJson({{"oneTimeDate", "2025-03-05T02:00:00+05:30"}}).oneTimeDate, QDate(2025, 3, 4));
    EXPECT_EQ(TimetableSlot::fromJson({{"oneTimeDate", "2025-03-05"}}).oneTimeDate, QDate(2025, 3, 5));
    // A weekday given as text is an error and not a silent 0, which would put the slot on Monday.
    // A number with a fraction is cut down, 2.9 to 2, and a numeric id is accepted.
    EXPECT_THROW(TimetableSlot::fromJson({{"dayOfWeek", "Monday"}}), json::ReadError);
    EXPECT_EQ(TimetableSlot::fromJson({{"id", 42}, {"dayOfWeek", 2.9}}).dayOfWeek, 2);
    // Compares the whole text, so it fixes the order of the keys as well as the default of each
    // field not given. The date goes out as midnight without a zone.
    EXPECT_EQ(json::dump(TimetableSlot::fromJson({{"activeFrom", "2025-03-05"}}).toJson()),
              R"({"id":"","subject":"","notes":"","location":"","color":"#3B82F6","dayOfWeek":0,"startTime":"09:00","endTime":"10:00","repeatWeekly":true,"cancelled":false,"oneTimeDate":null,"rangeStartDate":null,"rangeEndDate":null,"activeFrom":"2025-03-05T00:00:00.000"})");
}

TEST(TimetableSlotRecord, TimeTexts) {
    // A text without a colon gives 0, and a part that is no number counts as 0. The parts are not
    // checked against a clock: 25:99 gives 25 * 60 + 99 = 1599.
    const std::pair<const char*, int> minuteCases[] = {{"9", 0}, {"9:x", 540}, {"25:99", 1599}, {"x:30", 30}, {"10:30", 630}};
    for (const auto& [text, minutes] : minuteCases) EXPECT_EQ(TimetableSlot::minutesOf(QString::fromLatin1(text)), minutes) << text;
    // Hours 0 and 12 are both written as 12, with AM and PM. Without a colon the text comes back
    // unchanged, and an hour too large still wraps: 25 leaves 1 after division by 12, giving 01:99
    // PM.
    const std::pair<const char*, const char*> to12Cases[] = {{"09:00", "09:00 AM"}, {"13:30", "01:30 PM"}, {"00:15", "12:15 AM"},
                                                             {"12:00", "12:00 PM"}, {"9", "9"}, {"25:99", "01:99 PM"}};
    for (const auto& [in, out] : to12Cases) EXPECT_EQ(TimetableService::to12Hour(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
    // The pm mark is read in either case and 12 AM becomes 00. Without a mark the hour is just
    // padded to two digits, and a text that is no time comes back as it was.
    const std::pair<const char*, const char*> to24Cases[] = {{"9:05 pm", "21:05"}, {"12:30 AM", "00:30"}, {"7:00", "07:00"},
                                                             {"25:00", "25:00"}, {"noon", "noon"}};
    for (const auto& [in, out] : to24Cases) EXPECT_EQ(TimetableService::to24Hour(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
    // An end at or before the start lies on the next day: 600 to 600 is a full 24h, and 1320 to
    // 120 is 1440 - 1320 + 120 = 240 minutes, or 4h. Minutes are padded to two digits after hours
    // but not alone.
    const std::tuple<int, int, const char*> durationCases[] = {{540, 630, "1h 30m"}, {540, 605, "1h 05m"}, {540, 545, "5m"},
                                                               {540, 600, "1h"},     {600, 600, "24h"},    {1320, 120, "4h"}};
    for (const auto& [a, b, text] : durationCases) EXPECT_EQ(TimetableService::formatDuration(a, b), QString::fromLatin1(text));
}

// The service is one shared instance that remembers the active timetable. Tests that need a device
// without one, or change the account, have to clear that memory and not just the stored
// preference.
class TimetableServiceTest : public SyncFixture {
protected:
    static TimetableService& timetable() { return TimetableService::instance(); }
    // The POST pattern has no slash before its star, so it covers making a timetable as well as
    // adding a slot to one. The other methods are cut too, which leaves no way to the server.
    void timetableOffline() {
        server->route("GET", "/timetables", ScriptedResponse::dropped());
        server->route("POST", "/timetables*", ScriptedResponse::dropped());
        server->route("PATCH", "/timetables/*", ScriptedResponse::dropped());
        server->route("DELETE", "/timetables/*", ScriptedResponse::dropped());
    }
    // The account's list of timetables answers empty: its first timetable is made by the first slot added.
    void noTimetableYet() { server->route("GET", "/timetables", ScriptedResponse::json(200, Json::array())); }
    // Listing and creating use the same path, so the requests are told apart by their method.
    int timetablesMade() const {
        int made = 0;
        for (const auto& r : server->requestsTo(QStringLiteral("/timetables")))
            if (r.method == "POST") ++made;
        return made;
    }
    const QDate kWed{2025, 3, 5};
};

// Shows what a fetch may replace and what it must keep: a usable answer takes the place of the
// cached slots, an unusable or empty one does not, and a slot still waiting to be sent survives
// both.
TEST_F(TimetableServiceTest, FetchTakesTheActiveTimetableAndKeepsWaitingSlots) {
    // The active timetable is the second in the list, so taking the first would give slot x. The 7
    // among its slots is no slot and is passed over without losing s1.
    server->route("GET", "/timetables", ScriptedResponse::json(200, Json::array({
        {{"id", "t1"}, {"isActive", false}, {"slots", Json::array({{{"id", "x"}}})}},
        {{"id", "t/2"}, {"isActive", true}, {"slots", Json::array({{{"id", "s1"}, {"subject", "Maths"}}, 7})}}})));
    const auto fetchedSlots = runTask(timetable().fetch());
    ASSERT_EQ(fetchedSlots.size(), 1);
    EXPECT_EQ(fetchedSlots.front().id, u"s1");
    EXPECT_EQ(store().prefs().getString(StoreKeys::activeTimetableId).value_or(QString()), u"t/2");

    // An empty list, an object in place of a list, and a slot with an unreadable weekday. After
    // each the one slot fetched before is still returned.
    for (const Json& answer : {Json::array(), Json{{"data", Json::array()}}, Json::array({{{"slots", Json::array({{{"dayOfWeek", "Mon"}}})}}})}) {
        server->route("GET", "/timetables", ScriptedResponse::json(200, answer));
        EXPECT_EQ(runTask(timetable().fetch()).size(), 1) << answer.dump();
    }

    // Added offline: kept by a later fetch while its POST waits.
    server->route("POST", "/timetables/*", ScriptedResponse::dropped());
    // The slot runs over midnight, from 22:00 to 01:00, and is accepted as it is. Its ts_ id is a
    // temporary one made on the device.
    const auto local = runTask(timetable().addSlot(QStringLiteral("Physics"), kWed, QStringLiteral("22:00"), QStringLiteral("01:00"),
                                                   0xFF38BDF8u, QString(), QStringLiteral("Optics")));
    ASSERT_TRUE(local);
    EXPECT_TRUE(local->id.startsWith(u"ts_"));
    ASSERT_EQ(store().getOutbox().size(), 1u);
    // The slash in the id t/2 is written as %2F. Left as it is, it would split the id into two
    // parts of the path.
    EXPECT_EQ(store().getOutbox().front().endpoint, u"/timetables/t%2F2/slots");
    // The temporary id is not sent, the empty location is left out, and the colour loses its alpha
    // part: 0xFF38BDF8 becomes #38BDF8.
    EXPECT_EQ(json::dump(store().getOutbox().front().payload),
              R"({"subject":"Physics","dayOfWeek":2,"startTime":"22:00","endTime":"01:00","color":"#38BDF8","repeatWeekly":true,"notes":"Optics","activeFrom":"2025-03-05T00:00:00.000"})");
    // The server now lists the active timetable with no slots, so s1 goes and the one slot
    // returned below is the waiting one.
    server->route("GET", "/timetables", ScriptedResponse::json(200, Json::array({{{"id", "t/2"}, {"isActive", true}, {"slots", Json::array()}}})));
    ConnectivityService::instance().reportReachable();
    EXPECT_EQ(runTask(timetable().fetch()).size(), 1);
}

// Without a timetable id there is no path to queue the slot under. The call therefore gives
// nothing back and leaves both the cache and the outbox empty, so no slot appears that could not
// be sent later.
TEST_F(TimetableServiceTest, OfflineWithoutATimetableAddsNothing) {
    timetableOffline();
    EXPECT_FALSE(runTask(timetable().addSlot(QStringLiteral("Maths"), kWed, QStringLiteral("09:00"), QStringLiteral("10:00"), 0, {}, {})));
    EXPECT_TRUE(timetable().getCached().isEmpty());
    EXPECT_TRUE(store().getOutbox().empty());
}

// The device knows no timetable of the account (its first fetch failed): a slot goes to the account's active
// timetable, and a first timetable is made only when the account's list answers empty. When the list cannot be
// read, nothing is added: the page says to try again.
TEST_F(TimetableServiceTest, ASlotAddedAfterAFailedFirstFetchLandsInTheAccountsActiveTimetable) {
    struct Case {
        const char* name;
        ScriptedResponse list;
        QString landsIn; // empty: nothing is added
        int made;        // timetables made
    };
    const Json both = Json::array({{{"id", "t_old"}, {"isActive", false}, {"slots", Json::array()}},
                                   {{"id", "t_live"}, {"isActive", true}, {"slots", Json::array()}}});
    const Case cases[] = {
        {"the list cannot be read", ScriptedResponse::json(503, {{"message", "down"}}), {}, 0},
        {"the connection drops", ScriptedResponse::dropped(), {}, 0},
        {"an answer that is no list", ScriptedResponse::json(200, {{"data", Json::array()}}), {}, 0},
        {"the account's timetables", ScriptedResponse::json(200, both), QStringLiteral("/timetables/t_live/slots"), 0},
        {"no timetable yet", ScriptedResponse::json(200, Json::array()), QStringLiteral("/timetables/t_new/slots"), 1},
    };
    server->route("POST", "/timetables", ScriptedResponse::json(201, {{"id", "t_new"}}));
    // Echoes the slot with an id of the server's own, so the test can tell an answer taken from
    // the server from a slot made up on the device.
    server->route("POST", "/timetables/*", [](const testing_support::RecordedRequest& r) {
        Json slot = r.json();
        slot["id"] = "srv";
        return ScriptedResponse::json(201, slot);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The timetable is known in three places: the service's memory, the preference and the
        // stored list. All three are cleared, or a case would go on with the timetable found by
        // the one before.
        timetable().forgetActiveTimetable();
        store().prefs().remove(StoreKeys::activeTimetableId);
        store().saveEntityList(StoreKeys::timetables, JsonList());
        // This failure is the first fetch the test is about. The list the case describes is put in
        // place afterwards, so addSlot is the first to see it.
        server->route("GET", "/timetables", ScriptedResponse::json(503, {{"message", "down"}}));
        EXPECT_TRUE(runTask(timetable().fetch()).isEmpty());
        server->route("GET", "/timetables", c.list);
        ConnectivityService::instance().reportReachable();
        // Forgets the requests of the failed fetch and of earlier cases, so the counts below
        // belong to this one addition.
        server->clearRequests();

        const auto added = runTask(timetable().addSlot(QStringLiteral("Maths"), kWed, QStringLiteral("09:00"),
                                                       QStringLiteral("10:00"), 0, {}, {}));
        // Checked for the refused cases too: an unreadable list or an object must not be taken for
        // an account without timetables, because making one then could leave the account with two.
        EXPECT_EQ(timetablesMade(), c.made);
        if (c.landsIn.isEmpty()) {
            EXPECT_FALSE(added);
            EXPECT_TRUE(timetable().getCached().isEmpty());
            EXPECT_TRUE(store().getOutbox().empty());
            continue;
        }
        ASSERT_TRUE(added);
        // Online the slot comes back with the server's id, and nothing waits in the outbox.
        EXPECT_EQ(added->id, u"srv");
        EXPECT_EQ(server->requestsTo(c.landsIn).size(), 1);
        EXPECT_TRUE(store().getOutbox().empty());
    }
}

// The second addition begins while the first is still making the timetable. It has to wait for
// that one creation and use its id, not start another.
TEST_F(TimetableServiceTest, TwoEarlyAdditionsShareOneTimetable) {
    noTimetableYet();
    ScriptedResponse created = ScriptedResponse::json(201, {{"id", "t9"}});
    // Holds back the answer for 150 ms, so that the creation is still open when the second
    // addition arrives.
    created.delayMs = 150;
    server->route("POST", "/timetables", created);
    server->route("POST", "/timetables/t9/slots", [](const testing_support::RecordedRequest& r) {
        Json slot = r.json();
        slot["id"] = "srv";
        return ScriptedResponse::json(201, slot);
    });
    // Both tasks are started before either is waited for. Waiting for the first at once would run
    // them one after the other and miss the case.
    auto first = timetable().addSlot(QStringLiteral("A"), kWed, QStringLiteral("09:00"), QStringLiteral("10:00"), 0, {}, {});
    auto second = timetable().addSlot(QStringLiteral("B"), kWed, QStringLiteral("11:00"), QStringLiteral("12:00"), 0, {}, {});
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_TRUE(runTask(std::move(second)));
    EXPECT_EQ(timetablesMade(), 1);
    EXPECT_EQ(server->requestsTo(QStringLiteral("/timetables/t9/slots")).size(), 2);
}

// A slot that is waiting and one the server knows take different ways: changes to the first line
// up behind its POST, while repeated changes to the second share one place in the outbox.
TEST_F(TimetableServiceTest, UpdateAndDeleteOfWaitingAndServerSlots) {
    // Giving the device a known timetable lets slots be queued offline, since their path needs its
    // id.
    store().prefs().setString(StoreKeys::activeTimetableId, QStringLiteral("t1"));
    (void)timetable().getCached();
    timetableOffline();
    auto local = runTask(timetable().addSlot(QStringLiteral("Chem"), kWed, QStringLiteral("09:00"), QStringLiteral("10:00"), 0, {}, {}));
    ASSERT_TRUE(local);
    local->subject = QStringLiteral("Chemistry");
    local->location = QStringLiteral("Lab 2");
    EXPECT_TRUE(runTask(timetable().updateSlot(*local)));
    // The POST may have made the slot already: the edit waits behind it as a PATCH of its own.
    ASSERT_EQ(store().getOutbox().size(), 2u);
    // The waiting POST keeps its first content. Writing the new subject into it could lose the
    // edit if the server had already taken the request.
    EXPECT_EQ(store().getOutbox().front().payload["subject"], "Chem");
    const SyncAction edit = store().getOutbox().back();
    EXPECT_EQ(edit.method + u' ' + edit.endpoint, QStringLiteral("PATCH /timetables/t1/slots/") + local->id);
    EXPECT_EQ(edit.payload["subject"], "Chemistry");
    EXPECT_EQ(edit.payload["location"], "Lab 2");
    EXPECT_EQ(timetable().getCached().front().subject, u"Chemistry");

    // A server slot: PATCH of every key but "id", queued once under its own id however often it fails.
    TimetableSlot server1;
    server1.id = QStringLiteral("s1");
    server1.subject = QStringLiteral("Bio");
    // Puts the slot straight into the cache, as if it had come from the server, with no request
    // and nothing queued.
    timetable()._cacheUpsert(server1);
    EXPECT_TRUE(runTask(timetable().updateSlot(server1)));
    EXPECT_TRUE(runTask(timetable().updateSlot(server1)));
    QStringList ids;
    for (const auto& a : store().getOutbox()) ids << a.id;
    // The action id is made from the slot's id, so the second failed update takes the place of the
    // first and the outbox does not grow with each try.
    EXPECT_EQ(ids.count(TimetableService::updateActionId(QStringLiteral("s1"))), 1);
    EXPECT_FALSE(store().getOutbox().back().payload.contains("id"));

    // Deleted: the deletion too waits behind the POST; nothing went out under the temporary id.
    runTask(timetable().deleteSlot(local->id));
    EXPECT_EQ(store().getOutbox().back().method + u' ' + store().getOutbox().back().endpoint,
              QStringLiteral("DELETE /timetables/t1/slots/") + local->id);
    // The server does not know the temporary id, so neither the edit nor the deletion may be sent
    // while the POST that would give a real id is still waiting.
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/timetables/t1/slots/") + local->id).isEmpty());
}

// The id of a timetable made during this session has to be remembered for later. The edits made
// offline are queued under tt9, though no fetch ever listed that timetable.
TEST_F(TimetableServiceTest, AFirstTimetableMadeOnlineNamesTheOfflineEditsOfItsSlots) {
    // A new account: no timetable anywhere yet; the first slot makes one, then the connection goes.
    server->route("GET", "/timetables", ScriptedResponse::json(200, Json::array()));
    server->route("POST", "/timetables", ScriptedResponse::json(201, {{"id", "tt9"}, {"name", "My Timetable"}}));
    server->route("POST", "/timetables/tt9/slots", [](const testing_support::RecordedRequest& r) {
        Json body = r.json();
        body["id"] = "slot9";
        return ScriptedResponse::json(201, body);
    });
    (void)timetable().getCached();
    EXPECT_TRUE(runTask(timetable().fetch()).isEmpty());
    auto added = runTask(timetable().addSlot(QStringLiteral("Quant"), kWed, QStringLiteral("19:00"), QStringLiteral("20:00"), 0, {}, {}));
    ASSERT_TRUE(added);
    ASSERT_EQ(added->id, u"slot9");
    // From here on no request succeeds. The fetch that follows fails as well, and it must not make
    // the service forget the timetable or the slot.
    timetableOffline();
    (void)runTask(timetable().fetch());
    added->notes = QStringLiteral("Percentages");
    EXPECT_TRUE(runTask(timetable().updateSlot(*added)));
    runTask(timetable().deleteSlot(added->id));
    QStringList endpoints;
    for (const auto& a : store().getOutbox()) endpoints << a.method + u' ' + a.endpoint;
    // Both actions stay and keep their order: the deletion comes after the edit and does not
    // remove it from the outbox.
    EXPECT_EQ(endpoints, QStringList({QStringLiteral("PATCH /timetables/tt9/slots/slot9"),
                                      QStringLiteral("DELETE /timetables/tt9/slots/slot9")}));
}

// When the queued POST is finally answered, the slot in the cache changes its temporary id for
// srv7. It stays one slot and does not stand beside a second copy.
TEST_F(TimetableServiceTest, ReplayedSlotPostSwapsTheServerId) {
    store().prefs().setString(StoreKeys::activeTimetableId, QStringLiteral("t1"));
    (void)timetable().getCached();
    timetableOffline();
    const auto local = runTask(timetable().addSlot(QStringLiteral("Chem"), kWed, QStringLiteral("09:00"), QStringLiteral("10:00"), 0, {}, {}));
    ASSERT_TRUE(local);
    // Just the addition of slots is answered again; the other routes stay cut. The sync therefore
    // has one request it can complete.
    server->route("POST", "/timetables/t1/slots", ScriptedResponse::json(201, {{"id", "srv7"}}));
    ConnectivityService::instance().reportReachable();
    runSync();
    waitIdle();
    EXPECT_TRUE(store().getOutbox().empty());
    ASSERT_EQ(timetable().getCached().size(), 1);
    EXPECT_EQ(timetable().getCached().front().id, u"srv7");
}

TEST_F(TimetableServiceTest, ATimetableWhoseCreationTimedOutIsAskedForAgainUnderTheSameRequestId) {
    // The server makes the timetable as the request arrives; the first answer comes after the client gave up.
    noTimetableYet();
    // Counts the creations as they reach the server, not as they are answered, because the first
    // answer comes too late to be seen.
    int made = 0;
    server->route("POST", "/timetables", [&made](const testing_support::RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::json(201, {{"id", "t9"}});
        // The first answer is held back 60 seconds, far beyond the point at which the client stops
        // waiting. The second comes at once.
        if (++made == 1) response.delayMs = 60'000;
        return response;
    });
    server->route("POST", "/timetables/t9/slots", ScriptedResponse::json(201, {{"id", "srv"}, {"subject", "B"}}));
    auto first = timetable().addSlot(QStringLiteral("A"), kWed, QStringLiteral("09:00"), QStringLiteral("10:00"), 0, {}, {});
    // The clock may move only after the request has arrived. Earlier, the client could give up
    // before the server had made anything, and that is a different case.
    ASSERT_TRUE(testing_support::waitUntil([&] { return made == 1; }));
    // Just over 20 seconds, enough for the client to give up while the answer is still 40 seconds
    // away. The slot A is then not added.
    clock->advance(20'001);
    EXPECT_FALSE(runTask(std::move(first)));

    ConnectivityService::instance().reportReachable();
    EXPECT_TRUE(runTask(timetable().addSlot(QStringLiteral("B"), kWed, QStringLiteral("11:00"), QStringLiteral("12:00"), 0, {}, {})));
    QList<testing_support::RecordedRequest> creates;
    for (const auto& r : server->requestsTo(QStringLiteral("/timetables")))
        if (r.method == "POST") creates << r;
    ASSERT_EQ(creates.size(), 2);
    const auto requestId = creates[0].header("X-Client-Request-Id");
    ASSERT_TRUE(requestId && !requestId->isEmpty());
    // The equal ids let a server recognise the second creation as a repeat of the first. A new id
    // would ask it for another timetable.
    EXPECT_EQ(creates[1].header("X-Client-Request-Id"), requestId);
    // One slot arrives, B. The addition that timed out was reported as failed and is not sent
    // later on its own.
    EXPECT_EQ(server->requestsTo(QStringLiteral("/timetables/t9/slots")).size(), 1);
}

// The first timetable's create got no answer, and the app restarted: the create goes again under the request id it
// went with first, so a server that made it then makes no second timetable.
TEST_F(TimetableServiceTest, TheFirstTimetablesCreateKeepsItsRequestIdAcrossARestart) {
    noTimetableYet();
    server->route("POST", "/timetables", ScriptedResponse::dropped());
    EXPECT_FALSE(runTask(timetable().addSlot(QStringLiteral("A"), kWed, QStringLiteral("09:00"), QStringLiteral("10:00"), 0, {}, {})));
    // After this the service can know the request id only from what was stored on the device,
    // since nothing held in memory is left.
    restartApp();
    server->route("GET", "/timetables", ScriptedResponse::json(200, Json::array()));
    server->route("POST", "/timetables", ScriptedResponse::json(201, {{"id", "t9"}}));
    server->route("POST", "/timetables/t9/slots", ScriptedResponse::json(201, {{"id", "srv"}, {"subject", "B"}}));
    ConnectivityService::instance().reportReachable();
    EXPECT_TRUE(runTask(timetable().addSlot(QStringLiteral("B"), kWed, QStringLiteral("11:00"), QStringLiteral("12:00"), 0, {}, {})));
    const auto creates = server->requestsTo(QStringLiteral("/timetables"));
    QList<testing_support::RecordedRequest> posts;
    for (const auto& r : creates)
        if (r.method == "POST") posts << r;
    // The server's record spans the restart, so the creation before it and the one after it can be
    // compared side by side.
    ASSERT_EQ(posts.size(), 2);
    const auto requestId = posts[0].header("X-Client-Request-Id");
    ASSERT_TRUE(requestId && !requestId->isEmpty());
    EXPECT_EQ(posts[1].header("X-Client-Request-Id"), requestId);
    // Answered: the next timetable made (another account's, or after this one is gone) is a create of its own.
    EXPECT_FALSE(store().prefs().getString(StoreKeys::timetableCreateRequest).has_value());
}

// The first timetable's create of one account got no answer; another account signs in and its own first create is
// lost too: when the first account makes its timetable again, the create goes under the request id it went with
// first, so a server that made it then makes no second timetable.
TEST_F(TimetableServiceTest, TheFirstTimetablesCreateKeepsItsRequestIdWhileAnotherAccountMakesItsOwn) {
    // Changes the account in all three places that know it: the token sent with requests, the user
    // of the sync, and the timetable the service remembers.
    const auto signInAs = [&](const QString& account) {
        ApiClient::instance().setTokens(QStringLiteral("token-") + account);
        sync().setCurrentUserId(account);
        timetable().forgetActiveTimetable();
    };
    noTimetableYet();
    server->route("POST", "/timetables", ScriptedResponse::dropped());
    EXPECT_FALSE(runTask(timetable().addSlot(QStringLiteral("A"), kWed, QStringLiteral("09:00"), QStringLiteral("10:00"), 0, {}, {})));
    // The second account's lost creation comes between the two of the first. With room for a
    // single request id it would overwrite the first account's.
    signInAs(QStringLiteral("u2"));
    EXPECT_FALSE(runTask(timetable().addSlot(QStringLiteral("B"), kWed, QStringLiteral("09:00"), QStringLiteral("10:00"), 0, {}, {})));
    signInAs(QStringLiteral("u1"));
    server->route("POST", "/timetables", ScriptedResponse::json(201, {{"id", "t9"}}));
    server->route("POST", "/timetables/t9/slots", ScriptedResponse::json(201, {{"id", "srv"}, {"subject", "C"}}));
    ConnectivityService::instance().reportReachable();
    EXPECT_TRUE(runTask(timetable().addSlot(QStringLiteral("C"), kWed, QStringLiteral("11:00"), QStringLiteral("12:00"), 0, {}, {})));

    QList<testing_support::RecordedRequest> posts;
    for (const auto& r : server->requestsTo(QStringLiteral("/timetables")))
        if (r.method == "POST") posts << r;
    ASSERT_EQ(posts.size(), 3);
    // A missing header becomes an empty text, so a request without an id shows up as a failed
    // check on the text and does not break the test off.
    const auto header = [&](int i, const QByteArray& name) { return QString::fromLatin1(posts[i].header(name).value_or(QByteArray())); };
    const QString first = header(0, "X-Client-Request-Id");
    ASSERT_FALSE(first.isEmpty());
    // Two accounts must not share an id, or a server could take the second account's creation for
    // a repeat of the first one's. The tokens checked with the ids show which account sent which
    // request.
    EXPECT_NE(header(1, "X-Client-Request-Id"), first);
    EXPECT_EQ(header(1, "Authorization"), QStringLiteral("Bearer token-u2"));
    EXPECT_EQ(header(2, "X-Client-Request-Id"), first);
    EXPECT_EQ(header(2, "Authorization"), QStringLiteral("Bearer token-u1"));
}

// A session whose answer named no user made its first timetable, and the answer was lost; the session is then
// handed to the account it proved to be. That account's next create goes under the same request id, so a server
// that made the timetable then makes no second one.
TEST_F(TimetableServiceTest, TheFirstTimetablesRequestIdGoesWithAMadeUpSessionsHandOver) {
    const QString madeUp = MadeUpAccounts::newId();
    sync().setCurrentUserId(madeUp);
    // Marks the data on the device as belonging to the made-up account, so that there is an owner
    // to hand over from in the adoption below.
    DeviceDataOwner::claim(store(), madeUp);
    noTimetableYet();
    server->route("POST", "/timetables", ScriptedResponse::dropped());
    EXPECT_FALSE(runTask(timetable().addSlot(QStringLiteral("A"), kWed, QStringLiteral("09:00"), QStringLiteral("10:00"), 0, {}, {})));

    // The hand-over comes before the change of user. By the time u1 adds a slot, the request id
    // stored under the made-up account has to be u1's.
    DeviceDataOwner::adopt(store(), madeUp, QStringLiteral("u1"));
    sync().setCurrentUserId(QStringLiteral("u1"));
    server->route("GET", "/timetables", ScriptedResponse::json(200, Json::array()));
    server->route("POST", "/timetables", ScriptedResponse::json(201, {{"id", "t9"}}));
    server->route("POST", "/timetables/t9/slots", ScriptedResponse::json(201, {{"id", "srv"}, {"subject", "B"}}));
    ConnectivityService::instance().reportReachable();
    EXPECT_TRUE(runTask(timetable().addSlot(QStringLiteral("B"), kWed, QStringLiteral("11:00"), QStringLiteral("12:00"), 0, {}, {})));

    QList<testing_support::RecordedRequest> posts;
    for (const auto& r : server->requestsTo(QStringLiteral("/timetables")))
        if (r.method == "POST") posts << r;
    ASSERT_EQ(posts.size(), 2);
    const auto requestId = posts[0].header("X-Client-Request-Id");
    ASSERT_TRUE(requestId && !requestId->isEmpty());
    // Compare the test before this one: an account that merely signs in gets an id of its own,
    // while one that takes over a session takes over its open creation too.
    EXPECT_EQ(posts[1].header("X-Client-Request-Id"), requestId);
}

// The first account's timetable is made while it signs out and another signs in: the answer is not the second
// account's active timetable, and the slot that asked for it goes nowhere.
TEST_F(TimetableServiceTest, ATimetableMadeForAnAccountThatSignedOutIsNotTheNextOnes) {
    ScriptedResponse made = ScriptedResponse::json(201, {{"id", "theirs"}});
    // Leaves 300 ms between the creation reaching the server and its answer, and the change of
    // account falls into that gap.
    made.delayMs = 300;
    noTimetableYet();
    server->route("POST", "/timetables", made);
    auto added = timetable().addSlot(QStringLiteral("A"), kWed, QStringLiteral("09:00"), QStringLiteral("10:00"), 0, {}, {});
    // The request must already be on its way under the first account. Switching sooner would have
    // the creation sent for the second one.
    ASSERT_TRUE(testing_support::waitUntil([&] { return timetablesMade() == 1; }));
    ApiClient::instance().setTokens(QStringLiteral("token-u2"));
    sync().setCurrentUserId(QStringLiteral("u2"));
    timetable().forgetActiveTimetable();

    // The answer is a plain success, but it belongs to an account no longer signed in. The slot is
    // dropped instead of being added for the wrong person.
    EXPECT_FALSE(runTask(std::move(added)));
    // The id theirs must not be stored, or the second account's later slots would be sent to a
    // timetable that is not its own. The cache and the outbox stay empty for the same reason.
    EXPECT_FALSE(store().prefs().getString(StoreKeys::activeTimetableId).has_value());
    EXPECT_TRUE(timetable().getCached().isEmpty());
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/timetables/theirs/slots")).isEmpty());
}

} // namespace
