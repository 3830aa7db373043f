// A create the server took but answered without naming the record (a 201 with no record, a 204): the change queued
// under its temporary id is the record's, never dropped as a change of a record that never reached the server. The
// record is found in its list where the server shows it (by its client request id); where it does not, the change
// stays queued and the account is told once.
#include "QtPrinters.h"
#include "SyncFixture.h"

#include "constants/StoreKeys.h"
#include "services/notes/NotesService.h"

#include <QSignalSpy>
#include <memory>

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;

namespace {

struct CreateWithoutIdCase {
    const char* name;
    ScriptedResponse answer;
    bool listed; // the server's list shows the to-do with the request id it was made with
};

const CreateWithoutIdCase kCreateWithoutIdCases[] = {
    {"Created201NoRecord_Listed", ScriptedResponse::json(201, Json::object()), true},
    {"Empty204_Listed", ScriptedResponse::empty(204), true},
    {"Created201NoRecord_NotListed", ScriptedResponse::json(201, Json::object()), false},
    {"Empty204_NotListed", ScriptedResponse::empty(204), false},
};

class CreateWithoutIdTest : public SyncFixture, public ::testing::WithParamInterface<CreateWithoutIdCase> {};

TEST_P(CreateWithoutIdTest, TheEditQueuedUnderItsTemporaryIdReachesTheRecordOrIsToldOnce) {
    const CreateWithoutIdCase& c = GetParam();
    const QString local = QStringLiteral("td_1765000000321");
    SyncAction create = action("c", "POST", "/todos", {{"title", "Read"}}, local);
    create.requestId = QStringLiteral("req-read");
    queue({create, action("e", "PATCH", "/todos/" + local, {{"title", "Read twice"}})});
    server->route("POST", "/todos", c.answer);
    Json listed = Json::array({Json{{"id", "t7"}, {"title", "Walk"}, {"clientRequestId", "req-walk"}}});
    if (c.listed) listed.push_back(Json{{"id", "t9"}, {"title", "Read"}, {"clientRequestId", "req-read"}});
    server->route("GET", "/todos", ScriptedResponse::json(200, listed));
    server->route("PATCH", "/todos/*", ScriptedResponse::json(200, Json::object()));
    QSignalSpy told(&sync(), &SyncService::replayRefused);

    runSync();
    waitIdle();
    // A later run does not tell again.
    runSync();
    waitIdle();

    if (c.listed) {
        EXPECT_TRUE(server->requestsTo(QStringLiteral("/todos/t9")).size() == 1);
        EXPECT_TRUE(store().getOutbox().empty());
        EXPECT_EQ(sync().pendingCount(), 0);
        EXPECT_EQ(told.size(), 0);
        EXPECT_EQ(sync().resolveId(local), QStringLiteral("t9"));
    } else {
        EXPECT_EQ(outboxEndpoints(), QStringList({"PATCH /todos/" + local}));
        EXPECT_EQ(sync().pendingCount(), 1);
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0][0].toString(),
                  QStringLiteral("Could not find the to-do \"Read\" on the server after it was saved there: the changes "
                                 "made to it since are kept on this device and sent once it is found."));
    }
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/todos/") + local).isEmpty());
    qsizetype creates = 0;
    for (const auto& r : server->requestsTo(QStringLiteral("/todos"))) creates += r.method == "POST";
    EXPECT_EQ(creates, 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, CreateWithoutIdTest, ::testing::ValuesIn(kCreateWithoutIdCases),
                         [](const ::testing::TestParamInfo<CreateWithoutIdCase>& info) { return info.param.name; });

// A study session is made by a create of its own (its temporary id in its custom id): answered without an id, it is
// found the same way, and a deletion queued under its temporary id reaches it.
class CreateWithoutIdSessionTest : public SyncFixture {};

TEST_F(CreateWithoutIdSessionTest, ADeletionQueuedUnderTheSessionsTemporaryIdReachesIt) {
    const QString local = QStringLiteral("s_1765000000400");
    SyncAction create = action("session_create_" + local, "POST", "/study-sessions",
                               {{"subject", "Maths"}, {"type", "TIMED"}, {"duration", 0}});
    create.requestId = QStringLiteral("req-session");
    queue({create, action("d", "DELETE", "/study-sessions/" + local)});
    server->route("POST", "/study-sessions", ScriptedResponse::json(201, Json::object()));
    server->route("GET", "/study-sessions",
                  ScriptedResponse::json(200, Json{{"data", Json::array({Json{{"id", "ss9"},
                                                                               {"subject", "Maths"},
                                                                               {"clientRequestId", "req-session"}}})}}));
    server->route("DELETE", "/study-sessions/*", ScriptedResponse::json(200, Json::object()));

    runSync();
    waitIdle();

    EXPECT_EQ(server->requestsTo(QStringLiteral("/study-sessions/ss9")).size(), 1);
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/study-sessions/") + local).isEmpty());
    EXPECT_TRUE(store().getOutbox().empty());
}

class CreateWithoutIdFirstTryTest : public SyncFixture {};

// The first try itself is answered without an id, and an edit is made after it under the temporary id a page still
// shows: it is kept for the record, not dropped.
TEST_F(CreateWithoutIdFirstTryTest, AnEditMadeAfterTheAnswerIsKept) {
    const QString local = QStringLiteral("td_1765000000322");
    server->route("POST", "/todos", ScriptedResponse::empty(204));
    server->route("GET", "/todos", ScriptedResponse::json(200, Json::array()));
    const FirstTry made = testing_support::runTask(sync().submit(QStringLiteral("/todos"), QStringLiteral("POST"),
                                                                 Json{{"title", "Read"}}, local));
    ASSERT_TRUE(made.sent());
    const FirstTry edited = testing_support::runTask(sync().submit(QStringLiteral("/todos/") + local,
                                                                   QStringLiteral("PATCH"), Json{{"done", true}}));
    waitIdle();
    EXPECT_NE(edited.outcome, FirstTry::Outcome::Dropped);
    EXPECT_EQ(outboxEndpoints(), QStringList({"PATCH /todos/" + local}));
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/todos/") + local).isEmpty());
}

// Two notes' creates go in one run, each answered without its note. The list fetched to find the first was asked
// for before the second was made, so it cannot hold it: the second is looked for in a fetch of its own, and the
// notes page lists each note once, under the server's id.
class CreateWithoutIdOneRunTest : public SyncFixture {
protected:
    // The server makes each note it is sent, keeping the request id, and answers 204; its list is what it made.
    std::shared_ptr<Json> serveNotesAnsweredBare() {
        auto made = std::make_shared<Json>(Json::array());
        server->route("POST", "/notes", [made](const RecordedRequest& r) {
            Json note = r.json();
            note["id"] = "n" + std::to_string(made->size() + 1);
            note["clientRequestId"] = r.header("X-Client-Request-Id").value_or(QByteArray()).toStdString();
            made->push_back(std::move(note));
            return ScriptedResponse::empty(204);
        });
        server->route("GET", "/notes", [made](const RecordedRequest&) { return ScriptedResponse::json(200, *made); });
        return made;
    }
};

TEST_F(CreateWithoutIdOneRunTest, ANoteMadeAfterItsListWasLookedInIsFoundAndListedOnce) {
    const std::shared_ptr<Json> made = serveNotesAnsweredBare();
    const QString first = QStringLiteral("nt_1765000000501");
    const QString second = QStringLiteral("nt_1765000000502");
    store().saveEntityList(StoreKeys::notes, JsonList{Json{{"id", json::toStd(second)}, {"title", "Atoms"}, {"content", "body"}},
                                                      Json{{"id", json::toStd(first)}, {"title", "Cells"}, {"content", "body"}}});
    SyncAction cells = action("note_create_cells", "POST", "/notes", {{"title", "Cells"}, {"content", "body"}}, first);
    cells.requestId = QStringLiteral("req-cells");
    SyncAction atoms = action("note_create_atoms", "POST", "/notes", {{"title", "Atoms"}, {"content", "body"}}, second);
    atoms.requestId = QStringLiteral("req-atoms");
    queue({cells, atoms});

    runSync();
    waitIdle();

    EXPECT_EQ(sync().resolveId(first), QStringLiteral("n1"));
    EXPECT_EQ(sync().resolveId(second), QStringLiteral("n2"));
    QStringList shown;
    for (const StudyNote& n : testing_support::runTask(NotesService::instance().fetch())) shown << n.id;
    shown.sort();
    EXPECT_EQ(shown, QStringList({"n1", "n2"}));
    EXPECT_EQ(made->size(), 2u);
}


// A note's create is answered without its note and the look in its list gets no answer (a busy server). Nothing is
// queued behind the note, yet it is looked for again: the notes page's fetch finds it, and lists it once, under
// the server's id.
TEST_F(CreateWithoutIdOneRunTest, ANoteWhoseLookGotNoAnswerIsFoundByItsPagesFetch) {
    const std::shared_ptr<Json> made = serveNotesAnsweredBare();
    server->enqueue("GET", "/notes", ScriptedResponse::json(503, Json{{"message", "busy"}}));
    const QString local = QStringLiteral("nt_1765000000521");
    store().saveEntityList(StoreKeys::notes, JsonList{Json{{"id", json::toStd(local)}, {"title", "Cells"}, {"content", "body"}}});
    SyncAction cells = action("note_create_cells", "POST", "/notes", {{"title", "Cells"}, {"content", "body"}}, local);
    cells.requestId = QStringLiteral("req-cells");
    queue({cells});

    runSync();
    waitIdle();
    ASSERT_EQ(made->size(), 1u);
    ASSERT_EQ(sync().resolveId(local), local) << "the look got no answer";

    QStringList shown;
    for (int opening = 0; opening < 2; ++opening) {
        shown.clear();
        for (const StudyNote& n : testing_support::runTask(NotesService::instance().fetch())) shown << n.id;
        waitIdle();
    }
    EXPECT_EQ(sync().resolveId(local), QStringLiteral("n1"));
    EXPECT_EQ(shown, QStringList({"n1"}));
    EXPECT_EQ(made->size(), 1u);
}

} // namespace
