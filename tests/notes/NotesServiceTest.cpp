// The notes service against the loopback server: saving online and offline with the outbox after each, the
// replay of a note created offline, fetch merging and fallbacks, folders, pin, archive, duplicate, delete.
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "services/notes/NotesService.h"

using testing_support::LogCapture;
using testing_support::runTask;
using testing_support::ScriptedResponse;

namespace {

Json serviceNoteJson(const char* id, const char* title, const char* extra = nullptr) {
    Json n = Json{{"id", id}, {"title", title}, {"content", "body"}};
    if (extra) n.update(*json::parse(std::string_view(extra)));
    return n;
}

class NotesServiceTest : public SyncFixture {
protected:
    NotesService& notes() { return NotesService::instance(); }
    QStringList storedIds() {
        QStringList ids;
        for (const Json& n : store().getEntityList(StoreKeys::notes)) ids << json::idText(n["id"]);
        return ids;
    }
    QStringList outboxIds() {
        QStringList ids;
        for (const auto& a : store().getOutbox()) ids << a.id + u' ' + a.method + u' ' + a.endpoint;
        return ids;
    }
    NoteDraft draft(const QString& title, std::optional<QString> id = std::nullopt) {
        NoteDraft d;
        d.title = title;
        d.content = QStringLiteral("Some words here");
        d.id = std::move(id);
        return d;
    }
    void goOffline() {
        server->route("POST", "/notes", ScriptedResponse::dropped());
        server->route("PATCH", "/notes/*", ScriptedResponse::dropped());
        server->route("DELETE", "/notes/*", ScriptedResponse::dropped());
    }
};

TEST_F(NotesServiceTest, SaveBodyOrderAndEmptyNoteDefaults) {
    server->route("POST", "/notes", ScriptedResponse::json(201, {{"note", serviceNoteJson("s1", "Untitled Note")}}));
    NoteDraft d;
    d.content = QStringLiteral("   ");
    d.subject = QStringLiteral("  ");
    d.folder = QStringLiteral(" Polity ");
    d.color = QStringLiteral("amber");
    d.drawingData = QStringLiteral("[1]");
    const StudyNote saved = runTask(notes().save(d));
    EXPECT_EQ(saved.id, u"s1");
    EXPECT_EQ(saved.drawingData, QStringLiteral("[1]")); // the answer had none: what was sent
    EXPECT_EQ(json::dump(server->requestsTo("/notes").value(0).json()),
              R"({"title":"Untitled Note","content":" ","plainText":"","wordCount":0,"readingTime":1,"isPinned":false,)"
              R"("isArchived":false,"tags":[],"drawingData":"[1]","attachments":[],"folder":"Polity","color":"amber"})");
    EXPECT_EQ(storedIds(), QStringList({"s1"}));
}

TEST_F(NotesServiceTest, SaveTableWithTheOutboxAfterEach) {
    store().saveEntityList(StoreKeys::notes, JsonList{serviceNoteJson("old", "Old"), serviceNoteJson("n1", "One")});
    const qint64 ms = clock->nowMs();
    const QString local = QStringLiteral("nt_") + QString::number(ms);

    // An existing note, answered with the bare note: replaced in place.
    server->route("PATCH", "/notes/n1", ScriptedResponse::json(200, serviceNoteJson("n1", "One v2")));
    EXPECT_EQ(runTask(notes().save(draft(QStringLiteral("One v2"), QStringLiteral("n1")))).title, u"One v2");
    EXPECT_EQ(storedIds(), QStringList({"old", "n1"}));
    EXPECT_TRUE(outboxIds().isEmpty());

    // Offline: a new note gets a local id and one queued create.
    goOffline();
    server->route("PATCH", "/notes/n1", ScriptedResponse::dropped());
    const StudyNote first = runTask(notes().save(draft(QStringLiteral("Draft"))));
    EXPECT_EQ(first.id, local);
    EXPECT_EQ(outboxIds(), QStringList({"note_create_" + local + " POST /notes"}));

    // A second offline save of it keeps its id; its create takes the new text under the first try's request id,
    // and, since that try may have made the note on the server, the save also waits behind it as an edit.
    clock->advance(5000);
    const QString firstRequestId = store().getOutbox()[0].requestId.value_or(QString());
    const StudyNote second = runTask(notes().save(draft(QStringLiteral("Draft 2"), local)));
    EXPECT_EQ(second.id, local);
    EXPECT_EQ(storedIds(), QStringList({local, "old", "n1"}));
    EXPECT_EQ(outboxIds(), QStringList({"note_create_" + local + " POST /notes", "note_patch_" + local + " PATCH /notes/" + local}));
    EXPECT_EQ(store().getOutbox()[0].payload["title"], "Draft 2");
    EXPECT_EQ(store().getOutbox()[0].localId, local);
    EXPECT_FALSE(firstRequestId.isEmpty());
    EXPECT_EQ(store().getOutbox()[0].requestId, firstRequestId);
    EXPECT_EQ(store().getOutbox()[1].payload["title"], "Draft 2");

    // An existing note offline: one PATCH under its custom id.
    runTask(notes().save(draft(QStringLiteral("One v3"), QStringLiteral("n1"))));
    runTask(notes().save(draft(QStringLiteral("One v4"), QStringLiteral("n1"))));
    EXPECT_EQ(outboxIds(), QStringList({"note_create_" + local + " POST /notes", "note_patch_" + local + " PATCH /notes/" + local,
                                        "note_patch_n1 PATCH /notes/n1"}));

    // Back online, saving the local note posts its create once, and its edit follows to the server's id.
    server->route("POST", "/notes", ScriptedResponse::json(201, {{"note", serviceNoteJson("s9", "Draft 3")}}));
    server->route("PATCH", "/notes/*", ScriptedResponse::json(200, serviceNoteJson("s9", "Draft 3")));
    server->route("PATCH", "/notes/n1", ScriptedResponse::json(200, serviceNoteJson("n1", "One v4")));
    server->clearRequests();
    const StudyNote online = runTask(notes().save(draft(QStringLiteral("Draft 3"), local)));
    waitIdle();
    runSync(); // the queued PATCH goes; the create does not go again
    waitIdle();
    EXPECT_EQ(online.id, u"s9");
    EXPECT_EQ(online.title, u"Draft 3");
    EXPECT_EQ(server->requestsTo("/notes").size(), 1);
    EXPECT_EQ(server->requestsTo("/notes/s9").value(0).json()["title"], "Draft 3");
    EXPECT_EQ(storedIds(), QStringList({"s9", "old", "n1"}));
    EXPECT_TRUE(outboxIds().isEmpty()) << outboxIds().join(u';').toStdString();
    EXPECT_EQ(notes().currentId(local), u"s9");
}

// The device's copy is what the save returns and keeps; under the server's id when the answer still named one.
TEST_F(NotesServiceTest, AnswerWithoutANoteTakesTheOfflineRoad) {
    const struct {
        const char* what;
        ScriptedResponse answer;
        const char* id; // none: the local id
    } cases[] = {{"empty body", ScriptedResponse::empty(204), nullptr},
                 {"no id", ScriptedResponse::json(201, {{"note", {{"title", "x"}}}}), nullptr},
                 {"unreadable", ScriptedResponse::json(201, {{"id", "s1"}, {"tags", "x"}}), "s1"}};
    for (const auto& c : cases) {
        store().saveEntityList(StoreKeys::notes, JsonList{});
        for (const auto& a : store().getOutbox()) store().removeAction(a.id);
        server->route("POST", "/notes", c.answer);
        const StudyNote saved = runTask(notes().save(draft(QStringLiteral("T"))));
        if (c.id)
            EXPECT_EQ(saved.id, QString::fromLatin1(c.id)) << c.what;
        else
            EXPECT_TRUE(saved.id.startsWith(u"nt_")) << c.what;
        EXPECT_EQ(storedIds(), QStringList({saved.id})) << c.what;
        EXPECT_EQ(saved.title, u"T") << c.what;
        waitIdle();
        clock->advance(1);
    }
}

TEST_F(NotesServiceTest, OfflineNoteReplaysOnceAndItsHeldPinGoesToTheServerId) {
    goOffline();
    const StudyNote local = runTask(notes().save(draft(QStringLiteral("Offline"))));
    const StudyNote pinned = runTask(notes().togglePin(local));
    EXPECT_TRUE(pinned.isPinned);
    const StudyNote unpinned = runTask(notes().togglePin(pinned));
    runTask(notes().togglePin(unpinned));
    EXPECT_EQ(outboxIds(), QStringList({"note_create_" + local.id + " POST /notes",
                                        "note_pin_" + local.id + " PATCH /notes/" + local.id}));
    EXPECT_EQ(store().getOutbox()[1].payload, Json({{"isPinned", true}}));

    server->route("POST", "/notes", ScriptedResponse::json(201, {{"note", serviceNoteJson("srv1", "Offline")}}));
    server->route("PATCH", "/notes/srv1", ScriptedResponse::json(200, serviceNoteJson("srv1", "Offline")));
    waitIdle();
    server->clearRequests();
    ConnectivityService::instance().reportReachable(); // back online: the outbox replays
    waitIdle();
    if (!store().getOutbox().empty()) runSync();
    waitIdle(); // the rerun sends the held-back pin
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(replayed(), QStringList({"POST /notes", "PATCH /notes/srv1"}));
    EXPECT_EQ(storedIds(), QStringList({"srv1"}));
    EXPECT_EQ(notes().currentId(local.id), u"srv1");

    // An editor still holding the local id saves to the server's id.
    server->route("PATCH", "/notes/srv1", ScriptedResponse::json(200, serviceNoteJson("srv1", "Later")));
    EXPECT_EQ(runTask(notes().save(draft(QStringLiteral("Later"), local.id))).id, u"srv1");
    EXPECT_EQ(server->requestsTo("/notes").size(), 1);
}

// Its create may have made it on the server already: the deletion waits behind the create, never sent under the
// local id. The note's archive change, superseded, leaves the outbox with it.
TEST_F(NotesServiceTest, DeletingALocalNoteQueuesTheDeletionBehindItsCreate) {
    store().saveEntityList(StoreKeys::notes, JsonList{serviceNoteJson("n1", "One")});
    goOffline();
    const StudyNote local = runTask(notes().save(draft(QStringLiteral("Gone"))));
    runTask(notes().toggleArchive(local));
    server->clearRequests();
    runTask(notes().deleteNote(local.id));
    EXPECT_TRUE(server->requests().isEmpty());
    EXPECT_EQ(storedIds(), QStringList({"n1"}));
    const std::vector<SyncAction> queued = store().getOutbox();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].id, NotesService::createActionId(local.id));
    EXPECT_EQ(queued[1].method + u' ' + queued[1].endpoint, QStringLiteral("DELETE /notes/") + local.id);
    runTask(notes().deleteNote(QStringLiteral("n1")));
    EXPECT_EQ(outboxIds().last(), store().getOutbox().back().id + " DELETE /notes/n1");
    EXPECT_TRUE(storedIds().isEmpty());
}

TEST_F(NotesServiceTest, FetchMergesLocalNotesCachedDrawingsAndSkipsOneUnreadableNote) {
    store().saveEntityList(StoreKeys::notes,
                           JsonList{serviceNoteJson("n1", "One", R"({"drawingData":"[7]"})"),
                                    serviceNoteJson("nt_5", "Local"), serviceNoteJson("bad", "Cached bad")});
    server->route("GET", "/notes",
                  ScriptedResponse::json(200, {{"notes", Json::array({serviceNoteJson("n1", "One v2"), 5,
                                                                      serviceNoteJson("bad", "B", R"({"tags":"x"})"),
                                                                      serviceNoteJson("n2", "Two"),
                                                                      serviceNoteJson("nt_5", "dup")})}}));
    LogCapture log;
    const QList<StudyNote> list = runTask(notes().fetch());
    QStringList titles;
    for (const auto& n : list) titles << n.title;
    EXPECT_EQ(titles, QStringList({"Local", "One v2", "Cached bad", "Two"}));
    EXPECT_EQ(list[1].drawingData, QStringLiteral("[7]"));
    EXPECT_EQ(storedIds(), QStringList({"nt_5", "n1", "bad", "n2"}));
    EXPECT_EQ(log.count(QStringLiteral("[Notes fetch skipped unreadable note]: ")), 1);
}

TEST_F(NotesServiceTest, FetchFallbacksKeepTheCache) {
    store().saveEntityList(StoreKeys::notes, JsonList{serviceNoteJson("n1", "One")});
    store().saveEntityList(StoreKeys::cachedNoteFolders, JsonList{Json{{"name", "Polity"}, {"count", 2}}});
    server->route("GET", "/notes", ScriptedResponse::json(200, {{"items", Json::array()}}));
    server->route("GET", "/notes/folders", ScriptedResponse::json(200, {{"folders", Json::array()}}));
    EXPECT_EQ(runTask(notes().fetch()).size(), 1);
    EXPECT_EQ(runTask(notes().fetchFolders()), QList<NoteFolderSummary>({{QStringLiteral("Polity"), 2}}));

    LogCapture log;
    server->route("GET", "/notes", ScriptedResponse::json(500, {{"message", "down"}}));
    server->route("GET", "/notes/folders", ScriptedResponse::json(500, {{"message", "down"}}));
    EXPECT_EQ(runTask(notes().fetch()).size(), 1);
    EXPECT_EQ(runTask(notes().fetchFolders()).size(), 1);
    EXPECT_EQ(log.count(QStringLiteral("[Notes fetch offline fallback]: ")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[Notes fetchFolders error]: ")), 1);

    server->route("GET", "/notes/folders",
                  ScriptedResponse::json(200, Json::array({Json{{"count", "3"}}, 1, Json{{"name", "Quant"}, {"count", 1}}})));
    EXPECT_EQ(runTask(notes().fetchFolders()),
              QList<NoteFolderSummary>({{QStringLiteral("Uncategorized"), 3}, {QStringLiteral("Quant"), 1}}));
    EXPECT_EQ(notes().getCachedFolders().size(), 2);
}

TEST_F(NotesServiceTest, CachedNotesFollowEveryChangeOfTheStore) {
    store().saveEntityList(StoreKeys::notes, JsonList{serviceNoteJson("n1", "One")});
    EXPECT_EQ(notes().getCached().value(0).title, u"One");
    EXPECT_EQ(notes().getCached().value(0).title, u"One");
    store().saveEntity(StoreKeys::notes, serviceNoteJson("n1", "One again"));
    EXPECT_EQ(notes().getCached().value(0).title, u"One again");
    prefs().setString(StoreKeys::notes, QStringLiteral(R"([{"id":"n2","title":"Two"},{"id":"n3"}])"));
    ASSERT_EQ(notes().getCached().size(), 2);
    EXPECT_EQ(notes().getCached().value(0).title, u"Two");
    store().deleteEntity(StoreKeys::notes, QStringLiteral("n2"));
    EXPECT_EQ(notes().getCached().size(), 1);

    // A fetch's list is what the store then holds, read back the same.
    server->route("GET", "/notes",
                  ScriptedResponse::json(200, Json::array({serviceNoteJson("s1", "Server", R"({"updatedAt":"2025-12-06T10:00:00.000"})"),
                                                           serviceNoteJson("s2", "Other", R"({"updatedAt":"2025-12-06T10:00:00.000Z"})")})));
    const QList<StudyNote> fetched = runTask(notes().fetch());
    ASSERT_EQ(fetched.size(), 2);
    const QList<StudyNote> cached = notes().getCached();
    store().saveEntityList(StoreKeys::notes, store().getEntityList(StoreKeys::notes)); // the same text, read afresh
    const QList<StudyNote> reread = notes().getCached();
    ASSERT_EQ(cached.size(), 2);
    ASSERT_EQ(reread.size(), 2);
    for (qsizetype i = 0; i < 2; ++i) {
        EXPECT_EQ(cached[i].toJson(), fetched[i].toJson());
        EXPECT_EQ(reread[i].toJson(), fetched[i].toJson());
        EXPECT_EQ(reread[i].updatedAt, fetched[i].updatedAt);
        EXPECT_EQ(reread[i].updatedAt.timeSpec(), fetched[i].updatedAt.timeSpec());
    }
}

TEST_F(NotesServiceTest, PinArchiveAndDuplicateOnline) {
    store().saveEntityList(StoreKeys::notes,
                           JsonList{serviceNoteJson("n1", "One", R"({"isArchived":true,"tags":["t"],"folder":"F"})")});
    server->route("PATCH", "/notes/n1", ScriptedResponse::json(200, Json::object()));
    server->route("POST", "/notes", ScriptedResponse::json(201, {{"note", serviceNoteJson("c1", "One (Copy)")}}));
    const StudyNote note = notes().getCached().at(0);
    const StudyNote pinned = runTask(notes().togglePin(note));
    EXPECT_TRUE(pinned.isPinned);
    EXPECT_TRUE(pinned.isArchived);
    EXPECT_EQ(server->requestsTo("/notes/n1").value(0).json(), Json({{"isPinned", true}}));
    EXPECT_FALSE(runTask(notes().toggleArchive(pinned)).isArchived);
    EXPECT_EQ(server->requestsTo("/notes/n1").value(1).json(), Json({{"isArchived", false}}));
    EXPECT_TRUE(notes().getCached().at(0).isPinned);

    runTask(notes().duplicate(pinned));
    const Json body = server->requestsTo("/notes").value(0).json();
    EXPECT_EQ(body["title"], "One (Copy)");
    EXPECT_EQ(body["isPinned"], false);
    EXPECT_EQ(body["isArchived"], false);
    EXPECT_EQ(body["folder"], "F");
    EXPECT_EQ(storedIds(), QStringList({"c1", "n1"}));
    EXPECT_TRUE(outboxIds().isEmpty());
}

// A local note saved again after its first try timed out (the server made it then): what this save changed.
struct SavedAgainCase {
    const char* name;
    QString title;
    QStringList tags;
};

const SavedAgainCase kSavedAgainCases[] = {
    {"newTitle", QStringLiteral("Draft 2"), {}},
    {"newTagOnly", QStringLiteral("Draft"), {QStringLiteral("calculus")}},
};

class NoteSavedAgainAfterTimeOutTest : public NotesServiceTest, public ::testing::WithParamInterface<SavedAgainCase> {};

TEST_P(NoteSavedAgainAfterTimeOutTest, GoesUnderItsFirstRequestIdAndTheSaveFollowsTheNoteTheFirstTryMade) {
    const SavedAgainCase& c = GetParam();
    // The server makes the note as the first try arrives; that answer comes after the client gave up.
    int tries = 0;
    server->route("POST", "/notes", [&tries](const testing_support::RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::json(201, {{"note", {{"id", "s9"}, {"title", "Draft"}, {"content", "Some words here"}}}});
        if (++tries == 1) response.delayMs = 60'000;
        return response;
    });
    server->route("PATCH", "/notes/s9", [](const testing_support::RecordedRequest& r) {
        Json note = r.json();
        note["id"] = "s9";
        return ScriptedResponse::json(200, note);
    });
    auto first = notes().save(draft(QStringLiteral("Draft")));
    ASSERT_TRUE(testing_support::waitUntil([&] { return tries == 1; }));
    clock->advance(20'001);
    const StudyNote local = runTask(std::move(first));
    ASSERT_TRUE(NotesService::isLocalId(local.id));
    waitIdle();
    // A fetch brought the server's copy meanwhile.
    JsonList held = store().getEntityList(StoreKeys::notes);
    held.push_back(serviceNoteJson("s9", "Draft"));
    store().saveEntityList(StoreKeys::notes, held);

    ConnectivityService::instance().reportReachable();
    NoteDraft again = draft(c.title, local.id);
    again.tags = c.tags;
    const StudyNote saved = runTask(notes().save(again));
    waitIdle();
    const auto posts = server->requestsTo("/notes");
    ASSERT_EQ(posts.size(), 2);
    ASSERT_TRUE(posts[0].header("X-Client-Request-Id"));
    EXPECT_EQ(posts[1].header("X-Client-Request-Id"), posts[0].header("X-Client-Request-Id"));
    // The server answered with the note as the first try made it: this save follows it there.
    const auto patches = server->requestsTo("/notes/s9");
    ASSERT_EQ(patches.size(), 1);
    EXPECT_EQ(patches[0].json()["title"], json::toStd(c.title));
    EXPECT_EQ(saved.id, u"s9");
    EXPECT_EQ(saved.title, c.title);
    EXPECT_EQ(saved.tags, c.tags);
    EXPECT_EQ(storedIds(), QStringList({"s9"}));
    EXPECT_TRUE(outboxIds().isEmpty()) << outboxIds().join(u';').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Saves, NoteSavedAgainAfterTimeOutTest, ::testing::ValuesIn(kSavedAgainCases),
                         [](const ::testing::TestParamInfo<SavedAgainCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Every wait before the list is asked for (a create still on its first try, then the replay that settles it)
// shares one bound: the page never waits a bound per wait with nothing to show.
TEST_F(NotesServiceTest, TheListIsAskedForWithinOneBoundWhileACreateIsHeld) {
    sync().setSettleWaitMs(300);
    ScriptedResponse held = ScriptedResponse::json(201, {{"note", serviceNoteJson("s1", "Held")}});
    held.held = true;
    server->route("POST", "/notes", held);
    server->route("GET", "/notes", ScriptedResponse::json(200, {{"notes", Json::array()}}));
    QCoro::Task<StudyNote> saving = notes().save(draft(QStringLiteral("Held")));
    ASSERT_TRUE(testing_support::waitUntil([&] { return server->heldCount(QStringLiteral("/notes")) == 1; }));

    QCoro::Task<QList<StudyNote>> fetching = notes().fetch();
    const auto asked = [&] {
        for (const auto& r : server->requestsTo(QStringLiteral("/notes")))
            if (r.method == "GET") return true;
        return false;
    };
    // Far less than a bound for each wait (with the bound a tenth of this), and the create is still held.
    EXPECT_TRUE(testing_support::waitUntil(asked, 3000));
    EXPECT_EQ(server->heldCount(QStringLiteral("/notes")), 1);
    const QList<StudyNote> shown = runTask(std::move(fetching));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.front().title, u"Held");

    server->releaseHeld(QStringLiteral("/notes"));
    EXPECT_EQ(runTask(std::move(saving)).id, u"s1");
    waitIdle();
}

} // namespace
