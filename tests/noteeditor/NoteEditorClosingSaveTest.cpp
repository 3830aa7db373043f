// Leaving a new note while its first save is still out: the closing save keeps the note on this device and
// queues it behind that save at once, and the editor closes without waiting for the answer; the edit goes under
// the id the answer brought, so the server holds one note with every word. Opened from the notes page against a
// server that keeps its notes and makes one note per client request id.
#include "ScreenFixture.h"
#include "StoreFault.h"

#include "constants/StoreKeys.h"
#include "screens/notes/NotesScreen.h"
#include "screens/notes/editor/NoteBlockViews.h"
#include "screens/notes/editor/NoteEditorScreen.h"
#include "screens/notes/editor/NoteSaveChain.h"
#include "services/infra/ApiClient.h"
#include "services/sync/SyncService.h"
#include "store/LocalStorageService.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QAbstractButton>
#include <QMap>
#include <QTest>
#include <QToolButton>

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// Long enough for the page to ask for its close while the answer is out, on a busy machine too.
constexpr int kHeldCreateMs = 1500;

// The server's notes. Creates are answered with `createStatus`: a new note, or a failure while it is not 201; a
// repeated request id gets the note that id made. The first create's answer is held for kHeldCreateMs.
struct KeptNotesServer {
    QMap<QByteArray, QString> made; // client request id -> note id
    QMap<QString, Json> notes;
    int createStatus = 201;
    int creates = 0;
    int createsAnswered = 0;

    void install(testing_support::TestServer& server) {
        server.route("POST", "/notes", [this](const RecordedRequest& r) {
            ScriptedResponse answer;
            if (createStatus != 201) {
                answer = ScriptedResponse::json(createStatus, {{"message", "Service Unavailable"}});
            } else {
                const QByteArray requestId = r.header("X-Client-Request-Id").value_or(QByteArray());
                if (!made.contains(requestId)) {
                    const QString id = QStringLiteral("s") + QString::number(9 + made.size());
                    Json note = r.json();
                    note["id"] = json::toStd(id);
                    made.insert(requestId, id);
                    notes.insert(id, note);
                }
                answer = ScriptedResponse::json(201, {{"note", notes.value(made.value(requestId))}});
            }
            answer.delayMs = ++creates == 1 ? kHeldCreateMs : 0;
            return answer;
        });
        server.route("PATCH", "/notes/*", [this](const RecordedRequest& r) {
            const QString id = r.apiPath.section(u'/', 2);
            if (!notes.contains(id)) return ScriptedResponse::json(404, {{"message", "Not found"}});
            const Json body = r.json();
            for (const auto& [key, value] : body.items()) notes[id][key] = value;
            return ScriptedResponse::json(200, notes.value(id));
        });
        server.route("GET", "/notes", [this](const RecordedRequest&) {
            Json list = Json::array();
            for (const Json& note : std::as_const(notes)) list.push_back(note);
            return ScriptedResponse::json(200, list);
        });
        server.route("GET", "/notes/folders", ScriptedResponse::json(200, Json::array()));
        QObject::connect(&server, &testing_support::TestServer::requestAnswered, &server,
                         [this](const RecordedRequest& r, int) {
                             if (r.method == "POST" && r.apiPath == u"/notes") ++createsAnswered;
                         });
    }
};

// How the page is asked to close.
enum class AskedClose { Back, Done, Escape, MouseBack };

class NoteEditorClosingSaveTest : public ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        installFakeClock();
        server->route("GET", "/sync/pull", ScriptedResponse::json(200, Json::object()));
        notesServer.install(*server);
        ApiClient::instance().setTokens(QStringLiteral("token-u1"));
        SyncService::instance().setCurrentUserId(QStringLiteral("u1"));
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(900, 800);
        notesPage = new NotesScreen({}, &NoteEditorScreen::open);
        navigator->setRoot(notesPage);
        navigator->show();
        ASSERT_TRUE(waitUntil([&] { return !notesPage->isLoading(); }));
    }
    void TearDown() override {
        EXPECT_TRUE(server->waitIdle());
        navigator.reset();
        ApiFixture::TearDown();
    }

    NoteEditorScreen* openNewNote() {
        QTest::mouseClick(navigator->findChild<QAbstractButton*>(QStringLiteral("newNoteButton")), Qt::LeftButton);
        if (!waitUntil([&] { return navigator->depth() == 2; })) return nullptr;
        return qobject_cast<NoteEditorScreen*>(navigator->currentPage());
    }
    static NoteTextBlockView* firstBlock(NoteEditorScreen& editor) {
        const QList<NoteTextBlockView*> views = editor.findChildren<NoteTextBlockView*>();
        return views.isEmpty() ? nullptr : views.first();
    }
    // Types the note's first text and lets the autosave send its create, which the server holds.
    NoteTextBlockView* typeAndAutosave(NoteEditorScreen& editor, const QString& text) {
        NoteTextBlockView* block = firstBlock(editor);
        if (!block) return nullptr;
        block->setFocus();
        QTest::keyClicks(block, text);
        clock->advance(NoteEditorScreen::kAutoSaveDelayMs);
        if (!waitUntil([&] { return server->requestsTo(QStringLiteral("/notes")).size() >= 1 && editor.isSaving(); }))
            return nullptr;
        return block;
    }
    void askToClose(NoteEditorScreen& editor, AskedClose how, QWidget* focused) {
        switch (how) {
        case AskedClose::Back: {
            auto* back = editor.findChild<QToolButton*>(QStringLiteral("noteEditorBack"));
            QTest::mouseClick(back, Qt::LeftButton);
            break;
        }
        case AskedClose::Done:
            // While a save is out the Done slot shows its progress ring: the command it runs is asked directly.
            editor.onDone();
            break;
        case AskedClose::Escape: QTest::keyClick(focused, Qt::Key_Escape); break;
        case AskedClose::MouseBack: QTest::mouseClick(focused, Qt::BackButton); break;
        }
    }
    [[nodiscard]] QList<RecordedRequest> sent(const QByteArray& method) const {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server->requests())
            if (r.method == method && r.apiPath.startsWith(QStringLiteral("/notes")) && r.apiPath != u"/notes/folders")
                out << r;
        return out;
    }
    [[nodiscard]] QStringList cardIds() const {
        QStringList ids;
        for (QAbstractButton* card : notesPage->findChildren<QAbstractButton*>())
            if ((card->objectName() == u"noteListCard" || card->objectName() == u"noteGridCard") &&
                card->isVisibleTo(notesPage))
                ids << card->property("noteId").toString();
        return ids;
    }

    KeptNotesServer notesServer;
    std::unique_ptr<Navigator> navigator;
    NotesScreen* notesPage = nullptr;
};

// The chain alone: each save asked for while the create is out reads the note at once and keeps it on the device,
// queued behind the create; one with nothing to save keeps nothing. The create goes once, and the one edit that
// follows it, under the id the create brought, holds the last text.
TEST_F(NoteEditorClosingSaveTest, SavesAskedWhileTheCreateIsOutAreKeptAtOnceAndSentBehindIt) {
    auto chain = std::make_shared<NoteSaveChain>(std::nullopt);
    QStringList read; // the sources in the order they were called
    const auto note = [&read](const QString& text) {
        return [&read, text]() -> std::optional<NoteDraft> {
            read << text;
            if (text.isEmpty()) return std::nullopt;
            NoteDraft draft;
            draft.title = QStringLiteral("Chain");
            draft.content = text;
            return draft;
        };
    };
    std::vector<std::optional<StudyNote>> results(4);
    QList<int> ended;
    const auto start = [&](int index, const QString& text) {
        [](std::shared_ptr<NoteSaveChain> c, NoteSaveChain::DraftSource source, std::optional<StudyNote>& result,
           QList<int>& order, int i) -> QCoro::Task<> {
            result = co_await NoteSaveChain::run(std::move(c), std::move(source));
            order << i;
        }(chain, note(text), results[index], ended, index);
    };
    const auto storedContent = [&] {
        QStringList out;
        for (const Json& n : store().getEntityList(StoreKeys::notes)) out << json::textForm(n.value("content", Json()));
        return out;
    };
    start(0, QStringLiteral("one"));
    ASSERT_TRUE(waitUntil([&] { return notesServer.creates == 1; }));
    ASSERT_TRUE(chain->noteId().has_value());
    const QString localId = *chain->noteId();
    EXPECT_TRUE(NotesService::isLocalId(localId)) << localId.toStdString();
    start(1, QStringLiteral("two"));
    EXPECT_EQ(storedContent(), QStringList{QStringLiteral("two")}) << "kept before the create's answer";
    start(2, QString());
    start(3, QStringLiteral("three"));
    EXPECT_EQ(read, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QString(), QStringLiteral("three")}));
    EXPECT_EQ(storedContent(), QStringList{QStringLiteral("three")});
    std::vector<SyncAction> outbox = store().getOutbox();
    ASSERT_EQ(outbox.size(), 2u);
    EXPECT_EQ(outbox[0].method + u' ' + outbox[0].endpoint, QStringLiteral("POST /notes"));
    EXPECT_EQ(outbox[1].method + u' ' + outbox[1].endpoint, QStringLiteral("PATCH /notes/") + localId);
    EXPECT_EQ(outbox[1].payload["content"], "three");
    EXPECT_EQ(notesServer.createsAnswered, 0);

    ASSERT_TRUE(waitUntil([&] { return ended.size() == 4; }));
    ASSERT_TRUE(waitUntil([&] { return store().getOutbox().empty(); }));
    ASSERT_TRUE(server->waitIdle());
    EXPECT_FALSE(results[2].has_value());
    QStringList edits;
    for (const RecordedRequest& r : server->requests())
        if (r.method == "PATCH") edits << r.apiPath + u'=' + QString::fromStdString(r.json()["content"].get<std::string>());
    EXPECT_EQ(edits, QStringList{QStringLiteral("/notes/s9=three")});
    EXPECT_EQ(sent("POST").size(), 1);
    EXPECT_EQ(chain->noteId(), QStringLiteral("s9"));
    ASSERT_EQ(notesServer.notes.size(), 1);
    EXPECT_EQ(notesServer.notes.first()["content"], "three");
}

struct ClosingCase {
    const char* name;
    AskedClose how;
    const char* before; // typed after the autosave went and before the close was asked
};

class NoteEditorCloseDuringCreateTest : public NoteEditorClosingSaveTest,
                                        public testing::WithParamInterface<ClosingCase> {};

TEST_P(NoteEditorCloseDuringCreateTest, TheEditorClosesAtOnceAndOneEditFollowsUnderTheServersId) {
    const ClosingCase c = GetParam();
    NoteEditorScreen* editor = openNewNote();
    ASSERT_NE(editor, nullptr);
    QPointer<NoteEditorScreen> alive(editor);
    NoteTextBlockView* block = typeAndAutosave(*editor, QStringLiteral("x"));
    ASSERT_NE(block, nullptr);
    QTest::keyClicks(block, QString::fromUtf8(c.before));
    clock->advance(400);
    askToClose(*editor, c.how, block);
    const QString text = QStringLiteral("x") + QString::fromUtf8(c.before);
    // Closed without waiting for the create's answer, with the note kept on this device and queued behind it.
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 1; })) << "the closing save was dropped";
    EXPECT_TRUE(alive.isNull() || alive->isClosing());
    ASSERT_EQ(notesServer.createsAnswered, 0) << "the close was asked while the create was out";
    const JsonList stored = store().getEntityList(StoreKeys::notes);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front()["content"], text.toStdString());
    ASSERT_EQ(store().getOutbox().size(), 2u);
    EXPECT_EQ(store().getOutbox().back().payload["content"], text.toStdString());

    ASSERT_TRUE(waitUntil([&] { return notesServer.createsAnswered == 1; }));
    ASSERT_TRUE(waitUntil([&] { return store().getOutbox().empty(); }));
    ASSERT_TRUE(server->waitIdle());
    EXPECT_EQ(sent("POST").size(), 1);
    const QList<RecordedRequest> edits = sent("PATCH");
    ASSERT_EQ(edits.size(), 1);
    EXPECT_EQ(edits.first().apiPath, QStringLiteral("/notes/s9"));
    EXPECT_EQ(edits.first().json()["content"], text.toStdString());
    ASSERT_EQ(notesServer.notes.size(), 1);
    EXPECT_EQ(notesServer.notes.value(QStringLiteral("s9"))["content"], text.toStdString());
    ASSERT_TRUE(waitUntil([&] { return cardIds() == QStringList{QStringLiteral("s9")}; })) << cardIds().join(u' ').toStdString();
    EXPECT_TRUE(store().getOutbox().empty());
}

INSTANTIATE_TEST_SUITE_P(
    , NoteEditorCloseDuringCreateTest,
    testing::Values(ClosingCase{"Back", AskedClose::Back, ""}, ClosingCase{"Done", AskedClose::Done, ""},
                    ClosingCase{"Escape", AskedClose::Escape, ""}, ClosingCase{"MouseBack", AskedClose::MouseBack, ""},
                    ClosingCase{"BackAfterMoreTyping", AskedClose::Back, " more"},
                    ClosingCase{"DoneAfterMoreTyping", AskedClose::Done, " more"}),
    [](const auto& info) { return std::string(info.param.name); });

// The held create fails (the server is down): the note stays on this device with its create queued and the
// closing edit behind it, which counts as saved, so the editor closes; every try of the create goes under one
// request id, and once the server is back the create and then the edit bring it the whole note, once.
TEST_F(NoteEditorClosingSaveTest, AHeldCreateThatFailsLeavesTheNoteQueuedAndTheEditorCloses) {
    notesServer.createStatus = 503;
    NoteEditorScreen* editor = openNewNote();
    ASSERT_NE(editor, nullptr);
    NoteTextBlockView* block = typeAndAutosave(*editor, QStringLiteral("x"));
    ASSERT_NE(block, nullptr);
    clock->advance(400);
    QTest::keyClicks(block, QStringLiteral(" more"));
    askToClose(*editor, AskedClose::Back, block);
    ASSERT_EQ(notesServer.createsAnswered, 0);
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 1; })) << "the closing save was dropped";
    ASSERT_TRUE(waitUntil([&] { return notesServer.createsAnswered >= 1; }));
    ASSERT_TRUE(server->waitIdle());
    const QList<RecordedRequest> creates = sent("POST");
    ASSERT_GE(creates.size(), 1);
    for (const RecordedRequest& create : creates)
        EXPECT_EQ(create.header("X-Client-Request-Id"), creates[0].header("X-Client-Request-Id"));
    EXPECT_TRUE(sent("PATCH").isEmpty()) << "the edit waits behind its create";
    ASSERT_TRUE(waitUntil([&] { return cardIds().size() == 1; }));
    EXPECT_TRUE(cardIds().first().startsWith(QStringLiteral("nt_"))) << cardIds().first().toStdString();
    bool queued = false;
    for (const SyncAction& action : store().getOutbox())
        if (action.method == u"PATCH" && action.payload["content"] == "x more") queued = true;
    EXPECT_TRUE(queued) << "the note waits in the outbox";

    // The server is back: the queued create makes the note, once, and the edit behind it brings all of its text.
    notesServer.createStatus = 201;
    const SyncResult result = testing_support::runTask(SyncService::instance().syncNow());
    EXPECT_TRUE(result.success) << result.message.toStdString();
    ASSERT_TRUE(waitUntil([&] { return store().getOutbox().empty(); }));
    ASSERT_EQ(notesServer.notes.size(), 1);
    EXPECT_EQ(notesServer.notes.first()["content"], "x more");
}

// The closing save itself fails (the device cannot keep the note): the editor stays open with its text, the
// user is told, and a later close saves it.
TEST_F(NoteEditorClosingSaveTest, AClosingSaveTheDeviceCannotKeepLeavesTheEditorOpenAndALaterCloseSaves) {
    NoteEditorScreen* editor = openNewNote();
    ASSERT_NE(editor, nullptr);
    NoteTextBlockView* block = typeAndAutosave(*editor, QStringLiteral("x"));
    ASSERT_NE(block, nullptr);
    clock->advance(400);
    QTest::keyClicks(block, QStringLiteral(" more"));
    auto fault = std::make_unique<testing_support::StoreFault>(prefs(), testing_support::StoreFault::Kind::ReadOnly);
    askToClose(*editor, AskedClose::Back, block);
    ASSERT_EQ(notesServer.createsAnswered, 0);
    ASSERT_TRUE(waitUntil([&] { return notesServer.createsAnswered == 1 && !editor->isSaving(); }));
    ASSERT_TRUE(server->waitIdle());
    EXPECT_EQ(navigator->depth(), 2);
    EXPECT_FALSE(editor->isClosing());
    EXPECT_TRUE(editor->isDirty());
    EXPECT_EQ(editor->saveStatusText(), QStringLiteral("Unsaved"));
    EXPECT_EQ(block->toPlainText(), QStringLiteral("x more"));
    EXPECT_TRUE(sent("PATCH").isEmpty()) << "nothing goes out that this device did not keep";
    QStringList told = navigator->waitingSnackBarTexts();
    told.prepend(navigator->currentSnackBarText());
    EXPECT_TRUE(told.join(u'|').contains(QStringLiteral("Could not save on this device"))) << told.join(u'|').toStdString();

    fault.reset();
    askToClose(*editor, AskedClose::Back, block);
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 1; }));
    ASSERT_TRUE(server->waitIdle());
    ASSERT_EQ(sent("PATCH").size(), 1);
    EXPECT_EQ(sent("PATCH").first().apiPath, QStringLiteral("/notes/s9"));
    EXPECT_EQ(notesServer.notes.value(QStringLiteral("s9"))["content"], "x more");
}

} // namespace
