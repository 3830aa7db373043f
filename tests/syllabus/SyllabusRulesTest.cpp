// The syllabus tracker's view rules and the add-subject wizard's plan, without widgets.
#include "screens/syllabus/AddSubjectPlan.h"
#include "screens/syllabus/SyllabusEntries.h"

#include <gtest/gtest.h>

namespace {

// Builds a record whose first `done` topics are completed: topics 3 and done 2 give T0 and T1
// ticked and T2 open. Nothing sets progress here, so the percentages checked below have to come
// from the topics.
SyllabusSubject rulesRecord(const QString& id, const QString& exam, const QString& subject, int topics = 0,
                            int done = 0, const QString& parent = {}) {
    SyllabusSubject s;
    s.id = id;
    s.exam = exam;
    s.subject = subject;
    s.parentSubject = parent;
    for (int i = 0; i < topics; ++i) {
        SyllabusTopic t;
        t.name = QStringLiteral("T%1").arg(i);
        t.isCompleted = i < done;
        s.topics.append(t);
    }
    return s;
}

TEST(SyllabusRulesTest, ExamOptionsAndTheExamKeptAfterALoad) {
    const auto entries = SyllabusEntries::build({rulesRecord("1", " upsc ", "A"), rulesRecord("2", "UPSC", "B"),
                                                 rulesRecord("3", "", "C"), rulesRecord("4", "upsc", "D"),
                                                 rulesRecord("5", "JEE", "E")},
                                                {});
    const QStringList options = SyllabusEntries::examOptions(entries);
    // Record 1's exam is trimmed to "upsc" and falls together with record 4's, while "UPSC" stays
    // a separate option. The blank exam of record 3 adds no option of its own. After "All Exams"
    // the names are sorted with capitals before small letters.
    EXPECT_EQ(options, (QStringList{"All Exams", "JEE", "UPSC", "upsc"}));
    struct Case {
        QString selected;
        QStringList options;
        QString kept;
    };
    // A selected exam that is still offered is kept. One that is gone ("GATE") gives way to the
    // first exam after "All Exams", and to "All Exams" itself when the list holds nothing else.
    const Case cases[] = {{"UPSC", options, "UPSC"},
                          {"GATE", options, "JEE"},
                          {"All Exams", options, "All Exams"},
                          {"GATE", {"All Exams"}, "All Exams"}};
    for (const Case& c : cases) EXPECT_EQ(SyllabusEntries::keptExam(c.options, c.selected), c.kept) << c.selected.toStdString();
    // Exams compare trimmed and ignoring case: both spellings show the subjects of both.
    EXPECT_EQ(SyllabusEntries::subjectsOf(entries, QStringLiteral("upsc")).size(), 3);
    // Five includes record 3, whose exam is blank.
    for (const char* all : {"All", " all exams ", "ALL EXAMS"})
        EXPECT_EQ(SyllabusEntries::subjectsOf(entries, QString::fromLatin1(all)).size(), 5) << all;
}

TEST(SyllabusRulesTest, EntriesLeaveOutTheChecklistAndKeepOpenCards) {
    // The checklist record comes first on purpose: the first open card and the colours must be
    // counted after it is left out, so Polity is entry 0 and History entry 1.
    const QList<SyllabusSubject> records{rulesRecord("c", "UPSC", "Checklist"), rulesRecord("a", "UPSC", "Polity"),
                                         rulesRecord("b", "UPSC", "History"),
                                         rulesRecord("d", "UPSC", "Checklist", 0, 0, QStringLiteral("GS"))};
    auto entries = SyllabusEntries::build(records, {});
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0]->id, u"a");
    EXPECT_TRUE(entries[0]->isExpanded);
    EXPECT_FALSE(entries[1]->isExpanded);
    EXPECT_EQ(entries[1]->color, SyllabusEntries::colorAt(1));
    // A sub-subject named like the checklist is an ordinary subject.
    EXPECT_EQ(entries[2]->parentSubject, u"GS");
    // The map gives the open state by subject id and outweighs the rule that the first card starts
    // open: "a" is first but stays closed.
    entries = SyllabusEntries::build(records, {{"a", false}, {"b", true}});
    EXPECT_FALSE(entries[0]->isExpanded);
    EXPECT_TRUE(entries[1]->isExpanded);
}

TEST(SyllabusRulesTest, FiguresTruncateAndTopicTestsFollowSearchAndChips) {
    const auto entries = SyllabusEntries::build({rulesRecord("a", "JEE", "Physics", 3, 2), rulesRecord("b", "JEE", "Empty")}, {});
    // 2 of 3 is 66.67 percent, cut to 66 where rounding would give 67.
    EXPECT_EQ(SyllabusEntries::countsOf(*entries[0]).percent(), 66);
    // No topics at all must give 0 rather than a division by zero.
    EXPECT_EQ(SyllabusEntries::countsOf(*entries[1]).percent(), 0);
    const auto sum = SyllabusEntries::countsOf(entries);
    EXPECT_EQ(sum.done, 2);
    EXPECT_EQ(sum.total, 3);

    SyllabusSubjectEntry subject;
    subject.title = QStringLiteral("Physics");
    SyllabusTopicEntry topic;
    topic.title = QStringLiteral("Optics");
    topic.notes = QStringLiteral("Lens formula");
    topic.yield = SyllabusTopic::kHighYield;
    struct Case {
        QString query, filter;
        bool narrow, completed, passes;
    };
    // The queries hit different texts: "lens" is found in the notes, "opt" in the topic's title,
    // "phys" in the subject's title alone. The last counts for the topic just when narrow is set.
    // The query and the chip must both pass, so "opt" with "Completed" fails on an open topic.
    const Case cases[] = {{"", "All", false, false, true},          {"lens", "All", false, false, true},
                          {"phys", "All", false, false, false},     {"phys", "All", true, false, true},
                          {"", "High Yield", false, false, true},   {"", "Pending", false, true, false},
                          {"", "Completed", false, true, true},     {"opt", "Completed", false, false, false}};
    for (const Case& c : cases) {
        topic.completed = c.completed;
        EXPECT_EQ(SyllabusEntries::topicPasses(topic, subject, c.query, c.filter, c.narrow), c.passes)
            << c.query.toStdString() << " " << c.filter.toStdString() << " narrow " << c.narrow;
    }
    // The topic is copied after the loop, so it carries completed = false from the last case.
    subject.topics = {std::make_shared<SyllabusTopicEntry>(topic)};
    // A chip alone never hides a card; a search that matches nothing of it does.
    EXPECT_TRUE(SyllabusEntries::cardShown(subject, {}, QStringLiteral("Pending")));
    // "phys" is in neither the topic's title nor its notes; the subject's own title keeps the
    // card.
    EXPECT_TRUE(SyllabusEntries::cardShown(subject, QStringLiteral("phys"), QStringLiteral("All")));
    EXPECT_FALSE(SyllabusEntries::cardShown(subject, QStringLiteral("chem"), QStringLiteral("All")));
}

TEST(SyllabusRulesTest, TrackedSubjectsIgnoreCaseAndBlanks) {
    const auto entries = SyllabusEntries::build({rulesRecord("a", "JEE", "Physics"), rulesRecord("b", "JEE", "Optics", 0, 0, "Physics")}, {});
    EXPECT_TRUE(SyllabusEntries::isTracked(entries, QStringLiteral(" jee "), QStringLiteral("PHYSICS"), {}));
    // Optics is tracked under Physics, and asking for it without a parent means another subject.
    EXPECT_FALSE(SyllabusEntries::isTracked(entries, QStringLiteral("JEE"), QStringLiteral("Optics"), {}));
    EXPECT_TRUE(SyllabusEntries::isTracked(entries, QStringLiteral("JEE"), QStringLiteral("optics"), QStringLiteral("physics")));
    // The top-level checklist counts as tracked even with no entries. Since build() leaves its
    // record out, a search of the entries could not find it.
    EXPECT_TRUE(SyllabusEntries::isTracked({}, QStringLiteral("NDA"), QStringLiteral("Checklist"), {}));
}

TEST(SyllabusRulesTest, CreateTrackerPlans) {
    using AddSubjectPlan::kCustom;
    using AddSubjectPlan::kNewName;
    struct Case {
        const char* name;
        // Filled by position: exam id, exam name, typed exam, subject, typed subject, sub-subject,
        // typed sub-subject, then the topics' text with one topic to a line.
        AddSubjectPlan::Choices choices;
        QString message, tracked, parent;
        QStringList topics;
        QList<AddSubjectPlan::CustomEntry> entries;
    };
    // The checks run in the order exam, subject, topics: the first case leaves all three blank and
    // gets the exam's message. Typed names are trimmed and become custom entries, each with the
    // exam and parent it belongs to; names picked from the catalogue add none.
    const Case cases[] = {
        {"empty new exam first", {kCustom, "", " ", "", "", "", "", ""}, "Please select or enter an exam name", {}, {}, {}, {}},
        {"no subject", {"jee", "JEE", "", "", "", "", "", "A"}, "Please select or enter a subject name", {}, {}, {}, {}},
        {"no topic", {"jee", "JEE", "", "S", "", "", "", " \n "}, "Please enter at least one topic", {}, {}, {}, {}},
        {"catalogue subject", {"jee", "JEE", "", "S", "", "", "", "a\n\n b "}, {}, "S", {}, {"a", "b"}, {}},
        {"new exam, typed subject",
         {kCustom, "", " NDA ", "", " Maths ", "", "", "Sets"}, {}, "Maths", {}, {"Sets"},
         {{"exam", "NDA", {}, {}}}},
        {"new subject and sub-subject",
         {"jee", "JEE", "", kNewName, " A ", kNewName, " B ", "x"}, {}, "B", "A", {"x"},
         {{"subject", "A", "JEE", {}}, {"subsubject", "B", "JEE", "A"}}},
        {"catalogue sub-subject", {"jee", "JEE", "", "S", "", "Sub", "", "x"}, {}, "Sub", "S", {"x"}, {}},
    };
    for (const Case& c : cases) {
        const AddSubjectPlan::Plan p = AddSubjectPlan::plan(c.choices);
        EXPECT_EQ(p.message, c.message) << c.name;
        // With a message the rest of the plan is not looked at.
        if (!c.message.isEmpty()) continue;
        // The tracked name is the deepest one chosen: A with sub-subject B is tracked as B, with A
        // as its parent.
        EXPECT_EQ(p.name, c.tracked) << c.name;
        EXPECT_EQ(p.parent, c.parent) << c.name;
        EXPECT_EQ(p.topics, c.topics) << c.name;
        EXPECT_EQ(p.customEntries, c.entries) << c.name;
    }
    EXPECT_EQ(AddSubjectPlan::topicCount(QStringLiteral("a\n  \nb")), 2);
    EXPECT_EQ(AddSubjectPlan::wantedExam(QStringLiteral("All Exams")), u"JEE/NEET");
    EXPECT_EQ(AddSubjectPlan::wantedExam(QStringLiteral("All")), u"JEE/NEET");
    // The two "all" names are compared exactly here, unlike in subjectsOf(), so the small-letter
    // form comes back unchanged.
    EXPECT_EQ(AddSubjectPlan::wantedExam(QStringLiteral("all exams")), u"all exams");
    const auto exams = AddSubjectPlan::builtInExams();
    EXPECT_EQ(exams[AddSubjectPlan::indexOfWanted(exams, QStringLiteral("ssc cgl"))].id, u"ssc-cgl");
    EXPECT_EQ(AddSubjectPlan::indexOfWanted(exams, QStringLiteral("NDA")), 0);
}

} // namespace
