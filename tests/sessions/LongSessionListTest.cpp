// A year of stored sessions and a fetch: the merge runs off the interface's thread and lands in one step, writing
// only the sessions that changed, and a change made on the device while it runs stays.
#include "SessionFixture.h"
#include "WrittenBytes.h"

#include "store/Preferences.h"

namespace sessions_test {
namespace {

constexpr int kStoredYear = 3000;

StudySessionModel yearSession(int i, const QString& notes = {}) {
    return makeSession(QStringLiteral("srv_%1").arg(i), i % 2 ? QStringLiteral("Physics") : QStringLiteral("History"),
                       1500 + i % 300, morning().addSecs(-qint64(i) * 3 * 3600), QStringLiteral("POMODORO"),
                       QStringLiteral("Great"), notes);
}

Json yearAnswer(int count, const QSet<int>& edited) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(yearSession(i, edited.contains(i) ? QStringLiteral("edited on the web") : QString()).toJson());
    return Json{{"sessions", std::move(list)}};
}

class LongSessionListTest : public SessionFixture {
protected:
    void storeYear() {
        QList<StudySessionModel> year;
        for (int i = 0; i < kStoredYear; ++i) year << yearSession(i);
        storeSessions(year);
    }
};

// The server lists the newest fifty, two of them changed on the web: those two rows are written, nothing else.
TEST_F(LongSessionListTest, AFetchBesideAYearOfSessionsWritesOnlyTheChangedOnes) {
    storeYear();
    server->route("GET", "/study-sessions", ScriptedResponse::json(200, yearAnswer(50, {3, 17})));
    const testing_support::WrittenBytes written(LocalStorageService::instance().prefs());

    const QList<StudySessionModel> result = runTask(service().fetchSessions(50));

    ASSERT_EQ(result.size(), kStoredYear);
    EXPECT_EQ(result[3].notes, QStringLiteral("edited on the web"));
    EXPECT_EQ(result[17].notes, QStringLiteral("edited on the web"));
    // The two records' rows and the list's own entry.
    EXPECT_EQ(written.values(), 3);
    const JsonList kept = stored(StoreKeys::cachedStudySessions);
    ASSERT_EQ(kept.size(), size_t(kStoredYear));
    EXPECT_EQ(json::str(kept[17], {"notes"}), QStringLiteral("edited on the web"));

    // The same answer again changes nothing, and writes nothing.
    const testing_support::WrittenBytes again(LocalStorageService::instance().prefs());
    EXPECT_EQ(runTask(service().fetchSessions(50)).size(), kStoredYear);
    EXPECT_EQ(again.values(), 0);
}

// While the fetched list is merged on a worker, the user saves a session and deletes another: the landing sees
// both, so neither the new session nor the deletion is written over.
TEST_F(LongSessionListTest, AChangeMadeWhileTheMergeRunsStays) {
    storeYear();
    // After a start the service holds nothing: the stored list is read on the worker first, then merged there.
    reopenStore();
    ApiClient::instance().setBaseUrl(server->apiBase());
    ApiClient::instance().setTokens(QStringLiteral("token-u1"));
    SyncService::instance().setCurrentUserId(QStringLiteral("u1"));
    server->route("GET", "/study-sessions", ScriptedResponse::json(200, yearAnswer(200, {5})));
    server->route("DELETE", "/study-sessions/*", ScriptedResponse::json(503, Json::object()));
    server->route("POST", "/study-sessions", ScriptedResponse::json(503, Json::object()));
    ASSERT_FALSE(service().heldSessions().has_value());

    int finished = 0;
    async::startDetached(countWhenDone(service().fetchSessions(200), finished), QStringLiteral("test fetch"));
    // Held once read on the worker: the merge itself is on its way now.
    ASSERT_TRUE(waitUntil([&] { return service().heldSessions().has_value(); }, 20000));
    const StudySessionModel fresh =
        makeSession(QStringLiteral("s_new"), QStringLiteral("Chemistry"), 1800, morning().addSecs(60));
    int changed = 0;
    async::startDetached(countWhenDone(service().logSession(fresh), changed), QStringLiteral("test save"));
    async::startDetached(countWhenDone(service().deleteSession(QStringLiteral("srv_5")), changed),
                         QStringLiteral("test delete"));
    ASSERT_TRUE(waitUntil([&] { return finished == 1 && changed == 2; }, 20000));

    const QStringList kept = storedIds();
    EXPECT_FALSE(kept.contains(QStringLiteral("srv_5")));
    EXPECT_TRUE(kept.contains(QStringLiteral("s_new")) ||
                std::any_of(kept.begin(), kept.end(), [](const QString& id) { return !id.startsWith(u"srv_"); }));
    EXPECT_EQ(kept.size(), kStoredYear); // one gone, one new
    EXPECT_EQ(idsOf(service()._loadCachedSessions()), kept);
}

} // namespace
} // namespace sessions_test
