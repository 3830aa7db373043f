// The two session records: the tolerant readers (key precedence, present zero, text numbers, bad types), the
// stored writers and the derived texts.
#include "SessionFixture.h"

#include "models/sessions/StudySessionModel.h"
#include "models/sessions/TodaySessionSummaryModel.h"

#include <QTimeZone>

namespace sessions_test {
namespace {

// Builds on plain testing::Test rather than SessionFixture, since these tests only turn JSON text
// into records and back. The one outside thing the readers depend on here is the clock, which
// supplies the end time when a record gives no usable one.
class SessionModelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock must be in place before the first read. Tests on records without a usable time
        // compare with morning() exactly, which holds only while the time stands still.
        auto fake = std::make_unique<FakeClock>(morning().toMSecsSinceEpoch());
        ServiceRegistry::instance().setClock(std::move(fake));
    }
    // The registry is shared by the whole process, so it is reset rather than left holding this
    // test's clock.
    void TearDown() override { ServiceRegistry::instance().reset(); }

    static StudySessionModel read(const char* text) { return StudySessionModel::fromJson(Json::parse(text)); }
    static TodaySessionSummaryModel readSummary(const char* text) {
        return TodaySessionSummaryModel::fromJson(Json::parse(text));
    }
    // QDateTime equality compares moments, so the expectations built from this check the instant
    // that was read, whatever zone the machine is in.
    static QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
    }
};

TEST_F(SessionModelsTest, ServerRecordWithObjectsForSubjectAndTopic) {
    const auto s = read(R"({"_id":7,"subject":{"name":"Physics"},"topic":{"title":"Optics"},"durationMinutes":25})");
    EXPECT_EQ(s.id, "7");
    EXPECT_EQ(s.subject, "Physics");
    EXPECT_EQ(s.topic, "Optics");
    EXPECT_EQ(s.durationMinutes, 25);
    // Only minutes were given, so the seconds are worked out from them: 25 * 60 = 1500.
    EXPECT_EQ(s.durationSeconds, 1500);
    EXPECT_EQ(s.type, "POMODORO");
    EXPECT_EQ(s.mood, "GREAT");
    EXPECT_EQ(s.distractions, 0);
    // Without an xpEarned key the reader grants two points a minute, here 25 * 2.
    EXPECT_EQ(s.xpEarned, 50);
    EXPECT_EQ(s.title(), QString::fromUtf8("Physics \u2022 Optics"));
    EXPECT_EQ(s.formattedDuration(), "25m 0s");
    EXPECT_EQ(s.completedAt, morning()); // no time key: now
    EXPECT_EQ(s.createdAt, s.completedAt);
}

// Seconds keys are tried first, then minutes keys, then the span from start to end. In the case
// with both, 2 minutes beat a span of an hour.
TEST_F(SessionModelsTest, DurationKeysInOrder) {
    struct Case {
        const char* json;
        int seconds;
        int minutes;
    };
    // Minutes are rounded from the seconds found: 89 / 60 = 1.48 gives 1 and 29 / 60 = 0.48 gives
    // 0, with no lower limit of one minute as in makeSession. A fractional minutes value loses its
    // fraction before it is multiplied, so 3.7 gives 3 * 60 = 180 seconds and not 222.
    const Case cases[] = {
        {R"({"durationSeconds":0,"duration":90})", 90, 2},              // 1.5 rounds up; a zero is passed over
        {R"({"totalSeconds":89,"duration":5000})", 89, 1},              // the first key above 0 wins
        {R"({"seconds":-5,"actualDuration":61.9})", 61, 1},             // truncated
        {R"({"durationSec":29})", 29, 0},
        {R"({"durationMinutes":10,"actualDurationMinutes":99})", 600, 10},
        {R"({"durationMinutes":0,"actualDurationMinutes":3.7})", 180, 3},
        {R"({"startTime":"2025-03-04T09:00:00Z","endTime":"2025-03-04T09:25:00Z"})", 1500, 25},
        {R"({"startTime":"2025-03-04T09:25:00Z","endTime":"2025-03-04T09:00:00Z"})", 0, 0}, // end before start
        {R"({"durationMinutes":2,"startTime":"2025-03-04T09:00:00Z","endTime":"2025-03-04T10:00:00Z"})", 120, 2},
        {R"({"startTime":"garbage","endTime":"2025-03-04T10:00:00Z"})", 0, 0},
        {R"({})", 0, 0},
    };
    for (const auto& c : cases) {
        // All cases share the same expectations below, so the trace is what tells which JSON
        // failed.
        SCOPED_TRACE(c.json);
        const auto s = read(c.json);
        EXPECT_EQ(s.durationSeconds, c.seconds);
        EXPECT_EQ(s.durationMinutes, c.minutes);
    }
}

TEST_F(SessionModelsTest, ANonNumberUnderANumericKeyIsRefusedNeverReadAsZero) {
    // The last case holds a valid zero first: it is passed over, so the reader goes on to
    // "duration" and meets the text there. A key is checked once it is reached, even when an
    // earlier one was a number.
    for (const char* json : {R"({"durationSeconds":"90"})", R"({"duration":true})", R"({"seconds":[1]})",
                             R"({"durationMinutes":"25"})", R"({"distractions":"2"})", R"({"xpEarned":"50"})",
                             R"({"durationSeconds":0,"duration":"90"})"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(read(json), std::invalid_argument);
    }
    // Keys the reader never reaches, and nulls, are not checked.
    EXPECT_EQ(read(R"({"durationSeconds":30,"duration":"x"})").durationSeconds, 30);
    // A null counts as absent, so the duration is 0 and the points are derived from it: 0 * 2 = 0.
    EXPECT_EQ(read(R"({"durationSeconds":null,"distractions":null,"xpEarned":null})").xpEarned, 0);
}

// Unlike the duration keys, where a zero lets the next key try, a time key that is present and not
// null settles the matter even when its value is useless.
TEST_F(SessionModelsTest, TimeKeysFirstPresentDecides) {
    struct Case {
        const char* json;
        QDateTime expected;
    };
    // An offset is applied, so 18:20:05+05:30 is 12:50:05 UTC. A time without a zone is taken as
    // local, digits beyond milliseconds are cut (.123456 becomes 123 ms), and a bare date means
    // local midnight. 30 February has the right form but is no real day, so it counts as
    // unparsable.
    const Case cases[] = {
        {R"({"endedAt":"2025-03-04T18:20:05.123Z","completedAt":"2025-01-01T00:00:00Z"})",
         utc(2025, 3, 4, 18, 20, 5, 123).toLocalTime()},
        {R"({"endedAt":null,"completedAt":"2025-03-04T18:20:05+05:30"})", utc(2025, 3, 4, 12, 50, 5).toLocalTime()},
        {R"({"createdAt":"2025-03-04T18:20:05.123456"})", QDateTime(QDate(2025, 3, 4), QTime(18, 20, 5, 123))},
        {R"({"startedAt":"2025-03-04 07:00:00Z"})", utc(2025, 3, 4, 7, 0, 0).toLocalTime()},
        {R"({"date":"2025-03-04"})", QDateTime(QDate(2025, 3, 4), QTime(0, 0))},
        // The first present key does not parse: now, and later keys are not tried.
        {R"({"endedAt":"yesterday","completedAt":"2025-03-04T18:20:05Z"})", morning()},
        {R"({"completedAt":17,"date":"2025-03-04"})", morning()},
        {R"({"completedAt":"2025-02-30T10:00:00Z"})", morning()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(read(c.json).completedAt, c.expected);
    }
    // createdAt is read on its own, falling back to completedAt.
    const auto s = read(R"({"endedAt":"2025-03-04T18:00:00Z","createdAt":"2025-03-04T17:00:00Z"})");
    EXPECT_EQ(s.createdAt, utc(2025, 3, 4, 17, 0, 0).toLocalTime());
    // An unparsable createdAt does not fail the read: it takes the end already found, 18:00 UTC.
    EXPECT_EQ(read(R"({"endedAt":"2025-03-04T18:00:00Z","createdAt":"bad"})").createdAt,
              utc(2025, 3, 4, 18, 0, 0).toLocalTime());
}

TEST_F(SessionModelsTest, IdsAreTextAndAMissingIdComesFromTheEnd) {
    EXPECT_EQ(read(R"({"id":"abc","_id":"x"})").id, "abc");
    EXPECT_EQ(read(R"({"id":null,"_id":12})").id, "12");
    const QDateTime end = utc(2025, 3, 4, 18, 20, 5, 123);
    // The made-up id is "s_" and the end in milliseconds since the epoch, so reading the same
    // timed record again gives the same id.
    EXPECT_EQ(read(R"({"completedAt":"2025-03-04T18:20:05.123Z"})").id,
              "s_" + QString::number(end.toMSecsSinceEpoch()));
}

TEST_F(SessionModelsTest, SubjectAndTopicPrecedence) {
    struct Case {
        const char* json;
        const char* subject;
        const char* topic;
    };
    // Plain text is trimmed, while text taken from inside an object keeps its spaces, as " Chem "
    // shows. A title outranks subjectName for the subject, and it also serves as the topic when it
    // differs from the subject chosen. A number gives no text here: subject 7 falls to the default
    // and topic 5 to an empty topic.
    const Case cases[] = {
        {R"({"subject":"  Maths ","topic":" Algebra "})", "Maths", "Algebra"},
        {R"({"subject":{"title":" Chem "},"topic":{}})", " Chem ", ""},
        {R"({"subject":{},"topicName":" Waves "})", "General Study", "Waves"},
        {R"({"subject":"  ","title":" History "})", "History", "History"}, // the untrimmed title is not the subject
        {R"({"title":"History"})", "History", ""},
        {R"({"subjectName":"Bio","title":"Cells"})", "Cells", ""},
        {R"({"subject":"Bio","title":"Cells"})", "Bio", "Cells"},
        {R"({"name":"Reasoning","topic":5})", "Reasoning", ""},
        {R"({"subject":7})", "General Study", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto s = read(c.json);
        EXPECT_EQ(s.subject, QString::fromUtf8(c.subject));
        EXPECT_EQ(s.topic, QString::fromUtf8(c.topic));
    }
}

// The type is put in capitals but the mood keeps its case. A given xpEarned stands as it is,
// though this record has no duration to earn points from.
TEST_F(SessionModelsTest, TextFieldsTakeAnyValueInTextForm) {
    const auto s = read(R"({"type":"stopwatch","notes":12,"mood":"okay","distractions":3.9,"xpEarned":7})");
    EXPECT_EQ(s.type, "STOPWATCH");
    EXPECT_EQ(s.notes, "12");
    EXPECT_EQ(s.mood, "okay");
    EXPECT_EQ(s.distractions, 3);
    EXPECT_EQ(s.xpEarned, 7);
}

TEST_F(SessionModelsTest, WriterOutputAndReadingItBack) {
    StudySessionModel s;
    s.id = "s_1";
    s.subject = "Maths";
    s.topic = "Algebra";
    s.durationMinutes = 25;
    // Seconds of zero beside 25 minutes make the writer derive "duration" as 25 * 60 = 1500, while
    // "durationSeconds" is still written as the stored 0.
    s.durationSeconds = 0;
    s.type = "TIMED";
    s.notes = "n";
    s.mood = "Good";
    s.distractions = 1;
    s.completedAt = QDateTime(QDate(2025, 3, 4), QTime(18, 20, 5, 123));
    s.createdAt = QDateTime(QDate(2025, 3, 4), QTime(18, 0, 0));
    s.xpEarned = 50;
    // Comparing the dumped text fixes the key order and the three millisecond digits as well as
    // the values. Times are written as local time without an offset, which the reader takes as
    // local again.
    EXPECT_EQ(json::dump(s.toJson()),
              R"({"id":"s_1","subject":"Maths","topic":"Algebra","duration":1500,"durationMinutes":25,)"
              R"("durationSeconds":0,"type":"TIMED","notes":"n","mood":"Good","distractions":1,)"
              R"("completedAt":"2025-03-04T18:20:05.123","createdAt":"2025-03-04T18:00:00.000","xpEarned":50})");

    const auto back = StudySessionModel::fromJson(s.toJson());
    // The zero does not survive the trip: the reader passes over "durationSeconds" and takes 1500
    // from "duration".
    EXPECT_EQ(back.durationSeconds, 1500);
    EXPECT_EQ(back.durationMinutes, 25);
    EXPECT_EQ(back.completedAt, s.completedAt);
    EXPECT_EQ(back.createdAt, s.createdAt);

    s.durationSeconds = 20;
    s.durationMinutes = 1;
    const auto shortOne = StudySessionModel::fromJson(s.toJson());
    EXPECT_EQ(shortOne.durationSeconds, 20);
    EXPECT_EQ(shortOne.durationMinutes, 0);
    // The stored minute was not read back, because 20 / 60 rounds to 0. The original is set to
    // match before the two records are compared whole.
    s.durationMinutes = 0;
    EXPECT_EQ(shortOne, s);
}

TEST_F(SessionModelsTest, DerivedTexts) {
    StudySessionModel s;
    // Apart from the manual entry and the empty type, the mode is the type with its first letter
    // large and the rest small, so "deepWORK" becomes "Deepwork".
    const struct {
        const char* type;
        const char* mode;
    } modes[] = {{"manual_entry", "Manual"}, {"break", "Break"}, {"", "Pomodoro"}, {"POMODORO", "Pomodoro"},
                 {"STOPWATCH", "Stopwatch"}, {"TIMED", "Timed"}, {"deepWORK", "Deepwork"}};
    for (const auto& m : modes) {
        s.type = m.type;
        EXPECT_EQ(s.formattedMode(), m.mode) << m.type;
    }

    // A topic that equals the subject apart from case is left out. Notes are used only when
    // subject and topic are both empty, and the fixed text only when the notes are empty too.
    const struct {
        const char* subject;
        const char* topic;
        const char* notes;
        const char* title;
    } titles[] = {{"Mathematics", "mathematics", "", "Mathematics"},
                  {"Mathematics", "Algebra", "", "Mathematics \u2022 Algebra"},
                  {"General Study", "", "", "General Study"},
                  {"General Study", "Optics", "", "General Study \u2022 Optics"},
                  {"", "Optics", "x", "Optics"},
                  {"", "", "Read notes", "Read notes"},
                  {"", "", "", "Study Session"}};
    for (const auto& t : titles) {
        s.subject = QString::fromUtf8(t.subject);
        s.topic = t.topic;
        s.notes = t.notes;
        EXPECT_EQ(s.title(), QString::fromUtf8(t.title)) << t.subject << "/" << t.topic;
    }

    // Minutes are used only when the seconds are zero. 3725 splits into 3600 + 2 * 60 + 5, and
    // once a larger unit appears the smaller ones are shown even at zero. A negative length reads
    // as "0s".
    const struct {
        int seconds;
        int minutes;
        const char* text;
    } durations[] = {{0, 0, "0s"}, {59, 0, "59s"}, {60, 0, "1m 0s"}, {3600, 0, "1h 0m 0s"},
                     {3725, 0, "1h 2m 5s"}, {0, 25, "25m 0s"}, {-3, 0, "0s"}};
    for (const auto& d : durations) {
        s.durationSeconds = d.seconds;
        s.durationMinutes = d.minutes;
        EXPECT_EQ(s.formattedDuration(), d.text) << d.seconds;
    }
}

TEST_F(SessionModelsTest, SummaryTimePrecedenceAndDefaults) {
    struct Case {
        const char* json;
        int seconds;
        int minutes;
        int sessions;
        int streak;
        int xp;
    };
    // Here "duration" counts minutes, so 30 gives 1800 seconds, whereas in a session record the
    // same key counts seconds. Points follow the rounded minutes: 90 seconds are 2 minutes and 4
    // points. The length of the "sessions" array is the last resort for the count, and a missing
    // streak is 1 while a given 0 stays 0.
    const Case cases[] = {
        {R"({"duration":30})", 1800, 30, 0, 1, 60},
        {R"({"todaySeconds":0,"todayMinutes":45})", 0, 0, 0, 1, 0}, // a present zero decides
        {R"({"todaySeconds":null,"totalSeconds":90,"todayMinutes":45})", 90, 2, 0, 1, 4},
        {R"({"todayMinutes":45.9,"duration":10})", 2700, 45, 0, 1, 90},
        {R"({"sessions":[{},{}]})", 0, 0, 2, 1, 0},
        {R"({"totalSessions":null,"sessionCount":3,"count":9,"sessions":[1]})", 0, 0, 3, 1, 0},
        {R"({"count":4,"streak":6,"xpEarned":11})", 0, 0, 4, 6, 11},
        {R"({"currentStreak":0,"streak":6})", 0, 0, 0, 0, 0},
        {R"({})", 0, 0, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto s = readSummary(c.json);
        EXPECT_EQ(s.todaySeconds, c.seconds);
        EXPECT_EQ(s.todayMinutes, c.minutes);
        EXPECT_EQ(s.sessionCount, c.sessions);
        EXPECT_EQ(s.currentStreak, c.streak);
        EXPECT_EQ(s.xpEarned, c.xp);
    }
    for (const char* json : {R"({"todaySeconds":"40"})", R"({"duration":"30"})", R"({"sessionCount":"2"})",
                             R"({"streak":true})", R"({"xpEarned":"4"})"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(readSummary(json), std::invalid_argument);
    }
}

TEST_F(SessionModelsTest, SummaryDistributionAndWriter) {
    const auto s = readSummary(R"({"subjectDistribution":{"Maths":25.7,"Bad":"x","Bio":3},"todaySeconds":40,"todayMinutes":2})");
    // Stops the test here on a wrong size, as the lines below index both entries. A subject whose
    // value is not a number is dropped, not refused as under the numeric keys, and the others keep
    // their order.
    ASSERT_EQ(s.subjectDistribution.size(), 2);
    EXPECT_EQ(s.subjectDistribution[0], qMakePair(QString("Maths"), 25));
    EXPECT_EQ(s.subjectDistribution[1], qMakePair(QString("Bio"), 3));
    EXPECT_EQ(s.todayMinutes, 1); // seconds win: 40 s is 1 minute
    EXPECT_EQ(json::dump(s.toJson()),
              R"({"todaySeconds":40,"todayMinutes":1,"sessionCount":0,"currentStreak":1,)"
              R"("subjectDistribution":{"Maths":25,"Bio":3},"xpEarned":2})");
    // This trip is exact because the minutes written were already derived from the seconds, so
    // reading them again changes nothing.
    EXPECT_EQ(TodaySessionSummaryModel::fromJson(s.toJson()), s);
    EXPECT_EQ(json::dump(TodaySessionSummaryModel::empty().toJson()),
              R"({"todaySeconds":0,"todayMinutes":0,"sessionCount":0,"currentStreak":1,"subjectDistribution":{},"xpEarned":0})");
}

} // namespace
} // namespace sessions_test
