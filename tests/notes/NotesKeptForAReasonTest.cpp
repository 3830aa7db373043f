// Each note this device keeps, shows or leaves out has a reason, and each reason ends: a change that waits for an
// account that signed out and in again, a deletion behind an edit that cannot be sent, a note too large to sync
// that was deleted elsewhere, notes kept only here through a sign-in that named no user, an earlier save's answer
// beside a save that was refused, and a folder list of an account that is no longer signed in.
#include "QtPrinters.h"
#include "sync/SyncFixture.h"

#include "PhotographedNotes.h"
#include "StoreFault.h"
#include "constants/StoreKeys.h"
#include "models/notes/NotePhotos.h"
#include "services/auth/AuthService.h"
#include "services/notes/NotePhotoStore.h"
#include "services/notes/NotesService.h"
#include "services/sync/SyncPull.h"
#include "store/DeviceDataOwner.h"
#include "store/LocalSave.h"

#include <functional>

using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

Json onListNote(const char* id, const char* title) { return Json{{"id", id}, {"title", title}, {"content", "body"}}; }

// What each note shows in one field, as "id=value", in order.
QStringList fieldOf(const QList<StudyNote>& notes, const char* key = "title") {
    QStringList out;
    for (const StudyNote& n : notes) out << n.id + u'=' + json::textForm(n.toJson().value(key, Json()));
    return out;
}

class NotesKeptForAReasonTest : public SyncFixture {
protected:
    static NotesService& notes() { return NotesService::instance(); }
    static void signIn(const QString& account) {
        ApiClient::instance().setTokens(QStringLiteral("token-") + account);
        sync().setCurrentUserId(account);
        DeviceDataOwner::claim(store(), account);
    }
    void listOnServer(const Json& list) { server->route("GET", "/notes", ScriptedResponse::json(200, list)); }
    // The server answers a save with the note it was sent.
    void echoSaves(const QString& newId) {
        const auto echo = [newId](const RecordedRequest& r) {
            Json note = r.json();
            note["id"] = json::toStd(r.apiPath.startsWith(u"/notes/") ? r.apiPath.mid(7) : newId);
            return ScriptedResponse::json(r.method == "POST" ? 201 : 200, Json{{"note", std::move(note)}});
        };
        server->route("POST", "/notes", echo);
        server->route("PATCH", "/notes/*", echo);
    }
    static QList<StudyNote> stored() { return notes().getCached(); }
    static void putNote(const char* id, const char* title) {
        store().saveEntityList(StoreKeys::notes, JsonList{onListNote(id, title)});
    }
    static NoteDraft draft(const QString& title, std::optional<QString> id, const QString& content = QStringLiteral("epsilon")) {
        NoteDraft d;
        d.title = title;
        d.content = content;
        d.id = std::move(id);
        return d;
    }
    static QStringList markedTooLarge() {
        return LocalStorageService::instance().prefs().getStringList(StoreKeys::notesTooLarge).value_or(QStringList());
    }
};

// ---- a change that waits for its account ----

struct WaitingChange {
    const char* name;
    std::function<QCoro::Task<>()> change;
    const char* key;
    const char* shown; // what the note shows in that field, and what the change sends
};

QCoro::Task<> editTitle() {
    NoteDraft d;
    d.title = QStringLiteral("Kinematics II");
    d.content = QStringLiteral("epsilon");
    d.id = QStringLiteral("n1");
    co_await NotesService::instance().save(d);
}
QCoro::Task<> pinNote() { co_await NotesService::instance().togglePin(StudyNote::fromJson(onListNote("n1", "Kinematics"))); }

const WaitingChange kWaitingChanges[] = {
    {"edit", editTitle, "title", "Kinematics II"},
    {"pin", pinNote, "isPinned", "true"},
};

class NoteWaitingAcrossAccountsTest : public NotesKeptForAReasonTest,
                                      public ::testing::WithParamInterface<WaitingChange> {};

// Account u1 changes a note while the server fails; u2 signs in and out again; u1's first list shows its change,
// and the change reaches the server.
TEST_P(NoteWaitingAcrossAccountsTest, TheChangeIsShownWhenItsAccountSignsInAgainAndReachesTheServer) {
    const WaitingChange& c = GetParam();
    signIn(QStringLiteral("u1"));
    putNote("n1", "Kinematics");
    server->route("PATCH", "/notes/n1", ScriptedResponse::json(503, {{"message", "down"}}));
    runTask(c.change());
    waitIdle();
    ASSERT_EQ(store().getOutbox().size(), 1u);

    signIn(QStringLiteral("u2"));
    listOnServer(Json::array());
    EXPECT_TRUE(runTask(notes().fetch()).isEmpty());

    signIn(QStringLiteral("u1"));
    listOnServer(Json::array({onListNote("n1", "Kinematics")}));
    const QStringList expected{QStringLiteral("n1=") + QString::fromUtf8(c.shown)};
    EXPECT_EQ(fieldOf(runTask(notes().fetch()), c.key), expected);
    EXPECT_EQ(fieldOf(stored(), c.key), expected);

    server->route("PATCH", "/notes/n1", [](const RecordedRequest& r) {
        Json note = r.json();
        note["id"] = "n1";
        return ScriptedResponse::json(200, Json{{"note", std::move(note)}});
    });
    server->clearRequests();
    runSync();
    waitIdle();
    EXPECT_TRUE(store().getOutbox().empty());
    const QList<RecordedRequest> sent = server->requestsTo(QStringLiteral("/notes/n1"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(json::textForm(sent[0].json().value(c.key, Json())), QString::fromUtf8(c.shown));
}

INSTANTIATE_TEST_SUITE_P(Changes, NoteWaitingAcrossAccountsTest, ::testing::ValuesIn(kWaitingChanges),
                         [](const ::testing::TestParamInfo<WaitingChange>& info) { return std::string(info.param.name); });

// A listed note that a waiting change names but the device holds no copy of is left out only when that change
// deletes it: otherwise the server's copy is shown and stored.
TEST_F(NotesKeptForAReasonTest, AListedNoteAWaitingChangeNamesWithoutADeviceCopyIsLeftOutOnlyWhenDeletedHere) {
    const struct {
        const char* method;
        QStringList listed;
    } cases[] = {
        {"PATCH", {"n1=Kinematics", "n2=Optics"}},
        {"DELETE", {"n2=Optics"}},
    };
    listOnServer(Json::array({onListNote("n1", "Kinematics"), onListNote("n2", "Optics")}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        store().saveEntityList(StoreKeys::notes, JsonList{});
        for (const SyncAction& queued : store().getOutbox()) store().removeAction(queued.id, QStringLiteral("u1"));
        queue({action(QStringLiteral("a1"), QString::fromLatin1(c.method), QStringLiteral("/notes/n1"))});
        EXPECT_EQ(fieldOf(runTask(notes().fetch())), c.listed);
        EXPECT_EQ(fieldOf(stored()), c.listed);
    }
}

// ---- a deletion and what waits before it ----

// An edit queued naming a photo whose bytes are gone cannot be sent; the note's deletion does not wait behind it.
TEST_F(NotesKeptForAReasonTest, ADeletionBehindAnEditWhosePhotoIsGoneReachesTheServer) {
    const std::string address = testing_support::photoAddress(60000);
    listOnServer(Json{{"notes", Json::array({testing_support::photographedNote(QStringLiteral("n1"), 1, address)})}});
    runTask(notes().fetch());
    const StudyNote note = stored().value(0);
    ASSERT_EQ(note.attachments.size(), 1);
    const QString photo = note_photos::nameIn(note.attachments[0].url);
    ASSERT_TRUE(NotePhotoStore::instance().photo(photo).has_value());

    server->route("PATCH", "/notes/*", ScriptedResponse::dropped());
    server->route("DELETE", "/notes/*", ScriptedResponse::dropped());
    NoteDraft edit = draft(QStringLiteral("Lab pages"), QStringLiteral("n1"));
    edit.attachments = note.attachments;
    runTask(notes().save(edit));
    ASSERT_EQ(store().getOutbox().size(), 1u);
    prefs().removePhotos({photo});

    runTask(notes().deleteNote(QStringLiteral("n1")));
    EXPECT_TRUE(stored().isEmpty());
    echoSaves(QStringLiteral("unused"));
    server->route("DELETE", "/notes/*", ScriptedResponse::empty(204));
    server->clearRequests();
    ConnectivityService::instance().reportReachable();
    waitIdle();
    for (int i = 0; i < 3 && !store().getOutbox().empty(); ++i) runSync();
    waitIdle();

    EXPECT_TRUE(store().getOutbox().empty()) << outboxEndpoints().join(u',').toStdString();
    EXPECT_EQ(replayed(), QStringList({"DELETE /notes/n1"}));
    EXPECT_EQ(sync().pendingCount(), 0);
}

// ---- a note too large to sync ----

// The too-large mark keeps the device copy only while the server lists the note. Deleted elsewhere, the text typed
// here is not lost and does not come back as the server's note: it is a note of this device, told once, and a later
// save creates it.
TEST_F(NotesKeptForAReasonTest, AMarkedNoteTheServerNoLongerListsIsKeptAsANoteOfThisDeviceAndToldOnce) {
    ApiClient::instance().setMaxNotesAnswerBytes(4096);
    putNote("n1", "Kinematics");
    QStringList told;
    QObject::connect(&notes(), &NotesService::problemTold, [&](const QString& message) { told << message; });
    const QString longText(6000, u'x');
    runTask(notes().save(draft(QStringLiteral("Kinematics, every page"), QStringLiteral("n1"), longText)));
    ASSERT_EQ(markedTooLarge(), QStringList({"n1"}));
    ASSERT_EQ(told.size(), 1);

    listOnServer(Json::array({onListNote("n2", "Optics")}));
    const QList<StudyNote> listed = runTask(notes().fetch());
    ASSERT_EQ(listed.size(), 2);
    const StudyNote kept = listed[0];
    EXPECT_TRUE(NotesService::isLocalId(kept.id)) << kept.id.toStdString();
    EXPECT_EQ(kept.title, u"Kinematics, every page");
    EXPECT_EQ(kept.content, longText);
    EXPECT_EQ(listed[1].id, u"n2");
    EXPECT_EQ(fieldOf(stored()), fieldOf(listed));
    EXPECT_TRUE(markedTooLarge().isEmpty());
    EXPECT_TRUE(store().getOutbox().empty());
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[1], u"The note \"Kinematics, every page\" was deleted on another device. Its text is kept on this "
                       u"device as a new note.");

    // Told once: the next list keeps it as it is.
    EXPECT_EQ(fieldOf(runTask(notes().fetch())), fieldOf(listed));
    EXPECT_EQ(told.size(), 2);

    // Brought under the bound, it is created, not sent as an edit of the note the server no longer has.
    echoSaves(QStringLiteral("srv_9"));
    server->clearRequests();
    const StudyNote saved = runTask(notes().save(draft(QStringLiteral("Kinematics, in short"), kept.id)));
    waitIdle();
    EXPECT_EQ(replayed(), QStringList({"POST /notes"}));
    EXPECT_EQ(saved.id, u"srv_9");
    EXPECT_TRUE(store().getOutbox().empty());
}

// An editor still open on a note when a fetch made it a note of this device saves under the id it was opened
// with: the save reaches that one note, whether it stays too large (kept here, not told again) or now fits (created
// under its new id, never sent as an edit of the note the server no longer has). No second copy, no second "deleted
// on another device", and the next list keeps the newest text.
struct OpenEditorSave {
    const char* name;
    int length;        // of the text the editor saves
    bool sent;         // whether it goes to the server, as a create
};

const OpenEditorSave kOpenEditorSaves[] = {
    {"StillTooLarge", 6000, false},
    {"UnderTheBound", 40, true},
};

class NoteTurnedDeviceOnlyTest : public NotesKeptForAReasonTest, public ::testing::WithParamInterface<OpenEditorSave> {};

TEST_P(NoteTurnedDeviceOnlyTest, AnEditorStillOpenOnItSavesIntoThatOneNote) {
    const OpenEditorSave& c = GetParam();
    ApiClient::instance().setMaxNotesAnswerBytes(4096);
    putNote("n1", "Kinematics");
    QStringList told;
    QObject::connect(&notes(), &NotesService::problemTold, [&](const QString& message) { told << message; });
    // The editor opened on n1 saves a text too large to sync; the server then no longer lists n1.
    runTask(notes().save(draft(QStringLiteral("Kinematics, every page"), QStringLiteral("n1"), QString(6000, u'x'))));
    // The server's notes: a create makes one, an edit reaches only one it has.
    Json onServer = Json::array({onListNote("n2", "Optics")});
    server->route("GET", "/notes", [&](const RecordedRequest&) { return ScriptedResponse::json(200, onServer); });
    server->route("POST", "/notes", [&](const RecordedRequest& r) {
        Json note = r.json();
        note["id"] = "srv_9";
        onServer.insert(onServer.begin(), note);
        return ScriptedResponse::json(201, Json{{"note", std::move(note)}});
    });
    server->route("PATCH", "/notes/*", ScriptedResponse::json(404, Json{{"message", "Note not found"}}));
    const QList<StudyNote> listed = runTask(notes().fetch());
    ASSERT_EQ(listed.size(), 2);
    ASSERT_TRUE(NotesService::isLocalId(listed[0].id));
    ASSERT_EQ(told.size(), 2);

    server->clearRequests();
    const QString newest(c.length, u'y');
    const StudyNote saved = runTask(notes().save(draft(QStringLiteral("Kinematics, newest"), QStringLiteral("n1"), newest)));
    waitIdle();
    const QString savedAs = c.sent ? QStringLiteral("srv_9") : listed[0].id;
    EXPECT_EQ(saved.id, savedAs);
    EXPECT_EQ(fieldOf(stored()), QStringList({savedAs + QStringLiteral("=Kinematics, newest"), QStringLiteral("n2=Optics")}));

    const QList<StudyNote> next = runTask(notes().fetch());
    EXPECT_EQ(fieldOf(next), QStringList({savedAs + QStringLiteral("=Kinematics, newest"), QStringLiteral("n2=Optics")}));
    EXPECT_EQ(fieldOf(stored()), fieldOf(next));
    ASSERT_FALSE(next.isEmpty());
    EXPECT_EQ(next[0].content, newest);
    EXPECT_EQ(told.size(), 2) << told.join(u'|').toStdString();
    QStringList writes;
    for (const RecordedRequest& r : server->requests())
        if (r.method != "GET") writes << QString::fromLatin1(r.method) + u' ' + r.apiPath;
    EXPECT_EQ(writes, c.sent ? QStringList({"POST /notes"}) : QStringList());
    EXPECT_TRUE(store().getOutbox().empty()) << outboxEndpoints().join(u',').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Saves, NoteTurnedDeviceOnlyTest, ::testing::ValuesIn(kOpenEditorSaves),
                         [](const ::testing::TestParamInfo<OpenEditorSave>& info) { return std::string(info.param.name); });

// A sign-in whose answer names no user sets the owner's notes kept only here aside; the pull that names the owner
// brings them back, in place of the older copy a list stored meanwhile.
TEST_F(NotesKeptForAReasonTest, NotesKeptOnlyHereAreBackOnceThePullNamesTheAccountOfASignInWithoutAUser) {
    bool namesUser = true;
    server->route("POST", "/auth/login", [&](const RecordedRequest&) {
        Json answer{{"accessToken", "token-u1"}};
        if (namesUser) answer["user"] = Json{{"id", "u1"}, {"name", "Asha"}, {"email", "asha@x.test"}};
        return ScriptedResponse::json(200, answer);
    });
    AuthService& auth = AuthService::instance();
    ASSERT_TRUE(runTask(auth.login(QStringLiteral("asha@x.test"), QStringLiteral("pw"))));
    ASSERT_EQ(sync().currentUserId(), u"u1");

    ApiClient::instance().setMaxNotesAnswerBytes(4096);
    putNote("n1", "Kinematics");
    const QString longText(6000, u'x');
    runTask(notes().save(draft(QStringLiteral("Kinematics, every page"), QStringLiteral("n1"), longText)));
    const StudyNote added = runTask(notes().save(draft(QStringLiteral("Optics, every page"), std::nullopt, longText)));
    ASSERT_TRUE(NotesService::isLocalId(added.id));
    ASSERT_TRUE(store().getOutbox().empty());
    const QStringList keptHere{added.id + QStringLiteral("=Optics, every page"),
                               QStringLiteral("n1=Kinematics, every page")};
    ASSERT_EQ(fieldOf(stored()), keptHere);

    namesUser = false;
    ASSERT_TRUE(runTask(auth.login(QStringLiteral("asha@x.test"), QStringLiteral("pw"))));
    ASSERT_NE(sync().currentUserId(), u"u1");
    EXPECT_TRUE(stored().isEmpty());
    // The server's older copy is listed, and stored, before the pull names the account.
    listOnServer(Json::array({onListNote("n1", "Kinematics")}));
    EXPECT_EQ(fieldOf(runTask(notes().fetch())), QStringList({"n1=Kinematics"}));

    server->route("GET", "/sync/pull",
                  ScriptedResponse::json(200, {{"user", {{"id", "u1"}, {"name", "Asha"}, {"email", "asha@x.test"}}}}));
    ConnectivityService::instance().reportReachable();
    runTask(sync().pull().pullServerData());
    ASSERT_EQ(sync().currentUserId(), u"u1");
    EXPECT_EQ(fieldOf(stored()), keptHere);
    EXPECT_EQ(fieldOf(runTask(notes().fetch())), keptHere);
}

// ---- answers ----

// A save refused before anything of it was written (a photo in it is gone) is no write of the note: the answer of
// the save before it, still on its way, is kept.
TEST_F(NotesKeptForAReasonTest, ARefusedSaveLeavesTheAnswerOfTheSaveBeforeIt) {
    putNote("n1", "Kinematics");
    ScriptedResponse answer = ScriptedResponse::json(
        200, {{"note", {{"id", "n1"}, {"title", "Kinematics II"}, {"content", "epsilon"}, {"folder", "Physics"}}}});
    answer.held = true;
    server->route("PATCH", "/notes/n1", answer);
    QCoro::Task<StudyNote> first = notes().save(draft(QStringLiteral("Kinematics II"), QStringLiteral("n1")));
    ASSERT_TRUE(waitUntil([&] { return server->heldCount(QStringLiteral("/notes/n1")) == 1; }));

    const std::string address = testing_support::photoAddress(60000);
    const std::optional<note_photos::Photo> photo = note_photos::fromAddress(std::string_view(address));
    ASSERT_TRUE(photo);
    NoteDraft refused = draft(QStringLiteral("Kinematics III"), QStringLiteral("n1"));
    refused.attachments.append(NoteAttachment::fromJson(
        Json{{"id", "a1"}, {"name", "Page"}, {"type", "image"},
             {"url", json::toStd(note_photos::refTo(note_photos::nameOf(photo->head, photo->bytes)))}}));
    EXPECT_THROW(runTask(notes().save(refused)), LocalSaveError);

    server->releaseHeld(QStringLiteral("/notes/n1"));
    EXPECT_EQ(runTask(std::move(first)).folder.value_or(QString()), QStringLiteral("Physics"));
    EXPECT_EQ(fieldOf(stored(), "folder"), QStringList({"n1=Physics"}));
}

// ---- folders ----

// A folder list asked for by an account that is no longer signed in is written nowhere: the caller gets what the
// device holds for whoever is signed in now.
TEST_F(NotesKeptForAReasonTest, AFolderListOfAnAccountThatLeftIsWrittenNowhere) {
    for (const QString& next : {QStringLiteral("u2"), QString()}) {
        SCOPED_TRACE(next.isEmpty() ? "signed out" : "another account");
        signIn(QStringLiteral("u1"));
        ScriptedResponse folders = ScriptedResponse::json(200, Json::array({{{"name", "Physics"}, {"count", 3}}}));
        folders.held = true;
        server->route("GET", "/notes/folders", folders);
        QCoro::Task<QList<NoteFolderSummary>> fetching = notes().fetchFolders();
        ASSERT_TRUE(waitUntil([&] { return server->heldCount(QStringLiteral("/notes/folders")) == 1; }));

        if (next.isEmpty()) sync().setCurrentUserId(QString());
        else signIn(next);
        server->releaseHeld(QStringLiteral("/notes/folders"));
        EXPECT_TRUE(runTask(std::move(fetching)).isEmpty());
        EXPECT_TRUE(notes().getCachedFolders().isEmpty());
        EXPECT_FALSE(prefs().containsKey(StoreKeys::cachedNoteFolders));
    }
}

// A device that cannot keep the fetched list (a full disk) shows the notes it holds: the fetch never fails outward.
TEST_F(NotesKeptForAReasonTest, AListTheDeviceCannotKeepLeavesTheStoredNotesShown) {
    putNote("n1", "Kinematics");
    listOnServer(Json::array({onListNote("n1", "Kinematics II"), onListNote("n2", "Optics")}));
    QList<StudyNote> shown;
    {
        testing_support::StoreFault fault(store().prefs(), testing_support::StoreFault::Kind::ReadOnly);
        EXPECT_NO_THROW(shown = runTask(notes().fetch()));
    }
    EXPECT_EQ(fieldOf(shown), QStringList({"n1=Kinematics"}));
    EXPECT_EQ(fieldOf(stored()), QStringList({"n1=Kinematics"}));
    // Once it can, the next fetch keeps the list.
    EXPECT_EQ(fieldOf(runTask(notes().fetch())), QStringList({"n1=Kinematics II", "n2=Optics"}));
}

// ---- a note made without its id ----

// The server makes notes (keeping each create's request id) and answers each create with an empty 204.
class NoteMadeWithoutIdTest : public NotesKeptForAReasonTest {
protected:
    Json onServer = Json::array();
    int made = 0;

    Json* noteOnServer(const QString& id) {
        for (Json& note : onServer)
            if (json::str(note, {"id"}) == id) return &note;
        return nullptr;
    }
    void serve() {
        server->route("POST", "/notes", [this](const RecordedRequest& r) {
            Json note = r.json();
            note["id"] = "n" + std::to_string(++made);
            note["clientRequestId"] = r.header("X-Client-Request-Id").value_or(QByteArray()).toStdString();
            onServer.push_back(note);
            return ScriptedResponse::empty(204);
        });
        server->route("PATCH", "/notes/*", [this](const RecordedRequest& r) {
            Json* note = noteOnServer(r.apiPath.mid(7));
            if (!note) return ScriptedResponse::json(404, Json{{"message", "Note not found"}});
            const Json body = r.json();
            for (const auto& [key, value] : body.items()) (*note)[key] = value;
            return ScriptedResponse::json(200, Json{{"note", *note}});
        });
        server->route("DELETE", "/notes/*", [this](const RecordedRequest& r) {
            const QString id = r.apiPath.mid(7);
            for (auto it = onServer.begin(); it != onServer.end(); ++it)
                if (json::str(*it, {"id"}) == id) {
                    onServer.erase(it);
                    return ScriptedResponse::json(200, Json{{"success", true}});
                }
            return ScriptedResponse::json(404, Json{{"message", "Note not found"}});
        });
        server->route("GET", "/notes", [this](const RecordedRequest&) { return ScriptedResponse::json(200, onServer); });
    }
    void settled() {
        ASSERT_TRUE(waitUntil([] { return store().getOutbox().empty(); }));
        waitIdle();
    }
};

// The note's create is answered 204 and its list does not answer at once: the next two saves edit that note, never
// make it again, and its deletion deletes it there.
TEST_F(NoteMadeWithoutIdTest, SavedTwiceThenDeletedItIsOneNoteThenNone) {
    serve();
    server->enqueue("GET", "/notes", ScriptedResponse::json(503, Json{{"message", "busy"}}));
    const StudyNote first = runTask(notes().save(draft(QStringLiteral("Kinematics"), std::nullopt)));
    ASSERT_EQ(onServer.size(), 1u);

    runTask(notes().save(draft(QStringLiteral("Kinematics II"), first.id)));
    settled();
    runTask(notes().save(draft(QStringLiteral("Kinematics III"), first.id)));
    settled();
    ASSERT_EQ(onServer.size(), 1u);
    EXPECT_EQ(json::str(onServer[0], {"title"}), QStringLiteral("Kinematics III"));
    EXPECT_EQ(made, 1);

    runTask(notes().deleteNote(first.id));
    settled();
    EXPECT_TRUE(onServer.empty());
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(stored().isEmpty());
}


// The note's create is answered 204 and its list does not answer at once. u2 signs in, and the app restarts during
// u2's session. Back with u1, the note's next save edits the note made, never makes it a second time.
TEST_F(NoteMadeWithoutIdTest, ARestartDuringAnotherAccountsSessionLeavesItOneNote) {
    serve();
    signIn(QStringLiteral("u1"));
    server->enqueue("GET", "/notes", ScriptedResponse::json(503, Json{{"message", "busy"}}));
    const StudyNote first = runTask(notes().save(draft(QStringLiteral("Kinematics"), std::nullopt)));
    waitIdle();
    ASSERT_EQ(onServer.size(), 1u);
    ASSERT_TRUE(store().getOutbox().empty());

    signIn(QStringLiteral("u2"));
    restartApp(QStringLiteral("u2"));
    waitIdle();

    signIn(QStringLiteral("u1"));
    ASSERT_TRUE(fieldOf(stored()).contains(first.id + QStringLiteral("=Kinematics")));
    runTask(notes().save(draft(QStringLiteral("Kinematics II"), first.id)));
    settled();
    EXPECT_EQ(made, 1);
    ASSERT_EQ(onServer.size(), 1u);
    EXPECT_EQ(json::str(onServer[0], {"title"}), QStringLiteral("Kinematics II"));
}

} // namespace
