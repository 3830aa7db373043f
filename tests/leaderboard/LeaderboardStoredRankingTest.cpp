// The stored ranking outlives short fetches, and only the signed-in account is marked as the user.
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "services/leaderboard/LeaderboardService.h"

using testing_support::runTask;
using testing_support::ScriptedResponse;

namespace {

// Serves made-up rankings from the loopback server, fetches them through the shared
// LeaderboardService, and then reads back what was stored. The id prefix passed to rankingRows
// shows which fetch a stored row came from, so "a1" and "c1" tell an old ranking from its
// replacement. The current-user check needs no server: it passes a row through toJson and
// fromJson.
Json rankingRows(int count, const char* prefix) {
    Json rows = Json::array();
    for (int i = 1; i <= count; ++i)
        rows.push_back({{"userId", std::string(prefix) + std::to_string(i)}, {"name", "n"}, {"rank", i}, {"minutes", 100 - i}});
    return rows;
}

class LeaderboardStoredRankingTest : public SyncFixture {
protected:
    static LeaderboardService& board() { return LeaderboardService::instance(); }
};

TEST_F(LeaderboardStoredRankingTest, ShortFetchKeepsTheFullerStoredRanking) {
    server->route("GET", "/leaderboard", ScriptedResponse::json(200, rankingRows(50, "a")));
    runTask(board().fetchLeaderboard(QStringLiteral("THIS_WEEK"), 50));
    server->route("GET", "/leaderboard", ScriptedResponse::json(200, rankingRows(3, "b")));
    const LeaderboardResult top3 = runTask(board().fetchLeaderboard(QStringLiteral("THIS_WEEK"), 3));
    EXPECT_EQ(top3.users.size(), 3); // the caller still gets what it asked for

    const auto stored = board().getCachedLeaderboard(QStringLiteral("THIS_WEEK"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->users.size(), 50);
    EXPECT_EQ(stored->users.front().userId, u"a1");
    // This second list holds only 20 of the 50 rows, so the 50 read back above cannot have come
    // from it.
    EXPECT_EQ(store().getEntityList(StoreKeys::cachedLeaderboard).size(), 20u);

    // A fetch as long as the stored ranking replaces it.
    server->route("GET", "/leaderboard", ScriptedResponse::json(200, rankingRows(50, "c")));
    runTask(board().fetchLeaderboard(QStringLiteral("THIS_WEEK"), 50));
    EXPECT_EQ(board().getCachedLeaderboard(QStringLiteral("THIS_WEEK"))->users.front().userId, u"c1");
}

TEST_F(LeaderboardStoredRankingTest, StoredCurrentUserFlagIsIgnored) {
    LeaderboardUser other;
    other.userId = QStringLiteral("someone-else");
    other.isCurrentUser = true;
    // The written row says isCurrentUser is true, yet the id passed in decides: "u1" differs from
    // "someone-else", so the flag comes out false.
    EXPECT_FALSE(LeaderboardUser::fromJson(other.toJson(), QStringLiteral("u1")).isCurrentUser);
    EXPECT_TRUE(LeaderboardUser::fromJson(other.toJson(), QStringLiteral("someone-else")).isCurrentUser);
    // "isMe" is still honoured, even though "x" is not the id passed in.
    EXPECT_TRUE(LeaderboardUser::fromJson({{"userId", "x"}, {"isMe", true}}, QStringLiteral("u1")).isCurrentUser);
}

} // namespace
