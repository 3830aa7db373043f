// What one replay run tells of the changes the server refused: each named in the user's words, one message for
// the run, and a long list kept to one snack bar.
#include "QtPrinters.h"

#include "services/sync/ReplayRefusals.h"

#include <gtest/gtest.h>

namespace {

// Builds an action with no localId or userId, and every action gets the same id "a", so the
// wordings checked below have to come from the endpoint and payload. A call that gives no payload
// leaves it a null Json, as the DELETE case does.
SyncAction refusedAction(const QString& method, const QString& endpoint, const Json& payload = Json()) {
    SyncAction a;
    a.id = QStringLiteral("a");
    a.method = method;
    a.endpoint = endpoint;
    a.payload = payload;
    a.createdAt = QDateTime::currentDateTime();
    return a;
}

} // namespace

TEST(ReplayRefusalsTest, EachChangeIsNamedInTheUsersWords) {
    struct Case {
        SyncAction action;
        const char* told;
    };
    // The endpoint picks the noun and the payload may add a name. A name of two spaces counts as
    // none, giving plain "a habit", and the query after "/journal" does not hide the match.
    // "/habitsx" merely starts like "/habits", so it must fall back to "a change" even though its
    // payload has a name.
    const std::vector<Case> cases{
        {refusedAction("POST", "/habits", Json{{"name", "Run"}}), "the habit \"Run\""},
        {refusedAction("PUT", "/habits/entries", Json{{"habitId", "h1"}}), "a habit check-in"},
        {refusedAction("PATCH", "/habits/h1", Json{{"name", "  "}}), "a habit"},
        {refusedAction("PUT", "/journal", Json{{"date", "2026-12-01"}, {"content", "x"}}), "a journal entry"},
        {refusedAction("DELETE", "/journal?date=2026-12-01"), "a journal entry"},
        {refusedAction("POST", "/revision-tracker", Json{{"subject", "Algebra"}}), "the revision tracker for Algebra"},
        {refusedAction("POST", "/habitsx", Json{{"name", "Run"}}), "a change"},
        {refusedAction("PATCH", "/user/profile", Json{{"name", "Asha"}}), "your profile"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplayRefusals::describe(c.action), QString::fromUtf8(c.told)) << c.action.endpoint.toStdString();
}

TEST(ReplayRefusalsTest, ARunsRefusalsMakeOneMessageThatStaysShort) {
    struct Case {
        int refusals;
        const char* message;
    };
    // One refusal reads as a sentence with its reason after a colon; several put each reason in
    // brackets. At most three are spelled out: 7 refusals name H1 to H3, and 7 - 3 leaves "and 4
    // more".
    const std::vector<Case> cases{
        {0, ""},
        {1, "Could not save the habit \"H1\": Reason 1"},
        {3, "Could not save 3 changes: the habit \"H1\" (Reason 1); the habit \"H2\" (Reason 2); the habit \"H3\" "
            "(Reason 3)"},
        {7, "Could not save 7 changes: the habit \"H1\" (Reason 1); the habit \"H2\" (Reason 2); the habit \"H3\" "
            "(Reason 3); and 4 more"},
    };
    for (const Case& c : cases) {
        // A new collector for each case keeps the counts of one from leaking into the next.
        ReplayRefusals refusals;
        for (int i = 1; i <= c.refusals; ++i)
            refusals.add(refusedAction("POST", "/habits", Json{{"name", "H" + std::to_string(i)}}),
                         Refusal{422, QStringLiteral("Reason %1").arg(i)});
        EXPECT_EQ(refusals.empty(), c.refusals == 0);
        EXPECT_EQ(refusals.message(), QString::fromUtf8(c.message)) << c.refusals;
    }
}

TEST(ReplayRefusalsTest, ChangesThatCannotBeSentAreToldApartNamingTheirNotes) {
    struct Case {
        int unsendable;
        const char* message;
    };
    // The same limit of three holds here: 5 changes name N1 to N3, then "and 2 more".
    const std::vector<Case> cases{
        {0, ""},
        {1, "Could not send the note \"N1\": a photo in it is no longer on this device. The change is kept here; "
            "remove the photo from the note to send it."},
        {5, "Could not send 5 changes: a photo in each is no longer on this device (the note \"N1\"; the note \"N2\"; "
            "the note \"N3\"; and 2 more). They are kept here; remove the photos from the notes to send them."},
    };
    for (const Case& c : cases) {
        ReplayRefusals refusals;
        for (int i = 1; i <= c.unsendable; ++i)
            refusals.addUnsendable(refusedAction("PATCH", "/notes/n" + QString::number(i),
                                                 Json{{"title", "N" + std::to_string(i)}}));
        // empty() answers for refusals alone, so it stays true even after five unsendable changes;
        // a caller has to look at unsendableMessage() as well.
        EXPECT_TRUE(refusals.empty()) << "nothing was refused";
        EXPECT_EQ(refusals.unsendableMessage(), QString::fromUtf8(c.message)) << c.unsendable;
    }
}
