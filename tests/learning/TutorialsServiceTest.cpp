// Tutorial playlists: answer shapes, the cache, durations, colours and the device-only lesson ticks.
#include "ApiFixture.h"
#include "TaskRunner.h"

#include "constants/StoreKeys.h"
#include "services/infra/ApiClient.h"
#include "screens/learning/TutorialsScreen.h"
#include "services/learning/TutorialsService.h"

using testing_support::runTask;
using testing_support::ScriptedResponse;

namespace {

// The parse result is dereferenced without a check, so pass text that is valid JSON; the answers
// below are malformed in their fields, never in their syntax.
Json tutorialsParse(const char* text) { return *json::parse(std::string_view(text)); }

QStringList tutorialTitles(const QList<TutorialPlaylistModel>& list) {
    QStringList out;
    for (const auto& p : list) out << p.title;
    return out;
}

// The tests script what the playlists route answers, let the service fetch, then compare the
// returned list with what lies in the store under cachedPlaylists. The service is reached through
// instance(), so the tests build no service of their own.
class TutorialsServiceTest : public ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        ApiClient::instance().setTokens(QStringLiteral("access-1"));
    }
    TutorialsService& service() { return TutorialsService::instance(); }
    // Routing the same path again replaces the earlier answer, which lets one test feed several
    // answers in turn. waitIdle() lets the server finish before the caller looks at the store or
    // the request log.
    QList<TutorialPlaylistModel> fetchWith(const ScriptedResponse& answer) {
        server->route("GET", "/tutorials/playlists", answer);
        auto out = runTask(service().fetch());
        server->waitIdle();
        return out;
    }
};

TEST_F(TutorialsServiceTest, AnswerShapesDecideTheCache) {
    // The bare 7 is not an object and is dropped without costing its neighbours, so three entries
    // give two playlists.
    const Json two = tutorialsParse(R"({"playlists":[{"id":"a","title":"A"},7,{"id":"b","title":"B","extra":{"k":1}}]})");
    EXPECT_EQ(tutorialTitles(fetchWith(ScriptedResponse::json(200, two))), QStringList({"A", "B"}));
    EXPECT_EQ(store().getEntityList(StoreKeys::cachedPlaylists).size(), 2u);
    // Other keys stay in the cache as received.
    EXPECT_EQ(store().getEntityList(StoreKeys::cachedPlaylists)[1]["extra"]["k"], 1);

    // The rows share one store and run in order. None of these answers holds a "playlists" list,
    // so each fetch falls back to the cached A and B and must leave both entries in place; the X
    // of the bare array must not show up.
    struct Row {
        const char* name;
        ScriptedResponse answer;
        QStringList titles;
    } keep[] = {
        {"bare array", ScriptedResponse::json(200, Json::array({Json{{"title", "X"}}})), {"A", "B"}},
        {"other wrapper", ScriptedResponse::json(200, {{"items", Json::array()}}), {"A", "B"}},
        {"server error", ScriptedResponse::json(500, {{"message", "x"}}), {"A", "B"}},
        {"dropped", ScriptedResponse::dropped(), {"A", "B"}},
    };
    for (const Row& row : keep) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tutorialTitles(fetchWith(row.answer)), row.titles);
        EXPECT_EQ(store().getEntityList(StoreKeys::cachedPlaylists).size(), 2u);
    }
    // An empty "playlists" list is a real answer, unlike the rows above: it replaces the two
    // cached entries with none.
    EXPECT_TRUE(fetchWith(ScriptedResponse::json(200, {{"playlists", Json::array()}})).isEmpty());
    // The dropped connection falls back to the cache again, so an empty result here shows that the
    // empty list was stored.
    EXPECT_TRUE(fetchWith(ScriptedResponse::dropped()).isEmpty());
}

TEST_F(TutorialsServiceTest, PoisonedRecordsNeverReachTheCache) {
    // A "videos" value that is not a list costs the whole record, while inside a good list just
    // the stray 5 goes: three entries leave two lessons.
    const Json answer = tutorialsParse(R"({"playlists":[
        {"id":"bad","title":"Bad","videos":"not a list"},
        {"id":"ok","title":"Ok","videos":[{"title":"L","durationSecs":"abc"},5,{"durationSecs":null}]}]})");
    const auto list = fetchWith(ScriptedResponse::json(200, answer));
    ASSERT_EQ(tutorialTitles(list), QStringList({"Ok"}));
    // "Ok" came second in the answer yet has the accent of position 0, so positions are counted
    // after bad records are dropped.
    EXPECT_EQ(list[0].accent, TutorialsService::accentForPosition(0));
    ASSERT_EQ(list[0].lessons.size(), 2);
    // An unreadable duration gives the placeholder and keeps the lesson; the lesson after it has
    // no title and gets the default one.
    EXPECT_EQ(list[0].lessons[0].duration, u"--:--");
    EXPECT_EQ(list[0].lessons[1].title, u"Untitled");
    EXPECT_EQ(store().getEntityList(StoreKeys::cachedPlaylists).size(), 1u);

    // A poisoned record written by someone else is skipped by getCached, which never throws.
    store().saveEntityList(StoreKeys::cachedPlaylists,
                           JsonList{tutorialsParse(R"({"title":"P","videos":{}})"), tutorialsParse(R"({"title":"Q"})")});
    // Q has no "videos" key at all and stays, whereas P has one of the wrong type and goes.
    EXPECT_EQ(tutorialTitles(service().getCached()), QStringList({"Q"}));
}

TEST_F(TutorialsServiceTest, DurationsColoursAndDefaults) {
    // Minutes are not carried into hours, so 3600 reads 60:00, and seconds are padded to two
    // digits: 125 is 2 * 60 + 5, hence 2:05. Zero and negative values count as unknown.
    const std::pair<qint64, QString> durations[] = {{59, "0:59"}, {3600, "60:00"}, {0, "--:--"}, {-5, "--:--"},
                                                    {5, "0:05"},  {125, "2:05"}};
    for (const auto& [seconds, text] : durations) EXPECT_EQ(TutorialsService::_formatDuration(seconds), text) << seconds;
    // 59.9 is cut to 59 rather than rounded to 60. Seven playlists are sent so that the last one,
    // at index 6, goes past the end of the accents.
    const Json answer = tutorialsParse(R"({"playlists":[
        {"videos":[{"title":"a","durationSecs":59.9}]},{},{},{},{},{},{"targetExamCategory":""}]})");
    const auto list = fetchWith(ScriptedResponse::json(200, answer));
    ASSERT_EQ(list.size(), 7);
    EXPECT_EQ(list[0].lessons[0].duration, u"0:59");
    EXPECT_EQ(list[0].title, u"Untitled Playlist");
    // Accents repeat by position: index 1 has accent 1, and index 6 is back at 0.
    EXPECT_EQ(list[6].accent, 0);
    EXPECT_EQ(list[1].accent, 1);
    EXPECT_EQ(TutorialsScreen::bannerColors(list[6].accent).accent, QColor::fromRgba(0xFF38BDF8u));
    EXPECT_EQ(TutorialsScreen::bannerColors(list[1].accent).accent, QColor::fromRgba(0xFF8B5CF6u));
    EXPECT_EQ(list[6].targetExamCategory, u"All Playlists");
    // The end colour has the same RGB as the accent with alpha 0x99, which is 153 of 255 or 60
    // percent.
    EXPECT_EQ(TutorialsScreen::bannerColors(list[1].accent).to, QColor::fromRgba(0x998B5CF6u));
}

TEST_F(TutorialsServiceTest, TicksLiveOnTheDeviceAndSurviveARestart) {
    // "Intro" is toggled once and stays ticked; "Next" is toggled twice and ends unticked, so one
    // entry of the form id::title remains.
    runTask(service().toggleLessonComplete(QStringLiteral("p1"), QStringLiteral("Intro")));
    runTask(service().toggleLessonComplete(QStringLiteral("p1"), QStringLiteral("Next")));
    runTask(service().toggleLessonComplete(QStringLiteral("p1"), QStringLiteral("Next")));
    EXPECT_EQ(prefs().getStringList(StoreKeys::tutorialCompletedLessons), QStringList({"p1::Intro"}));
    reopenStore();
    ApiClient::instance().setBaseUrl(server->apiBase());
    const Json answer = tutorialsParse(
        R"({"playlists":[{"id":"p1","videos":[{"title":"Intro"},{"title":"Intro"},{"title":"Next"}]}]})");
    const auto list = fetchWith(ScriptedResponse::json(200, answer));
    ASSERT_EQ(list[0].lessons.size(), 3);
    // Ticks are matched by playlist id and lesson title, so one stored tick marks both lessons
    // called "Intro".
    EXPECT_TRUE(list[0].lessons[0].isCompleted);
    EXPECT_TRUE(list[0].lessons[1].isCompleted);
    EXPECT_FALSE(list[0].lessons[2].isCompleted);
    // The single request is the fetch above; the three toggles added none to this path.
    EXPECT_EQ(server->requestsTo(QStringLiteral("/tutorials/playlists")).size(), 1);
}

} // namespace
