// The note editor offscreen against the loopback server, with time in the test's hands: the autosave's
// debounce, saves that overlap, failures, templates, sharing, the header's texts and leaving the page.
#include "LogCapture.h"
#include "pictures/PictureFixtures.h"
#include "PhotographedNotes.h"
#include "StoreFault.h"
#include "ScreenFixture.h"

#include "constants/StoreKeys.h"
#include "core/ServiceRegistry.h"
#include "models/notes/NotePhotos.h"
#include "models/notes/NoteTemplates.h"
#include "screens/notes/NotesScreen.h"
#include "screens/notes/editor/NoteBlockViews.h"
#include "screens/notes/editor/NoteEditorRules.h"
#include "screens/notes/editor/NoteEditorScreen.h"
#include "services/infra/ApiClient.h"
#include "services/notes/NotePhotoStore.h"
#include "services/notes/NotesService.h"
#include "services/sync/SyncService.h"
#include "store/LocalStorageService.h"
#include "widgets/common/ImagePicker.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/common/ZoomImageView.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/notes/NotePicture.h"
#include "widgets/notes/NoteThumbnails.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QToolButton>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// Builds the note the server answers with. Its content is "body" unless given, so a canned answer
// does not echo what was typed, and the tests look for saved text in the recorded requests or in
// the device's store.
Json editorNoteJson(const QString& id, const QString& title, const QString& content = QStringLiteral("body")) {
    return Json{{"id", id.toStdString()},
                {"title", title.toStdString()},
                {"content", content.toStdString()},
                {"updatedAt", "2025-03-05T21:07:00.000"}};
}

// The editor stands in the base fixture's window, while a separate navigator holds the sheets,
// dialogs and snack bars it asks for. Closing is therefore seen through closedWith and not through
// the navigator's depth, except in the test that opens the editor from the notes page.
class NoteEditorScreenTest : public ScreenFixture<NoteEditorScreen> {
protected:
    // The base's set-up goes first because the server, the services and the clock used below come
    // from it. The routes are in place before an editor exists, so a test that needs another
    // answer replaces the route before the save that should meet it.
    void SetUp() override {
        ScreenFixture::SetUp();
        // With this clock the autosave's delay passes only through advance(). The server's delayMs
        // is not moved by it: an answer delayed by 600 ms is still out after the clock has been
        // advanced by 2500.
        installFakeClock();
        // A pull that answers an empty object brings no notes, so a sync running beside a test
        // does not change what the device holds.
        server->route("GET", "/sync/pull", ScriptedResponse::json(200, Json::object()));
        // Every create is answered with the id srv1, whatever it carried. A test with two creates
        // could not tell the resulting notes apart by id and has to count the requests.
        server->route("POST", "/notes", ScriptedResponse::json(201, {{"note", editorNoteJson("srv1", "Saved")}}));
        server->route("PATCH", "/notes/*", ScriptedResponse::json(200, editorNoteJson("srv1", "Saved")));
        ApiClient::instance().setTokens(QStringLiteral("token-u1"));
        SyncService::instance().setCurrentUserId(QStringLiteral("u1"));
        navigator = std::make_unique<Navigator>();
        // NavigationService gets a plain pointer and the fixture keeps the ownership, so the
        // navigator has to live as long as anything may still ask the service for it.
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(900, 800);
        navigator->setRoot(new QWidget());
        navigator->show();
    }
    void TearDown() override {
        // The pickers set by the tests capture locals of the test body by reference. Those are
        // gone by now, so the picker is put back before anything else runs.
        image_picker::resetPicker();
        // An editor left with unsaved changes saves as it goes: let that save reach the server first.
        auto* editor = shown ? window().findChild<NoteEditorScreen*>() : nullptr;
        // A clean or closing editor has nothing left to save here. For a dirty one the deletion
        // itself starts the save, and waiting for the server afterwards keeps that request from
        // running into the teardown of the server and the services.
        if (editor && editor->isDirty() && !editor->isClosing()) {
            delete editor;
            EXPECT_TRUE(server->waitIdle());
        }
        // The navigator goes after the base's teardown, so the pointer handed to NavigationService
        // leads to a live object while the base takes its parts down.
        ScreenFixture::TearDown();
        navigator.reset();
    }

    // The note and folder are copied into the factory that show() calls. Nothing here resets
    // closed or result, so a test that opens several editors has to clear closed itself, or its
    // next wait would end at once on the earlier close.
    NoteEditorScreen& openEditor(std::optional<StudyNote> note = std::nullopt,
                                 std::optional<QString> folder = std::nullopt) {
        NoteEditorScreen& editor = show([note, folder] { return new NoteEditorScreen(note, folder); });
        shown = true;
        // The editor is also the context of the connection, so the connection ends with the editor
        // and a deleted page cannot write into the fixture.
        QObject::connect(&editor, &NoteEditorScreen::closedWith, &editor,
                         [this](const std::optional<StudyNote>& saved) {
                             closed = true;
                             result = saved;
                         });
        return editor;
    }
    // Gives the nth visible text block from the top, or null when there are fewer. findChildren
    // follows the object tree and not the layout, hence the sort by y; y is relative to the
    // parent, so the order holds for blocks that share one parent.
    NoteTextBlockView* textBlock(int nth = 0) {
        QList<NoteTextBlockView*> views;
        for (NoteTextBlockView* v : screen().findChildren<NoteTextBlockView*>())
            if (v->isVisibleTo(&screen())) views << v;
        std::sort(views.begin(), views.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        return nth < views.size() ? views[nth] : nullptr;
    }
    // Sends one key event per character, so each character counts as a key for the autosave's
    // delay, and gives the widget the focus first, as a user's click would.
    void typeInto(QWidget* widget, const QString& text) {
        widget->setFocus();
        QTest::keyClicks(widget, text);
    }
    // Counts creates and edits as they reach the server, not as they are answered: a request whose
    // answer is still held is already in the number. Zero therefore means that nothing was sent at
    // all.
    [[nodiscard]] int noteWrites() const {
        int n = 0;
        for (const auto& r : server->requests())
            if (r.apiPath.startsWith(QStringLiteral("/notes")) && (r.method == "POST" || r.method == "PATCH")) ++n;
        return n;
    }
    // Returns the requests in the order the server recorded them, so first() is the earliest and
    // last() the one that decides what the server ends with.
    [[nodiscard]] QList<testing_support::RecordedRequest> writes(const QByteArray& method) const {
        QList<testing_support::RecordedRequest> out;
        for (const auto& r : server->requests())
            if (r.apiPath.startsWith(QStringLiteral("/notes")) && r.method == method) out << r;
        return out;
    }
    // Sheets and dialogs belong to the navigator, so searching the editor's own children would not
    // find them. Pending events run first to let a just opened overlay appear. The overlay's
    // content is itself a candidate before its children, and the result is null when nothing fits,
    // which lets waitUntil poll it.
    template <typename W = QWidget>
    W* overlayChild(const QString& name) {
        QCoreApplication::processEvents();
        for (QWidget* content : navigator->overlayContents())
            if (auto* w = content->objectName() == name ? qobject_cast<W*>(content) : content->findChild<W*>(name))
                return w;
        return nullptr;
    }

    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<LocalStorageService> brokenStore; // outlives the services, which go in TearDown
    // Tells TearDown whether openEditor ran. Tests that never show the fixture's screen, such as
    // the one going through the notes page, must not have its window asked for.
    bool shown = false;
    bool closed = false;
    // Empty both before the editor closes and when it closes without a note, so closed has to be
    // checked first to tell the two apart.
    std::optional<StudyNote> result;
};

// The second typing comes 1000 ms after the first and starts the delay again. After another 1000
// ms, 2000 have passed since the first key but 1000 since the last, so nothing is saved; 799 more
// make 1799, and the final one makes the 1800 that sends the save.
TEST_F(NoteEditorScreenTest, OneAutosaveEighteenHundredMillisecondsAfterTheLastKey) {
    NoteEditorScreen& editor = openEditor();
    typeInto(textBlock(), QStringLiteral("Hello"));
    EXPECT_EQ(editor.saveStatusText(), QStringLiteral("Unsaved"));
    clock->advance(1000);
    QTest::keyClicks(textBlock(), QStringLiteral(" world"));
    clock->advance(1000);
    EXPECT_FALSE(editor.isSaving()) << "a key within the delay postpones the autosave";
    clock->advance(799);
    EXPECT_FALSE(editor.isSaving());
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return noteWrites() == 1 && !editor.isSaving(); }));
    const Json body = writes("POST").first().json();
    // The title was left empty, and the save puts a stand-by title in its place instead of sending
    // an empty one.
    EXPECT_EQ(body["title"], "Untitled Note");
    EXPECT_EQ(body["content"], "Hello world");
    EXPECT_EQ(editor.saveStatusText(), QStringLiteral("Saved"));
    EXPECT_EQ(editor.noteId(), QStringLiteral("srv1"));
    // Well over two further delays pass without a request, because the save left the note clean
    // and no key started the timer again.
    clock->advance(5000);
    EXPECT_EQ(noteWrites(), 1);
}

// Over five autosave delays pass before Done, which shows that opening the page does not start the
// timer. Closing then reports an empty result, which tells the opener that there is no note to
// take over.
TEST_F(NoteEditorScreenTest, UntouchedNewNoteSendsNothingAndClosesWithoutResult) {
    NoteEditorScreen& editor = openEditor();
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("noteEditorDone"))->isVisible()) << "clean, no focus, no pen";
    EXPECT_EQ(editor.saveStatusText(), QString());
    clock->advance(10000);
    editor.onDone();
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_TRUE(editor.isClosing());
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(noteWrites(), 0);
}

// A title alone is enough to make the note worth saving; the body may stay empty. The title field
// starts the same autosave as a text block does.
TEST_F(NoteEditorScreenTest, TitleOnlyIsSavedWithItsTitle) {
    NoteEditorScreen& editor = openEditor();
    auto* title = find<QLineEdit>(QStringLiteral("noteTitleField"));
    typeInto(title, QStringLiteral("Optics"));
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("noteEditorDone"))->isVisible());
    clock->advance(NoteEditorScreen::kAutoSaveDelayMs);
    ASSERT_TRUE(waitUntil([&] { return noteWrites() == 1 && !editor.isSaving(); }));
    EXPECT_EQ(writes("POST").first().json()["title"], "Optics");
    EXPECT_FALSE(editor.isDirty());
}

// Done while the autosave's create is out closes with the note as kept on this device, without waiting for the
// answer; the note is created once, and the closing save follows as an edit of it under the server's id.
TEST_F(NoteEditorScreenTest, DoneDuringASlowAutosaveCreatesTheNoteOnce) {
    ScriptedResponse slow = ScriptedResponse::json(201, {{"note", editorNoteJson("srv1", "Saved")}});
    slow.delayMs = 300;
    server->route("POST", "/notes", slow);
    NoteEditorScreen& editor = openEditor();
    typeInto(textBlock(), QStringLiteral("Draft"));
    clock->advance(NoteEditorScreen::kAutoSaveDelayMs);
    // No wait is needed here: advancing the clock runs the autosave at once, and by the time
    // advance() returns, the note has its local id and the create is under way.
    ASSERT_TRUE(editor.isAutoSaving());
    const std::optional<QString> localId = editor.noteId();
    ASSERT_TRUE(localId && NotesService::isLocalId(*localId));
    editor.onDone();
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_TRUE(writes("PATCH").isEmpty()) << "closed before the create's answer";
    ASSERT_TRUE(result.has_value());
    // The editor closed before the server named the note, so the result still carries the local
    // id. Whoever receives it cannot count on a server id.
    EXPECT_EQ(result->id, *localId);
    EXPECT_EQ(result->content, QStringLiteral("Draft"));
    // Both conditions matter: the edit having arrived does not mean it was answered, and its
    // outbox entry goes only when the sending is finished.
    ASSERT_TRUE(waitUntil([&] { return writes("PATCH").size() == 1 && store().getOutbox().empty(); }));
    EXPECT_EQ(writes("POST").size(), 1);
    EXPECT_EQ(writes("PATCH").first().apiPath, QStringLiteral("/notes/srv1"));
    EXPECT_EQ(writes("PATCH").first().json()["content"], "Draft");
}

// Text typed while the note's autosave is held by the server is on this device and queued the autosave's delay
// after the last key, not once the answer comes: the local copy waits for no answer. Only its sending waits, behind
// the held save, and then brings the server the last text.
struct HeldSaveCase {
    const char* name;
    bool opened; // a note already on the server (its edit is held), else a new one (its create is held)
};

class NoteEditorKeptWhileHeldTest : public NoteEditorScreenTest, public testing::WithParamInterface<HeldSaveCase> {
protected:
    // Reads the contents straight from the device's store, not from the editor or the service's
    // cache, so it shows what would still be there after a restart. The whole list is compared, so
    // a second copy of the note would show as well.
    [[nodiscard]] QStringList storedContents() {
        QStringList out;
        for (const Json& n : store().getEntityList(StoreKeys::notes)) out << json::textForm(n.value("content", Json()));
        return out;
    }
};

TEST_P(NoteEditorKeptWhileHeldTest, TextTypedAfterTheHeldSaveIsOnTheDeviceAtTheDelay) {
    const HeldSaveCase c = GetParam();
    const QString id = c.opened ? QStringLiteral("n1") : QStringLiteral("srv1");
    // Both routes are held in both cases, since a new note meets the create and an opened one the
    // edit. A held answer waits for releaseHeld() and not for a time, so the steps below cannot
    // race it.
    ScriptedResponse create = ScriptedResponse::json(201, {{"note", editorNoteJson(id, "Saved", "One")}});
    ScriptedResponse edit = ScriptedResponse::json(200, editorNoteJson(id, "Saved", "One"));
    create.held = edit.held = true;
    server->route("POST", "/notes", create);
    server->route("PATCH", "/notes/*", edit);
    std::optional<StudyNote> opened;
    // The opened note starts with an empty body, so the typed text is the whole content and both
    // cases can expect the same words.
    if (c.opened) opened = StudyNote::fromJson(editorNoteJson(id, "Kept", ""));
    NoteEditorScreen& editor = openEditor(opened);
    typeInto(textBlock(), QStringLiteral("One"));
    clock->advance(NoteEditorScreen::kAutoSaveDelayMs);
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));
    QTest::keyClicks(textBlock(), QStringLiteral(" two"));
    // One millisecond before the delay the store still has the text of the first save; the next
    // step completes the 1800 ms and the longer text replaces it. The pair pins the moment from
    // both sides.
    clock->advance(NoteEditorScreen::kAutoSaveDelayMs - 1);
    EXPECT_EQ(storedContents(), QStringList{QStringLiteral("One")});
    clock->advance(1);
    EXPECT_EQ(storedContents(), QStringList{QStringLiteral("One two")}) << "kept while the earlier save is held";
    ASSERT_FALSE(store().getOutbox().empty());
    // The last entry decides what the server ends with, so it is the one that must hold the newest
    // text, whatever waits ahead of it.
    EXPECT_EQ(store().getOutbox().back().payload["content"], "One two");
    // Clean means kept on this device and queued, not accepted by the server: the first save's
    // answer is still held here.
    EXPECT_FALSE(editor.isDirty());
    waitUntil([&] { return noteWrites() > 1; }, 300); // (only to show that nothing more goes)
    EXPECT_EQ(noteWrites(), 1) << "the later change is not sent beside the held one";

    // The held answer comes: the later change goes after it, and the server ends with the last text.
    create.held = edit.held = false;
    // The routes have to stop holding before the held answer is released. The later change goes
    // out as soon as the first is answered, and would otherwise be held in turn, leaving the
    // outbox full until the wait gives up.
    server->route("POST", "/notes", create);
    server->route("PATCH", "/notes/*", edit);
    server->releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return store().getOutbox().empty() && !editor.isSaving(); }));
    ASSERT_TRUE(server->waitIdle());
    ASSERT_FALSE(writes("PATCH").isEmpty());
    EXPECT_EQ(writes("PATCH").last().apiPath, QStringLiteral("/notes/") + id);
    // An opened note sends two edits, the held one with "One" and this one, so the last is
    // checked. A new note's first text went with its create.
    EXPECT_EQ(writes("PATCH").last().json()["content"], "One two");
    EXPECT_EQ(writes("POST").size(), c.opened ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(, NoteEditorKeptWhileHeldTest,
                         testing::Values(HeldSaveCase{"NewNote", false}, HeldSaveCase{"OpenedNote", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The autosave's create timed out after the server had made the note. Leaving posts it again under the same
// request id; while that post is out the create stays queued with the edit behind it, so a quit then keeps it.
TEST_F(NoteEditorScreenTest, LeavingAfterAnAutosaveTimedOutKeepsTheCreateQueuedUntilItsAnswer) {
    int posts = 0;
    server->route("POST", "/notes", [&posts](const testing_support::RecordedRequest&) {
        ScriptedResponse answer = ScriptedResponse::json(201, {{"note", editorNoteJson("srv1", "Draft", "Draft")}});
        // The first post gets an answer so late that the client gives up first; the repeated one
        // is answered after 300 ms, long enough to look at the outbox while it is out.
        answer.delayMs = ++posts == 1 ? 60'000 : 300;
        return answer;
    });
    NoteEditorScreen& editor = openEditor();
    typeInto(textBlock(), QStringLiteral("Draft"));
    clock->advance(NoteEditorScreen::kAutoSaveDelayMs);
    ASSERT_TRUE(waitUntil([&] { return posts == 1; }));
    // Moves the test's clock past the client's wait for an answer, which ends the first post
    // without a reply. The server's own delay goes on, so the note's fate there is still unknown
    // to the editor.
    clock->advance(20'001);
    ASSERT_TRUE(waitUntil([&] { return !editor.isSaving(); }));
    // A save without an answer still counts as saved, because the note and its queued create are
    // on this device.
    EXPECT_EQ(editor.saveStatusText(), QStringLiteral("Saved"));
    typeInto(textBlock(), QStringLiteral(" two"));

    editor.onDone();
    ASSERT_TRUE(waitUntil([&] { return posts == 2; }));
    const std::vector<SyncAction> kept = store().getOutbox();
    // The queued create already carries the newest text, yet the edit behind it is needed: the
    // server made the note from the first post, and a repeated request id brings back that note
    // with its old words.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].method, QStringLiteral("POST"));
    EXPECT_EQ(kept[0].payload["content"], "Draft two");
    EXPECT_EQ(kept[1].method, QStringLiteral("PATCH"));
    // The same id on both posts lets the server see the second as a repeat, so leaving does not
    // make a second note.
    EXPECT_EQ(writes("POST")[1].header("X-Client-Request-Id"), writes("POST")[0].header("X-Client-Request-Id"));

    ASSERT_TRUE(waitUntil([&] { return closed; }));
    ASSERT_TRUE(result.has_value());
    // Unlike a close during the first create, this one ends with the answer to the repeated post
    // in hand, so the result has the server's id.
    EXPECT_EQ(result->id, QStringLiteral("srv1"));
    EXPECT_EQ(result->content, QStringLiteral("Draft two"));
    // The server's note, made with the first text, gets the last one.
    ASSERT_TRUE(waitUntil([&] { return writes("PATCH").size() == 1; }));
    EXPECT_EQ(writes("PATCH").first().apiPath, QStringLiteral("/notes/srv1"));
    EXPECT_EQ(writes("PATCH").first().json()["content"], "Draft two");
    ASSERT_TRUE(waitUntil([&] { return store().getOutbox().empty(); }));
}

// The clock stands still between the typing and the answer, so no autosave has yet picked up "
// two". The returning save covers only the text it read, and the note must stay dirty for the
// rest; the next save is an edit, since the note has its id by then.
TEST_F(NoteEditorScreenTest, TypingDuringASlowSaveStaysUnsavedAndIsSavedNext) {
    ScriptedResponse slow = ScriptedResponse::json(201, {{"note", editorNoteJson("srv1", "Saved")}});
    slow.delayMs = 300;
    server->route("POST", "/notes", slow);
    NoteEditorScreen& editor = openEditor();
    typeInto(textBlock(), QStringLiteral("One"));
    clock->advance(NoteEditorScreen::kAutoSaveDelayMs);
    ASSERT_TRUE(editor.isSaving());
    QTest::keyClicks(textBlock(), QStringLiteral(" two"));
    ASSERT_TRUE(waitUntil([&] { return !editor.isSaving(); }));
    EXPECT_TRUE(editor.isDirty());
    EXPECT_EQ(editor.saveStatusText(), QStringLiteral("Unsaved"));
    clock->advance(NoteEditorScreen::kAutoSaveDelayMs);
    ASSERT_TRUE(waitUntil([&] { return writes("PATCH").size() == 1 && !editor.isSaving(); }));
    EXPECT_EQ(writes("PATCH").first().json()["content"], "One two");
    EXPECT_FALSE(editor.isDirty());
    EXPECT_EQ(editor.saveStatusText(), QStringLiteral("Saved"));
}

// A key typed while a save is out, and how long before the held answer arrives: the next save goes the autosave's
// delay after that key, or at once when that moment is already past, never the delay after the answer.
class NoteEditorAutosaveAfterHeldAnswerTest : public NoteEditorScreenTest,
                                             public testing::WithParamInterface<int> {};

// With the key 1000 ms before the answer, 800 of the 1800 are left: nothing goes after 799 and the
// save goes with the last one. With 1800 or 2500 nothing is left, so the save must follow the
// answer without any further advance.
TEST_P(NoteEditorAutosaveAfterHeldAnswerTest, NextSaveCountsFromTheLastKey) {
    const int keyBeforeAnswerMs = GetParam();
    ScriptedResponse held = ScriptedResponse::json(201, {{"note", editorNoteJson("srv1", "Saved")}});
    // These 600 ms have to outlast the typing and the advance below, or the check that the answer
    // is still out would fail.
    held.delayMs = 600;
    server->route("POST", "/notes", held);
    NoteEditorScreen& editor = openEditor();
    typeInto(textBlock(), QStringLiteral("One"));
    clock->advance(NoteEditorScreen::kAutoSaveDelayMs);
    ASSERT_TRUE(editor.isSaving());
    QTest::keyClicks(textBlock(), QStringLiteral(" two"));
    clock->advance(keyBeforeAnswerMs);
    ASSERT_TRUE(editor.isSaving()) << "the answer is still held";
    ASSERT_TRUE(waitUntil([&] { return !editor.isSaving(); }));
    const int left = std::max(0, NoteEditorScreen::kAutoSaveDelayMs - keyBeforeAnswerMs);
    if (left > 0) {
        clock->advance(left - 1);
        EXPECT_TRUE(server->waitIdle());
        EXPECT_EQ(writes("PATCH").size(), 0) << "not before the delay after the key";
        clock->advance(1);
    }
    ASSERT_TRUE(waitUntil([&] { return writes("PATCH").size() == 1 && !editor.isSaving(); }));
    EXPECT_EQ(writes("PATCH").first().json()["content"], "One two");
    EXPECT_FALSE(editor.isDirty());
}

// No time since the key, part of the delay, exactly the delay, and more than the delay: the last
// two meet at the limit where the remaining time is cut off at zero.
INSTANTIATE_TEST_SUITE_P(KeyBeforeAnswer, NoteEditorAutosaveAfterHeldAnswerTest, testing::Values(0, 1000, 1800, 2500));

TEST_F(NoteEditorScreenTest, AnAutosaveTheDeviceCannotKeepIsToldOnceAndStaysUnsaved) {
    // Offline: every autosave writes the note to this device, which cannot take it.
    server->route("POST", "/notes", ScriptedResponse::dropped());
    testing_support::LogCapture log;
    NoteEditorScreen& editor = openEditor();
    // The store refuses writes for as long as this object lives; resetting it further down makes
    // the store writable again.
    auto fault = std::make_unique<testing_support::StoreFault>(prefs(), testing_support::StoreFault::Kind::ReadOnly);
    for (int i = 1; i <= 3; ++i) {
        typeInto(textBlock(), QStringLiteral("word "));
        clock->advance(NoteEditorScreen::kAutoSaveDelayMs);
        // Each round waits for its own log line, so all three autosaves have really failed before
        // the messages are counted. Without that, a single message could merely mean a single
        // attempt.
        ASSERT_TRUE(waitUntil([&] { return log.count(QStringLiteral("[Note save error]: ")) == i && !editor.isSaving(); }))
            << i;
    }
    EXPECT_EQ(noteWrites(), 0) << "nothing goes out that this device did not keep";
    // Snack bars queue behind one another, so the one on show and those waiting are read together.
    // A list of exactly one text proves that the second and third failures added no message.
    QStringList told = navigator->waitingSnackBarTexts();
    told.prepend(navigator->currentSnackBarText());
    EXPECT_EQ(told, QStringList{QStringLiteral("Could not save on this device: attempt to write a readonly database.")});
    EXPECT_EQ(navigator->lastSnackBarKind(), u"error");
    EXPECT_EQ(editor.saveStatusText(), QStringLiteral("Unsaved"));
    EXPECT_TRUE(store().getEntityList(StoreKeys::notes).empty());
    EXPECT_TRUE(store().getOutbox().empty());

    // Room again: the next autosave keeps the note and queues it.
    fault.reset();
    typeInto(textBlock(), QStringLiteral("more"));
    clock->advance(NoteEditorScreen::kAutoSaveDelayMs);
    ASSERT_TRUE(waitUntil([&] { return !editor.isDirty() && !editor.isSaving(); }));
    // One note and one entry, not four: the failed attempts left nothing behind, and the kept note
    // now waits for a server that still drops every create.
    EXPECT_EQ(store().getEntityList(StoreKeys::notes).size(), 1u);
    EXPECT_EQ(store().getOutbox().size(), 1u);
}

TEST_F(NoteEditorScreenTest, FailureShowsOnlyForAnExplicitSaveAndTheEditorStays) {
    // The real service over a store that was never opened: every save raises before it sends anything.
    brokenStore = std::make_unique<LocalStorageService>();
    // The photo store is replaced first, because the notes service built next is given
    // NotePhotoStore::instance() and would otherwise be tied to the earlier one. Both must be in
    // place before the editor opens.
    ServiceRegistry::instance().set<NotePhotoStore>(std::make_unique<NotePhotoStore>(*brokenStore));
    ServiceRegistry::instance().set<NotesService>(std::make_unique<NotesService>(
        ApiClient::instance(), *brokenStore, SyncService::instance(), NotePhotoStore::instance()));
    testing_support::LogCapture log;
    const QString failed = QStringLiteral("[Note save error]: ");
    NoteEditorScreen& editor = openEditor();
    typeInto(textBlock(), QStringLiteral("Keep me"));
    clock->advance(NoteEditorScreen::kAutoSaveDelayMs);
    ASSERT_TRUE(waitUntil([&] { return !editor.isSaving() && log.count(failed) == 1; }));
    // A failed autosave is only logged here, unlike one refused by a read-only store, which tells
    // the user even when nobody asked for the save.
    EXPECT_EQ(navigator->lastSnackBarText(), QString()) << "an autosave fails quietly";
    EXPECT_EQ(editor.saveStatusText(), QStringLiteral("Unsaved"));
    editor.onDone();
    ASSERT_TRUE(waitUntil([&] { return !editor.isSaving() && log.count(failed) == 2; }));
    EXPECT_EQ(noteWrites(), 0);
    // The message is waited for separately, since the log line and the end of the save do not
    // promise that the snack bar is already up.
    ASSERT_TRUE(waitUntil([&] { return !navigator->lastSnackBarText().isEmpty(); }));
    EXPECT_TRUE(navigator->lastSnackBarText().startsWith(QStringLiteral("Failed to save: ")))
        << navigator->lastSnackBarText().toStdString();
    EXPECT_FALSE(editor.isClosing());
    EXPECT_FALSE(closed);
    EXPECT_EQ(textBlock()->toPlainText(), QStringLiteral("Keep me"));
}

TEST_F(NoteEditorScreenTest, AnOpenedNoteLeftUnchangedIsSavedOnceAndReturned) {
    StudyNote note = StudyNote::fromJson(editorNoteJson("n1", "Kinematics", "Intro text"));
    NoteEditorScreen& editor = openEditor(note);
    EXPECT_FALSE(editor.isDirty());
    // The stored time is turned into local time before it is formatted, so the expectation follows
    // the time zone of the machine that runs the test.
    EXPECT_EQ(find<QLabel>(QStringLiteral("noteDateText"))->text(),
              NoteEditorRules::formatNoteDate(note.updatedAt.toLocalTime()));
    // Done on an existing note sends it even though it is clean, whereas an untouched new note
    // sends nothing. The opener gets a note back either way it was edited or not.
    editor.onDone();
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    ASSERT_EQ(writes("PATCH").size(), 1);
    EXPECT_EQ(writes("PATCH").first().apiPath, QStringLiteral("/notes/n1"));
    EXPECT_EQ(writes("PATCH").first().json()["content"], "Intro text");
    EXPECT_TRUE(result.has_value());
}

TEST_F(NoteEditorScreenTest, EscapeWithNoDialogOpenSavesAndCloses) {
    NoteEditorScreen& editor = openEditor();
    typeInto(find<QLineEdit>(QStringLiteral("noteTitleField")), QStringLiteral("Escaped"));
    // The key goes to the title field, not to the page, so the test also covers its way from a
    // focused field up to the page.
    QTest::keyClick(find<QLineEdit>(QStringLiteral("noteTitleField")), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_EQ(writes("POST").size(), 1);
    EXPECT_TRUE(editor.isClosing());
}

// Qt moves the focus out while the widget base is being destroyed, after the editor's own members are gone: the
// editor must not answer that focus change (the AddressSanitizer run saw it read its freed blocks).
TEST_F(NoteEditorScreenTest, AnEditorDeletedWithTheFocusInsideDoesNotAnswerTheFocusLeaving) {
    openEditor();
    QWidget* block = textBlock();
    ASSERT_NE(block, nullptr);
    block->setFocus();
    // The focus arrives through events and may take a moment. Unless the block really holds it,
    // the deletion below would cause no focus change and the test would pass without testing
    // anything.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == block; }));
    delete &screen();
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

TEST_F(NoteEditorScreenTest, APageRemovedFromOutsideWithUnsavedChangesSavesOnce) {
    openEditor();
    typeInto(textBlock(), QStringLiteral("Last words"));
    // The save has to outlive the page: the request is awaited after the editor is gone, so it
    // cannot depend on the editor's members. After this line screen() must not be used again.
    delete &screen(); // as when the frame returns to its first page
    ASSERT_TRUE(waitUntil([&] { return writes("POST").size() == 1; }));
    EXPECT_EQ(writes("POST").first().json()["content"], "Last words");
    // The answer is awaited too, so that the save ends while the server and the services still
    // exist.
    ASSERT_TRUE(server->waitIdle());
}

TEST_F(NoteEditorScreenTest, TemplateOnAnEmptyNoteReplacesAtOnceAndTakesItsTitle) {
    NoteEditorScreen& editor = openEditor();
    editor._openTemplates();
    auto* card = overlayChild<QPushButton>(QStringLiteral("noteTemplateCard"));
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 0; })) << "no dialog for an empty body";
    const NoteTemplateItem& first = noteTemplates().front();
    // The template's title is taken because the field was empty; the next test shows that a title
    // already typed is kept.
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("noteTitleField"))->text(), first.noteTitle);
    // One block, not two: the empty block a new note starts with is replaced and not left above
    // the template's text.
    ASSERT_EQ(editor.document().size(), 1);
    EXPECT_EQ(editor.document().at(0).text, first.markdown);
    EXPECT_EQ(textBlock()->toPlainText(), first.markdown);
    EXPECT_TRUE(editor.isDirty());
}

TEST_F(NoteEditorScreenTest, TemplateOnANoteWithContentAsksAfterTheSheetHasClosed) {
    const struct {
        const char* button;
        bool appended;
    } cases[] = {{"templateAppend", true}, {"templateReplace", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        NoteEditorScreen& editor = openEditor();
        typeInto(find<QLineEdit>(QStringLiteral("noteTitleField")), QStringLiteral("Mine"));
        typeInto(textBlock(), QStringLiteral("Existing"));
        editor._openTemplates();
        auto* cards = overlayChild<QPushButton>(QStringLiteral("noteTemplateCard"));
        ASSERT_NE(cards, nullptr);
        QTest::mouseClick(cards, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return overlayChild(QStringLiteral("noteApplyTemplateDialog")) != nullptr; }));
        // The dialog appears while the sheet may still be closing. Waiting for a single overlay
        // makes sure the click below meets the dialog alone.
        ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 1; })) << "the sheet went first";
        QTest::mouseClick(overlayChild<QPushButton>(QString::fromLatin1(c.button)), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 0; }));
        const QString body = noteTemplates().front().markdown;
        EXPECT_EQ(find<QLineEdit>(QStringLiteral("noteTitleField"))->text(), QStringLiteral("Mine"));
        if (c.appended) {
            // Appending leaves the old text as it was and adds the template as a block of its own,
            // so the first block is not merged with it.
            ASSERT_EQ(editor.document().size(), 2);
            EXPECT_EQ(editor.document().at(0).text, QStringLiteral("Existing"));
            EXPECT_EQ(editor.document().at(1).text, body);
        } else {
            ASSERT_EQ(editor.document().size(), 1);
            EXPECT_EQ(editor.document().at(0).text, body);
        }
        editor.onDone();
        ASSERT_TRUE(waitUntil([&] { return closed; }));
        // Cleared for the next round, whose wait for the close would otherwise be met by this one.
        closed = false;
        ASSERT_TRUE(server->waitIdle());
    }
}

TEST_F(NoteEditorScreenTest, ShareCopiesTheNoteAndShowsTheSnack) {
    StudyNote note = StudyNote::fromJson(editorNoteJson("n1", "  Waves  ", "Crest and trough"));
    note.subject = QStringLiteral("Physics");
    NoteEditorScreen& editor = openEditor(note, QStringLiteral("Revision"));
    editor._shareNote();
    // The title is trimmed from "  Waves  " and the folder comes from the editor's second
    // argument, as the note has none of its own. Then follow a rule of 40 dashes and the markdown
    // with a closing line break.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("Waves\nSubject: Physics\nFolder: Revision\n") + QString(40, u'-') +
                  QStringLiteral("\nCrest and trough\n"));
    EXPECT_EQ(navigator->lastSnackBarText(), QStringLiteral("Note copied to clipboard for sharing!"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("noteFolderName"))->text(), QStringLiteral("Revision"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("noteCountsText"))->text(), QStringLiteral("•  3 words • 1 min"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("noteSubjectBadge"))->text(), QStringLiteral("Physics"));
    EXPECT_FALSE(editor.isDirty()) << "sharing changes nothing";
}

TEST_F(NoteEditorScreenTest, PinFromTheMenuMarksTheNoteUnsaved) {
    NoteEditorScreen& editor = openEditor();
    editor._togglePin();
    EXPECT_TRUE(editor.isPinned());
    EXPECT_EQ(editor.saveStatusText(), QStringLiteral("Unsaved"));
}

TEST_F(NoteEditorScreenTest, PasteTakesTheTextNeverTheMarkup) {
    openEditor();
    // The clipboard takes ownership of this object, so it is not deleted here. It offers markup
    // and plain text together, as a browser does, which makes the block choose between them.
    auto* pasted = new QMimeData();
    pasted->setHtml(QStringLiteral("<b>bold</b><img src=\"x\">"));
    pasted->setText(QStringLiteral("bold"));
    QGuiApplication::clipboard()->setMimeData(pasted);
    textBlock()->setFocus();
    textBlock()->paste();
    EXPECT_EQ(textBlock()->toPlainText(), QStringLiteral("bold"));
    textBlock()->selectAll();
    // The caller owns the returned data, hence the unique_ptr. Copying must not offer HTML either,
    // or the block's styling would travel into other programs as part of the note.
    std::unique_ptr<QMimeData> copied(textBlock()->createMimeDataFromSelection());
    EXPECT_FALSE(copied->hasHtml());
}

TEST_F(NoteEditorScreenTest, APickedPhotoBecomesAnInlineAttachmentAndACameraFailureFallsBackOnce) {
    QList<ImageSource> asked;
    ImagePickOptions seen;
    QImage board(2000, 1000, QImage::Format_RGB32);
    board.fill(qRgb(20, 90, 200));
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    board.save(&png, "PNG");
    image_picker::setPicker([&](ImageSource source, const ImagePickOptions& options, QWidget*) {
        asked << source;
        seen = options;
        if (source == ImageSource::Camera) throw std::runtime_error("No camera");
        return std::optional<PickedImage>(PickedImage{png.data(), QStringLiteral("board.jpg"), {}, {}});
    });
    NoteEditorScreen& editor = openEditor();
    testing_support::runTask(editor._pickImage(int(ImageSource::Camera)));
    // Two entries show that the camera's failure led to one try with the gallery and no more. The
    // options below are those of that second call, as each call overwrites them.
    EXPECT_EQ(asked, (QList<ImageSource>{ImageSource::Camera, ImageSource::Gallery}));
    EXPECT_EQ(seen.jpegQuality, 85);
    EXPECT_EQ(seen.maxSide, 1600);
    ASSERT_EQ(editor.attachments().size(), 1);
    const NoteAttachment& a = editor.attachments().first();
    EXPECT_EQ(a.name, QStringLiteral("board.jpg"));
    // Re-encoded as a JPEG within the largest side asked for.
    ASSERT_TRUE(a.url.startsWith(QStringLiteral("data:image/jpeg;base64,")));
    // The address is a head, a comma and the base64 text, so the bytes begin after the comma. The
    // 2000 by 1000 picture is scaled by 1600 / 2000 = 0.8 on both sides, which gives 1600 by 800.
    const QByteArray attached = QByteArray::fromBase64(a.url.mid(a.url.indexOf(u',') + 1).toLatin1());
    EXPECT_TRUE(attached.startsWith(QByteArray::fromHex("FFD8FF")));
    EXPECT_EQ(QImage::fromData(attached).size(), QSize(1600, 800));
    EXPECT_TRUE(editor.isDirty());
    EXPECT_EQ(find<QLabel>(QStringLiteral("noteAttachmentsTitle"))->text(), QStringLiteral("Attachments (1)"));

    // The preview of bytes that are no picture fails the way a broken address does.
    NoteAttachment broken = a;
    // The base64 itself is valid and decodes to bytes that are no picture, so the failure comes
    // from reading the image and not from the address.
    broken.url = QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(QByteArray("jpegbytes").toBase64());
    editor._openImagePreviewDialog(broken);
    ASSERT_TRUE(waitUntil([&] { return overlayChild(QStringLiteral("noteImagePreviewError")) != nullptr; }));
    navigator->closeAllOverlays();

    // Removing it hides the strip; a cancelled pick changes nothing.
    image_picker::setPicker([](ImageSource, const ImagePickOptions&, QWidget*) { return std::optional<PickedImage>(); });
    editor._removeAttachment(0);
    EXPECT_TRUE(editor.attachments().isEmpty());
    // An empty result from the picker means the user cancelled. It adds nothing, and no fallback
    // to another source may follow from it.
    testing_support::runTask(editor._pickImage(int(ImageSource::Gallery)));
    EXPECT_TRUE(editor.attachments().isEmpty());
}

// A picked file that cannot be used is refused in plain words, and nothing of it is attached.
TEST_F(NoteEditorScreenTest, APickedPictureTheCheckRefusesIsToldAndNotAttached) {
    const QByteArray hostile = pictures_test::manyScans(6000, 6000, 1000);
    image_picker::setPicker([&](ImageSource, const ImagePickOptions&, QWidget*) {
        return std::optional<PickedImage>(PickedImage{hostile, QStringLiteral("scan.jpg"), {}, {}});
    });
    NoteEditorScreen& editor = openEditor();
    testing_support::runTask(editor._pickImage(int(ImageSource::Gallery)));
    // The refusal comes before the list of attachments is touched, so the note has no entry
    // pointing at an unusable picture, and the snack bar gives the reason after a fixed opening.
    EXPECT_TRUE(editor.attachments().isEmpty());
    EXPECT_EQ(navigator->lastSnackBarText(),
              QStringLiteral("Could not attach image: The picture is saved in a form too heavy to open safely"));
}

// A note of photos opens with its text at once; each tile's picture is decoded at the tile's size, and only the
// viewer reads a photo whole.
TEST_F(NoteEditorScreenTest, PhotosAreDecodedAtTheirTileSizeAndWholeOnlyInTheViewer) {
    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(qRgb(30, 160, 60));
    QBuffer jpeg;
    jpeg.open(QIODevice::WriteOnly);
    photo.save(&jpeg, "JPEG", 85);
    StudyNote note = StudyNote::fromJson(editorNoteJson("n1", "Lab boards", "Readings below the photos"));
    for (int i = 0; i < 3; ++i)
        note.attachments << NoteEditorRules::photoAttachment(jpeg.data(), QStringLiteral("board%1.jpg").arg(i),
                                                             1000 + i, QDateTime::currentDateTime());
    // Attachments 1 and 2 now share an id but not an address. A thumbnail looked up by id alone
    // would give the last tile its neighbour's photo, and the failure expected of it below would
    // not show.
    note.attachments[2].id = note.attachments[1].id; // the same photo under another id is its own picture
    note.attachments[2].url = QStringLiteral("data:image/jpeg;base64,AAAA"); // and this one is no picture
    // The thumbnails are shared by the whole process, so ones made earlier are dropped and the
    // tiles have to decode their own.
    NoteThumbnails::instance().clear();
    NoteEditorScreen& editor = openEditor(note);
    ASSERT_NE(textBlock(), nullptr);
    EXPECT_EQ(textBlock()->toPlainText(), QStringLiteral("Readings below the photos"));
    QList<NotePicture*> tiles = screen().findChildren<NotePicture*>();
    ASSERT_EQ(tiles.size(), 3);
    // Each picture's x is relative to its own parent tile, so the parents' positions give the
    // order from left to right, which matches the order of the attachments.
    std::sort(tiles.begin(), tiles.end(), [](QWidget* a, QWidget* b) { return a->parentWidget()->x() < b->parentWidget()->x(); });
    ASSERT_TRUE(waitUntil([&] {
        // A tile is settled once it has its picture or has failed, so the broken third one does
        // not keep the wait going.
        return std::all_of(tiles.begin(), tiles.end(), [](NotePicture* p) { return p->settled(); });
    }));
    for (NotePicture* tile : tiles.first(2)) {
        // The tile's size is taken in device pixels, since a thumbnail on a dense screen may have
        // more pixels than the tile has logical units. One pixel more is allowed for rounding.
        const QSize drawn = (QSizeF(tile->size()) * tile->devicePixelRatioF()).toSize();
        ASSERT_FALSE(tile->thumbnail().isNull());
        EXPECT_LE(tile->thumbnail().width(), drawn.width() + 1);
        EXPECT_LE(tile->thumbnail().height(), drawn.height() + 1);
        // The photo's green is 160; asking for more than 120 leaves room for JPEG losses and still
        // tells a decoded picture from an empty one.
        EXPECT_GT(qGreen(tile->thumbnail().pixel(1, 1)), 120);
    }
    EXPECT_TRUE(tiles.at(2)->failed());

    editor._openImagePreviewDialog(editor.attachments().first());
    ZoomImageView* viewer = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (viewer = overlayChild<ZoomImageView>(QStringLiteral("noteImagePreviewViewer"))) != nullptr;
    }));
    // The viewer has the full 1600 by 1200 pixels, so it read the photo itself and did not enlarge
    // a thumbnail.
    EXPECT_EQ(viewer->pixmap().size(), QSize(1600, 1200));
    navigator->closeAllOverlays();
}

// A photo the page shows stays on this device while the page is open, whatever a refresh writes meanwhile: the
// page's saves name it, and go out with it.
class NoteEditorPhotoTest : public NoteEditorScreenTest {
protected:
    void SetUp() override {
        // The base's set-up comes first, as it installs a route for edits whose canned answer
        // carries no attachments. The route below takes its place, so that an answer does not
        // strip the photo from the note.
        NoteEditorScreenTest::SetUp();
        // The server keeps nothing and answers an edit with the note it was sent.
        server->route("PATCH", "/notes/*", [](const testing_support::RecordedRequest& r) {
            Json note = r.json();
            // The seven characters of "/notes/" are cut off, so "/notes/n1" gives n1. The edit's
            // body may lack an id, and the answer has to name the note it belongs to.
            note["id"] = json::toStd(r.apiPath.mid(7));
            return ScriptedResponse::json(200, Json{{"note", std::move(note)}});
        });
        listOnServer(1);
        // The fetch brings the photo into the device's store through the same way a refresh takes,
        // and the check after it proves that each test starts with exactly this one photo kept.
        testing_support::runTask(NotesService::instance().fetch());
        ASSERT_EQ(kept(), QStringList({photoName}));
    }
    // The server's notes list: the note with its photo, or without it (removed on another device).
    void listOnServer(int photos) {
        // The count is 1 or 0 here. The route is replaced each time, so the change takes effect
        // with the next fetch and not before.
        const Json note = testing_support::photographedNote(QStringLiteral("n1"), photos, photo);
        server->route("GET", "/notes", ScriptedResponse::json(200, Json{{"notes", Json::array({note})}}));
    }
    // A refresh that writes the note without its photo, and the clean-up after it.
    void refreshWithoutThePhoto() {
        listOnServer(0);
        testing_support::runTask(NotesService::instance().fetch());
        ASSERT_TRUE(NotesService::instance().getCached().value(0).attachments.isEmpty());
        // Collecting drops the photos that nothing names any more. After this refresh the stored
        // note does not name the photo, so what remains is held by an open page.
        NotePhotoStore::instance().collect();
    }
    static QStringList kept() { return NotePhotoStore::instance().keptNames(); }
    // Waits for a clean editor with no save running and then for the server, so that the edit's
    // answer is in before a test looks at the outbox or the kept photos.
    void autosave(NoteEditorScreen& editor) {
        clock->advance(NoteEditorScreen::kAutoSaveDelayMs);
        ASSERT_TRUE(waitUntil([&] { return !editor.isDirty() && !editor.isSaving(); }));
        ASSERT_TRUE(server->waitIdle());
    }

    // Works out the name the store gives a photo from the head and bytes of its address, so the
    // tests need no fixed name. An address that holds no photo gives an empty string.
    static QString nameOf(const std::string& address) {
        const auto taken = note_photos::fromAddress(std::string_view(address));
        return taken ? note_photos::nameOf(taken->head, taken->bytes) : QString();
    }

    const std::string photo = testing_support::photoAddress(6000);
    // Members are initialised in the order they are declared, and the name is computed from photo,
    // so it has to stay below it.
    const QString photoName = nameOf(photo);
};

TEST_F(NoteEditorPhotoTest, APhotoShownOutlivesARefreshWithoutItAndGoesWithTheNextAutosave) {
    NoteEditorScreen& editor = openEditor(NotesService::instance().getCached().value(0));
    refreshWithoutThePhoto();
    EXPECT_EQ(kept(), QStringList({photoName})) << "the page still shows it";

    typeInto(textBlock(), QStringLiteral(" More pages."));
    autosave(editor);
    const QList<testing_support::RecordedRequest> sent = writes("PATCH");
    ASSERT_EQ(sent.size(), 1);
    ASSERT_EQ(sent[0].json()["attachments"].size(), 1u);
    // The edit carries the photo's whole address and not the name it is kept under, so its bytes
    // must still be on this device when the save goes out.
    EXPECT_EQ(sent[0].json()["attachments"][0]["url"], photo);
    EXPECT_TRUE(store().getOutbox().empty());

    // Taken out of the note here, it is the page's no more: saved without it, nothing names it.
    editor._removeAttachment(0);
    autosave(editor);
    // The save without the photo comes first: until then the stored note names the photo, and
    // collecting would have to leave it.
    NotePhotoStore::instance().collect();
    EXPECT_TRUE(kept().isEmpty());
    EXPECT_TRUE(store().getOutbox().empty());
}

TEST_F(NoteEditorPhotoTest, APageLetsItsPhotosGoAsItCloses) {
    // The two ways differ in what runs at the end: Done saves the note and closes through the
    // editor, while the deletion leaves a clean page no save to make. Both must give up the page's
    // hold on its photos.
    const struct {
        const char* how;
        std::function<void(NoteEditorScreen&)> close;
    } ways[] = {
        {"Done", [this](NoteEditorScreen& editor) {
             editor.onDone();
             ASSERT_TRUE(waitUntil([&] { return closed; }));
             ASSERT_TRUE(server->waitIdle());
         }},
        {"removed from outside", [](NoteEditorScreen& editor) { delete &editor; }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        listOnServer(1);
        testing_support::runTask(NotesService::instance().fetch());
        NoteEditorScreen& editor = openEditor(NotesService::instance().getCached().value(0));
        // The same refresh runs before and after the close. The photo survives the first and goes
        // with the second, so the open page is the one thing that kept it.
        refreshWithoutThePhoto();
        ASSERT_EQ(kept(), QStringList({photoName}));
        way.close(editor);
        refreshWithoutThePhoto();
        EXPECT_TRUE(kept().isEmpty());
        closed = false;
    }
}

TEST_F(NoteEditorScreenTest, DeletingTheSketchBetweenTwoTextsJoinsThemAfterTheDialog) {
    StudyNote note = StudyNote::fromJson(editorNoteJson("n1", "Sketchy", "A\n\n<!--drawing:d1-->\n\nB"));
    note.drawingData = QStringLiteral(R"({"type":"multi_block","drawings":{"d1":"[]"}})");
    NoteEditorScreen& editor = openEditor(note);
    ASSERT_EQ(editor.document().size(), 3);
    auto* remove = find<QToolButton>(QStringLiteral("drawingDelete"));
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    auto* confirm = overlayChild<QPushButton>(QStringLiteral("confirmDeleteButton"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(overlayChild<QLabel>(QStringLiteral("confirmDeleteTitle"))->text(),
              QStringLiteral("Delete Handwritten Sketch?"));
    // The keyboard alone: the dialog's buttons take the focus in turn and Space presses one.
    confirm->setFocus();
    QTest::keyClick(confirm, Qt::Key_Space);
    // The deletion runs after the dialog has closed, so the document is polled. Text, sketch and
    // text are three blocks; without the sketch the neighbours merge into one, joined by a blank
    // line, giving "A\n\nB".
    ASSERT_TRUE(waitUntil([&] { return editor.document().size() == 1; }));
    EXPECT_EQ(editor.document().at(0).text, QStringLiteral("A\n\nB"));
    EXPECT_TRUE(editor.isDirty());
}

TEST_F(NoteEditorScreenTest, EveryControlHasANameAndTheMenuReadsThePinState) {
    StudyNote note = StudyNote::fromJson(editorNoteJson("n1", "Named", "A\n\n<!--drawing:d1-->\n\nB"));
    note.attachments << NoteAttachment::fromJson(
        Json{{"id", "att_1"}, {"name", "Board"}, {"url", "data:image/jpeg;base64,AAAA"}, {"type", "image"}});
    NoteEditorScreen& editor = openEditor(note);
    // Adds a raw block so that its field is among the controls checked below, beside the text,
    // drawing and attachment ones.
    editor._insertRawMarkdownBlock();
    QStringList unnamed;
    for (QWidget* w : screen().findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&screen())) continue;
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QPlainTextEdit*>(w);
        if (!control) continue;
        const auto* button = qobject_cast<QAbstractButton*>(w);
        // A button with a text is read out by that text and needs no further name; icon buttons
        // and fields do. Hidden controls are passed over above, since a screen reader does not
        // reach them.
        if (w->accessibleName().isEmpty() && !(button && !button->text().isEmpty()))
            unnamed << w->objectName() + u'/' + QString::fromLatin1(w->metaObject()->className());
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u' ').toStdString();
    EXPECT_EQ(find<QLabel>(QStringLiteral("noteAttachmentsTitle"))->text(), QStringLiteral("Attachments (1)"));

    auto* menuButton = find<QToolButton>(QStringLiteral("noteEditorMenu"));
    ASSERT_NE(menuButton, nullptr);
    QMenu* menu = menuButton->menu();
    // The menu brings its texts up to date on this signal. Sending it by hand does that without
    // opening the popup, and it has to be sent again after the pin changes, or the old text would
    // still stand.
    Q_EMIT menu->aboutToShow();
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->objectName() + u'=' + a->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("pin=Pin Note"), QStringLiteral("options=Note Details & Folder"),
                                  QStringLiteral("templates=Study Templates"),
                                  QStringLiteral("raw_md=View as Raw Markdown")}));
    menu->findChild<QAction*>(QStringLiteral("pin"))->trigger();
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(menu->findChild<QAction*>(QStringLiteral("pin"))->text(), QStringLiteral("Unpin Note"));
    EXPECT_EQ(editor.saveStatusText(), QStringLiteral("Unsaved"));
}

TEST_F(NoteEditorScreenTest, SheetsByKeyboardAlone) {
    StudyNote note = StudyNote::fromJson(editorNoteJson("n1", "Keys", "A\n\n<!--drawing:d1-->\n\nB"));
    note.folder = QStringLiteral("Astronomy");
    note.subject = QStringLiteral("Physics");
    NoteEditorScreen& editor = openEditor(note);

    // Options: a folder outside the five shows the hint; Space on the chosen subject clears it.
    editor._openNoteOptionsSheet();
    auto* folder = overlayChild<QComboBox>(QStringLiteral("noteFolderChoice"));
    ASSERT_NE(folder, nullptr);
    // No entry is chosen for "Astronomy", and the folder must not be changed for that: the header
    // still shows it after the subject has been cleared.
    EXPECT_EQ(folder->currentIndex(), -1);
    EXPECT_EQ(folder->placeholderText(), QStringLiteral("Select folder"));
    QPushButton* physics = nullptr;
    for (auto* chip : navigator->findChildren<QPushButton*>(QStringLiteral("noteSubjectChip")))
        if (chip->text() == u"Physics") physics = chip;
    ASSERT_NE(physics, nullptr);
    EXPECT_TRUE(physics->isChecked());
    physics->setFocus();
    QTest::keyClick(physics, Qt::Key_Space);
    // The sheet writes its choices into the editor as they are made: the subject is gone while the
    // sheet is still open, and the Escape that follows does not bring it back.
    EXPECT_FALSE(editor.subject().has_value());
    EXPECT_FALSE(find<QLabel>(QStringLiteral("noteSubjectBadge"))->isVisibleTo(&screen()));
    EXPECT_EQ(find<QLabel>(QStringLiteral("noteFolderName"))->text(), QStringLiteral("Astronomy"));
    QTest::keyClick(physics, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 0; }));
    EXPECT_FALSE(editor.isClosing()) << "Escape closed the sheet, not the page";

    // Raw markdown: the drawing shows as its marker; Apply Changes rebuilds the blocks from the edited text.
    editor._openFullRawMarkdownSheet();
    auto* field = overlayChild<QPlainTextEdit>(QStringLiteral("rawSheetField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("A\n\n<!--drawing:d1-->\n\nB"));
    field->moveCursor(QTextCursor::End);
    QTest::keyClicks(field, QStringLiteral(" and C"));
    auto* apply = overlayChild<QPushButton>(QStringLiteral("rawSheetApply"));
    apply->setFocus();
    QTest::keyClick(apply, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 0; }));
    // Still three blocks: the marker in the edited text was read back as the drawing and did not
    // turn into plain text, so the words added at the end belong to the last block.
    ASSERT_EQ(editor.document().size(), 3);
    EXPECT_TRUE(editor.document().at(1).isDrawing());
    EXPECT_EQ(editor.document().at(2).text, QStringLiteral("B and C"));
    EXPECT_TRUE(editor.isDirty());
}

TEST_F(NoteEditorScreenTest, TheNotesPageOpensTheEditorAndTakesTheSavedNoteBack) {
    server->route("GET", "/notes", ScriptedResponse::json(200, Json::array()));
    server->route("GET", "/notes/folders", ScriptedResponse::json(200, Json::array()));
    server->route("POST", "/notes", ScriptedResponse::json(201, {{"note", editorNoteJson("srv9", "From the page")}}));
    // The page gets the editor's open function as an argument and pushes the real editor through
    // the navigator. The fixture's own window stays unused, so depth() is what tells whether the
    // editor is open.
    auto* notes = new NotesScreen({}, &NoteEditorScreen::open);
    navigator->setRoot(notes);
    ASSERT_TRUE(waitUntil([&] { return !notes->isLoading(); }));
    QTest::mouseClick(navigator->findChild<QPushButton*>(QStringLiteral("newNoteButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 2; }));
    auto* editor = qobject_cast<NoteEditorScreen*>(navigator->currentPage());
    ASSERT_NE(editor, nullptr);
    // The mouse's back button is the desktop's back request: the page saves, then goes.
    auto* title = editor->findChild<QLineEdit*>(QStringLiteral("noteTitleField"));
    typeInto(title, QStringLiteral("From the page"));
    QTest::mouseClick(title, Qt::BackButton);
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 1; }));
    // A note came back, so the page reloads its list.
    ASSERT_TRUE(waitUntil([&] { return server->requestsTo(QStringLiteral("/notes")).size() >= 3; }));
    EXPECT_EQ(writes("POST").size(), 1);
    EXPECT_EQ(writes("POST").first().json()["title"], "From the page");
}

TEST(NoteEditorRulesTest, DatesCountsAndTheSaveLabelsOrder) {
    const QTimeZone local = QTimeZone::systemTimeZone();
    const struct {
        QDateTime at;
        const char* text;
    } dates[] = {{QDateTime(QDate(2025, 3, 5), QTime(21, 7), local), "March 5, 2025 at 9:07 PM"},
                 {QDateTime(QDate(2025, 1, 9), QTime(0, 5), local), "January 9, 2025 at 12:05 AM"},
                 {QDateTime(QDate(2024, 12, 31), QTime(12, 30), local), "December 31, 2024 at 12:30 PM"}};
    for (const auto& d : dates) EXPECT_EQ(NoteEditorRules::formatNoteDate(d.at), QString::fromUtf8(d.text));
    EXPECT_EQ(NoteEditorRules::countsText(201, NoteDocument::readingTime(201)), QStringLiteral("201 words • 2 min"));

    using NoteEditorRules::SaveLabel;
    const struct {
        // The rows show the order in which the states win: an autosave first, then a save that is
        // not closing, then unsaved changes, then an earlier save. With none of them the label
        // stays empty.
        bool autoSaving, saving, closing, dirty, everSaved;
        SaveLabel label;
    } labels[] = {
        {true, true, true, true, true, SaveLabel::Saving},    // an autosave shows even while closing
        {false, true, false, true, true, SaveLabel::Saving},  // a save that is not closing
        {false, true, true, true, true, SaveLabel::Unsaved},  // a closing save keeps the label it had
        {false, false, false, true, false, SaveLabel::Unsaved},
        {false, false, false, false, false, SaveLabel::None}, // just opened
        {false, false, false, false, true, SaveLabel::Saved},
    };
    for (const auto& l : labels)
        EXPECT_EQ(NoteEditorRules::saveLabel(l.autoSaving, l.saving, l.closing, l.dirty, l.everSaved), l.label);

    // The name "dir/" has nothing after its slash, so the stand-by name is used. The id is built
    // from the number given, 42, and the size counts the two raw bytes, not the longer base64
    // text.
    const NoteAttachment unnamed = NoteEditorRules::photoAttachment("ab", QStringLiteral("dir/"), 42, QDateTime());
    EXPECT_EQ(unnamed.name, QStringLiteral("Photo Note"));
    EXPECT_EQ(unnamed.id, QStringLiteral("att_42"));
    EXPECT_EQ(unnamed.type, QStringLiteral("image"));
    EXPECT_EQ(unnamed.mimeType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(unnamed.size, 2);
    // With no title, subject or folder the three lines above the rule stay as empty ones, so the
    // rule stands on the fourth line just as it does for a note that has them all.
    EXPECT_EQ(NoteEditorRules::shareText(QString(), std::nullopt, QString(), QStringLiteral("md")),
              QStringLiteral("\n\n\n") + QString(40, u'-') + QStringLiteral("\nmd\n"));
}

} // namespace
