// The journal never shows, stores or sends back an older day than the one this device wrote: not while the change
// waits in the outbox, not when the change was answered while a list was on its way, not from a late answer, and
// nothing a fetch of one account brings lands in another's cache.
#include "sync/SyncFixture.h"

#include "core/Clock.h"
#include "models/dashboard/RecordText.h"
#include "services/journal/JournalService.h"
#include "store/DeviceDataOwner.h"

#include <functional>

using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

ScriptedResponse journalHeld(const Json& body) {
    ScriptedResponse response = ScriptedResponse::json(200, body);
    response.held = true;
    return response;
}

class JournalKeepsChangesTest : public SyncFixture {
public:
    static JournalService& journal() { return JournalService::instance(); }
    static QDateTime day(int back) { return Clock::current().now().addDays(-back); }
    static QString dayKey(int back) { return record::dayKey(day(back)); }

    static StudyJournalEntryModel entryOf(int back, const char* content, const char* id) {
        StudyJournalEntryModel e;
        e.date = day(back);
        e.id = QString::fromUtf8(id);
        e.content = QString::fromUtf8(content);
        e.reflection = e.content;
        return e;
    }
    static Json serverEntry(int back, const char* content, const char* id) {
        return Json{{"id", id}, {"date", json::toStd(dayKey(back))}, {"content", content}, {"reflection", content},
                    {"mood", "GREAT"}};
    }
    // What the device holds of a day: its text, or "-" when it has no entry.
    static QString shown(const QDateTime& when) {
        const auto entry = journal().getCachedJournalForDate(when);
        return entry ? entry->content : QStringLiteral("-");
    }
    // Both days held here and on the server as they were before any change: today "old0" (s0), yesterday "old1" (s1).
    void holdTwoDays() {
        journal()._cacheSingleEntry(entryOf(1, "old1", "s1"));
        journal()._cacheSingleEntry(entryOf(0, "old0", "s0"));
        server->route("GET", "/journal/list", ScriptedResponse::json(200, Json::array({serverEntry(0, "old0", "s0"),
                                                                                       serverEntry(1, "old1", "s1")})));
    }
    void routeDay(int back, const ScriptedResponse& answer) {
        const QString key = dayKey(back);
        server->route("GET", "/journal", [answer, key](const RecordedRequest& r) {
            return r.queryItem(QStringLiteral("date")) == key ? answer : ScriptedResponse::json(200, Json::object());
        });
    }
    // The next edit of today, as the screen makes it from what it shows: the mood alone changes.
    QString nextEditSends() {
        server->route("PUT", "/journal", ScriptedResponse::json(200, Json{{"ok", true}}));
        std::optional<StudyJournalEntryModel> entry = journal().getCachedJournalForDate(day(0));
        if (!entry) return QStringLiteral("-");
        entry->mood = JournalMood::bad;
        server->clearRequests();
        runTask(journal().saveJournalEntry(*entry));
        waitIdle();
        const auto puts = server->requestsTo(QStringLiteral("/journal"));
        if (puts.isEmpty()) return QStringLiteral("nothing");
        const Json sent = puts.back().json();
        return json::str(sent, {"content"}) + u' ' + json::str(sent, {"mood"});
    }
};

// A change whose first try found no server (or met a server error) waits in the outbox; a list or a day fetched
// then is older than it.
struct JournalWaitingRow {
    const char* name;
    std::function<void(testing_support::TestServer&)> change;
    QString today; // what today shows after the fetches
    QString sent;  // what the next edit of today sends
};

const std::vector<JournalWaitingRow>& journalWaitingRows() {
    using T = JournalKeepsChangesTest;
    static const std::vector<JournalWaitingRow> rows = {
        {"Save",
         [](testing_support::TestServer& server) {
             server.route("PUT", "/journal", ScriptedResponse::json(503, Json{{"message", "down"}}));
             EXPECT_FALSE(runTask(T::journal().saveJournalEntry(T::entryOf(0, "new0", "s0"))).reachedServer);
         },
         QStringLiteral("new0"), QStringLiteral("new0 BAD")},
        {"Deletion",
         [](testing_support::TestServer& server) {
             server.route("DELETE", "/journal", ScriptedResponse::dropped());
             EXPECT_EQ(runTask(T::journal().deleteJournalEntry(QStringLiteral("s0"), T::dayKey(0))),
                       JournalDeleteOutcome::queued);
         },
         QStringLiteral("-"), QStringLiteral("-")},
        {"Blanking",
         [](testing_support::TestServer& server) {
             // A day the server knows under no id of its own: refused by date, then blanked, which waits.
             server.route("DELETE", "/journal", ScriptedResponse::json(404, Json{{"message", "none"}}));
             server.route("PUT", "/journal", ScriptedResponse::dropped());
             EXPECT_EQ(runTask(T::journal().deleteJournalEntry(QStringLiteral("j_5"), T::dayKey(0))),
                       JournalDeleteOutcome::queued);
         },
         QStringLiteral("-"), QStringLiteral("-")},
    };
    return rows;
}

class JournalWaitingChangeTest : public JournalKeepsChangesTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(JournalWaitingChangeTest, OutlivesTheFetchesAndTheNextEditCarriesIt) {
    const JournalWaitingRow& row = journalWaitingRows()[GetParam()];
    holdTwoDays();
    row.change(*server);
    waitIdle();
    ASSERT_EQ(store().getOutbox().size(), 1u);

    const QList<StudyJournalEntryModel> listed = runTask(journal().fetchJournalList());
    EXPECT_EQ(listed.size(), row.today == u"-" ? 1 : 2);
    EXPECT_EQ(shown(day(0)), row.today);
    EXPECT_EQ(shown(day(1)), u"old1");
    routeDay(0, ScriptedResponse::json(200, serverEntry(0, "old0", "s0")));
    const auto fetched = runTask(journal().fetchJournalForDate(day(0)));
    EXPECT_EQ(fetched ? fetched->content : QStringLiteral("-"), row.today);
    EXPECT_EQ(shown(day(0)), row.today);
    EXPECT_EQ(nextEditSends(), row.sent);
}

INSTANTIATE_TEST_SUITE_P(Changes, JournalWaitingChangeTest, ::testing::Range<size_t>(0, 3),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(journalWaitingRows()[info.param].name);
                         });

// The list (or a day) is asked for, then today is saved and yesterday deleted, both answered, then the older
// answer arrives: the save and the deletion stay, and the next edit sends the saved text.
struct JournalRaceRow {
    const char* name;
    QString path;
    std::function<QCoro::Task<>()> fetch;
};

const std::vector<JournalRaceRow>& journalRaceRows() {
    using T = JournalKeepsChangesTest;
    static const std::vector<JournalRaceRow> rows = {
        {"List", QStringLiteral("/journal/list"), []() -> QCoro::Task<> { co_await T::journal().fetchJournalList(); }},
        {"SavedDay", QStringLiteral("/journal"),
         []() -> QCoro::Task<> { co_await T::journal().fetchJournalForDate(T::day(0)); }},
        {"DeletedDay", QStringLiteral("/journal"),
         []() -> QCoro::Task<> { co_await T::journal().fetchJournalForDate(T::day(1)); }},
    };
    return rows;
}

class JournalRaceTest : public JournalKeepsChangesTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(JournalRaceTest, AFetchAskedForBeforeAnsweredChangesNeverUndoesThem) {
    const JournalRaceRow& row = journalRaceRows()[GetParam()];
    holdTwoDays();
    server->route("GET", "/journal/list", journalHeld(Json::array({serverEntry(0, "old0", "s0"), serverEntry(1, "old1", "s1")})));
    server->route("GET", "/journal", [](const RecordedRequest& r) {
        const int back = r.queryItem(QStringLiteral("date")) == dayKey(0) ? 0 : 1;
        return journalHeld(serverEntry(back, back == 0 ? "old0" : "old1", back == 0 ? "s0" : "s1"));
    });
    QCoro::Task<> fetching = row.fetch();
    ASSERT_TRUE(waitUntil([&] { return server->heldCount(row.path) == 1; }));

    server->route("PUT", "/journal", ScriptedResponse::json(200, serverEntry(0, "new0", "s0")));
    server->route("DELETE", "/journal", ScriptedResponse::json(200, Json::object()));
    EXPECT_TRUE(runTask(journal().saveJournalEntry(entryOf(0, "new0", "s0"))).reachedServer);
    EXPECT_EQ(runTask(journal().deleteJournalEntry(QStringLiteral("s1"), dayKey(1))), JournalDeleteOutcome::deleted);
    waitIdle();
    ASSERT_TRUE(store().getOutbox().empty());

    server->releaseHeld();
    runTask(std::move(fetching));
    EXPECT_EQ(shown(day(0)), u"new0");
    EXPECT_EQ(shown(day(1)), u"-");
    EXPECT_EQ(nextEditSends(), u"new0 BAD");
    // Once nothing of it is newer here, the next fetch brings the server's copy.
    server->route("GET", "/journal/list", ScriptedResponse::json(200, Json::array({serverEntry(0, "server0", "s0")})));
    runTask(journal().fetchJournalList());
    EXPECT_EQ(shown(day(0)), u"server0");
}

INSTANTIATE_TEST_SUITE_P(Fetches, JournalRaceTest, ::testing::Range<size_t>(0, 3),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(journalRaceRows()[info.param].name);
                         });

// An answer that arrives after a newer change of its day never writes over it, nor brings a deleted day back, and
// a deletion overtaken by a save tries no further way of deleting the day.
struct JournalLateAnswerRow {
    const char* name;
    bool heldSave;      // the request held at the server is a save's (else a deletion's, answered `status`)
    int status;
    bool newerIsSave;   // the newer change
    QString today;      // what today shows in the end
    QString after;      // the one request that goes once the held one is answered: the newer change's own
};

const std::vector<JournalLateAnswerRow>& journalLateAnswerRows() {
    static const std::vector<JournalLateAnswerRow> rows = {
        {"SaveThenNewerSave", true, 200, true, QStringLiteral("newer"), QStringLiteral("PUT newer")},
        {"SaveThenDeletion", true, 200, false, QStringLiteral("-"), QStringLiteral("DELETE")},
        {"DeletionRefusedThenSave", false, 500, true, QStringLiteral("newer"), QStringLiteral("PUT newer")},
        {"DeletionMissingThenSave", false, 404, true, QStringLiteral("newer"), QStringLiteral("PUT newer")},
    };
    return rows;
}

class JournalLateAnswerTest : public JournalKeepsChangesTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(JournalLateAnswerTest, NeverWritesOverANewerChangeOfItsDay) {
    const JournalLateAnswerRow& row = journalLateAnswerRows()[GetParam()];
    holdTwoDays();
    const ScriptedResponse down = ScriptedResponse::json(500, Json{{"message", "down"}});
    server->route("DELETE", "/journal/*", down);
    QCoro::Task<JournalSaveResult> saving;
    QCoro::Task<JournalDeleteOutcome> deleting;
    if (row.heldSave) {
        server->route("PUT", "/journal", journalHeld(serverEntry(0, "older", "s0")));
        saving = journal().saveJournalEntry(entryOf(0, "older", "s0"));
    } else {
        ScriptedResponse refused = ScriptedResponse::json(row.status, Json{{"message", "no"}});
        refused.held = true;
        server->route("DELETE", "/journal", refused);
        deleting = journal().deleteJournalEntry(QStringLiteral("s0"), dayKey(0));
    }
    ASSERT_TRUE(waitUntil([&] { return server->heldCount(QStringLiteral("/journal")) == 1; }));

    server->route("PUT", "/journal", ScriptedResponse::json(200, serverEntry(0, "newer", "s0")));
    server->route("DELETE", "/journal", ScriptedResponse::json(200, Json::object()));
    server->clearRequests();
    if (row.newerIsSave)
        runTask(journal().saveJournalEntry(entryOf(0, "newer", "s0")));
    else
        EXPECT_EQ(runTask(journal().deleteJournalEntry(QStringLiteral("s0"), dayKey(0))), JournalDeleteOutcome::queued);
    EXPECT_EQ(shown(day(0)), row.today);

    server->releaseHeld();
    if (row.heldSave)
        EXPECT_EQ(runTask(std::move(saving)).deleted, row.today == u"-");
    else
        runTask(std::move(deleting));
    waitIdle();
    ASSERT_TRUE(server->waitIdle());
    EXPECT_EQ(shown(day(0)), row.today);
    QStringList after;
    for (const RecordedRequest& r : server->requests()) {
        if (!r.apiPath.startsWith(u"/journal")) continue;
        QString request = QString::fromLatin1(r.method);
        if (r.method == "PUT") request += u' ' + json::str(r.json(), {"content"});
        after << request;
    }
    EXPECT_EQ(after, QStringList{row.after});
    EXPECT_TRUE(store().getOutbox().empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, JournalLateAnswerTest, ::testing::Range<size_t>(0, 4),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(journalLateAnswerRows()[info.param].name);
                         });

// A fetch of one account answered after another account signed in (or the user signed out) writes nothing: the
// cache holds nothing of the first account, and the caller gets what the device holds now.
class JournalFetchAccountTest : public JournalKeepsChangesTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(JournalFetchAccountTest, AFetchOfOneAccountNeverLandsInAnothers) {
    const QString next = QString::fromUtf8(GetParam()); // signed in when the answer arrives ("": nobody)
    DeviceDataOwner::claim(store(), QStringLiteral("u1"));
    server->route("GET", "/journal/list", journalHeld(Json::array({serverEntry(0, "u1's", "s0"), serverEntry(1, "u1's", "s1")})));
    routeDay(2, journalHeld(serverEntry(2, "u1's", "s2")));
    QCoro::Task<QList<StudyJournalEntryModel>> listing = journal().fetchJournalList();
    QCoro::Task<std::optional<StudyJournalEntryModel>> fetchingDay = journal().fetchJournalForDate(day(2));
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 2; }));

    // The same account again is a session of its own: the answer was asked for by the session that ended.
    if (next == u"u1") sync().setCurrentUserId(QString());
    ApiClient::instance().setTokens(QStringLiteral("token-") + next);
    sync().setCurrentUserId(next);
    if (!next.isEmpty()) DeviceDataOwner::claim(store(), next);
    server->releaseHeld();
    EXPECT_TRUE(runTask(std::move(listing)).isEmpty());
    EXPECT_FALSE(runTask(std::move(fetchingDay)));
    EXPECT_TRUE(journal().getCachedJournalList().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Accounts, JournalFetchAccountTest, ::testing::Values("u2", "", "u1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             const std::string next = info.param;
                             return next == "u2" ? "AnotherAccount" : next.empty() ? "SignedOut" : "SignedOutAndBackIn";
                         });

} // namespace
