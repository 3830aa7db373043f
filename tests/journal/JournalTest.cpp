// Journal records and the journal service against the loopback server.
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "models/dashboard/RecordText.h"
#include "services/journal/JournalService.h"

using testing_support::runTask;
using testing_support::ScriptedResponse;

namespace {

Json parse(const char* text) { return *json::parse(std::string_view(text)); }

TEST(JournalRecordTest, MoodFromText) {
    const std::pair<QString, JournalMood> cases[] = {
        {QStringLiteral(" good "), JournalMood::good},       {QStringLiteral("Okay"), JournalMood::okay},
        {QStringLiteral("\U0001F614"), JournalMood::bad},     {QStringLiteral(" \U0001F614"), JournalMood::great},
        {QString(), JournalMood::great},                      {QStringLiteral("sleepy"), JournalMood::great}};
    for (const auto& [text, mood] : cases) EXPECT_EQ(JournalMoods::fromString(text), mood) << text.toStdString();
}

TEST(JournalRecordTest, ReadsCacheAndServerForms) {
    const auto bare = StudyJournalEntryModel::fromJson(parse(R"({"date":"2025-03-04","mood":"bad"})"));
    EXPECT_EQ(bare.mood, JournalMood::bad);
    EXPECT_EQ(bare.id, QStringLiteral("j_") + QString::number(QDateTime(QDate(2025, 3, 4), QTime(0, 0)).toMSecsSinceEpoch()));
    EXPECT_EQ(bare.energyLevel, 4);
    EXPECT_EQ(bare.productivityScore, 8);
    EXPECT_EQ(bare.studyHours, 0);
    EXPECT_DOUBLE_EQ(StudyJournalEntryModel::fromJson(parse(R"({"durationMinutes":90})")).studyHours, 1.5);
    EXPECT_DOUBLE_EQ(StudyJournalEntryModel::fromJson(parse(R"({"studiedHours":2,"studyHours":3,"durationMinutes":60})")).studyHours, 2);
    EXPECT_EQ(StudyJournalEntryModel::fromJson(parse(R"({"_id":"x7"})")).id, u"x7");
    const auto reflection = StudyJournalEntryModel::fromJson(parse(R"({"reflection":"r"})"));
    EXPECT_EQ(reflection.content, u"r");
    EXPECT_EQ(reflection.reflection, u"r");
    EXPECT_THROW(StudyJournalEntryModel::fromJson(parse(R"({"energyLevel":"5"})")), std::invalid_argument);
    // A zoned date gives its UTC day.
    EXPECT_EQ(StudyJournalEntryModel::fromJson(parse(R"({"date":"2025-03-04T23:30:00Z"})")).dayKey(), u"2025-03-04");
}

TEST(JournalRecordTest, ServerFormFallsBackToImprovement) {
    StudyJournalEntryModel e;
    e.date = QDateTime(QDate(2025, 3, 4), QTime(9, 0));
    e.toImprove = QStringLiteral("  focus ");
    EXPECT_EQ(json::dump(e.toApiPayload()),
              R"({"date":"2025-03-04","content":"To improve: focus","mood":"GREAT","improvement":"focus","reflection":"To improve: focus","energyLevel":4,"productivityScore":8})");
    StudyJournalEntryModel g = e;
    g.gratitude = QStringLiteral("tea");
    EXPECT_EQ(StudyJournalEntryModel::fromJson(g.toJson()).wentWell, u"tea");
}

class JournalServiceTest : public SyncFixture {
protected:
    JournalService& service() { return JournalService::instance(); }
    StudyJournalEntryModel entry(const QString& content) {
        StudyJournalEntryModel e;
        e.date = clock->now();
        e.id = QStringLiteral("j_1");
        e.content = content;
        return e;
    }
};

TEST_F(JournalServiceTest, StreakAndAverages) {
    auto day = [&](int back) {
        StudyJournalEntryModel e;
        e.date = clock->now().addDays(-back);
        e.energyLevel = back % 2 ? 3 : 4;
        return e;
    };
    EXPECT_EQ(JournalAnalytics::calculateStreak({day(0), day(1), day(2)}), 3);
    EXPECT_EQ(JournalAnalytics::calculateStreak({day(1), day(2)}), 2);
    EXPECT_EQ(JournalAnalytics::calculateStreak({day(2)}), 0);
    EXPECT_EQ(JournalAnalytics::calculateStreak({day(0), day(2)}), 1);
    EXPECT_DOUBLE_EQ(JournalAnalytics::calculateAvgEnergy({day(0), day(1)}), 3.5);
    EXPECT_EQ(JournalAnalytics::calculateAvgProductivity({}), 0);
}

TEST_F(JournalServiceTest, DayFetchTableFallsBackToTheCache) {
    service()._cacheSingleEntry(entry(QStringLiteral("cached")));
    struct Case {
        ScriptedResponse answer;
        const char* content;
    };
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
    EXPECT_EQ(service().getCachedTodayJournal()->id, u"s1");
    EXPECT_EQ(server->requestsTo(QStringLiteral("/journal")).back().queryItem(QStringLiteral("date")), record::dayKey(clock->now()));
}

TEST_F(JournalServiceTest, ListFetchReplacesOrKeepsTheCache) {
    service()._cacheSingleEntry(entry(QStringLiteral("local")));
    server->route("GET", "/journal/list", ScriptedResponse::json(200, {{"data", {{"other", Json::array()}}}}));
    EXPECT_EQ(runTask(service().fetchJournalList()).front().content, u"local");
    server->route("GET", "/journal/list", ScriptedResponse::json(200, {{"data", {{"items", {{{"date", "2025-01-02"}, {"content", "a"}}}}}}}));
    const auto list = runTask(service().fetchJournalList());
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(service().getCachedJournalList().front().content, u"a");
    const auto req = server->requestsTo(QStringLiteral("/journal/list")).back();
    EXPECT_EQ(req.query, u"page=1&limit=50");
}

TEST_F(JournalServiceTest, OfflineSaveQueuesAndDeleteAlwaysAnswersTrue) {
    server->route("PUT", "/journal", ScriptedResponse::json(503, {{"message", "down"}}));
    const auto saved = runTask(service().saveJournalEntry(entry(QStringLiteral("today"))));
    EXPECT_EQ(saved.content, u"today");
    ASSERT_EQ(store().getOutbox().size(), 1u);
    EXPECT_EQ(store().getOutbox().front().method, u"PUT");
    EXPECT_EQ(service().getCachedTodayJournal()->content, u"today");

    server->route("DELETE", "/journal", ScriptedResponse::json(500, Json::object()));
    EXPECT_TRUE(runTask(service().deleteJournalEntry(QStringLiteral("j_1"), record::dayKey(clock->now()))));
    EXPECT_FALSE(service().getCachedTodayJournal());
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/journal/j_1")).isEmpty());
    const auto puts = server->requestsTo(QStringLiteral("/journal"));
    EXPECT_EQ(json::str(puts.back().json(), {"content"}), u"Cleared");
}

} // namespace
