// The mock records: tolerant keys, strict kinds, fixed writers.
#include "ApiFixture.h"

#include "models/mocks/MockRecords.h"

namespace {

// Reads small JSON texts into the mock records and checks the fields, then writes some back and
// compares the exact bytes. Readers fill a missing field with a default and accept second names
// for some keys, but a number field holding text or a boolean raises std::invalid_argument for the
// whole record. Writers use one fixed name and order for the keys. A mock without a date takes the
// clock's time, which is why the fixture runs on a fake clock.
Json mockRecordJson(const char* text) { return *json::parse(std::string_view(text)); }

class MockRecordTest : public ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        installFakeClock();
    }
};

TEST_F(MockRecordTest, EmptyObjectGivesTheDefaults) {
    // An empty object is valid input and must not throw. The values below are what the screens get
    // for a record that says nothing.
    const MockTest m = MockTest::fromJson(Json::object());
    EXPECT_EQ(m.id, u"");
    EXPECT_EQ(m.title, u"Untitled Mock Test");
    EXPECT_EQ(m.examType, u"SSC CGL");
    EXPECT_EQ(m.source, u"MANUAL");
    EXPECT_EQ(m.status, MockStatus::FINALIZED);
    EXPECT_EQ(m.totalMarks, 200);
    EXPECT_EQ(m.totalQuestions, 100);
    EXPECT_EQ(m.score, 0);
    // Unlike the score, which becomes 0, a missing percentile stays empty, so unknown can be told
    // from a true 0.
    EXPECT_FALSE(m.percentile.has_value());
    EXPECT_TRUE(m.sections.isEmpty());
    EXPECT_FALSE(m.svoBand.has_value());
    // The equality to the millisecond holds because the fake clock does not move between reading
    // the record and this line.
    EXPECT_EQ(m.scheduledAt.toMSecsSinceEpoch(), clock->nowMs());
}

TEST_F(MockRecordTest, SecondKeysStatusesAndTextForms) {
    struct Case {
        const char* json;
        double score;
        MockStatus status;
        QString title;
    };
    // A score of 0 is present and beats totalScore, while null counts as missing and lets
    // totalScore in. Statuses are read in lower case too, and an unknown one such as "DONE"
    // becomes FINALIZED. A title of 42 is taken as the text "42", but null gives the default
    // title.
    const Case cases[] = {
        {R"({"totalScore":150})", 150, MockStatus::FINALIZED, QStringLiteral("Untitled Mock Test")},
        {R"({"score":0,"totalScore":150})", 0, MockStatus::FINALIZED, QStringLiteral("Untitled Mock Test")},
        {R"({"score":null,"totalScore":150,"status":"in_progress"})", 150, MockStatus::IN_PROGRESS,
         QStringLiteral("Untitled Mock Test")},
        {R"({"status":"DONE","title":42})", 0, MockStatus::FINALIZED, QStringLiteral("42")},
        {R"({"status":"draft","title":null})", 0, MockStatus::DRAFT, QStringLiteral("Untitled Mock Test")},
    };
    for (const auto& c : cases) {
        const MockTest m = MockTest::fromJson(mockRecordJson(c.json));
        EXPECT_EQ(m.score, c.score) << c.json;
        EXPECT_EQ(m.status, c.status) << c.json;
        EXPECT_EQ(m.title, c.title) << c.json;
    }
    // Fractions are cut, not rounded: 99.9 becomes 99.
    EXPECT_EQ(MockTest::fromJson(mockRecordJson(R"({"totalQuestions":99.9})")).totalQuestions, 99);
}

TEST_F(MockRecordTest, TextInANumberFieldFailsTheRecord) {
    // One bad value deep inside a section or attempt fails the whole mock; the reader does not
    // skip it or put a default in its place. An array entry that is no object, like the 1 here,
    // fails it too. Callers that read many rows have to catch this per row if the others are to
    // survive.
    for (const char* bad : {R"({"score":"85"})", R"({"sections":[{"totalQuestions":"25"}]})", R"({"sections":[1]})",
                            R"({"attempts":[{"timeTakenSec":true}]})"})
        EXPECT_THROW(MockTest::fromJson(mockRecordJson(bad)), std::invalid_argument) << bad;
    EXPECT_THROW(ExamPresetModel::fromJson(mockRecordJson(R"({"totalMarks":"200"})")), std::invalid_argument);
    EXPECT_THROW(ErrorAnalysisItem::fromJson(mockRecordJson(R"({"errorRate":"35"})")), std::invalid_argument);
}

TEST_F(MockRecordTest, BandKinds) {
    // The kind is found by looking into the text, not by reading it as a number: "4.9" is green
    // although "BAND 4" is red. "BAND 10" must come out green and "BAND 1" red, so the longer
    // number has to be told from the shorter one it begins with.
    const std::pair<const char*, BandKind> cases[] = {
        {"SVO BAND 9.0", BandKind::green},  {"BAND 10", BandKind::green},   {"4.9", BandKind::green},
        {"SVO BAND 7.5", BandKind::indigo}, {"SVO BAND 6.0", BandKind::amber}, {"BAND 6", BandKind::amber},
        {"BAND 4", BandKind::red},          {"BAND 1", BandKind::red}};
    for (const auto& [text, kind] : cases) EXPECT_EQ(SvoBand::kindOf(QString::fromUtf8(text)), kind) << text;
    // The svoBand object is used and the plain "x" beside it is passed over. The input has no
    // title, so the one checked below is derived from the band text.
    const MockTest banded = MockTest::fromJson(mockRecordJson(R"({"band":"x","svoBand":{"band":"SVO BAND 7.5"}})"));
    ASSERT_TRUE(banded.svoBand);
    EXPECT_EQ(banded.svoBand->kind, BandKind::indigo);
    EXPECT_EQ(banded.svoBand->title, u"Competitive Range");
    // The writer leaves the band out, so a mock that is stored and read again has lost it.
    EXPECT_FALSE(MockTest::fromJson(banded.toJson()).svoBand.has_value());
}

TEST_F(MockRecordTest, WriterKeyOrderNullsAndReals) {
    // Each odd key here is a second form: sectionName for the section's name, "wrong" for
    // INCORRECT, and a nested section object for the attempt's section name.
    MockTest m = MockTest::fromJson(mockRecordJson(
        R"({"id":"m1","scheduledAt":"2025-03-04T10:00:00.000Z","score":2,"sections":[{"sectionName":"Quant"}],
            "attempts":[{"status":"wrong","section":{"name":"Reasoning"}}]})"));
    EXPECT_EQ(m.sections[0].name, u"Quant");
    EXPECT_EQ(m.attempts[0].status, AttemptStatus::INCORRECT);
    EXPECT_EQ(m.attempts[0].sectionName, u"Reasoning");
    // The whole text is compared, so a new, renamed or moved key in a writer fails here. Absent
    // values are written as null rather than left out, and takenAt repeats scheduledAt because the
    // input had none. The score 2 becomes 2.0 since it is held as a real, while counts stay
    // integers.
    EXPECT_EQ(json::dump(m.toJson()),
              R"({"id":"m1","title":"Untitled Mock Test","examType":"SSC CGL","targetExamPresetId":null,"source":"MANUAL",)"
              R"("sourceUrl":null,"scheduledAt":"2025-03-04T10:00:00.000Z","takenAt":"2025-03-04T10:00:00.000Z",)"
              R"("status":"FINALIZED","score":2.0,"totalMarks":200.0,"accuracy":0.0,"percentile":null,)"
              R"("totalQuestions":100,"correctCount":0,"wrongCount":0,"unattemptedCount":0,"timeSpentSec":0,)"
              R"("sections":[{"id":"","name":"Quant","totalQuestions":25,"marksPerCorrect":2.0,"negativeMarks":0.5,)"
              R"("durationMinutes":15,"score":null,"correctCount":null,"wrongCount":null,"unattemptedCount":null,)"
              R"("accuracy":null}],"attempts":[{"id":"","questionNumber":1,"sectionId":null,"sectionName":"Reasoning",)"
              R"("status":"INCORRECT","mistakeTag":null,"timeTakenSec":0,"topic":null,"chapter":null,)"
              R"("questionImageUrl":null,"solutionImageUrl":null,"notes":null}]})");
}

TEST_F(MockRecordTest, PresetsDashboardAndAnalysisRows) {
    // A preset without sections gets an empty list, whereas an empty section object still becomes
    // a full section with 25 questions and 2.0/0.5 marking, as the dump below shows.
    const ExamPresetModel bare = ExamPresetModel::fromJson(Json::object());
    EXPECT_TRUE(bare.sections.isEmpty());
    EXPECT_EQ(bare.totalDurationMinutes, 60);
    EXPECT_EQ(ExamPresetSection::fromJson(Json::object()).name, u"Section");
    EXPECT_EQ(json::dump(ExamPresetModel::fromJson(mockRecordJson(R"({"id":"p","name":"N","sections":[{}]})")).toJson()),
              R"({"id":"p","name":"N","family":"General","totalDurationMinutes":60,"totalMarks":200.0,)"
              R"("sections":[{"name":"Section","totalQuestions":25,"marksPerCorrect":2.0,"negativeMarks":0.5,"durationMinutes":15}]})");

    // The summary's figure is used even though the list of recent mocks is empty, so 12 is not
    // replaced by a count of 0.
    const auto summary = MockDashboardData::fromJson(mockRecordJson(R"({"summary":{"totalMocks":12},"recentMocks":[]})"));
    EXPECT_EQ(summary.totalMocks, 12);
    // Without a summary the total is the length of the mocks list, here 2. averageAccuracy fills
    // overallAccuracy, and an empty band object counts as no band.
    const auto bare2 = MockDashboardData::fromJson(mockRecordJson(R"({"mocks":[{},{}],"averageAccuracy":71,"band":{}})"));
    EXPECT_EQ(bare2.totalMocks, 2);
    EXPECT_EQ(bare2.overallAccuracy, 71);
    EXPECT_FALSE(bare2.svoBand.has_value());
    // A statistic without a label shows its tag instead of an empty text.
    const auto stat = MockMistakeStat::fromJson(mockRecordJson(R"({"tag":"silly_mistake"})"));
    EXPECT_EQ(stat.label, u"silly_mistake");

    // All three keys are second names. The writer turns them into examName, totalMistakes and
    // correctiveAction, so a row read in one form is stored in the other.
    const auto row = ErrorAnalysisItem::fromJson(mockRecordJson(R"({"exam":"SBI PO","wrongCount":4,"recommendation":"Do it"})"));
    EXPECT_EQ(json::dump(row.toJson()),
              R"({"id":"","examName":"SBI PO","sectionName":"General","chapter":"Chapter","topic":"Topic",)"
              R"("totalMistakes":4,"primaryMistakeType":"Silly Mistake","errorRate":0.0,"correctiveAction":"Do it"})");
    // An analysis row without a count stands for one mistake, since the row itself reports one. A
    // weak topic without counts stays at 0.
    EXPECT_EQ(ErrorAnalysisItem::fromJson(Json::object()).totalMistakes, 1);
    const auto topic = MockWeakTopic::fromJson(Json::object());
    EXPECT_EQ(topic.totalQuestions, 0);
    // The default advice is written out like any other value, so after storing it can't be told
    // from one the server sent.
    EXPECT_EQ(json::dump(topic.toJson()),
              R"({"chapter":"General","topic":"Topic","totalQuestions":0,"wrongCount":0,"accuracy":0.0,)"
              R"("recommendation":"Revise high-frequency formulas and questions."})");
}

} // namespace
