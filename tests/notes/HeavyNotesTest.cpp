// A heavy user's notes: photographed pages make the notes list and a single note's save answer tens of mebibytes.
// They load, are stored and settle like any other; only a hostile size is refused.
#include "sync/SyncFixture.h"

#include "PhotographedNotes.h"
#include "constants/StoreKeys.h"
#include "models/notes/NotePhotos.h"
#include "services/notes/NotePhotoStore.h"
#include "services/notes/NotesService.h"

using testing_support::LogCapture;
using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;

namespace {

class HeavyNotesTest : public SyncFixture {
protected:
    static void SetUpTestSuite() {
        photo = new std::string(testing_support::photoAddress());
        // Twenty photographed pages: some 18 MiB, past the bound the client once had.
        list = new QByteArray(testing_support::photographedNotesList(20, *photo));
    }
    static void TearDownTestSuite() {
        delete list;
        delete photo;
        list = nullptr;
        photo = nullptr;
    }

    static NotesService& notes() { return NotesService::instance(); }
    static QStringList storedIds() {
        QStringList ids;
        for (const Json& n : store().getEntityList(StoreKeys::notes)) ids << json::idText(n["id"]);
        return ids;
    }
    // A note of photos, as the editor hands it to the service.
    static NoteDraft withPhotos(std::optional<QString> id, int photos) {
        NoteDraft d;
        d.title = QStringLiteral("Chapter 4, photographed");
        d.content = QStringLiteral("Every page of the chapter.");
        const Json note = testing_support::photographedNote(QStringLiteral("x"), photos, *photo);
        for (const Json& a : note["attachments"]) d.attachments.append(NoteAttachment::fromJson(a));
        d.id = std::move(id);
        return d;
    }
    // The server keeps what it is sent and answers with the whole note.
    void echoNotes(const QString& newId) {
        const auto echo = [newId](const RecordedRequest& r) {
            Json note = r.json();
            const QString id = r.apiPath.startsWith(u"/notes/") ? r.apiPath.mid(7) : newId;
            note["id"] = json::toStd(id);
            return ScriptedResponse::json(r.method == "POST" ? 201 : 200, Json{{"note", std::move(note)}});
        };
        server->route("POST", "/notes", echo);
        server->route("PATCH", "/notes/*", echo);
    }

    static inline std::string* photo = nullptr;
    static inline QByteArray* list = nullptr;
};

TEST_F(HeavyNotesTest, ANewDeviceLoadsAndStoresTwentyPhotographedNotes) {
    ASSERT_GT(list->size(), 16 * 1024 * 1024);
    server->route("GET", "/notes", ScriptedResponse::text(200, *list));
    ASSERT_TRUE(notes().getCached().isEmpty());

    const QList<StudyNote> fetched = runTask(notes().fetch());

    ASSERT_EQ(fetched.size(), 20);
    EXPECT_EQ(fetched.front().id, u"srv_0");
    ASSERT_EQ(fetched.back().attachments.size(), 1);
    QStringList expected;
    for (int i = 0; i < 20; ++i) expected << QStringLiteral("srv_%1").arg(i);
    EXPECT_EQ(storedIds(), expected);
    // What was stored reads back whole: each note names its photo, whose bytes give back the very address.
    const QList<StudyNote> cached = notes().getCached();
    ASSERT_EQ(cached.size(), 20);
    for (const StudyNote& note : {fetched.back(), cached.back()}) {
        const QString url = note.attachments.value(0).url;
        ASSERT_TRUE(note_photos::isRef(url)) << url.left(80).toStdString();
        const std::optional<note_photos::Photo> kept = NotePhotoStore::instance().photo(note_photos::nameIn(url));
        ASSERT_TRUE(kept);
        EXPECT_EQ(note_photos::addressOf(*kept).toStdString(), *photo);
    }
}

TEST_F(HeavyNotesTest, ANoteOfTwentyPhotosIsSavedOnceAndLeavesTheOutbox) {
    struct Case {
        const char* name;
        std::optional<QString> id; // none: a new note
        const char* serverId;
    };
    const std::vector<Case> cases{{"an existing note", QStringLiteral("n1"), "n1"}, {"a new note", std::nullopt, "s1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store().saveEntityList(StoreKeys::notes,
                               JsonList{Json{{"id", "n1"}, {"title", "Chapter 4"}, {"content", "Empty so far"}}});
        echoNotes(QStringLiteral("s1"));
        server->clearRequests();

        const StudyNote saved = runTask(notes().save(withPhotos(c.id, 20)));
        waitIdle();

        EXPECT_EQ(saved.id, QString::fromLatin1(c.serverId));
        EXPECT_EQ(saved.attachments.size(), 20);
        EXPECT_TRUE(store().getOutbox().empty());
        EXPECT_EQ(sync().pendingCount(), 0);
        EXPECT_TRUE(storedIds().contains(QString::fromLatin1(c.serverId)));
        // A later run has nothing to send: the upload went once.
        runSync();
        waitIdle();
        EXPECT_EQ(replayed().size(), 1) << replayed().join(u';').toStdString();
        // The new note's later changes are not held behind a create that never settles.
        if (!c.id) {
            const StudyNote pinned = runTask(notes().togglePin(saved));
            waitIdle();
            EXPECT_TRUE(pinned.isPinned);
            EXPECT_TRUE(store().getOutbox().empty());
        }
    }
}

// A change the server made is settled even when its answer is past any bound: the upload is not repeated, the
// device keeps its own copy, and the log says why no answer was read.
TEST_F(HeavyNotesTest, AChangeAnsweredPastTheBoundSettlesWithTheDeviceCopy) {
    // Two photos against a bound of one: the same road as twenty photos against a real one, at a tenth the cost.
    ApiClient::instance().setMaxAnswerBytes(1024 * 1024);
    store().saveEntityList(StoreKeys::notes,
                           JsonList{Json{{"id", "n1"}, {"title", "Chapter 4"}, {"content", "Empty so far"}}});
    echoNotes(QStringLiteral("s1"));
    LogCapture log;

    const StudyNote saved = runTask(notes().save(withPhotos(QStringLiteral("n1"), 2)));
    waitIdle();

    EXPECT_EQ(saved.id, u"n1");
    EXPECT_EQ(saved.title, u"Chapter 4, photographed");
    EXPECT_EQ(saved.attachments.size(), 2);
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(sync().pendingCount(), 0);
    EXPECT_TRUE(log.containsPart(QStringLiteral("[ApiClient PATCH Answer Not Read] /notes/n1")));
    const QList<StudyNote> cached = notes().getCached();
    ASSERT_EQ(cached.size(), 1);
    EXPECT_EQ(cached.front().attachments.size(), 2);

    // A create answered past the bound settles as one whose answer names no record: it leaves the outbox, and
    // the note stays on the device under its own id.
    const StudyNote created = runTask(notes().save(withPhotos(std::nullopt, 2)));
    waitIdle();
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(server->requestsTo("/notes").size(), 1);
    EXPECT_TRUE(storedIds().contains(created.id));
    runSync();
    waitIdle();
    EXPECT_EQ(server->requestsTo("/notes").size(), 1);
}

} // namespace
