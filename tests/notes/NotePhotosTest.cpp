// A note's photos kept once, as bytes, beside the records and queued requests that name them: what the server
// receives is unchanged (photos inline), the same photo in two notes is one photo, a photo goes with the last note
// and queued request naming it, a store of the earlier form is brought over without loss however the app ends, and
// a photo whose bytes are gone shows broken and is never sent empty.
#include "sync/SyncFixture.h"

#include "FakeKeyring.h"
#include "PhotographedNotes.h"
#include "constants/StoreKeys.h"
#include "models/notes/NotePhotos.h"
#include "services/notes/NotePhotoStore.h"
#include "services/notes/NotesService.h"
#include "store/LocalSave.h"
#include "store/SecretBackend.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/notes/NotePicture.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

Json attachmentJson(const std::string& id, const std::string& url) {
    return Json{{"id", id}, {"name", "Page"}, {"url", url}, {"type", "image"}, {"createdAt", "2026-03-01T10:00:00.000Z"}};
}

// What a note's attachments hold, read as the server would.
QStringList urlsOf(const Json& body) {
    QStringList urls;
    if (const auto it = body.find("attachments"); it != body.end() && it->is_array())
        for (const Json& a : *it) urls << json::str(a, {"url"});
    return urls;
}

} // namespace

// ---- the form: what is taken out is put back as it came ----

TEST(NotePhotosForm, AnAddressIsTakenOutOnlyWhenItComesBackTheSame) {
    const std::string photo = testing_support::photoAddress(3000);
    std::string wrapped = photo;
    wrapped.insert(100, "\n");
    struct Case {
        const char* what;
        std::string url;
        bool taken;
    };
    const Case cases[] = {
        {"a photo picked in the editor", photo, true},
        {"a PNG", "data:image/png;base64,iVBORw0KGgo=", true},
        {"Base64 wrapped over lines", wrapped, false},
        {"Base64 without its padding", "data:image/png;base64,iVBORw0KGgo", false},
        {"not Base64", "data:image/jpeg;base64,!!!!", false},
        {"no bytes", "data:image/jpeg;base64,", false},
        {"not a picture", "data:application/pdf;base64,JVBERi0=", false},
        {"a web address", "https://files.example/page.jpg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Json original = Json{{"note", {{"id", "n1"}, {"attachments", Json::array({attachmentJson("a", c.url)})}}}};
        Json value = original;
        note_photos::Photos photos;
        EXPECT_EQ(note_photos::takeOut(value, photos), c.taken ? 1 : 0);
        EXPECT_EQ(photos.size(), c.taken ? 1 : 0);
        const QString url = urlsOf(value["note"]).value(0);
        EXPECT_EQ(note_photos::isRef(url), c.taken) << url.left(80).toStdString();
        note_photos::putBack(value, photos);
        EXPECT_EQ(value, original);
    }
}

TEST(NotePhotosForm, APhotoWithoutItsBytesIsNeverPutBackEmpty) {
    Json value = Json{{"attachments", Json::array({attachmentJson("a", testing_support::photoAddress(3000))})}};
    note_photos::Photos photos;
    ASSERT_EQ(note_photos::takeOut(value, photos), 1);
    note_photos::Photos emptied = photos;
    emptied.begin()->bytes.clear();
    for (const note_photos::Photos& given : {note_photos::Photos(), emptied}) {
        Json copy = value;
        EXPECT_THROW(note_photos::putBack(copy, given), note_photos::MissingPhoto);
        EXPECT_TRUE(note_photos::isRef(urlsOf(copy).value(0)));
    }
}

// ---- the store and the requests ----

class NotePhotosTest : public SyncFixture {
protected:
    static NotesService& notes() { return NotesService::instance(); }
    static NotePhotoStore& photos() { return NotePhotoStore::instance(); }
    QStringList storedTexts(const QString& key) { return prefs().getStringList(key).value_or(QStringList()); }
    // Whether any record or queued request still holds a photo's text.
    bool anyInline() {
        for (const QString& key : {StoreKeys::notes, StoreKeys::syncOutbox})
            for (const QString& text : storedTexts(key))
                if (text.contains(QLatin1String("data:image"))) return true;
        return false;
    }
    QStringList kept() {
        QStringList names = photos().keptNames();
        names.sort();
        return names;
    }
    static QString nameOf(const std::string& address) {
        const auto photo = note_photos::fromAddress(std::string_view(address));
        return photo ? note_photos::nameOf(photo->head, photo->bytes) : QString();
    }
    static NoteDraft draftWith(const QList<std::string>& addresses, std::optional<QString> id = std::nullopt) {
        NoteDraft d;
        d.title = QStringLiteral("Photographed pages");
        d.content = QStringLiteral("Pages of the chapter.");
        int i = 0;
        for (const std::string& address : addresses)
            d.attachments.append(NoteAttachment::fromJson(attachmentJson("att_" + std::to_string(++i), address)));
        d.id = std::move(id);
        return d;
    }
    // The server keeps nothing and answers a save with the note it was sent, whole.
    void echoSaves(const QString& newId) {
        const auto echo = [newId](const RecordedRequest& r) {
            Json note = r.json();
            note["id"] = json::toStd(r.apiPath.startsWith(u"/notes/") ? r.apiPath.mid(7) : newId);
            return ScriptedResponse::json(r.method == "POST" ? 201 : 200, Json{{"note", std::move(note)}});
        };
        server->route("POST", "/notes", echo);
        server->route("PATCH", "/notes/*", echo);
    }
    void goOffline() {
        server->route("POST", "/notes", ScriptedResponse::dropped());
        server->route("PATCH", "/notes/*", ScriptedResponse::dropped());
        server->route("DELETE", "/notes/*", ScriptedResponse::dropped());
    }
    void replayAll() {
        ConnectivityService::instance().reportReachable();
        waitIdle();
        for (int i = 0; i < 3 && !store().getOutbox().empty(); ++i) runSync();
        waitIdle();
    }
    void listOnServer(const Json& notes) {
        server->route("GET", "/notes", ScriptedResponse::json(200, Json{{"notes", notes}}));
    }

    const std::string p1 = testing_support::photoAddress(60000);
    const std::string p2 = testing_support::photoAddress(60004);
};

TEST_F(NotePhotosTest, ASavedQueuedAndReplayedNoteSendsItsPhotosInlineAndKeepsEachOnce) {
    const NoteDraft draft = draftWith({p1, p2, p1});
    QList<QString> sentUrls;
    for (const NoteAttachment& a : draft.attachments) sentUrls << a.url;

    // Online: the create carries its photos inline, and the server's echo is kept by name.
    echoSaves(QStringLiteral("srv1"));
    const StudyNote saved = runTask(notes().save(draft));
    ASSERT_EQ(saved.id, u"srv1");
    const QList<RecordedRequest> created = server->requestsTo(QStringLiteral("/notes"));
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(urlsOf(created[0].json()), sentUrls);
    EXPECT_FALSE(created[0].body.contains("photo:"));
    EXPECT_FALSE(anyInline());
    QStringList both{nameOf(p1), nameOf(p2)};
    both.sort();
    EXPECT_EQ(kept(), both);
    for (const NoteAttachment& a : notes().getCached().value(0).attachments) EXPECT_TRUE(note_photos::isRef(a.url));

    // Offline: the edit is queued naming its photos; its first try went out inline all the same.
    goOffline();
    server->clearRequests();
    NoteDraft edit = draftWith({p1, p2, p1}, saved.id);
    edit.title = QStringLiteral("Photographed pages, second look");
    runTask(notes().save(edit));
    const std::vector<SyncAction> queued = store().getOutbox();
    ASSERT_EQ(queued.size(), 1u);
    for (const QString& url : urlsOf(queued[0].payload)) EXPECT_TRUE(note_photos::isRef(url)) << url.left(80).toStdString();
    EXPECT_FALSE(anyInline());
    const QList<RecordedRequest> firstTry = server->requestsTo(QStringLiteral("/notes/srv1"));
    ASSERT_EQ(firstTry.size(), 1);
    EXPECT_EQ(urlsOf(firstTry[0].json()), sentUrls);

    // Replayed: the very body of the first try.
    echoSaves(QStringLiteral("srv1"));
    server->clearRequests();
    replayAll();
    EXPECT_TRUE(store().getOutbox().empty());
    const QList<RecordedRequest> replayedEdit = server->requestsTo(QStringLiteral("/notes/srv1"));
    ASSERT_EQ(replayedEdit.size(), 1);
    EXPECT_EQ(replayedEdit[0].body, firstTry[0].body);
    EXPECT_EQ(kept().size(), 2);
    EXPECT_FALSE(anyInline());
}

TEST_F(NotePhotosTest, TwoNotesWithTheSamePhotoKeepOneCopy) {
    Json listed = Json::array();
    listed.push_back(testing_support::photographedNote(QStringLiteral("n1"), 1, p1));
    listed.push_back(testing_support::photographedNote(QStringLiteral("n2"), 2, p1));
    listOnServer(listed);

    const QList<StudyNote> fetched = runTask(notes().fetch());

    ASSERT_EQ(fetched.size(), 2);
    EXPECT_EQ(kept(), QStringList({nameOf(p1)}));
    EXPECT_FALSE(anyInline());
    const QString ref = note_photos::refTo(nameOf(p1));
    for (const StudyNote& note : notes().getCached())
        for (const NoteAttachment& a : note.attachments) EXPECT_EQ(a.url, ref);
    const std::optional<note_photos::Photo> photo = photos().photo(nameOf(p1));
    ASSERT_TRUE(photo);
    EXPECT_EQ(note_photos::addressOf(*photo).toStdString(), p1);
}

TEST_F(NotePhotosTest, APhotoGoesWhenItsLastNoteAndItsLastQueuedRequestGo) {
    Json listed = Json::array();
    listed.push_back(testing_support::photographedNote(QStringLiteral("n1"), 1, p1));
    Json second = testing_support::photographedNote(QStringLiteral("n2"), 1, p2);
    second["attachments"].push_back(attachmentJson("att_9", p1));
    listed.push_back(second);
    listOnServer(listed);
    runTask(notes().fetch());
    QStringList both{nameOf(p1), nameOf(p2)};
    both.sort();
    ASSERT_EQ(kept(), both);

    // A note made with p2 and deleted while offline: its record is gone, but its create waits (the deletion goes
    // behind it, to the id it makes) and still names p2.
    goOffline();
    const StudyNote made = runTask(notes().save(draftWith({p2})));
    runTask(notes().deleteNote(made.id));
    // n2 edited and deleted while offline: its edit, superseded, leaves the outbox with the deletion.
    runTask(notes().save(draftWith({p2, p1}, QStringLiteral("n2"))));
    runTask(notes().deleteNote(QStringLiteral("n2")));
    EXPECT_EQ(outboxEndpoints(),
              QStringList({"POST /notes", "DELETE /notes/" + made.id, QStringLiteral("DELETE /notes/n2")}));
    QCoreApplication::processEvents();
    EXPECT_EQ(kept(), both);

    // The requests go: nothing names p2 any more.
    echoSaves(QStringLiteral("srv9"));
    server->route("DELETE", "/notes/*", ScriptedResponse::empty(204));
    replayAll();
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_TRUE(waitUntil([&] { return kept() == QStringList({nameOf(p1)}); }, 5000)) << kept().join(u' ').toStdString();

    // The last note naming p1 goes.
    runTask(notes().deleteNote(QStringLiteral("n1")));
    EXPECT_TRUE(waitUntil([&] { return kept().isEmpty(); }, 5000));
}

TEST_F(NotePhotosTest, AQueuedEditWhosePhotoIsGoneIsNeverSentEmptyAndIsToldOnceByItsTitle) {
    Json listed = Json::array({testing_support::photographedNote(QStringLiteral("n1"), 1, p1)});
    listOnServer(listed);
    runTask(notes().fetch());
    const StudyNote note = notes().getCached().value(0);
    ASSERT_TRUE(note_photos::isRef(note.attachments.value(0).url));
    // An edit queued while offline names the photo.
    goOffline();
    NoteDraft edit = draftWith({}, QStringLiteral("n1"));
    edit.title = QStringLiteral("Lab pages");
    edit.attachments = note.attachments;
    runTask(notes().save(edit));
    ASSERT_EQ(store().getOutbox().size(), 1u);
    // The bytes are lost (the row gone under the app), while the note and its queued edit still name them.
    prefs().removePhotos({nameOf(p1)});

    NotePicture picture(note.attachments[0].id, note.attachments[0].url, true, 4);
    picture.resize(80, 80);
    picture.show();
    EXPECT_TRUE(waitUntil([&] { return picture.failed(); }, 5000));

    QStringList told;
    const QObject listening; // goes before told
    QObject::connect(&sync(), &SyncService::replayRefused, &listening, [&](const QString& message) { told << message; });
    echoSaves(QStringLiteral("unused"));
    server->clearRequests();
    replayAll();
    runSync();
    waitIdle();
    for (const RecordedRequest& r : server->requests())
        EXPECT_FALSE(r.body.contains("base64,\"")) << r.path.toStdString();
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/notes/n1")).isEmpty());
    // The edit stays kept on the device and queued, and the user learns why it does not go, once in this run of
    // the app however often the outbox is replayed.
    ASSERT_EQ(store().getOutbox().size(), 1u);
    EXPECT_EQ(urlsOf(store().getOutbox()[0].payload), QStringList({note.attachments[0].url}));
    EXPECT_EQ(told, QStringList({QStringLiteral(
                        "Could not send the note \"Lab pages\": a photo in it is no longer on this device. The "
                        "change is kept here; remove the photo from the note to send it.")}));

    // Without the photo the note's edit takes the queued one's place and goes.
    edit.attachments.clear();
    runTask(notes().save(edit));
    waitIdle();
    EXPECT_TRUE(store().getOutbox().empty());
    ASSERT_EQ(server->requestsTo(QStringLiteral("/notes/n1")).size(), 1);
    EXPECT_EQ(server->requestsTo(QStringLiteral("/notes/n1"))[0].json()["title"], "Lab pages");
    EXPECT_EQ(told.size(), 1);
}

TEST_F(NotePhotosTest, ASaveNamingAPhotoThatIsGoneIsRefusedToldAndKeepsNothing) {
    listOnServer(Json::array({testing_support::photographedNote(QStringLiteral("n1"), 1, p1)}));
    runTask(notes().fetch());
    const StudyNote note = notes().getCached().value(0);
    prefs().removePhotos({nameOf(p1)});
    echoSaves(QStringLiteral("srv2"));
    server->clearRequests();
    const QStringList storedBefore = storedTexts(StoreKeys::notes);

    struct Case {
        const char* what;
        QString title;
        std::function<QCoro::Task<StudyNote>()> save;
    };
    const Case cases[] = {
        {"an edit of the note, with a photo picked beside it", QStringLiteral("Lab pages"),
         [&] {
             NoteDraft edit = draftWith({p2}, note.id);
             edit.title = QStringLiteral("Lab pages");
             edit.attachments += note.attachments;
             return notes().save(edit);
         }},
        {"a copy of the note", note.title + QStringLiteral(" (Copy)"), [&] { return notes().duplicate(note); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Navigator navigator;
        NavigationService::instance().setNavigator(&navigator);
        EXPECT_THROW(runTask(c.save()), LocalSaveError);
        QStringList told = navigator.waitingSnackBarTexts();
        told.prepend(navigator.currentSnackBarText());
        EXPECT_EQ(told, QStringList({QStringLiteral("Could not save the note \"") + c.title +
                                     QStringLiteral("\": a photo in it is no longer on this device. Remove the "
                                                    "photo and save again.")}));
        EXPECT_EQ(navigator.lastSnackBarKind(), u"error");
        NavigationService::instance().setNavigator(nullptr);
        EXPECT_EQ(storedTexts(StoreKeys::notes), storedBefore);
        EXPECT_TRUE(store().getOutbox().empty());
        EXPECT_EQ(sync().pendingCount(), 0);
        EXPECT_TRUE(server->requestsTo(QStringLiteral("/notes")).isEmpty());
        EXPECT_TRUE(server->requestsTo(QStringLiteral("/notes/n1")).isEmpty());
    }
    // Nothing was kept of the photo picked beside it either.
    EXPECT_TRUE(kept().isEmpty());
}

TEST_F(NotePhotosTest, ANoteNamingItsPhotosCountsThemInlineAgainstTheBoundOfItsAnswer) {
    Json second = testing_support::photographedNote(QStringLiteral("n1"), 1, p1);
    second["attachments"].push_back(attachmentJson("att_9", p2));
    listOnServer(Json::array({second}));
    runTask(notes().fetch());
    const StudyNote stored = notes().getCached().value(0);
    ASSERT_EQ(stored.attachments.size(), 2);
    // The references are some 70 characters each; the photos they name, sent inline, some 120 KB together.
    ApiClient::instance().setMaxNotesAnswerBytes(100 * 1000);
    QStringList told;
    QObject::connect(&notes(), &NotesService::problemTold, [&](const QString& message) { told << message; });
    echoSaves(QStringLiteral("unused"));
    server->clearRequests();

    NoteDraft draft = draftWith({}, stored.id);
    draft.attachments = stored.attachments;
    runTask(notes().save(draft));

    EXPECT_EQ(told.size(), 1) << told.join(u'|').toStdString();
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/notes/n1")).isEmpty());
    EXPECT_TRUE(store().getOutbox().empty());
}

// ---- the earlier form ----

namespace {

const char* kConversionFolder = "STRIVORA_PHOTO_CONVERSION_FOLDER";

int photoRows(const QString& folder) {
    const QString connection = QStringLiteral("photo-rows-probe");
    int rows = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(folder + QStringLiteral("/strivora.db"));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM photos")) && q.next()) rows = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return rows;
}

} // namespace

// The child process of the test below: converts the store in the folder it is given, then waits to be killed.
TEST(NotePhotosConversionChild, DISABLED_ConvertsTheFolderGiven) {
    const QString folder = qEnvironmentVariable(kConversionFolder);
    if (folder.isEmpty()) GTEST_SKIP();
    ServiceRegistry::instance().reset();
    ServiceRegistry::instance().set<SecretBackend>(
        std::make_unique<testing_support::FakeKeyring>(testing_support::FakeKeyring::Mode::Unavailable));
    runTask(LocalStorageService::instance().init(folder));
    runTask(NotePhotoStore::instance().convertEarlierForm(), 120000);
    waitUntil([] { return false; }, 120000);
}

TEST_F(NotePhotosTest, AStartKilledDuringTheConversionLeavesEveryNoteAndPhotoReadable) {
    // An earlier version's store: forty notes and two queued edits, every photo inline.
    constexpr int kNotes = 40;
    std::vector<std::string> addresses;
    JsonList records;
    for (int i = 0; i < kNotes; ++i) {
        addresses.push_back(testing_support::photoAddress(40000 + 4 * i));
        records.push_back(testing_support::photographedNote(QStringLiteral("n%1").arg(i), 1, addresses.back()));
    }
    store().saveEntityList(StoreKeys::notes, records);
    for (int i : {3, 37}) {
        const QString id = QStringLiteral("n%1").arg(i);
        queue({action(NotesService::patchActionId(id), QStringLiteral("PATCH"), QStringLiteral("/notes/") + id,
                      records[size_t(i)])});
    }
    ASSERT_TRUE(anyInline());

    // Killed as soon as its first piece is kept.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kConversionFolder), storeFolder());
    // The child runs its one test whatever shard this run is.
    for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_OUTPUT"}) env.remove(QString::fromLatin1(name));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=NotePhotosConversionChild.DISABLED_ConvertsTheFolderGiven")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QDeadlineTimer deadline(60000);
    int rows = 0;
    while (!deadline.hasExpired() && (rows = photoRows(storeFolder())) <= 0) QThread::usleep(500);
    child.kill();
    child.waitForFinished(10000);
    ASSERT_GT(rows, 0) << "the conversion never began";
    RecordProperty("photos kept when killed", rows);

    // Whatever was converted names its photo; whatever was not holds it as before: every note reads whole.
    reopenStore();
    const auto addressOf = [&](const QString& url) -> std::string {
        if (!note_photos::isRef(url)) return url.toStdString();
        const auto photo = photos().photo(note_photos::nameIn(url));
        return photo ? note_photos::addressOf(*photo).toStdString() : std::string("(gone)");
    };
    const auto checkAll = [&] {
        const QList<StudyNote> stored = notes().getCached();
        ASSERT_EQ(stored.size(), kNotes);
        for (int i = 0; i < kNotes; ++i) {
            ASSERT_EQ(stored[i].attachments.size(), 1);
            EXPECT_EQ(addressOf(stored[i].attachments[0].url), addresses[size_t(i)]) << i;
        }
        const std::vector<SyncAction> outbox = store().getOutbox();
        ASSERT_EQ(outbox.size(), 2u);
        EXPECT_EQ(addressOf(urlsOf(outbox[0].payload).value(0)), addresses[3]);
        EXPECT_EQ(addressOf(urlsOf(outbox[1].payload).value(0)), addresses[37]);
    };
    checkAll();

    // The next start finishes the conversion.
    runTask(photos().convertEarlierForm());
    EXPECT_FALSE(anyInline());
    EXPECT_EQ(kept().size(), kNotes);
    checkAll();
}
