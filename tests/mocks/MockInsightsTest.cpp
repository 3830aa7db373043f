// The dashboard's, error analysis' and weak topics' figures, colours and exam choice, without widgets.
#include "ApiFixture.h"

#include "screens/mocks/MockExamChoice.h"
#include "screens/mocks/MockInsights.h"
#include "services/mocks/MockService.h"

namespace {

// Checks the plain functions behind the exam picker, the error chips, the weak topic bars and the
// dashboard figures. An exam runs from the profile through initialExam, is looked up among the
// options by shownOption, and is then compared with the profile for the badge. The figures go
// straight from a number or a tag to a text, colour or bar length. No test needs a server or a
// fixture; this helper builds the profiles they share.
UserProfile insightsUser(const QStringList& preparing, const QString& target = {}) {
    UserProfile u;
    u.preparingExams = preparing;
    u.targetExam = target;
    return u;
}

TEST(MockInsightsTest, ExamChoiceTable) {
    struct Case {
        std::optional<UserProfile> user;
        QString initial;
        QString shown;
        bool badge;
    };
    // The first row trims " SSC CGL " for the choice, yet the badge stays off because the profile
    // still holds the padded text; the second row, unpadded, gets it. In the fourth row the target
    // becomes the initial exam but is not among the options, so the picker shows ALL.
    const Case cases[] = {
        {insightsUser({QStringLiteral(" SSC CGL ")}), QStringLiteral("SSC CGL"), QStringLiteral("SSC CGL"), false},
        {insightsUser({QStringLiteral("SSC CGL")}), QStringLiteral("SSC CGL"), QStringLiteral("SSC CGL"), true},
        {std::nullopt, QStringLiteral("ALL"), QStringLiteral("ALL"), false},
        {insightsUser({}, QStringLiteral(" RRB NTPC ")), QStringLiteral("RRB NTPC"), QStringLiteral("ALL"), false},
        {insightsUser({}, QString()), QStringLiteral("ALL"), QStringLiteral("ALL"), false},
    };
    const auto presets = MockService::builtInPresets();
    for (const auto& c : cases) {
        // The untouched initial exam, not the shown option, goes to both later calls, so a
        // fallback to ALL in the picker does not change which exam is selected.
        const QString exam = mock_exam_choice::initialExam(c.user);
        EXPECT_EQ(exam, c.initial);
        const QStringList options = mock_exam_choice::options(c.user, presets);
        EXPECT_EQ(options.first(), u"ALL");
        EXPECT_EQ(mock_exam_choice::shownOption(options, exam), c.shown);
        EXPECT_EQ(mock_exam_choice::isProfileExam(c.user, exam), c.badge);
    }
    const QStringList options = mock_exam_choice::options(
        insightsUser({QStringLiteral(" SBI PO Prelims"), QStringLiteral(""), QStringLiteral("A")}), presets);
    // ALL comes first, then the user's exams trimmed and without the blank one, then the presets.
    // "SBI PO Prelims" is already there from the user, so the preset of that name is not added
    // again.
    EXPECT_EQ(options, (QStringList{"ALL", "SBI PO Prelims", "A", "SSC CGL Tier 1", "UPSC CSAT Prelims", "IBPS Clerk Prelims"}));
    EXPECT_EQ(mock_exam_choice::optionLabel(QStringLiteral("ALL")), u"All Competitive Exams");
    // ALL stands for no exam at all, so it turns into an empty optional here instead of being
    // passed on as an exam name.
    EXPECT_FALSE(mock_exam_choice::fetchExam(QStringLiteral("ALL")).has_value());
}

TEST(MockInsightsTest, ErrorChipsBadgesAndFailRates) {
    QList<ErrorAnalysisItem> rows;
    for (const char* type : {"Calculation Mistake", "Conceptual", "Silly Mistake", "Conceptual time management"}) {
        ErrorAnalysisItem e;
        e.primaryMistakeType = QString::fromUtf8(type);
        rows.append(e);
    }
    // The counts add up to 5 for four rows because "Conceptual time management" matches both
    // CONCEPT and TIME. The chips look for words inside the type and may overlap.
    const std::pair<const char*, int> counts[] = {{"ALL", 4}, {"SILLY", 1}, {"CONCEPT", 2}, {"CALCULATION", 1}, {"TIME", 1}};
    for (const auto& [key, n] : counts) EXPECT_EQ(mock_insights::filterErrors(rows, QString::fromUtf8(key)).size(), n) << key;
    // Cutting the list to three removes the one row that mentions time, so the filter has to come
    // back empty rather than fall back to all rows.
    EXPECT_TRUE(mock_insights::filterErrors(rows.mid(0, 3), QStringLiteral("TIME")).isEmpty());
    // This type names both a concept and time but does not get the colour of "Time trap" below, so
    // the order of the word tests matters: the one for time must not come first.
    EXPECT_EQ(mock_insights::mistakeTypeColor(QStringLiteral("Conceptual time management")), QColor(0xFFF59E0B));
    EXPECT_EQ(mock_insights::mistakeTypeColor(QStringLiteral("Time trap")), QColor(0xFF8B5CF6));
    EXPECT_EQ(mock_insights::mistakeTypeColor(QStringLiteral("Silly")), QColor(0xFFEF4444));
    EXPECT_EQ(mock_insights::failRateText(35), u"• 35% fail rate");
    // A rate of 0 gives an empty text, so the label has nothing to show instead of "0% fail rate".
    EXPECT_EQ(mock_insights::failRateText(0), u"");
}

TEST(MockInsightsTest, WeakTopicPercentTable) {
    struct Case {
        double accuracy;
        // The accuracy held to the range 0 to 100.
        double p;
        bool critical;
        // The filled share of the bar, from 0.05 to 1.
        double bar;
    };
    // The critical limit is below 40: 39.9 is critical and 40 is not. An accuracy of 2 would fill
    // 0.02 but is raised to 0.05 so that a sliver stays visible; -5 becomes 0 and gets the same
    // sliver. 150 is cut to 100 and fills the bar.
    const Case cases[] = {{39.9, 39.9, true, 0.399}, {40, 40, false, 0.4}, {2, 2, true, 0.05},
                          {-5, 0, true, 0.05},       {150, 100, false, 1}, {35, 35, true, 0.35}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(mock_insights::topicPercent(c.accuracy), c.p) << c.accuracy;
        EXPECT_EQ(mock_insights::isCritical(c.accuracy), c.critical) << c.accuracy;
        EXPECT_DOUBLE_EQ(mock_insights::barFill(mock_insights::topicPercent(c.accuracy)), c.bar) << c.accuracy;
    }
}

TEST(MockInsightsTest, DashboardFiguresColoursAndLabels) {
    EXPECT_DOUBLE_EQ(mock_insights::barFill(2), 0.05);
    EXPECT_DOUBLE_EQ(mock_insights::barFill(150), 1.0);
    // The text prints 150% as given, while barFill above cuts the same value to a full bar.
    EXPECT_EQ(mock_insights::mistakeRowText({QStringLiteral("x"), QStringLiteral("X"), 3, 150}), u"3 errors (150%)");
    // A tag may hold several words, and the first test that fits picks the colour. "time_formula"
    // and "concept_time" differ, so formula goes before time, and "concept_time" does not share
    // the colour of "Concept_gap", so time goes before concept.
    EXPECT_EQ(mock_insights::mistakeTagColor(QStringLiteral("time_formula")), QColor(0xFF3B82F6));
    EXPECT_EQ(mock_insights::mistakeTagColor(QStringLiteral("Concept_gap")), QColor(0xFFEF4444));
    EXPECT_EQ(mock_insights::mistakeTagColor(QStringLiteral("concept_time")), QColor(0xFF8B5CF6));
    EXPECT_EQ(mock_insights::heroScoreText(142.26), u"142.3 pts");
    // On the dashboard a score or percentile of 0 counts as no data and shows a dash, unlike on
    // the report card, where 0 is printed.
    EXPECT_EQ(mock_insights::heroScoreText(0), u"—");
    EXPECT_EQ(mock_insights::heroPercentileText(0.0), u"—");
    EXPECT_EQ(mock_insights::heroPercentileText(std::nullopt), u"—");
    EXPECT_EQ(mock_insights::figureText(std::nullopt), u"—");
    EXPECT_EQ(mock_insights::accuracyFigureText(76.54), u"76.5%");
    // The label keeps the profile's text untrimmed. A profile without exams gives an empty label;
    // the general wording is for a missing profile.
    EXPECT_EQ(mock_insights::targetLabel(insightsUser({QStringLiteral(" SSC ")})), u" SSC ");
    EXPECT_EQ(mock_insights::targetLabel(insightsUser({})), u"");
    EXPECT_EQ(mock_insights::targetLabel(std::nullopt), u"Competitive Exams");
    MockTest m;
    m.examType = QStringLiteral("SSC CGL");
    // At 23:30 UTC, zones half an hour or more ahead are already on 6 March. The expected text is
    // built from the local date too, so the test holds in any zone and fails if recentLine prints
    // the UTC date.
    m.scheduledAt = QDateTime(QDate(2026, 3, 5), QTime(23, 30), Qt::UTC);
    EXPECT_EQ(mock_insights::recentLine(m),
              QStringLiteral("SSC CGL • ") + m.scheduledAt.toLocalTime().date().toString(QStringLiteral("MMM dd, yyyy")));
}

} // namespace
