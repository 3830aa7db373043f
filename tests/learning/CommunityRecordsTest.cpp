// Current-affairs items, doubts and quiz answers as the store and the server hold them.
#include "ApiFixture.h"
#include "LogCapture.h"

#include "constants/StoreKeys.h"
#include "models/learning/CurrentAffairsItem.h"
#include "models/learning/DoubtItem.h"
#include "models/learning/QuizQuestion.h"
#include "services/learning/ContentLoader.h"

namespace {

// Runs literal JSON through the readers of current-affairs items, doubts and quiz answers, and
// checks which fields win, which get defaults and which input is refused. communityParse
// dereferences the parse result unchecked, so each literal must be valid JSON. Doubts have two
// reading modes, and the stored-board test follows them through the store: raw entries are saved,
// then ContentLoader returns them in normalised form.
Json communityParse(const char* text) { return *json::parse(std::string_view(text)); }

class CommunityRecordsTest : public ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        // The fake clock lets a date that falls back to the current time be compared exactly with
        // clock->now().
        installFakeClock();
    }
};

TEST_F(CommunityRecordsTest, CurrentAffairsItemReadsLenientlyAndWritesFiveKeys) {
    // Three fallbacks show here: summary is taken from content, a missing category becomes
    // "National", and a date that cannot be read becomes the current time.
    const auto item = CurrentAffairsItem::fromJson(communityParse(R"({"id":3,"title":"T","content":"C","date":"yesterday"})"));
    EXPECT_EQ(item.summary, u"C");
    EXPECT_EQ(item.category, u"National");
    EXPECT_EQ(item.date, clock->now());
    const Json written = item.toJson();
    EXPECT_FALSE(written.contains("content"));
    EXPECT_EQ(written.size(), 5u);
    EXPECT_EQ(written["summary"], "C");
    // With both texts present, summary wins. At 23:30 UTC the item must stay on 4 March; shifting
    // it to a zone an hour ahead would move it to 5 March.
    const auto utc = CurrentAffairsItem::fromJson(communityParse(R"({"summary":"S","content":"C","date":"2025-03-04T23:30:00Z"})"));
    EXPECT_EQ(utc.summary, u"S");
    EXPECT_EQ(utc.date.date(), QDate(2025, 3, 4));
}

TEST_F(CommunityRecordsTest, DoubtReaderTable) {
    // The rows pin precedence as well as defaults. A nested user name beats userName, and an
    // explicit answersCount of 1 beats an answers array of length 2. Upvotes of 2.7 are cut to 2,
    // and the text "true" does not count as resolved.
    struct Row {
        const char* json;
        QString name;
        int upvotes;
        int answers;
        bool resolved;
    } rows[] = {
        {R"({"user":{"name":"Asha"},"userName":"Old"})", "Asha", 0, 0, false},
        {R"({"userName":"Ravi"})", "Ravi", 0, 0, false},
        {R"({})", "Aspirant", 0, 0, false},
        {R"({"answers":[1,2,3],"upvotes":2.7})", "Aspirant", 2, 3, false},
        {R"({"answersCount":1,"answers":[1,2]})", "Aspirant", 0, 1, false},
        {R"({"isResolved":"true"})", "Aspirant", 0, 0, false},
        {R"({"isResolved":true,"user":{}})", "Aspirant", 0, 0, true},
    };
    for (const Row& row : rows) {
        const DoubtItem d = DoubtItem::fromJson(communityParse(row.json));
        EXPECT_EQ(d.userName, row.name) << row.json;
        EXPECT_EQ(d.upvotes, row.upvotes) << row.json;
        EXPECT_EQ(d.answersCount, row.answers) << row.json;
        EXPECT_EQ(d.isResolved, row.resolved) << row.json;
    }
    // The name is written both nested and flat, so a reader of either form finds it.
    const Json written = DoubtItem::fromJson(communityParse(R"({"id":1,"user":{"name":"A"}})")).toJson();
    EXPECT_EQ(written.size(), 10u);
    EXPECT_EQ(written["user"]["name"], "A");
    EXPECT_EQ(written["userName"], "A");

    // Server answers are strict; the store is read tolerantly.
    for (const char* bad : {R"({"upvotes":"5"})", R"({"answersCount":"x"})", R"({"user":"Asha","userName":"Ravi"})"}) {
        // Strict reading refuses a user that is plain text even though userName could have
        // supplied the name.
        EXPECT_THROW((void)DoubtItem::fromJson(communityParse(bad)), json::ReadError) << bad;
        EXPECT_NO_THROW((void)DoubtItem::fromJson(communityParse(bad), DoubtItem::Reading::Tolerant)) << bad;
    }
    // Tolerant reading passes over the flat user and uses userName. It does not convert the text
    // "5" either: upvotes becomes 0.
    const DoubtItem tolerant =
        DoubtItem::fromJson(communityParse(R"({"user":"Asha","userName":"Ravi","upvotes":"5"})"), DoubtItem::Reading::Tolerant);
    EXPECT_EQ(tolerant.userName, u"Ravi");
    EXPECT_EQ(tolerant.upvotes, 0);
}

TEST_F(CommunityRecordsTest, StoredBoardInThePullsFormReadsAndSkipsTheUnreadable) {
    // The entries are saved raw, without going through DoubtItem, so bad fields really reach the
    // store. One bad field costs only that field: "many" upvotes reads as 0 and the doubt keeps
    // its place on the board.
    store().saveEntityList(StoreKeys::doubts,
                           JsonList{communityParse(R"({"id":"s1","user":{"name":"Server"},"upvotes":"many"})"),
                                    communityParse(R"({"id":"s2","user":"flat","userName":"Flat"})"),
                                    communityParse(R"({"id":"s3","answers":[{},{}]})")});
    const JsonList board = ContentLoader::instance().storedDoubts();
    ASSERT_EQ(board.size(), 3u);
    EXPECT_EQ(board[0]["userName"], "Server");
    EXPECT_EQ(board[0]["upvotes"], 0);
    EXPECT_EQ(board[1]["userName"], "Flat");
    EXPECT_EQ(board[2]["answersCount"], 2);
}

TEST_F(CommunityRecordsTest, QuizAnswerTable) {
    // An empty questions list is a valid quiz of zero, but a list whose entries are all bad gives
    // no value. Bad entries are dropped one by one: in "bad dropped", text options and a text
    // answer index go, leaving 1 of 3. A correct index of 1.0 passes as a whole number, while 0.5
    // does not.
    struct Row {
        const char* name;
        const char* json;
        int count; // -1: the built-in quiz
        bool throws;
    } rows[] = {
        {"empty list", R"({"questions":[]})", 0, false},
        {"bare list", R"([{"q":"x","options":["a"],"correct":0}])", -1, false},
        {"other wrapper", R"({"items":[]})", -1, false},
        {"good", R"({"questions":[{"q":"x","options":["a","b"],"correct":1.0,"explanation":"e"}]})", 1, false},
        {"bad dropped", R"({"questions":[{"q":"x","options":"a","correct":0},{"options":["a"],"correct":0},{"options":["a"],"correct":"0"}]})", 1, false},
        {"all bad", R"({"questions":[{"options":{},"correct":0},{"options":["a"],"correct":0.5}]})", -1, false},
        {"non-object", R"({"questions":[5]})", 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // These rows yield no result to inspect, so they are finished before the value checks.
        if (row.throws) {
            EXPECT_THROW((void)QuizQuestion::readAnswer(communityParse(row.json)), json::ReadError);
            continue;
        }
        const auto questions = QuizQuestion::readAnswer(communityParse(row.json));
        if (row.count < 0) {
            EXPECT_FALSE(questions.has_value());
        } else {
            ASSERT_TRUE(questions.has_value());
            EXPECT_EQ(questions->size(), row.count);
        }
    }
    // A question without its text or explanation is kept, with both left empty.
    const auto missing = QuizQuestion::readAnswer(communityParse(R"({"questions":[{"options":["a"],"correct":0}]})"));
    EXPECT_TRUE(missing->first().q.isEmpty());
    EXPECT_TRUE(missing->first().explanation.isEmpty());
}

} // namespace
