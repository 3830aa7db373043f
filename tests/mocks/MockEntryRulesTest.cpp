// The mock entry page's and the report card's rules, without widgets.
#include "ApiFixture.h"

#include "screens/mocks/MockEntryRules.h"
#include "screens/mocks/MockReport.h"
#include "services/mocks/MockService.h"

namespace {

// Feeds exam choices, presets and JSON to the free functions of mock_entry and mock_report and
// compares the texts, keys and counts they return. An ExamChoice and a list of sections or a read
// scorecard go in, and the body a save would send comes out. The report half starts from a
// MockTest, a MockSection or sample attempts and checks figures, filters and diagnostics. This
// helper dereferences the parse result unchecked, so its text has to be valid JSON.
Json entryJson(const char* text) { return *json::parse(std::string_view(text)); }

class MockEntryRulesTest : public ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        installFakeClock();
    }
};

TEST_F(MockEntryRulesTest, PreferredExamTable) {
    const auto presets = MockService::builtInPresets();
    // Matching ignores case and outer blanks: " sbi po prelims " finds "SBI PO Prelims". "Banking"
    // and "CIVIL SERVICES" lead to a preset without being its name, while "SSC CGL" finds none, so
    // an unknown exam gives an empty optional, not the nearest preset.
    const std::pair<const char*, const char*> cases[] = {
        {"Banking", "SBI PO Prelims"}, {"SSC CGL", ""}, {" sbi po prelims ", "SBI PO Prelims"},
        {"CIVIL SERVICES", "UPSC CSAT Prelims"}, {"", ""}};
    for (const auto& [exam, name] : cases) {
        const auto match = mock_entry::matchPreset(presets, QString::fromUtf8(exam));
        EXPECT_EQ(match ? match->name : QString(), QString::fromUtf8(name)) << exam;
    }
    UserProfile user;
    // The first exam being prepared for wins over targetExam and loses its outer blanks. The
    // target counts once that list is empty, and a missing profile gives an empty string.
    user.preparingExams = {QStringLiteral("  SSC CGL "), QStringLiteral("Banking")};
    user.targetExam = QStringLiteral("UPSC");
    EXPECT_EQ(mock_entry::profileExam(user), u"SSC CGL");
    user.preparingExams.clear();
    EXPECT_EQ(mock_entry::profileExam(user), u"UPSC");
    EXPECT_EQ(mock_entry::profileExam(std::nullopt), u"");
}

TEST_F(MockEntryRulesTest, ManualPayload) {
    // No preset and an empty string, so the payload below has nothing to derive an exam name or
    // preset id from.
    mock_entry::ExamChoice custom{std::nullopt, true, QString()};
    const Json body = mock_entry::manualPayload(custom, QStringLiteral("  "), QStringLiteral("TESTBOOK"),
                                                mock_entry::defaultCustomSections());
    // Comparing the keys as a list checks their order as well as their presence, so reordering the
    // assignments in manualPayload fails here.
    QStringList keys;
    for (const auto& item : body.items()) keys << QString::fromStdString(item.key());
    EXPECT_EQ(keys, (QStringList{"title", "examType", "targetExamPresetId", "source", "scheduledAt", "sections"}));
    // A title of blanks counts as none and is built as the exam name plus " Full Mock". The name
    // is empty here, so the leading blank stays; with the SBI preset below the same rule gives
    // "SBI PO Prelims Full Mock".
    EXPECT_EQ(body["title"], " Full Mock");
    EXPECT_EQ(body["examType"], "");
    EXPECT_TRUE(body["targetExamPresetId"].is_null());
    // The time goes out with no zone mark, so neither a Z nor a plus offset may appear in it.
    const QString when = QString::fromStdString(body["scheduledAt"].get<std::string>());
    EXPECT_FALSE(when.endsWith(u'Z'));
    EXPECT_FALSE(when.contains(u'+'));
    ASSERT_EQ(body["sections"].size(), 4u);
    EXPECT_EQ(body["sections"][0].size(), 11u);
    // Figures the user has not entered go out as null rather than 0. The scorecard path differs
    // and fills in 0.
    EXPECT_TRUE(body["sections"][0]["score"].is_null());
    EXPECT_TRUE(body["sections"][0]["accuracy"].is_null());

    const auto sbi = MockService::builtInPresets().first();
    const Json preset = mock_entry::manualPayload({sbi, false, QString()}, QString(), QStringLiteral("OTHER"),
                                                  mock_entry::sectionsFromPreset(sbi));
    EXPECT_EQ(preset["title"], "SBI PO Prelims Full Mock");
    EXPECT_EQ(preset["targetExamPresetId"], "preset_sbi_po");
    EXPECT_EQ(preset["sections"][0]["id"], "Quantitative Aptitude");
    EXPECT_EQ(mock_entry::sectionLine(mock_entry::sectionsFromPreset(sbi)[0]), u"35 Qs • +1.0/-0.25");
    // The marks come from the preset where there is one; a custom exam falls back to 2.0 for a
    // right answer and 0.5 off for a wrong one.
    EXPECT_EQ(mock_entry::marking({sbi, false, QString()}), std::make_pair(1.0, 0.25));
    EXPECT_EQ(mock_entry::marking(custom), std::make_pair(2.0, 0.5));
}

TEST_F(MockEntryRulesTest, ScorecardTable) {
    mock_entry::ExamChoice none;
    struct Case {
        const char* data;
        QString total;   // as the card shows it
        Json sentScore;  // as the save sends it
        Json sentPercentile;
        size_t sections;
    };
    // The row with totalScore 142.5 and score 1 shows that totalScore wins, and that a percentile
    // of 0 is sent as 0 while a missing one is null. In the last row the text "150" is passed on
    // as text, not turned into a number, and the 7 among the sections is dropped, leaving one.
    const Case cases[] = {
        {"{}", QStringLiteral("0"), Json(0), Json(nullptr), 0},
        {R"({"score":150})", QStringLiteral("150"), Json(150), Json(nullptr), 0},
        {R"({"totalScore":142.5,"score":1,"percentile":0})", QStringLiteral("142.5"), Json(142.5), Json(0), 0},
        {R"({"totalScore":"150","sections":[{"name":"Quant"},7]})", QStringLiteral("150"), Json("150"), Json(nullptr), 1},
    };
    for (const auto& c : cases) {
        const Json data = entryJson(c.data);
        EXPECT_EQ(mock_entry::valueText(mock_entry::extractedTotal(data)), c.total) << c.data;
        const Json body = mock_entry::scorecardPayload(none, data);
        EXPECT_EQ(body["score"], c.sentScore) << c.data;
        EXPECT_EQ(body["percentile"], c.sentPercentile) << c.data;
        EXPECT_EQ(body["sections"].size(), c.sections) << c.data;
        EXPECT_EQ(body["source"], "SCREENSHOT_OCR");
    }
    const Json body = mock_entry::scorecardPayload(none, entryJson(R"({"sections":[{"name":"Quant"}]})"));
    EXPECT_EQ(body["title"], "Target Exam Mock Test");
    // Gaps in a read section are filled with 25 questions and the 2.0/0.5 marking. The dump also
    // fixes the number kinds: score and accuracy are the integer 0, the marks are reals.
    EXPECT_EQ(json::dump(body["sections"][0]),
              R"({"name":"Quant","score":0,"accuracy":0,"totalQuestions":25,"marksPerCorrect":2.0,"negativeMarks":0.5})");
    // The JSON kind decides the text: a real keeps its decimal, an integer has none, and a string
    // comes through as it is.
    EXPECT_EQ(mock_entry::valueText(Json(2.0)), u"2.0");
    EXPECT_EQ(mock_entry::valueText(Json(2)), u"2");
    EXPECT_EQ(mock_entry::valueText(Json("7x")), u"7x");
}

TEST_F(MockEntryRulesTest, ReportFigures) {
    MockTest m;
    m.score = 0;
    m.totalMarks = 200;
    EXPECT_EQ(mock_report::scoreText(m), u"0.0 / 200");
    EXPECT_EQ(mock_report::accuracyText(0), u"0.0%");
    // A missing percentile is a dash, but a percentile of 0 is a real figure here and is printed.
    EXPECT_EQ(mock_report::percentileText(std::nullopt), u"—");
    EXPECT_EQ(mock_report::percentileText(0.0), u"0.0%");
    MockSection s;
    s.score = 12.25;
    s.accuracy = 78.5;
    // Halves round up: 12.25 gives 12.3 and 78.5 gives 79. Both values are exact in binary, so
    // rounding halves to the even digit would give 12.2 and 78 and fail.
    EXPECT_EQ(mock_report::sectionScoreText(s), u"12.3 pts");
    EXPECT_EQ(mock_report::sectionAccuracyText(s), u"79% acc");
    EXPECT_EQ(mock_report::bandText(m), u"—");
    EXPECT_EQ(mock_report::bandColor(std::nullopt), QColor(0xFF38BDF8));

    const auto samples = mock_report::sampleAttempts();
    // ALL returns the whole list. The other three counts add up to 13, not 25, so they are not a
    // split of the samples.
    const std::pair<const char*, int> counts[] = {{"ALL", 25}, {"WRONG", 7}, {"SILLY", 4}, {"UNATTEMPTED", 2}};
    for (const auto& [code, n] : counts) EXPECT_EQ(mock_report::filtered(samples, QString::fromUtf8(code)).size(), n) << code;
    EXPECT_EQ(mock_report::filtered(samples, QStringLiteral("UNATTEMPTED"))[1].questionNumber, 19);

    // Without attempts the figure is a dash, not "0 errors", since nothing is known yet.
    EXPECT_EQ(mock_report::diagnostics(m).silly, u"—");
    // The silly mistake counts although its status is CORRECT, so the tag alone decides, both here
    // and in the SILLY filter below. "time_pressure" and "overtime" both land in the time figure,
    // giving 2, and the attempt without a tag lands in none of the three.
    m.attempts = MockTest::fromJson(entryJson(R"({"attempts":[{"mistakeTag":"silly_mistake","status":"CORRECT"},
        {"mistakeTag":"conceptual_gap"},{"mistakeTag":"time_pressure"},{"mistakeTag":"overtime"},{}]})")).attempts;
    const auto d = mock_report::diagnostics(m);
    EXPECT_EQ(d.silly, u"1 errors");
    EXPECT_EQ(d.conceptual, u"1 errors");
    EXPECT_EQ(d.time, u"2 errors");
    EXPECT_EQ(mock_report::filtered(m.attempts, QStringLiteral("SILLY")).size(), 1);
}

} // namespace
