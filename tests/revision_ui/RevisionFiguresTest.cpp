// The revision page's rules without widgets: filters, metrics, relative dates and what the dialogs prepare.
#include "screens/revision/RevisionFigures.h"

#include <gtest/gtest.h>

namespace {

// The id, exam and subject are set first and the topics go in through copyWith, which returns the
// tracker to use. No progress is assigned here, yet RetentionIsCutWhileTheCardRounds reads 7 from
// one, so it must come from that step.
RevisionTracker figuresTracker(const char* id, const char* exam, const char* subject, QList<RevisionTopic> topics = {}) {
    RevisionTracker t;
    t.id = QString::fromLatin1(id);
    t.exam = QString::fromUtf8(exam);
    t.subject = QString::fromUtf8(subject);
    return t.copyWith(std::move(topics));
}

// Topics start with no stage done and medium confidence unless the test says otherwise.
RevisionTopic figuresTopic(const char* name, int done = 0, const char* confidence = "medium") {
    RevisionTopic t;
    t.name = QString::fromUtf8(name);
    t.confidence = QString::fromLatin1(confidence);
    // The first `done` stages are set in the order of kKeys: 3 sets the first three flags and
    // leaves the rest, 5 sets a full topic, 0 sets none.
    for (const auto key : RevisionStages::kKeys)
        if (done-- > 0) *t.flag(key) = true;
    return t;
}

// The ids keep the order of the list, so comparing them checks the order of the cards as well as
// which ones were picked.
QStringList figuresIds(const QList<RevisionTracker>& list) {
    QStringList out;
    for (const auto& t : list) out << t.id;
    return out;
}

TEST(RevisionFiguresTest, ExamAndSubjectFiltersPickTheCards) {
    const QList<RevisionTracker> all = {figuresTracker("a", " SSC ", "Mathematics"), figuresTracker("b", "UPSC", "Polity"),
                                        figuresTracker("c", "", "Math"), figuresTracker("d", "Bank", "Polity")};
    // The choices are trimmed and sorted, the blank exam of "c" is left out, and "All Exams" comes
    // first.
    EXPECT_EQ(RevisionFigures::availableExams(all), (QStringList{"All Exams", "Bank", "SSC", "UPSC"}));
    // The subject matches without regard to case and on part of the name: "math" finds both
    // "Mathematics" and "Math".
    EXPECT_EQ(figuresIds(RevisionFigures::filteredTrackers(all, QStringLiteral("All Exams"), QStringLiteral("math"))),
              (QStringList{"a", "c"}));
    // The exam compares exactly: the stored " SSC " is not "SSC".
    EXPECT_TRUE(RevisionFigures::filteredTrackers(all, QStringLiteral("SSC"), QStringLiteral("All")).isEmpty());
    EXPECT_EQ(figuresIds(RevisionFigures::filteredTrackers(all, QStringLiteral("UPSC"), QStringLiteral("All"))),
              QStringList{"b"});
    // Subjects stay in the order they are first met, and the second "Polity" adds nothing.
    EXPECT_EQ(RevisionFigures::subjectChoices(all), (QStringList{"Mathematics", "Polity", "Math"}));
    EXPECT_EQ(RevisionFigures::examSuggestions(all), (QStringList{"Bank", "SSC", "UPSC"}));
}

TEST(RevisionFiguresTest, SearchAndStatusPickTheTopicRows) {
    // None of this topic's own flags are set, while its one subtopic has all five; the filters and
    // the metrics below treat the two differently.
    RevisionTopic withSub = figuresTopic("Rights");
    RevisionSubtopic sub;
    sub.name = QStringLiteral("Article 21");
    sub.r1 = sub.r2 = sub.r3 = sub.testDone = sub.notesDone = true;
    withSub.subtopics = {sub};
    RevisionTracker t = figuresTracker("a", "UPSC", "Polity",
                                       {figuresTopic("Preamble", 3), figuresTopic("Duties", 5, "high"), withSub});
    t.parentSubject = QStringLiteral("GS");
    struct Case {
        const char* search;
        QString status;
        // Positions in the tracker's own topic list, not in the filtered one, so a row can still
        // be traced to its topic.
        QList<int> shown;
    };
    // "article" is found in a subtopic's name and shows its topic. "polity" and "gs" are the
    // tracker's subject and parent subject, so they match every row and leave the choice to the
    // status. Rights is due although its subtopic is finished.
    const Case cases[] = {{"", RevisionFigures::kAll, {0, 1, 2}},
                          {"article", RevisionFigures::kAll, {2}},
                          {"polity", RevisionFigures::kAll, {0, 1, 2}},
                          {"gs", RevisionFigures::kMastered, {1}},
                          {"", RevisionFigures::kDue, {2}},
                          {"", RevisionFigures::kHighConfidence, {1}},
                          {"nothing", RevisionFigures::kAll, {}}};
    for (const Case& c : cases)
        EXPECT_EQ(RevisionFigures::filterTopics(t, QString::fromLatin1(c.search), c.status), c.shown) << c.search;

    // Subtopics fill "Stages Done" but a topic whose own flags are not all set is not mastered.
    const RevisionMetrics m = RevisionFigures::metrics({t});
    EXPECT_EQ(m.topics, 3);
    // Preamble gives 3, Duties 5, and Rights 5 through its subtopic.
    EXPECT_EQ(m.stagesCompleted, 3 + 5 + 5);
    // Five stages for each of the three topics; the subtopic adds no possible stages of its own.
    EXPECT_EQ(m.possibleStages, 15);
    EXPECT_EQ(m.mastered, 1);
}

TEST(RevisionFiguresTest, RetentionIsCutWhileTheCardRounds) {
    const RevisionTracker t =
        figuresTracker("a", "UPSC", "Polity", {figuresTopic("A", 1), figuresTopic("B"), figuresTopic("C")});
    // One stage of fifteen is 6.67 percent: the metric drops the fraction and gives 6, while the
    // tracker's own progress rounds to 7.
    EXPECT_EQ(RevisionFigures::metrics({t}).retentionPercent, 6);
    EXPECT_EQ(t.progress, 7);
    // With no trackers there are no possible stages, and the percentage must be 0 rather than a
    // division by zero.
    const RevisionMetrics none = RevisionFigures::metrics({});
    EXPECT_EQ(none.possibleStages, 0);
    EXPECT_EQ(none.retentionPercent, 0);
}

TEST(RevisionFiguresTest, RelativeDatesCountWholeDays) {
    const QDateTime now(QDate(2025, 3, 14), QTime(9, 0));
    struct Case {
        int hoursAgo;
        const char* text;
    };
    // Days are spans of 24 hours, not calendar dates: 23 hours before 9:00 is the previous date
    // but still "Today". 47 hours is one whole day, 48 is two, and 75 is three. A time five hours
    // ahead also reads "Today".
    const Case cases[] = {{-5, "Today"}, {0, "Today"}, {23, "Today"}, {30, "Yesterday"}, {47, "Yesterday"},
                          {48, "2d ago"}, {75, "3d ago"}};
    for (const Case& c : cases)
        EXPECT_EQ(RevisionFigures::formatDate(now.addSecs(-3600LL * c.hoursAgo), now), QString::fromLatin1(c.text))
            << c.hoursAgo;
    EXPECT_EQ(RevisionFigures::formatDate(std::nullopt, now), u"Never");
}

TEST(RevisionFiguresTest, DialogPreparations) {
    // Lines are trimmed and blank ones dropped, but a repeated name is kept and the order stays as
    // typed.
    EXPECT_EQ(RevisionFigures::topicLines(QStringLiteral("  Rights \n\n\tDuties\nRights\n   \n")),
              (QStringList{"Rights", "Duties", "Rights"}));
    // "All Exams" is not an exam to save, so the first suggestion replaces it, or an empty text
    // when there is none; a real exam is kept.
    EXPECT_EQ(RevisionFigures::initialExam(QStringLiteral("All Exams"), {}), u"");
    EXPECT_EQ(RevisionFigures::initialExam(QStringLiteral("All Exams"), {"Bank", "UPSC"}), u"Bank");
    EXPECT_EQ(RevisionFigures::initialExam(QStringLiteral("UPSC"), {"Bank", "UPSC"}), u"UPSC");
    // "UPSC" and "UPSC " become one suggestion once trimmed, and the sort puts capitals before
    // small letters.
    EXPECT_EQ(RevisionFigures::examSuggestions({figuresTracker("a", "bank", "x"), figuresTracker("b", "UPSC", "y"),
                                                figuresTracker("c", "UPSC ", "z")}),
              (QStringList{"UPSC", "bank"}));
    // A confidence the page does not know gets the low label.
    EXPECT_EQ(RevisionFigures::confidenceLabel(QStringLiteral("urgent")), QString::fromUtf8("⭐ Low"));
    EXPECT_EQ(RevisionFigures::topicCountText(1), u"1 topic");
    EXPECT_EQ(RevisionFigures::topicCountText(0), u"0 topics");
}

} // namespace
