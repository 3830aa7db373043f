// Journal records and the journal service against the loopback server.
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "models/dashboard/RecordText.h"
#include "services/journal/JournalService.h"

using testing_support::runTask;
using testing_support::ScriptedResponse;

namespace {

// The parse result is dereferenced without a check, so the literals passed in have to be valid
// JSON.
Json journalParse(const char* text) { return *json::parse(std::string_view(text)); }

// Words match in either case and with blanks around them, while text that matches nothing, an
// empty string included, gives great instead of an error.
TEST(JournalRecordTest, MoodFromText) {
    // The two emoji rows differ by a leading space: the bare emoji is recognised as bad, the one
    // with the space falls through to great. Trimming therefore helps the words but not the emoji.
    const std::pair<QString, JournalMood> cases[] = {
        {QStringLiteral(" good "), JournalMood::good},       {QStringLiteral("Okay"), JournalMood::okay},
        {QStringLiteral("\U0001F614"), JournalMood::bad},     {QStringLiteral(" \U0001F614"), JournalMood::great},
        {QString(), JournalMood::great},                      {QStringLiteral("sleepy"), JournalMood::great}};
    for (const auto& [text, mood] : cases) EXPECT_EQ(JournalMoods::fromString(text), mood) << text.toStdString();
}

// fromJson takes partial objects and several spellings of a key. These cases pin its defaults and
// which key wins when more than one is present.
TEST(JournalRecordTest, ReadsCacheAndServerForms) {
    const auto bare = StudyJournalEntryModel::fromJson(journalParse(R"({"date":"2025-03-04","mood":"bad"})"));
    EXPECT_EQ(bare.mood, JournalMood::bad);
    // Without an id, one is made from the entry's date: "j_" and the milliseconds of local
    // midnight on 4 March 2025. The same day read twice this way gets the same id.
    EXPECT_EQ(bare.id, QStringLiteral("j_") + QString::number(QDateTime(QDate(2025, 3, 4), QTime(0, 0)).toMSecsSinceEpoch()));
    // The defaults for a missing energy level and productivity score are not zero, so an entry
    // without them still counts in the averages with 4 and 8.
    EXPECT_EQ(bare.energyLevel, 4);
    EXPECT_EQ(bare.productivityScore, 8);
    EXPECT_EQ(bare.studyHours, 0);
    // Minutes are turned into hours when no hour field is given: 90 / 60 = 1.5.
    EXPECT_DOUBLE_EQ(StudyJournalEntryModel::fromJson(journalParse(R"({"durationMinutes":90})")).studyHours, 1.5);
    // With three sources present, studiedHours wins: the result is 2, not the 3 of studyHours or
    // the 1 that 60 minutes would give.
    EXPECT_DOUBLE_EQ(StudyJournalEntryModel::fromJson(journalParse(R"({"studiedHours":2,"studyHours":3,"durationMinutes":60})")).studyHours, 2);
    EXPECT_EQ(StudyJournalEntryModel::fromJson(journalParse(R"({"_id":"x7"})")).id, u"x7");
    // A reflection on its own also fills content, so code that reads either field finds the text.
    const auto reflection = StudyJournalEntryModel::fromJson(journalParse(R"({"reflection":"r"})"));
    EXPECT_EQ(reflection.content, u"r");
    EXPECT_EQ(reflection.reflection, u"r");
    // A number sent as a string is an error and not a default. The day fetch relies on this: an
    // answer with a malformed energyLevel leaves the cached entry in use.
    EXPECT_THROW(StudyJournalEntryModel::fromJson(journalParse(R"({"energyLevel":"5"})")), std::invalid_argument);
    // A zoned date gives its UTC day.
    EXPECT_EQ(StudyJournalEntryModel::fromJson(journalParse(R"({"date":"2025-03-04T23:30:00Z"})")).dayKey(), u"2025-03-04");
}

// With no content, the improvement text is trimmed and put behind "To improve: " to serve as both
// content and reflection, so neither goes out empty.
TEST(JournalRecordTest, ServerFormFallsBackToImprovement) {
    StudyJournalEntryModel e;
    e.date = QDateTime(QDate(2025, 3, 4), QTime(9, 0));
    e.toImprove = QStringLiteral("  focus ");
    // The whole string is compared, so this also fixes the key order, the upper-case mood, the
    // date cut to its day (09:00 is dropped) and the absence of the empty gratitude.
    EXPECT_EQ(json::dump(e.toApiPayload()),
              R"({"date":"2025-03-04","content":"To improve: focus","mood":"GREAT","improvement":"focus","reflection":"To improve: focus","energyLevel":4,"productivityScore":8})");
    // A gratitude without a wentWell is the hard case, since fromJson can fill wentWell from
    // gratitude. "tea" must not turn up there after a trip through the cache.
    StudyJournalEntryModel g = e;
    g.gratitude = QStringLiteral("tea");
    // The cache form keeps both: each field reads back its own.
    EXPECT_EQ(StudyJournalEntryModel::fromJson(g.toJson()).wentWell, QString());
    EXPECT_EQ(StudyJournalEntryModel::fromJson(g.toJson()).gratitude, u"tea");
}

// Drives the one shared JournalService with the clock, server and store of SyncFixture, so "today"
// in these tests is the day of the fixture's clock.
class JournalServiceTest : public SyncFixture {
protected:
    JournalService& service() { return JournalService::instance(); }
    // Dated by the fixture's clock, so that the service finds it as today's entry. The "j_" id has
    // the form made on the device, unlike server ids such as "s1", and deletion treats the two
    // forms differently.
    StudyJournalEntryModel entry(const QString& content) {
        StudyJournalEntryModel e;
        e.date = clock->now();
        e.id = QStringLiteral("j_1");
        e.content = content;
        return e;
    }
};

TEST_F(JournalServiceTest, StreakAndAverages) {
    // Builds an entry the given number of days before now, with energy 4 for an even distance and
    // 3 for an odd one.
    auto day = [&](int back) {
        StudyJournalEntryModel e;
        e.date = clock->now().addDays(-back);
        e.energyLevel = back % 2 ? 3 : 4;
        return e;
    };
    EXPECT_EQ(JournalAnalytics::calculateStreak({day(0), day(1), day(2)}), 3);
    // A streak may end today or yesterday, so a day not yet written does not break it: yesterday
    // and the day before give 2. The day before yesterday alone gives 0, and a gap at yesterday
    // stops the count at 1.
    EXPECT_EQ(JournalAnalytics::calculateStreak({day(1), day(2)}), 2);
    EXPECT_EQ(JournalAnalytics::calculateStreak({day(2)}), 0);
    EXPECT_EQ(JournalAnalytics::calculateStreak({day(0), day(2)}), 1);
    // Today has energy 4 and yesterday 3, so the mean is 7 / 2 = 3.5.
    EXPECT_DOUBLE_EQ(JournalAnalytics::calculateAvgEnergy({day(0), day(1)}), 3.5);
    // An empty list has a mean of 0 instead of a division by zero.
    EXPECT_EQ(JournalAnalytics::calculateAvgProductivity({}), 0);
}

// A day fetch gives the server's entry when the answer holds a readable one, and otherwise what
// the cache has. A null or missing entry in a 200 answer does not erase the cached day.
TEST_F(JournalServiceTest, DayFetchTableFallsBackToTheCache) {
    service()._cacheSingleEntry(entry(QStringLiteral("cached")));
    struct Case {
        ScriptedResponse answer;
        const char* content;
    };
    // The order matters, because the rows share one cache. The four answers without a usable entry
    // come first and must leave "cached" in place; the last one overwrites it.
    const Case cases[] = {
        {ScriptedResponse::json(200, {{"data", nullptr}}), "cached"},
        {ScriptedResponse::json(200, Json::object()), "cached"},
        {ScriptedResponse::json(500, {{"message", "x"}}), "cached"},
        {ScriptedResponse::json(200, {{"energyLevel", "high"}, {"content", "bad"}}), "cached"},
        {ScriptedResponse::json(200, {{"data", {{"id", "s1"}, {"content", "server"}, {"date", json::toStd(record::dayKey(clock->now()))}}}}), "server"},
    };
    for (const auto& c : cases) {
        server->route("GET", "/journal", c.answer);
        const auto got = runTask(service().fetchTodayJournal());
        ASSERT_TRUE(got);
        EXPECT_EQ(got->content, QString::fromUtf8(c.content));
    }
    // The server's entry has taken the place of "j_1" for the same day, its id included.
    EXPECT_EQ(service().getCachedTodayJournal()->id, u"s1");
    EXPECT_EQ(server->requestsTo(QStringLiteral("/journal")).back().queryItem(QStringLiteral("date")), record::dayKey(clock->now()));
}

// A list answer replaces the cached list, but just when a list can be found in it.
TEST_F(JournalServiceTest, ListFetchReplacesOrKeepsTheCache) {
    service()._cacheSingleEntry(entry(QStringLiteral("local")));
    // A 200 answer whose data has no known list key counts as no list, not as an empty one, so the
    // local entry survives.
    server->route("GET", "/journal/list", ScriptedResponse::json(200, {{"data", {{"other", Json::array()}}}}));
    EXPECT_EQ(runTask(service().fetchJournalList()).front().content, u"local");
    // This list does not mention today's "local" entry, and no save of it waits in the outbox, so
    // the result holds one entry, "a". A waiting save would have protected it.
    server->route("GET", "/journal/list", ScriptedResponse::json(200, {{"data", {{"items", {{{"date", "2025-01-02"}, {"content", "a"}}}}}}}));
    const auto list = runTask(service().fetchJournalList());
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(service().getCachedJournalList().front().content, u"a");
    // Called without arguments, the fetch asks for the first page of 50.
    const auto req = server->requestsTo(QStringLiteral("/journal/list")).back();
    EXPECT_EQ(req.query, u"page=1&limit=50");
}

// A save is kept in the cache whether or not it gets through. A 503 and a lost connection both
// leave one action in the outbox for a later try; a 200 leaves none.
TEST_F(JournalServiceTest, SaveSaysWhetherItReachedTheServer) {
    const std::pair<ScriptedResponse, bool> cases[] = {
        {ScriptedResponse::json(200, {{"journal", {{"_id", "s9"}, {"date", json::toStd(record::dayKey(clock->now()))}}}}), true},
        {ScriptedResponse::json(503, {{"message", "down"}}), false},
        {ScriptedResponse::dropped(), false},
    };
    for (const auto& [answer, reached] : cases) {
        // The outbox starts empty in each case, so that the count below comes from this save
        // alone. The 503 case, for one, leaves an action behind.
        for (const auto& queued : store().getOutbox()) store().removeAction(queued.id);
        server->route("PUT", "/journal", answer);
        const auto saved = runTask(service().saveJournalEntry(entry(QStringLiteral("today"))));
        waitIdle();
        EXPECT_EQ(saved.reachedServer, reached);
        EXPECT_EQ(store().getOutbox().size(), reached ? 0u : 1u);
        EXPECT_TRUE(service().getCachedTodayJournal());
    }
}

// A 422 is handled unlike a 503: the save is not queued for another try, and the cache goes back
// to what it held before.
TEST_F(JournalServiceTest, ASaveTheServerRefusesLeavesTheDayAsItWas) {
    StudyJournalEntryModel before = entry(QStringLiteral("before"));
    before.id = QStringLiteral("s1");
    service()._cacheSingleEntry(before);
    server->route("PUT", "/journal", ScriptedResponse::json(422, {{"message", "bad"}}));
    const JournalSaveResult saved = runTask(service().saveJournalEntry(entry(QStringLiteral("after"))));
    EXPECT_TRUE(saved.refused);
    EXPECT_FALSE(saved.reachedServer);
    // The result carries the entry that is valid again, not the refused text, so a caller can show
    // it directly.
    EXPECT_EQ(saved.entry.content, u"before");
    EXPECT_EQ(service().getCachedTodayJournal()->content, u"before");
    EXPECT_TRUE(store().getOutbox().empty());

    // A day that had no entry has none again.
    service()._removeCachedEntry(record::dayKey(clock->now()));
    EXPECT_TRUE(runTask(service().saveJournalEntry(entry(QStringLiteral("after")))).refused);
    EXPECT_FALSE(service().getCachedTodayJournal());
    EXPECT_TRUE(store().getOutbox().empty());
}

// Two saves of one day whose first tries fail: one save of the day waits (the newer text), so no replay can send the
// older text after the newer one, and the server ends with the newer.
TEST_F(JournalServiceTest, ANewerSaveOfADayTakesThePlaceOfTheOlderOneThatWaits) {
    // Counts the PUTs: the two direct saves get 503, the replay as number three gets 200. The
    // handler holds this local by reference, so no PUT may arrive after the test body has ended.
    int puts = 0;
    server->route("PUT", "/journal", [&](const testing_support::RecordedRequest&) {
        return ScriptedResponse::json(++puts <= 2 ? 503 : 200, {{"ok", true}});
    });
    EXPECT_FALSE(runTask(service().saveJournalEntry(entry(QStringLiteral("older")))).reachedServer);
    EXPECT_FALSE(runTask(service().saveJournalEntry(entry(QStringLiteral("newer")))).reachedServer);
    waitIdle();
    ASSERT_EQ(store().getOutbox().size(), 1u);
    // What waits is the second text; had the first been kept, the sync would overwrite the day
    // with outdated content.
    EXPECT_EQ(json::str(store().getOutbox()[0].payload, {"content"}), u"newer");

    runSync();
    waitIdle();
    QStringList sent;
    for (const auto& r : server->requestsTo(QStringLiteral("/journal"))) sent << json::str(r.json(), {"content"});
    // The log has the two failed direct tries and then a single replay. A second "older" here
    // would mean that the replaced save was still sent.
    EXPECT_EQ(sent, QStringList({"older", "newer", "newer"}));
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(service().getCachedTodayJournal()->content, u"newer");
}

// One day held by the cache (and by the server as "s1"), and how its deletion ends.
class JournalDeleteTest : public JournalServiceTest {
protected:
    QString day() const { return record::dayKey(clock->now()); }
    // The id is chosen by the test because it decides whether the deletion tries the server's
    // by-id route.
    void holdEntry(const QString& id) {
        StudyJournalEntryModel e = entry(QStringLiteral("kept"));
        e.id = id;
        service()._cacheSingleEntry(e);
    }
    // Reduces the requests to the method and the last part of the path, in order of arrival: a
    // DELETE of /journal/s1 becomes "DELETE s1", one of /journal becomes "DELETE journal".
    QStringList journalRequests() const {
        QStringList out;
        for (const auto& r : server->requests())
            if (r.path.contains(u"/journal")) out << QString::fromLatin1(r.method) + u' ' + r.path.section(u'/', -1);
        return out;
    }
};

// Deletion tries up to three steps and stops at the first that succeeds: DELETE by date, DELETE by
// id, then a PUT that blanks the day. The expected request lists show where each row stops.
TEST_F(JournalDeleteTest, CascadeTable) {
    struct Case {
        const char* id;
        ScriptedResponse byDate, byId, cleared;
        JournalDeleteOutcome outcome;
        QStringList requests;
        bool entryBack;
    };
    const auto ok = ScriptedResponse::json(200, Json::object());
    const auto missing = ScriptedResponse::json(404, {{"message", "none"}});
    const auto broken = ScriptedResponse::json(500, {{"message", "x"}});
    // In the "j_5" row the by-id route would answer 200, yet it is not called: an id made on the
    // device goes from the 404 straight to the PUT. In the last row three answered errors end in
    // refused, and the entry returns to the cache.
    const Case cases[] = {
        {"s1", ok, broken, broken, JournalDeleteOutcome::deleted, {"DELETE journal"}, false},
        {"s1", missing, ok, broken, JournalDeleteOutcome::deleted, {"DELETE journal", "DELETE s1"}, false},
        {"j_5", missing, ok, ok, JournalDeleteOutcome::deleted, {"DELETE journal", "PUT journal"}, false},
        {"s1", broken, broken, broken, JournalDeleteOutcome::refused,
         {"DELETE journal", "DELETE s1", "PUT journal"}, true},
    };
    for (const auto& c : cases) {
        // Drops the requests of the row before, which would otherwise show up in this row's list.
        server->clearRequests();
        holdEntry(QString::fromUtf8(c.id));
        server->route("DELETE", "/journal", c.byDate);
        server->route("DELETE", "/journal/*", c.byId);
        server->route("PUT", "/journal", c.cleared);
        EXPECT_EQ(runTask(service().deleteJournalEntry(QString::fromUtf8(c.id), day())), c.outcome) << c.id;
        EXPECT_EQ(journalRequests(), c.requests);
        EXPECT_EQ(service().getCachedTodayJournal().has_value(), c.entryBack);
        // An answered failure is not queued; a deletion waits just when no answer came, as the
        // next test shows.
        EXPECT_TRUE(store().getOutbox().empty());
        service()._removeCachedEntry(day());
    }
}

// A lost connection leaves open whether the server deleted the day, so the deletion is queued.
// While it waits, fetched answers must not bring the day back.
TEST_F(JournalDeleteTest, WithoutAnAnswerTheDeletionWaitsAndKeepsTheDayOut) {
    holdEntry(QStringLiteral("s1"));
    server->route("DELETE", "/journal", ScriptedResponse::dropped());
    EXPECT_EQ(runTask(service().deleteJournalEntry(QStringLiteral("s1"), day())), JournalDeleteOutcome::queued);
    waitIdle();
    // The cascade ends at the lost answer: no by-id request follows, although "s1" would qualify
    // for one.
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/journal/s1")).isEmpty());
    // The purge has to accept the queued deletion as valid, or the day would reappear with the
    // next fetch.
    sync().purgeInvalidActions();
    ASSERT_EQ(store().getOutbox().size(), 1u);
    const SyncAction queued = store().getOutbox().front();
    // Both the action id and the endpoint are built from the day, so the replay needs neither the
    // entry nor its server id.
    EXPECT_EQ(queued.id, QStringLiteral("journal_delete_") + day());
    EXPECT_EQ(queued.method + u' ' + queued.endpoint, QStringLiteral("DELETE /journal?date=") + day());

    // The server still has the day until the deletion goes out.
    const Json held{{"id", "s1"}, {"date", json::toStd(day())}, {"content", "server"}};
    // The server lists two days. The one with the waiting deletion is filtered out, so just the
    // 2020 entry is left.
    server->route("GET", "/journal/list", ScriptedResponse::json(200, Json::array({held, {{"date", "2020-01-01"}, {"content", "old"}}})));
    const auto list = runTask(service().fetchJournalList());
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.front().content, u"old");
    server->route("GET", "/journal", ScriptedResponse::json(200, held));
    // The single-day fetch follows the same rule and does not write the entry back to the cache
    // either.
    EXPECT_FALSE(runTask(service().fetchTodayJournal()));
    EXPECT_FALSE(service().getCachedTodayJournal());

    // Back online: the queued deletion is replayed as queued.
    server->route("DELETE", "/journal", ScriptedResponse::json(200, Json::object()));
    ASSERT_TRUE(runTask(ConnectivityService::instance()._probe()));
    runSync();
    waitIdle();
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(server->requestsTo(QStringLiteral("/journal")).back().queryItem(QStringLiteral("date")), day());
}

// A deletion first has to deal with a save of the same day that still waits, because its replay
// would create the day anew.
TEST_F(JournalDeleteTest, QueuedSavesOfTheDayAreWithdrawnAndComeBackWhenAllIsRefused) {
    server->route("PUT", "/journal", ScriptedResponse::dropped());
    runTask(service().saveJournalEntry(entry(QStringLiteral("offline"))));
    waitIdle();
    ASSERT_EQ(store().getOutbox().size(), 1u);

    // For a "j_" id two steps remain, the DELETE by date and the blanking PUT. Both must answer
    // with an error for the outcome to be refused.
    server->route("PUT", "/journal", ScriptedResponse::json(500, Json::object()));
    server->route("DELETE", "/journal", ScriptedResponse::json(500, Json::object()));
    EXPECT_EQ(runTask(service().deleteJournalEntry(QStringLiteral("j_1"), day())), JournalDeleteOutcome::refused);
    // The withdrawn save is back in the outbox together with the cached text, so the refused
    // deletion has lost nothing.
    EXPECT_EQ(store().getOutbox().size(), 1u);
    EXPECT_EQ(service().getCachedTodayJournal()->content, u"offline");

    server->route("DELETE", "/journal", ScriptedResponse::json(200, Json::object()));
    EXPECT_EQ(runTask(service().deleteJournalEntry(QStringLiteral("j_1"), day())), JournalDeleteOutcome::deleted);
    // This time the save stays withdrawn, since a replay after the deletion would bring the day
    // back.
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_FALSE(service().getCachedTodayJournal());
}

// When wentWell is missing it is read from gratitude, unless that text is one the form fills in by
// itself.
TEST(JournalRecordTest, WentWellAndGratitudeReadTheirOwnKeys) {
    struct Case {
        const char* json;
        const char* wentWell;
        const char* gratitude;
    };
    // Gratitude equal to the content, or the stock sentence, gives an empty wentWell; "solved
    // five" is neither, so it is taken over. The other way round, a lone "w" in wentWell also
    // serves as gratitude.
    const Case cases[] = {
        {R"({"content":"algebra","gratitude":"algebra"})", "", "algebra"},
        {R"({"content":"algebra","gratitude":"Grateful for today's study focus."})", "", "Grateful for today's study focus."},
        {R"({"content":"algebra","gratitude":"solved five"})", "solved five", "solved five"},
        {R"({"wentWell":"w","gratitude":"g"})", "w", "g"},
        {R"({"wentWell":"w"})", "w", "w"},
        {R"({"content":"c"})", "", ""},
    };
    for (const auto& c : cases) {
        const auto e = StudyJournalEntryModel::fromJson(journalParse(c.json));
        EXPECT_EQ(e.wentWell, QString::fromUtf8(c.wentWell)) << c.json;
        EXPECT_EQ(e.gratitude, QString::fromUtf8(c.gratitude)) << c.json;
        // What the cache keeps reads back the same.
        EXPECT_EQ(StudyJournalEntryModel::fromJson(e.toJson()).wentWell, e.wentWell) << c.json;
    }
    // This is the blanked form of a day: the word "Cleared" as content and reflection, mood OKAY
    // and both scores at 1.
    const auto cleared = StudyJournalEntryModel::fromJson(journalParse(
        R"({"date":"2025-03-04","content":"Cleared","mood":"OKAY","gratitude":"","improvement":"","reflection":"Cleared","energyLevel":1,"productivityScore":1})"));
    EXPECT_TRUE(cleared.isClearedPlaceholder());
    // The word alone is not enough, so a user who writes "Cleared" as a real entry keeps it.
    EXPECT_FALSE(StudyJournalEntryModel::fromJson(journalParse(R"({"content":"Cleared"})")).isClearedPlaceholder());
}

TEST_F(JournalServiceTest, ABlankedDayReadsAsNoEntry) {
    service()._cacheSingleEntry(entry(QStringLiteral("stale")));
    // Unlike an answer with null data, which leaves the cached day alone, the blanked form says
    // that the day was emptied, so "stale" has to go.
    server->route("GET", "/journal", ScriptedResponse::json(200, {{"data", {{"date", json::toStd(record::dayKey(clock->now()))},
        {"content", "Cleared"}, {"reflection", "Cleared"}, {"mood", "OKAY"}, {"energyLevel", 1}, {"productivityScore", 1}}}}));
    EXPECT_FALSE(runTask(service().fetchTodayJournal()));
    EXPECT_FALSE(service().getCachedTodayJournal());
}

TEST_F(JournalServiceTest, ADayAnswerWithoutADateBelongsToTheDayAskedFor) {
    // A day other than today, so that an entry wrongly dated to now would show up as today's.
    const QDateTime past = clock->now().addDays(-3);
    server->route("GET", "/journal", ScriptedResponse::json(200, {{"entry", {{"mood", "GOOD"}}}}));
    const auto got = runTask(service().fetchJournalForDate(past));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->mood, JournalMood::good);
    EXPECT_EQ(got->dayKey(), record::dayKey(past));
    // The made-up id uses the very moment asked for, time of day included, and not midnight.
    EXPECT_EQ(got->id, QStringLiteral("j_") + QString::number(past.toMSecsSinceEpoch()));
    EXPECT_TRUE(service().getCachedJournalForDate(past));
    EXPECT_FALSE(service().getCachedTodayJournal());
}

// While a save waits in the outbox, the device has the newer text for that day, and neither kind
// of fetch may overwrite it with the server's.
TEST_F(JournalServiceTest, FetchesKeepTheDeviceCopyOfADayWhoseSaveWaits) {
    server->route("PUT", "/journal", ScriptedResponse::dropped());
    runTask(service().saveJournalEntry(entry(QStringLiteral("device"))));
    waitIdle();
    const Json older{{"id", "s1"}, {"date", json::toStd(record::dayKey(clock->now()))}, {"content", "server"}};
    server->route("GET", "/journal/list", ScriptedResponse::json(200, Json::array({older, {{"date", "2020-01-01"}, {"content", "old"}}})));
    const auto list = runTask(service().fetchJournalList());
    // Both days are there: today in the device's version, and the 2020 entry that came with the
    // list.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(service().getCachedTodayJournal()->content, u"device");
    server->route("GET", "/journal", ScriptedResponse::json(200, older));
    EXPECT_EQ(runTask(service().fetchTodayJournal())->content, u"device");
    EXPECT_EQ(service().getCachedTodayJournal()->content, u"device");
}

} // namespace
