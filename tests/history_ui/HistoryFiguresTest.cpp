/*
 * Feeds small hand-made session lists to the static functions of SessionHistoryFigures and
 * compares the ids, texts, minutes and colours that come back. No window or server takes part. A
 * stored session first becomes a display row, and the figures, the subject distribution, the mood
 * sentence and the filtered list are then worked out from such rows. The last test covers the step
 * from sessions to rows itself, where results may be kept between calls and must still follow
 * changes to the list.
 */
#include "screens/history/SessionHistoryFigures.h"

#include <gtest/gtest.h>

namespace {

// Builds a display row directly, without going through rowFrom, so each test sets just the fields
// it depends on. An empty title falls back to the category, which is how a session without a topic
// reads. The mode and the completion time stay at their defaults.
SessionHistoryRow row(const QString& id, const QString& category, qint64 seconds, const QString& mood = {},
                      const QString& title = {}, const QString& notes = {}) {
    SessionHistoryRow r;
    r.id = id;
    r.category = category;
    r.subject = title.isEmpty() ? category : title;
    r.durationSeconds = seconds;
    r.mood = mood;
    r.notes = notes;
    return r;
}

TEST(HistoryFigures, RowTakesTitleSubjectAndEffectiveLength) {
    StudySessionModel s;
    s.id = QStringLiteral("a1");
    s.subject = QStringLiteral("Mathematics");
    s.topic = QStringLiteral("Algebra");
    s.durationMinutes = 25;
    s.durationSeconds = 0; // only the minutes are known
    s.type = QStringLiteral("STOPWATCH");
    s.mood = QStringLiteral("GOOD");
    s.notes = QStringLiteral("<b>quadratics</b>");
    s.completedAt = QDateTime(QDate(2025, 3, 4), QTime(18, 20, 5));
    const SessionHistoryRow r = SessionHistoryFigures::rowFrom(s);
    EXPECT_EQ(r.id, QStringLiteral("a1"));
    EXPECT_EQ(r.subject, QStringLiteral("Mathematics • Algebra"));
    EXPECT_EQ(r.category, QStringLiteral("Mathematics"));
    EXPECT_EQ(r.mode, QStringLiteral("Stopwatch"));
    // With zero seconds stored, the length comes from the minutes: 25 * 60 = 1500. The duration
    // text below is then made from this derived value, not from the stored zero.
    EXPECT_EQ(r.durationSeconds, 1500);
    EXPECT_EQ(SessionHistoryFigures::durationText(r.durationSeconds), QStringLiteral("25m 0s"));
    EXPECT_EQ(SessionHistoryFigures::timestampText(r.completedAt), QStringLiteral("Tue, Mar 4, 2025 at 06:20 PM"));
    EXPECT_EQ(r.notes, QStringLiteral("<b>quadratics</b>"));
    // A session without a valid completion time gives an empty text rather than a placeholder
    // date.
    EXPECT_EQ(SessionHistoryFigures::timestampText(QDateTime()), QString());
}

TEST(HistoryFigures, DurationTextReadsAsTheTimerDoes) {
    // Once a larger unit appears, the smaller ones stay even at zero, so 60 reads "1m 0s".
    // Negative lengths read as "0s". For 3723 the parts are 3600 + 2 * 60 + 3, hence "1h 2m 3s".
    const struct {
        qint64 seconds;
        const char* text;
    } cases[] = {{0, "0s"}, {-5, "0s"}, {45, "45s"}, {60, "1m 0s"}, {1500, "25m 0s"}, {3723, "1h 2m 3s"}};
    for (const auto& c : cases)
        EXPECT_EQ(SessionHistoryFigures::durationText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST(HistoryFigures, FigureValues) {
    // The values are the session count, total time, average time and a fixed 90%. For 3600, 3600
    // and 300 the total is 7500 seconds, or 125 minutes, and the average 41.67 rounds to 42m. Two
    // sessions of 20 seconds average 1m although 20 seconds alone would round to 0m: that fits
    // halving the rounded total of one minute and rounding 0.5 up.
    struct Case {
        QList<qint64> seconds;
        QStringList values;
    } cases[] = {
        {{}, {"0", "0m", "0m", "90%"}},
        {{1500, 1500, 600}, {"3", "1h 0m", "20m", "90%"}},
        {{2700}, {"1", "45m", "45m", "90%"}},
        {{3600, 3600, 300}, {"3", "2h 5m", "42m", "90%"}},
        {{20, 20}, {"2", "1m", "1m", "90%"}}, // 40 seconds round to one minute in total
        {{29}, {"1", "0m", "0m", "90%"}},
    };
    for (const auto& c : cases) {
        QList<SessionHistoryRow> rows;
        // The id is the list's size before the append, so the rows are numbered from 0 and no two
        // share an id.
        for (qint64 s : c.seconds) rows << row(QString::number(rows.size()), QStringLiteral("Mathematics"), s);
        EXPECT_EQ(SessionHistoryFigures::figureValues(rows), c.values) << c.values.join(' ').toStdString();
    }
}

TEST(HistoryFigures, DistributionTakesMinutesPerSubjectLargestFirst) {
    const QList<SessionHistoryRow> rows = {
        row("1", "English", 20),     // under 30 s: 0 minutes
        row("2", "Reasoning", 0),    // no length at all: 1 minute
        row("3", "Mathematics", 1500),
        row("4", "Reasoning", 600),
        row("5", "Mathematics", 3600),
    };
    // Minutes are rounded per session and then added: Mathematics gets 25 + 60 = 85 and Reasoning
    // 1 + 10 = 11. English keeps its place at the end although its share is 0 minutes.
    const QList<SubjectMinutes> d = SessionHistoryFigures::distribution(rows);
    ASSERT_EQ(d.size(), 3);
    EXPECT_EQ(d[0].subject, QStringLiteral("Mathematics"));
    EXPECT_EQ(d[0].minutes, 85);
    EXPECT_EQ(d[1].subject, QStringLiteral("Reasoning"));
    EXPECT_EQ(d[1].minutes, 11);
    EXPECT_EQ(d[2].subject, QStringLiteral("English"));
    EXPECT_EQ(d[2].minutes, 0);
    EXPECT_EQ(SessionHistoryFigures::minutesText(85), QStringLiteral("1h 25m"));
}

TEST(HistoryFigures, MoodShare) {
    // The share is the focused sessions over the whole list, cut or rounded to a whole percent:
    // one of three gives 33%. A session with an empty mood still counts in the divisor, since no
    // share of the remaining three moods could give 50% in the third case. An empty list gets the
    // invitation text, so no division by zero arises.
    struct Case {
        QStringList moods;
        const char* text;
    } cases[] = {
        {{}, "Start a focus timer to track your productivity and focus state."},
        {{"GREAT", "BAD"}, "50% of logged study sessions were in high focus or productive state."},
        {{"Laser focus", "steady", "", "okay"}, "50% of logged study sessions were in high focus or productive state."},
        {{"HIGH", "meh", "meh"}, "33% of logged study sessions were in high focus or productive state."},
        {{"good", "Good", "great"}, "100% of logged study sessions were in high focus or productive state."},
    };
    for (const auto& c : cases) {
        QList<SessionHistoryRow> rows;
        for (const QString& m : c.moods) rows << row(QString::number(rows.size()), QStringLiteral("English"), 60, m);
        EXPECT_EQ(SessionHistoryFigures::moodSummaryText(rows), QString::fromUtf8(c.text)) << c.text;
    }
}

TEST(HistoryFigures, FilterAndSearchCombinations) {
    const QList<SessionHistoryRow> rows = {
        row("m1", "Mathematics", 600, {}, "Mathematics • Algebra", "Worked on ALGEBRA drills"),
        row("m2", "Physics", 600, {}, "Mathematics", "kinematics"),
        row("r1", "Reasoning", 600, {}, "Reasoning • Puzzles", "seating arrangement"),
        row("e1", "English", 600, {}, "English", ""),
    };
    // Both conditions must hold for a row to be shown, and the result keeps the order of the
    // input. The row "m2" has category Physics but the title "Mathematics", so it tells a match by
    // title from a match by category.
    struct Case {
        const char* category;
        const char* query; // as typed; the screen lower-cases it
        QStringList ids;
    } cases[] = {
        {"All", "", {"m1", "m2", "r1", "e1"}},
        {"Mathematics", "", {"m1", "m2"}},          // by subject, or by a title that is exactly the category
        {"All", "ALGEBRA", {"m1"}},                 // notes or title in any case
        {"All", "puzzles", {"r1"}},
        {"All", "kinematics", {"m2"}},
        {"Mathematics", "kinematics", {"m2"}},
        {"Reasoning", "algebra", {}},
        {"All", "chemistry", {}},
        {"Mathematics • Algebra", "", {"m1"}},
        {"Vocabulary", "", {}},
        {"mathematics", "", {}},                    // the category compares exactly
        {"English", "ENG", {"e1"}},
    };
    for (const auto& c : cases) {
        // The query is lower-cased here because shownRows expects it that way; the rows' own notes
        // and titles keep their case.
        QStringList ids;
        for (const auto& r : SessionHistoryFigures::shownRows(rows, QString::fromUtf8(c.category),
                                                              QString::fromUtf8(c.query).toLower()))
            ids << r.id;
        EXPECT_EQ(ids, c.ids) << c.category << " / " << c.query;
    }
}

TEST(HistoryFigures, Lookups) {
    // Modes without an entry of their own, the empty one included, share the emoji of "Manual".
    struct Emoji {
        const char* mode;
        const char* emoji;
    } emojis[] = {{"Pomodoro", "🍅"}, {"Stopwatch", "⏱\xEF\xB8\x8F"}, {"Timed", "⏳"}, {"Manual", "📖"}, {"", "📖"}};
    for (const auto& e : emojis)
        EXPECT_EQ(SessionHistoryFigures::modeEmoji(QString::fromUtf8(e.mode)), QString::fromUtf8(e.emoji)) << e.mode;
    // Moods match regardless of case, and "not good" shows that a known word inside a longer text
    // is enough. An unknown mood such as "Focused" comes back unchanged, without an emoji.
    struct Mood {
        const char* mood;
        const char* label;
    } moods[] = {{"great", "😄 Great"}, {"GOOD", "😊 Good"}, {"Okay", "😐 Okay"}, {"BAD", "😔 Bad"},
                 {"TERRIBLE", "😫 Terrible"}, {"not good", "😊 Good"}, {"Focused", "Focused"}};
    for (const auto& m : moods)
        EXPECT_EQ(SessionHistoryFigures::moodLabel(QString::fromUtf8(m.mood)), QString::fromUtf8(m.label)) << m.mood;
    // Subjects match regardless of case, and several names can share a colour. A joined title such
    // as "Mathematics • Algebra" does not get the colour of "Maths" but the one Physics gets, so
    // callers that want the subject's colour should pass the bare subject.
    struct Colour {
        const char* subject;
        QRgb rgb;
    } colours[] = {{"Maths", 0x38BDF8},        {"QUANTITATIVE APTITUDE", 0x38BDF8}, {"Logical Reasoning", 0x8B5CF6},
                   {"english", 0x10B981},      {"Current Affairs", 0xF59E0B},       {"Mock Test", 0xEC4899},
                   {"Physics", 0x06B6D4},      {"Mathematics • Algebra", 0x06B6D4}};
    for (const auto& c : colours)
        EXPECT_EQ(SessionHistoryFigures::subjectColor(QString::fromUtf8(c.subject)), QColor(c.rgb)) << c.subject;
}

TEST(HistoryFigures, RowsFollowTheListTheyAreBuiltFrom) {
    // The rows of a list opened again are kept: a change made to that list afterwards, in place or in a copy,
    // still shows in the rows built from it.
    const auto make = [](const char* id, const char* subject) {
        StudySessionModel s;
        s.id = QString::fromLatin1(id);
        s.subject = QString::fromLatin1(subject);
        s.durationSeconds = 600;
        s.type = QStringLiteral("POMODORO");
        return s;
    };
    QList<StudySessionModel> sessions{make("a", "Mathematics"), make("b", "English")};
    const auto subjects = [](const QList<SessionHistoryRow>& rows) {
        QStringList out;
        for (const SessionHistoryRow& r : rows) out << r.subject;
        return out;
    };
    EXPECT_EQ(subjects(SessionHistoryFigures::rowsFrom(sessions)), (QStringList{"Mathematics", "English"}));
    // Asking twice with nothing changed must give equal rows, whether they are built anew or taken
    // from what was kept.
    EXPECT_EQ(subjects(SessionHistoryFigures::rowsFrom(sessions)), (QStringList{"Mathematics", "English"}));

    // QList shares its data until one side is written to, so the assignment to copy[0] detaches
    // the copy. The original must keep "Mathematics" afterwards, even though both lists have the
    // same length and ids.
    QList<StudySessionModel> copy = sessions;
    copy[0].subject = QStringLiteral("Physics");
    EXPECT_EQ(subjects(SessionHistoryFigures::rowsFrom(copy)), (QStringList{"Physics", "English"}));
    EXPECT_EQ(subjects(SessionHistoryFigures::rowsFrom(sessions)), (QStringList{"Mathematics", "English"}));

    sessions[1].topic = QStringLiteral("Essays"); // the very list asked about last but one, changed in place
    EXPECT_EQ(subjects(SessionHistoryFigures::rowsFrom(sessions)), (QStringList{"Mathematics", "English • Essays"}));
    sessions[1].type = QStringLiteral("STOPWATCH");
    EXPECT_EQ(SessionHistoryFigures::rowsFrom(sessions)[1].mode, QStringLiteral("Stopwatch"));
    // Removing one session and adding another leaves the length at two, so the length alone cannot
    // tell that the list has changed.
    sessions.removeLast();
    sessions.append(make("c", "Reasoning"));
    EXPECT_EQ(subjects(SessionHistoryFigures::rowsFrom(sessions)), (QStringList{"Mathematics", "Reasoning"}));
    EXPECT_TRUE(SessionHistoryFigures::rowsFrom({}).isEmpty());
}

} // namespace
