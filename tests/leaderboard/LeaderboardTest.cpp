// Leaderboard rows, the duration text and the service against the loopback server.
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "services/leaderboard/LeaderboardService.h"

using testing_support::runTask;
using testing_support::ScriptedResponse;

namespace {

// Checks how leaderboard JSON becomes rows, results and cached rankings. The row test calls
// LeaderboardUser::fromJson directly, while the service tests script an answer for /leaderboard
// and run fetchLeaderboard against it. The cache test depends on its order: nothing stored, then
// one good fetch, then a server error, then a removed preference.
TEST(LeaderboardRowTest, ReadsRowsAndFormatsDurations) {
    // The nested numeric id 7 is read as the text "7". The 90 minutes also fill the other two
    // units: 90 * 60 = 5400 seconds and 90 / 60 = 1.5 hours.
    const auto row = LeaderboardUser::fromJson({{"user", {{"id", 7}, {"name", "Ada"}}}, {"rank", 2}, {"minutes", 90}});
    EXPECT_EQ(row.userId, u"7");
    EXPECT_EQ(row.rank, 2);
    EXPECT_EQ(row.studyMinutes, 90);
    EXPECT_EQ(row.studySeconds, 5400);
    EXPECT_DOUBLE_EQ(row.studyHours, 1.5);
    EXPECT_EQ(row.durationFormatted(), u"1h 30m");
    const auto quarter = LeaderboardUser::fromJson({{"hours", 0.25}});
    EXPECT_EQ(quarter.studySeconds, 900);
    EXPECT_EQ(quarter.durationFormatted(), u"15m");
    // Only studySeconds is set on these rows, so the text has to follow from it. 299 is 4 * 60 +
    // 59 and shows its seconds, 300 shows minutes alone, and 0 gives "0h 0m" rather than "0s".
    const std::pair<int, const char*> seconds[] = {{299, "4m 59s"}, {300, "5m"}, {59, "59s"}, {3600, "1h 0m"}, {0, "0h 0m"}};
    for (const auto& [s, text] : seconds) {
        LeaderboardUser u;
        u.studySeconds = s;
        EXPECT_EQ(u.durationFormatted(), QString::fromUtf8(text));
    }
    EXPECT_EQ(LeaderboardUser::fromJson(Json::object(), std::nullopt, 4).name, u"Scholar 4");
    // Being the user outweighs the numbered fallback name, so the same position 4 gives "You"
    // here.
    const auto me = LeaderboardUser::fromJson({{"isMe", true}}, std::nullopt, 4);
    EXPECT_EQ(me.name, u"You");
    EXPECT_TRUE(me.isCurrentUser);
    EXPECT_THROW(LeaderboardUser::fromJson({{"minutes", "90"}}), std::invalid_argument);
}

class LeaderboardServiceTest : public SyncFixture {
protected:
    LeaderboardService& service() { return LeaderboardService::instance(); }
};

TEST_F(LeaderboardServiceTest, AnswerShapes) {
    // The stray 5 is dropped but still takes up a position: "b" is the second user returned and
    // gets rank 3.
    server->route("GET", "/leaderboard", ScriptedResponse::json(200, Json::array({{{"name", "a"}}, 5, {{"name", "b"}}})));
    auto r = runTask(service().fetchLeaderboard(QStringLiteral("THIS_WEEK"), 3));
    ASSERT_EQ(r.users.size(), 2);
    EXPECT_EQ(r.users[1].rank, 3);
    EXPECT_EQ(server->requestsTo(QStringLiteral("/leaderboard")).back().query, u"period=THIS_WEEK&limit=3");

    // Both totals are present and the outer totalCount of 90 wins over the 120 inside data.
    server->route("GET", "/leaderboard", ScriptedResponse::json(200, {{"data", {{"users", {{{"name", "a"}}}}, {"total", 120}}}, {"totalCount", 90}}));
    EXPECT_EQ(runTask(service().fetchLeaderboard()).totalParticipants, 90);

    // The same precedence holds for userRank, where the outer entry hides the one inside data.
    server->route("GET", "/leaderboard", ScriptedResponse::json(200, {{"data", {{"rankings", {{{"name", "a"}}}}, {"userRank", {{"name", "inner"}}}}}, {"userRank", {{"name", "outer"}, {"rank", 5}, {"minutes", 3}}}}));
    r = runTask(service().fetchLeaderboard());
    ASSERT_TRUE(r.currentUser);
    EXPECT_EQ(r.currentUser->name, u"outer");
    EXPECT_TRUE(r.currentUser->isRanked());
}

TEST_F(LeaderboardServiceTest, FailuresFallBackToTheCache) {
    auto empty = runTask(service().fetchLeaderboard(QStringLiteral("TODAY")));
    EXPECT_TRUE(empty.users.isEmpty());
    ASSERT_TRUE(empty.currentUser);
    EXPECT_EQ(empty.currentUser->name, u"Aspirant");
    EXPECT_EQ(empty.currentUser->userId, u"me");
    EXPECT_EQ(empty.currentUser->targetExam.value_or(QString()), u"UPSC");
    EXPECT_FALSE(empty.currentUser->isRanked());

    server->route("GET", "/leaderboard", ScriptedResponse::json(200, {{"data", {{"rankings", {{{"name", "a"}, {"minutes", 10}}}}}}}));
    runTask(service().fetchLeaderboard(QStringLiteral("THIS_WEEK"), 3));
    // TODAY now fails and has no ranking of its own, so the stored THIS_WEEK one is returned,
    // still labelled with its own period.
    server->route("GET", "/leaderboard", ScriptedResponse::json(500, Json::object()));
    const auto fallback = runTask(service().fetchLeaderboard(QStringLiteral("TODAY")));
    EXPECT_EQ(fallback.period, u"THIS_WEEK");
    ASSERT_EQ(fallback.users.size(), 1);

    // With the period's preference gone, the cache answers from the separate entity list. That
    // answer carries the requested period, ALL_TIME, and its total is the number of rows, here 1.
    store().prefs().remove(StoreKeys::leaderboard(QStringLiteral("THIS_WEEK")));
    const auto top = service().getCachedLeaderboard(QStringLiteral("ALL_TIME"));
    ASSERT_TRUE(top);
    EXPECT_EQ(top->period, u"ALL_TIME");
    EXPECT_EQ(top->totalParticipants, 1);
}

} // namespace
