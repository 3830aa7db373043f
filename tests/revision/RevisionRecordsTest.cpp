// Revision records: progress figures, the strict readers, the written form and the stage rules.
#include "models/revision/RevisionTracker.h"
#include "services/revision/RevisionService.h"

#include "ApiFixture.h"

#include <gtest/gtest.h>

namespace {

// n topics without subtopics, the first `done` stages (in order, across topics) ticked.
QList<RevisionTopic> recordsTopics(int items, int done) {
    // The ticks are handed out from one budget that runs on across topics: recordsTopics(8, 13)
    // fills T0 and T1 with five each and gives T2 its first three.
    QList<RevisionTopic> topics;
    for (int i = 0; i < items; ++i) {
        RevisionTopic t;
        t.name = QStringLiteral("T") + QString::number(i);
        for (const auto key : RevisionStages::kKeys) {
            // Leaves the stage loop only. The topics still to come are appended unticked, because
            // they count in the total that the progress is divided by.
            if (done <= 0) break;
            *t.flag(key) = true;
            --done;
        }
        topics.append(t);
    }
    return topics;
}

// Works on its own copy and sets flags alone, so the dates of the result stay as they were passed
// in.
RevisionTopic recordsAllDone(RevisionTopic t) {
    for (const auto key : RevisionStages::kKeys) *t.flag(key) = true;
    return t;
}

TEST(RevisionRecordsTest, ProgressRoundsHalvesAwayFromZeroAfterDividing) {
    struct Case {
        int items, done, progress;
    };
    // 1 of 40 stages is 2.5% and 13 of 40 is 32.5%; they give 3 and 33, where rounding halves to
    // even would give 2 and 32. 1 of 15 is 6.67 and 2 of 15 is 13.33, the plain cases either side
    // of a half. No topics at all gives 0 and not a division by zero.
    const Case cases[] = {{0, 0, 0}, {8, 1, 3}, {8, 13, 33}, {3, 1, 7}, {3, 2, 13}, {1, 2, 40}, {2, 10, 100}};
    for (const Case& c : cases)
        EXPECT_EQ(RevisionTracker::calcProgress(recordsTopics(c.items, c.done)), c.progress)
            << c.done << " of " << c.items * 5;

    // Subtopics stand in for the topic: its own five flags no longer count.
    RevisionTopic parent = recordsAllDone(RevisionTopic{});
    RevisionSubtopic full;
    full.name = QStringLiteral("a");
    full.r1 = full.r2 = full.r3 = full.testDone = full.notesDone = true;
    RevisionSubtopic empty;
    empty.name = QStringLiteral("b");
    // The parent has all five flags ticked, yet the figure is 5 of 10 stages, from the two
    // subtopics. Had its own flags counted as well it would be 10 of 15, or 67.
    parent.subtopics = {full, empty};
    EXPECT_EQ(RevisionTracker::calcProgress({parent}), 50);
    EXPECT_EQ(parent.stagesCompletedCount(), 5);
    // With no subtopics the topic's own flags are the ones counted.
    EXPECT_EQ(recordsTopics(1, 2).front().stagesCompletedCount(), 2);
}

TEST(RevisionRecordsTest, ReadersAreStrictAboutKindsAndTolerantAboutElements) {
    const RevisionTracker t = RevisionTracker::fromJson(Json::parse(
        R"({"id":7,"exam":"UPSC","subject":"Physics","progress":42.9,"topics":[1,{"name":"Optics"},"x",
            {"name":"Waves","confidence":"urgent","r1":true,"r1Date":"2025-03-14T09:26:53.589793","x":1}]})"));
    // A numeric id is taken as its text. The missing parentSubject reads as empty, and the
    // progress 42.9 is cut to 42 and not rounded to 43.
    EXPECT_EQ(t.id, u"7");
    EXPECT_EQ(t.parentSubject, u"");
    EXPECT_EQ(t.progress, 42);
    // The elements 1 and "x" are not objects and are passed over, which leaves Optics and Waves.
    // The unknown key "x" inside Waves does no harm either.
    ASSERT_EQ(t.topics.size(), 2);
    EXPECT_EQ(t.topics[0].name, u"Optics");
    EXPECT_EQ(t.topics[0].confidence, u"medium");
    EXPECT_EQ(t.topics[0].doneCount(), 0);
    // The confidence is kept as it came, with no check against a list of known words; "medium"
    // stands in when the key is missing.
    EXPECT_EQ(t.topics[1].confidence, u"urgent");
    // The date stays the text that was sent, with its six fraction digits, so reading and writing
    // it again does not shorten it.
    EXPECT_EQ(t.topics[1].r1Date.value_or(QString()), u"2025-03-14T09:26:53.589793");

    // Without "progress" the topics give it.
    EXPECT_EQ(RevisionTracker::fromJson(Json::parse(R"({"topics":[]})")).progress, 0);
    EXPECT_EQ(RevisionTracker::fromJson(Json::parse(R"({"topics":[{"r1":true,"r2":true}]})")).progress, 40);

    // A field of the wrong kind inside an object fails the whole tracker, down to a subtopic's 1
    // in place of true. This is the other side of the test above, where an element that is no
    // object at all is merely skipped.
    const char* unreadable[] = {R"({"topics":[{"r1":"true"}]})", R"({"progress":"40"})", R"({"topics":{}})",
                                R"({"topics":[{"subtopics":[{"notesDone":1}]}]})", R"({"topics":[{"subtopics":"a"}]})"};
    for (const char* text : unreadable)
        EXPECT_THROW(RevisionTracker::fromJson(Json::parse(text)), json::ReadError) << text;
}

TEST(RevisionRecordsTest, WrittenFormHasEveryKeyInOrder) {
    RevisionTopic topic;
    topic.name = QStringLiteral("Preamble");
    topic.r1 = true;
    topic.r1Date = QStringLiteral("2025-01-02T10:00:00.000");
    RevisionSubtopic sub;
    sub.name = QStringLiteral("Words");
    topic.subtopics = {sub};
    RevisionTracker tracker;
    tracker.id = QStringLiteral("t1");
    tracker.exam = QStringLiteral("UPSC");
    tracker.subject = QStringLiteral("Polity");
    // Goes through copyWith so that the progress is worked out from the topics. It is 0 although
    // r1 is ticked on Preamble, since its one subtopic, with nothing ticked, stands in for it.
    tracker = tracker.copyWith({topic});
    // Compared as text because the order of the keys is part of the form. Dates that are not set
    // are written as null and not left out, and a subtopic has neither confidence nor subtopics.
    EXPECT_EQ(json::dump(tracker.toJson()),
              R"({"id":"t1","exam":"UPSC","subject":"Polity","parentSubject":"","progress":0,"topics":[)"
              R"({"name":"Preamble","r1":true,"r1Date":"2025-01-02T10:00:00.000","r2":false,"r2Date":null,)"
              R"("r3":false,"r3Date":null,"testDone":false,"testDate":null,"notesDone":false,"notesDate":null,)"
              R"("confidence":"medium","subtopics":[{"name":"Words","r1":false,"r1Date":null,"r2":false,)"
              R"("r2Date":null,"r3":false,"r3Date":null,"testDone":false,"testDate":null,"notesDone":false,)"
              R"("notesDate":null}]}]})");
    EXPECT_EQ(RevisionTracker::fromJson(tracker.toJson()), tracker);

    // copyWith recomputes the progress the server sent.
    RevisionTracker fromServer = RevisionTracker::fromJson(Json::parse(R"({"id":"s","progress":90})"));
    EXPECT_EQ(fromServer.progress, 90);
    // One of five stages gives 20, in place of the 90 that was read.
    EXPECT_EQ(fromServer.copyWith(recordsTopics(1, 1)).progress, 20);
}

TEST(RevisionRecordsTest, LastReviewedTakesTheLatestOwnDate) {
    RevisionTopic topic;
    // A date that is present but empty counts as no date, so there is nothing to report yet.
    topic.r2Date = QString();
    EXPECT_FALSE(topic.lastReviewed().has_value());
    topic.r1Date = QStringLiteral("2025-01-02T10:00:00.000");
    topic.testDate = QStringLiteral("2025-01-05T08:00:00.000000");
    // Text that does not parse is passed over and does not spoil the dates beside it.
    topic.r3Date = QStringLiteral("not a date");
    // The subtopic's February date is later than any of the topic's own and must not be chosen.
    RevisionSubtopic later;
    later.r1Date = QStringLiteral("2025-02-01T10:00:00.000");
    topic.subtopics = {later};
    const auto last = topic.lastReviewed();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(*last, QDateTime(QDate(2025, 1, 5), QTime(8, 0)));
}

// Takes its fake clock from ApiFixture. The stage rules stamp the present time on a tick, so the
// expected dates can be written out beforehand.
class RevisionToggleTest : public ApiFixture {};

TEST_F(RevisionToggleTest, StageRulesGateTickingAndCascadeUnticking) {
    auto& clock = installFakeClock();
    // The clock is set from local time and `now` is the same moment as text with three fraction
    // digits, the form in which a ticked stage gets its date.
    clock.setNow(QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53, 589)).toMSecsSinceEpoch());
    const QString now = QStringLiteral("2025-03-14T09:26:53.589");
    const QString old = QStringLiteral("2025-01-01T00:00:00.000");

    RevisionTopic bare;
    // Members not named in copyWith keep the value they had. The ticked test and its date are here
    // to show that clearing the revisions leaves them alone.
    RevisionTopic r1r2r3 = bare.copyWith({.r1 = true, .r1Date = old, .r2 = true, .r2Date = old, .r3 = true,
                                          .r3Date = old, .testDone = true, .testDate = old});
    // No message means the toggle was not refused. The whole topic is compared, so a change to a
    // flag or date that should not move is caught too.
    struct Case {
        const char* name;
        RevisionTopic topic;
        const char* key;
        std::optional<QString> message;
        RevisionTopic expected;
    };
    // Ticking looks at the stage directly before: R3 asks for R2 and does not care about R1.
    // Unticking is not gated, but it clears the later revisions with their dates. A refusal gives
    // the topic back unchanged, and so does an unknown key, without a message. To clear a date,
    // copyWith is given an empty optional; leaving the member out would keep the old date.
    const Case cases[] = {
        {"R2 before R1", bare, "r2", QStringLiteral("Complete R1 (1st Revision) first before marking R2!"), bare},
        {"R3 before R2", bare.copyWith({.r1 = true, .r1Date = old}), "r3",
         QStringLiteral("Complete R2 (2nd Revision) first before marking R3!"), bare.copyWith({.r1 = true, .r1Date = old})},
        {"R3 needs only R2", bare.copyWith({.r2 = true}), "r3", std::nullopt,
         bare.copyWith({.r2 = true, .r3 = true, .r3Date = now})},
        {"untick R2 without R1", bare.copyWith({.r2 = true, .r2Date = old}), "r2", std::nullopt, bare},
        {"untick R1 clears R2 and R3", r1r2r3, "r1", std::nullopt,
         bare.copyWith({.testDone = true, .testDate = old})},
        {"untick R2 clears R3", r1r2r3, "r2", std::nullopt,
         r1r2r3.copyWith({.r2 = false, .r2Date = std::optional<QString>(), .r3 = false, .r3Date = std::optional<QString>()})},
        {"Test alone", bare, "testDone", std::nullopt, bare.copyWith({.testDone = true, .testDate = now})},
        {"Notes alone", bare, "notesDone", std::nullopt, bare.copyWith({.notesDone = true, .notesDate = now})},
        {"unknown key", bare, "r4", std::nullopt, bare},
    };
    for (const Case& c : cases) {
        const auto [message, topic] = RevisionService::applyStageToggle(QString::fromLatin1(c.key), std::nullopt, c.topic);
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_EQ(topic, c.expected) << c.name;
    }

    // A subtopic index in range changes that subtopic only; one equal to the count falls back to the topic.
    RevisionSubtopic sub;
    sub.name = QStringLiteral("s");
    const RevisionTopic withSubs = bare.copyWith({.confidence = QStringLiteral("high"), .subtopics = QList{sub, sub}});
    // The index counts from 0, so 1 is the second of the two subtopics. The topic's own r1 stays
    // unticked.
    const auto [m1, onSub] = RevisionService::applyStageToggle(QStringLiteral("r1"), 1, withSubs);
    EXPECT_FALSE(m1);
    EXPECT_FALSE(onSub.r1);
    EXPECT_FALSE(onSub.subtopics[0].r1);
    EXPECT_TRUE(onSub.subtopics[1].r1);
    EXPECT_EQ(onSub.subtopics[1].r1Date.value_or(QString()), now);
    EXPECT_EQ(onSub.confidence, u"high");
    // Index 2 is one past the last subtopic, so the topic's own r1 is ticked and both subtopics
    // stay as they were.
    const auto [m2, onTopic] = RevisionService::applyStageToggle(QStringLiteral("r1"), 2, withSubs);
    EXPECT_TRUE(onTopic.r1);
    EXPECT_EQ(onTopic.subtopics, withSubs.subtopics);
    // The R1 rule holds for subtopics as well: r1 is not ticked in subtopic 0, so r2 is refused
    // and nothing in the topic changes.
    const auto [m3, refused] = RevisionService::applyStageToggle(QStringLiteral("r2"), 0, withSubs);
    EXPECT_TRUE(m3.has_value());
    EXPECT_EQ(refused, withSubs);
}

} // namespace
