// A note whose create may already have made it on the server, saved again while the server cannot be reached, then
// deleted: the deletion must follow that create to the server, or the note the server made comes back on every
// device at the next fetch.
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "services/notes/NotesService.h"

#include <functional>

using testing_support::runTask;
using testing_support::ScriptedResponse;

namespace {

class NoteDeletedAfterItsCreateWentTest : public SyncFixture {
protected:
    NotesService& notes() { return NotesService::instance(); }
    static NoteDraft draftOf(const QString& title, std::optional<QString> id = std::nullopt) {
        NoteDraft d;
        d.title = title;
        d.content = QStringLiteral("Some words here");
        d.id = std::move(id);
        return d;
    }
    QCoro::Task<StudyNote> pending;
};

TEST_F(NoteDeletedAfterItsCreateWentTest, ASaveBetweenTheCreateAndTheDeletionKeepsTheDeletionGoing) {
    struct Case {
        const char* name;
        // Leaves a note whose create reached the server, its answer never taken in; gives its local id.
        std::function<QString()> createWent;
    };
    const quint16 port = server->port();
    const QString apiBase = server->apiBase();
    const Case cases[] = {
        {"its answer was lost",
         [&] {
             server->route("POST", "/notes", ScriptedResponse::dropped());
             const StudyNote made = runTask(notes().save(draftOf(QStringLiteral("Lost answer"))));
             waitIdle();
             return made.id;
         }},
        {"the app quit while it was on its way",
         [&] {
             ScriptedResponse held = ScriptedResponse::json(201, {{"note", {{"id", "srv9"}, {"title", "Quit"}}}});
             held.held = true;
             server->route("POST", "/notes", held);
             pending = notes().save(draftOf(QStringLiteral("Quit")));
             EXPECT_TRUE(testing_support::waitUntil([&] { return server->heldCount() > 0; }));
             QString id;
             for (const Json& n : store().getEntityList(StoreKeys::notes)) id = json::idText(n["id"]);
             // The app stops with the create out, and starts again while the server cannot be reached.
             reopenStore();
             server->stop();
             EXPECT_TRUE(testing_support::waitUntil([&] { return pending.isReady(); }));
             ReplayClaims::beginNewStart();
             installFakeClock();
             ApiClient::instance().setBaseUrl(apiBase);
             ApiClient::instance().setTokens(QStringLiteral("token-u1"));
             sync().setCurrentUserId(QStringLiteral("u1"));
             sync().init();
             waitIdle();
             return id;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (server->port() == 0) {
            ASSERT_TRUE(server->start(port));
        }
        ApiClient::instance().setBaseUrl(apiBase);
        store().saveEntityList(StoreKeys::notes, JsonList{});
        for (const SyncAction& a : store().getOutbox()) store().removeAction(a.id, QStringLiteral("u1"));
        server->clearRequests();

        const QString local = c.createWent();
        ASSERT_TRUE(local.startsWith(u"nt_")) << local.toStdString();
        // The network is gone: the next autosave of the note never connects.
        server->stop();
        ASSERT_EQ(outboxEndpoints(), QStringList({QStringLiteral("POST /notes")}));
        runTask(notes().save(draftOf(QStringLiteral("Edited offline"), local)));
        waitIdle();
        runTask(notes().deleteNote(local));
        waitIdle();

        // The create stays, and the deletion goes behind it.
        EXPECT_EQ(outboxEndpoints(), QStringList({QStringLiteral("POST /notes"), QStringLiteral("DELETE /notes/") + local}));
        clock->advance(1000);
    }
}

} // namespace

namespace {

// The create goes in a run; the user saves the note again while it is out (the save takes the create's place in the
// outbox); the connection is lost before the answer, and the network stays gone. The server may hold the note:
// deleting it must still reach the server.
TEST_F(NoteDeletedAfterItsCreateWentTest, ASaveWhileARunSendsTheCreateKeepsTheDeletionGoing) {
    const quint16 port = server->port();
    const QString apiBase = server->apiBase();
    server->stop();
    const StudyNote local = runTask(notes().save(draftOf(QStringLiteral("Made offline"))));
    ASSERT_TRUE(local.id.startsWith(u"nt_"));
    waitIdle();
    ASSERT_EQ(outboxEndpoints(), QStringList({QStringLiteral("POST /notes")}));

    ASSERT_TRUE(server->start(port));
    ApiClient::instance().setBaseUrl(apiBase);
    ScriptedResponse held = ScriptedResponse::json(201, {{"note", {{"id", "srv1"}, {"title", "Made offline"}}}});
    held.held = true;
    server->route("POST", "/notes", held);
    ConnectivityService::instance().reportReachable(); // back online: the outbox replays
    QCoro::Task<SyncResult> run = sync().syncNow();
    ASSERT_TRUE(testing_support::waitUntil([&] { return server->heldCount() > 0; }));

    runTask(notes().save(draftOf(QStringLiteral("Typed on"), local.id)));
    server->stop(); // the answer never comes
    ASSERT_TRUE(testing_support::waitUntil([&] { return run.isReady(); }));
    waitIdle();

    runTask(notes().deleteNote(local.id));
    waitIdle();
    EXPECT_EQ(outboxEndpoints(), QStringList({QStringLiteral("POST /notes"), QStringLiteral("DELETE /notes/") + local.id}));
}

} // namespace
