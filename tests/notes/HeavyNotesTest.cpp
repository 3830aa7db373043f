// A heavy user's notes: photographed pages make the notes list and a single note's save answer tens of mebibytes.
// They load, are stored and settle like any other; only a hostile size is refused.
#include "sync/SyncFixture.h"

#include "PhotographedNotes.h"
#include "constants/StoreKeys.h"
#include "models/notes/NotePhotos.h"
#include "services/notes/NotePhotoStore.h"
#include "services/notes/NotesService.h"
#include "store/DeviceDataOwner.h"

#include <QMap>
#include <QSet>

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
    // The server keeps what it is sent and answers with the whole note (and `padding` bytes of its own besides).
    void echoNotes(const QString& newId, qsizetype padding = 0) {
        const auto echo = [newId, padding](const RecordedRequest& r) {
            Json note = r.json();
            const QString id = r.apiPath.startsWith(u"/notes/") ? r.apiPath.mid(7) : newId;
            note["id"] = json::toStd(id);
            if (padding > 0) note["history"] = std::string(size_t(padding), 'h');
            return ScriptedResponse::json(r.method == "POST" ? 201 : 200, Json{{"note", std::move(note)}});
        };
        server->route("POST", "/notes", echo);
        server->route("PATCH", "/notes/*", echo);
    }

    // One photo and a little room: a note of one photo is sent, one of two is too large.
    static constexpr qint64 kNotesBound = 1024 * 1024;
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
    // A bound of one photo and a little: the same road as a note near the real bound, at a fraction of the cost.
    ApiClient::instance().setMaxNotesAnswerBytes(kNotesBound);
    store().saveEntityList(StoreKeys::notes,
                           JsonList{Json{{"id", "n1"}, {"title", "Chapter 4"}, {"content", "Empty so far"}}});
    echoNotes(QStringLiteral("s1"), 200 * 1000);
    LogCapture log;

    const StudyNote saved = runTask(notes().save(withPhotos(QStringLiteral("n1"), 1)));
    waitIdle();

    EXPECT_EQ(saved.id, u"n1");
    EXPECT_EQ(saved.title, u"Chapter 4, photographed");
    EXPECT_EQ(saved.attachments.size(), 1);
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(sync().pendingCount(), 0);
    EXPECT_TRUE(log.containsPart(QStringLiteral("[ApiClient PATCH Answer Not Read] /notes/n1")));
    const QList<StudyNote> cached = notes().getCached();
    ASSERT_EQ(cached.size(), 1);
    EXPECT_EQ(cached.front().attachments.size(), 1);
}

// A create answered with success past the bound names nothing of what it made: it is a failed request and stays
// queued under its client request id, and the next save of the note, answered in full, makes no second copy.
TEST_F(HeavyNotesTest, ACreateAnsweredPastTheBoundFailsAndTheNextSaveMakesNoSecondCopy) {
    ApiClient::instance().setMaxNotesAnswerBytes(kNotesBound);
    echoNotes(QStringLiteral("unused")); // the edits; the creates are answered below
    // A server that makes one note per client request id and answers a repeat with that note; its first answer
    // carries a history past the bound.
    QHash<QByteArray, Json> made;
    int answers = 0;
    server->route("POST", "/notes", [&](const RecordedRequest& r) {
        const QByteArray requestId = r.header("X-Client-Request-Id").value_or(QByteArray());
        if (!made.contains(requestId)) {
            Json note = r.json();
            note["id"] = "s" + std::to_string(made.size() + 1);
            made.insert(requestId, note);
        }
        Json answer = made.value(requestId);
        if (answers++ == 0) answer["history"] = std::string(200 * 1000, 'h');
        return ScriptedResponse::json(201, Json{{"note", std::move(answer)}});
    });
    LogCapture log;

    const StudyNote first = runTask(notes().save(withPhotos(std::nullopt, 1)));
    waitIdle();
    EXPECT_TRUE(NotesService::isLocalId(first.id));
    EXPECT_EQ(made.size(), 1);
    // Not settled: the create waits in the outbox for an answer that names the note.
    ASSERT_EQ(store().getOutbox().size(), 1u);
    EXPECT_EQ(store().getOutbox().front().method, u"POST");
    EXPECT_TRUE(storedIds().contains(first.id));

    NoteDraft edit = withPhotos(first.id, 1);
    edit.title = QStringLiteral("Chapter 4, pages 1 to 9");
    const StudyNote second = runTask(notes().save(std::move(edit)));
    waitIdle();
    runSync();
    waitIdle();

    EXPECT_EQ(made.size(), 1) << "a second copy was made";
    const auto posts = server->requestsTo("/notes");
    ASSERT_GE(posts.size(), 2);
    for (const RecordedRequest& post : posts)
        EXPECT_EQ(post.header("X-Client-Request-Id"), posts.front().header("X-Client-Request-Id"));
    EXPECT_EQ(notes().currentId(first.id), u"s1");
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(storedIds(), QStringList{QStringLiteral("s1")});
    EXPECT_EQ(notes().getCached().front().title, u"Chapter 4, pages 1 to 9");
}

// A note whose save would pass the bound of its answer is not sent: it is kept on the device, nothing is queued,
// the user is told once, a fetch keeps the device copy, and an edit that brings it under the bound goes as usual.
TEST_F(HeavyNotesTest, ANoteTooLargeToSendIsToldAndKeptAndASmallerEditIsSent) {
    ApiClient::instance().setMaxNotesAnswerBytes(kNotesBound);
    store().saveEntityList(StoreKeys::notes,
                           JsonList{Json{{"id", "n1"}, {"title", "Chapter 4"}, {"content", "Empty so far"}}});
    echoNotes(QStringLiteral("s1"));
    QStringList told;
    QObject::connect(&notes(), &NotesService::problemTold, [&](const QString& message) { told << message; });

    struct Case {
        const char* name;
        std::optional<QString> id;
    };
    for (const Case& c : {Case{"an existing note", QStringLiteral("n1")}, Case{"a new note", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        told.clear();
        const StudyNote kept = runTask(notes().save(withPhotos(c.id, 2)));
        waitIdle();
        EXPECT_TRUE(server->requestsTo("/notes").isEmpty());
        EXPECT_TRUE(server->requestsTo("/notes/n1").isEmpty());
        EXPECT_TRUE(store().getOutbox().empty());
        EXPECT_EQ(sync().pendingCount(), 0);
        EXPECT_TRUE(storedIds().contains(kept.id));
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told.front().startsWith(u"The note \"Chapter 4, photographed\" is too large to sync ("))
            << told.front().toStdString();
        EXPECT_TRUE(told.front().endsWith(u"; the limit is 1 MB). It is kept on this device."))
            << told.front().toStdString();
        // The next autosave of it is not told again.
        runTask(notes().save(withPhotos(kept.id, 3)));
        EXPECT_EQ(told.size(), 1);
    }
    // The server still lists its older copy; the device keeps the one that could not be sent.
    server->route("GET", "/notes",
                  ScriptedResponse::json(200, Json::array({Json{{"id", "n1"}, {"title", "Chapter 4"}}})));
    const QList<StudyNote> fetched = runTask(notes().fetch());
    waitIdle();
    const auto n1 = std::find_if(fetched.begin(), fetched.end(), [](const StudyNote& n) { return n.id == u"n1"; });
    ASSERT_NE(n1, fetched.end());
    EXPECT_EQ(n1->attachments.size(), 3);

    // Down to one photo: sent and settled as any edit.
    server->clearRequests();
    const StudyNote sent = runTask(notes().save(withPhotos(QStringLiteral("n1"), 1)));
    waitIdle();
    EXPECT_EQ(server->requestsTo("/notes/n1").size(), 1);
    EXPECT_EQ(sent.attachments.size(), 1);
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(told.size(), 1);
}

// What was held back as too large to sync is still held after a restart: a fetch by a new service over the same
// store keeps the device copy, and an edit back under the bound is sent and lets the server's copy in again.
TEST_F(HeavyNotesTest, ANoteTooLargeToSendIsStillKeptAfterARestartUntilASmallerEditIsSent) {
    ApiClient::instance().setMaxNotesAnswerBytes(kNotesBound);
    store().saveEntityList(StoreKeys::notes,
                           JsonList{Json{{"id", "n1"}, {"title", "Chapter 4"}, {"content", "Empty so far"}}});
    echoNotes(QStringLiteral("s1"));
    runTask(notes().save(withPhotos(QStringLiteral("n1"), 2)));
    waitIdle();
    ASSERT_TRUE(server->requestsTo("/notes/n1").isEmpty());

    const auto listed = [&](const char* title) {
        server->route("GET", "/notes", ScriptedResponse::json(200, Json::array({Json{{"id", "n1"}, {"title", title}}})));
    };
    const auto n1Of = [](const QList<StudyNote>& list) {
        const auto it = std::find_if(list.begin(), list.end(), [](const StudyNote& n) { return n.id == u"n1"; });
        return it != list.end() ? std::optional<StudyNote>(*it) : std::nullopt;
    };
    // The server still lists its older copy.
    listed("Chapter 4");
    {
        NotesService restarted(ApiClient::instance(), store(), sync(), NotePhotoStore::instance());
        const std::optional<StudyNote> kept = n1Of(runTask(restarted.fetch()));
        waitIdle();
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->title, u"Chapter 4, photographed");
        EXPECT_EQ(kept->attachments.size(), 2);
        const std::optional<StudyNote> stored = n1Of(restarted.getCached());
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->attachments.size(), 2);

        // Down to one photo: sent, and the server's copy is taken again from then on.
        runTask(restarted.save(withPhotos(QStringLiteral("n1"), 1)));
        waitIdle();
        EXPECT_EQ(server->requestsTo("/notes/n1").size(), 1);
    }
    listed("Chapter 4, edited elsewhere");
    NotesService restartedAgain(ApiClient::instance(), store(), sync(), NotePhotoStore::instance());
    const std::optional<StudyNote> fetched = n1Of(runTask(restartedAgain.fetch()));
    waitIdle();
    ASSERT_TRUE(fetched.has_value());
    EXPECT_EQ(fetched->title, u"Chapter 4, edited elsewhere");
    EXPECT_TRUE(fetched->attachments.isEmpty());
}

// A notes list past its bound is a failed refresh, told once: the device copy stays. Callers that ask while the list
// is on its way are not given it (it was asked for before they called): one more fetch answers them all.
TEST_F(HeavyNotesTest, AListPastItsBoundIsToldOnceAndCallersMeanwhileShareOneMoreFetch) {
    ApiClient::instance().setMaxNotesAnswerBytes(kNotesBound);
    store().saveEntityList(StoreKeys::notes,
                           JsonList{Json{{"id", "n1"}, {"title", "Chapter 4"}, {"content", "Empty so far"}}});
    QStringList told;
    QObject::connect(&notes(), &NotesService::problemTold, [&](const QString& message) { told << message; });
    ScriptedResponse tooLarge = ScriptedResponse::text(200, testing_support::photographedNotesList(2, *photo));
    tooLarge.delayMs = 200;
    server->route("GET", "/notes", tooLarge);

    QCoro::Task<QList<StudyNote>> first = notes().fetch();
    ASSERT_TRUE(testing_support::waitUntil([&] { return server->requestsTo("/notes").size() == 1; }));
    QCoro::Task<QList<StudyNote>> second = notes().fetch(); // a pull to refresh while the list loads
    QCoro::Task<QList<StudyNote>> third = notes().fetch();
    const QList<StudyNote> firstList = runTask(std::move(first));
    const QList<StudyNote> secondList = runTask(std::move(second));
    const QList<StudyNote> thirdList = runTask(std::move(third));
    waitIdle();

    EXPECT_EQ(server->requestsTo("/notes").size(), 2);
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.front(), u"Could not refresh your notes: the list is larger than 1 MB. The notes on this device are shown.");
    for (const QList<StudyNote>& list : {firstList, secondList, thirdList}) {
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list.front().id, u"n1");
    }
    EXPECT_EQ(storedIds(), QStringList{QStringLiteral("n1")});

    // Once it has ended, the next fetch asks again, and a list that fits is taken.
    server->route("GET", "/notes", ScriptedResponse::text(200, testing_support::photographedNotesList(1, *photo)));
    const QList<StudyNote> refreshed = runTask(notes().fetch());
    EXPECT_EQ(server->requestsTo("/notes").size(), 3);
    ASSERT_EQ(refreshed.size(), 1);
    EXPECT_EQ(refreshed.front().id, u"srv_0");
    EXPECT_EQ(told.size(), 1);
}

// Notes that live only on this device (an edit too large to sync of a server's note, and a new note too large to
// sync) are not the next account's to see, nor lost to it: they come back, with their photos, when their own
// account signs in again.
TEST_F(HeavyNotesTest, ANoteTooLargeToSyncIsThereAgainAfterAnotherAccountSignsInAndOut) {
    ApiClient::instance().setMaxNotesAnswerBytes(kNotesBound);
    const auto signIn = [&](const QString& account) {
        ApiClient::instance().setTokens(QStringLiteral("token-") + account);
        sync().setCurrentUserId(account);
        DeviceDataOwner::claim(store(), account);
    };
    signIn(QStringLiteral("u1"));
    store().saveEntityList(StoreKeys::notes,
                           JsonList{Json{{"id", "n1"}, {"title", "Chapter 4"}, {"content", "Empty so far"}}});
    echoNotes(QStringLiteral("s1"));
    const StudyNote edited = runTask(notes().save(withPhotos(QStringLiteral("n1"), 2)));
    const StudyNote added = runTask(notes().save(withPhotos(std::nullopt, 3)));
    waitIdle();
    ASSERT_TRUE(NotesService::isLocalId(added.id));
    ASSERT_TRUE(store().getOutbox().empty());
    QSet<QString> photos;
    for (const StudyNote& n : {edited, added})
        for (const NoteAttachment& a : n.attachments)
            if (note_photos::isRef(a.url)) photos.insert(note_photos::nameIn(a.url));
    ASSERT_FALSE(photos.isEmpty());

    signIn(QStringLiteral("u2"));
    EXPECT_TRUE(notes().getCached().isEmpty());
    server->route("GET", "/notes", ScriptedResponse::json(200, Json::array()));
    EXPECT_TRUE(runTask(notes().fetch()).isEmpty());
    NotePhotoStore::instance().collect();

    signIn(QStringLiteral("u1"));
    // The server still lists its older copy of the edited note.
    server->route("GET", "/notes",
                  ScriptedResponse::json(200, Json::array({Json{{"id", "n1"}, {"title", "Chapter 4"}}})));
    const QList<StudyNote> listed = runTask(notes().fetch());
    NotePhotoStore::instance().collect();
    QMap<QString, qsizetype> attached;
    for (const StudyNote& n : listed) attached.insert(n.id, n.attachments.size());
    EXPECT_EQ(attached, (QMap<QString, qsizetype>{{added.id, 3}, {QStringLiteral("n1"), 2}}));
    EXPECT_EQ(storedIds().size(), 2);
    for (const QString& name : photos) EXPECT_TRUE(NotePhotoStore::instance().photo(name).has_value()) << name.toStdString();
}

// A note whose create still waits in the outbox takes an edit too large to sync: the create goes as it was queued,
// and its answer and the next list do not replace what this device keeps.
TEST_F(HeavyNotesTest, ATooLargeEditOfANoteWhoseCreateWaitsIsKeptAfterTheCreateIsAnswered) {
    ApiClient::instance().setMaxNotesAnswerBytes(kNotesBound);
    server->route("POST", "/notes", ScriptedResponse::json(500, {{"message", "down"}}));
    const StudyNote first = runTask(notes().save(withPhotos(std::nullopt, 1)));
    waitIdle();
    ASSERT_TRUE(NotesService::isLocalId(first.id));
    ASSERT_EQ(store().getOutbox().size(), 1u);
    runTask(notes().save(withPhotos(first.id, 2)));
    ASSERT_EQ(store().getOutbox().size(), 1u);

    echoNotes(QStringLiteral("s1"));
    runSync();
    waitIdle();
    ASSERT_TRUE(store().getOutbox().empty());
    ASSERT_EQ(notes().currentId(first.id), u"s1");
    server->route("GET", "/notes",
                  ScriptedResponse::json(200, Json::array({Json{{"id", "s1"}, {"title", "Chapter 4, photographed"}}})));
    const QList<StudyNote> listed = runTask(notes().fetch());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.front().id, u"s1");
    EXPECT_EQ(listed.front().attachments.size(), 2);
    ASSERT_EQ(notes().getCached().size(), 1);
    EXPECT_EQ(notes().getCached().front().attachments.size(), 2);
}

} // namespace
