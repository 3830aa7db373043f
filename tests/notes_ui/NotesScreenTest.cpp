// The notes page offscreen: tabs and search, the count, card texts, empty views, the editor round trip and
// each entry of the card menu, against the loopback server.
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "screens/notes/NotesListRules.h"
#include "screens/notes/NotesScreen.h"
#include "services/notes/NotesService.h"
#include "widgets/common/SharedViews.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QAccessible>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMap>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// The fields in `extra` are laid over the defaults, so a key given there replaces the one above
// it, as "content" does for the sketch. The text must be valid JSON, since the parse result is
// used without a check.
Json screenNote(const char* id, const char* title, const char* extra = "{}") {
    Json n = Json{{"id", id}, {"title", title}, {"content", "body text"}, {"updatedAt", "2025-03-07T10:00:00.000Z"}};
    n.update(*json::parse(std::string_view(extra)));
    return n;
}

// The tests rely on both the order and the mix. "a" is pinned and archived, so it belongs to the
// archive tab only; "c" has no folder, and "d" has a folder of two spaces, so both count as
// uncategorized. "b" alone has word and reading counts.
JsonList screenNotes() {
    return {screenNote("a", "Archived pin", R"({"isPinned":true,"isArchived":true,"folder":"Polity"})"),
            screenNote("b", "Polity basics", R"({"folder":"Polity","subject":"Polity","wordCount":250,"readingTime":2})"),
            screenNote("c", "Sketch", R"({"content":"x\n\n<!--drawing_data:[1]-->","tags":["waves"]})"),
            screenNote("d", "Pinned", R"({"isPinned":true,"folder":"  "})")};
}

// Serves four notes and two folders, then lets a test open the page and work it through its
// visible widgets. The helpers look widgets up afresh by object name and property, because
// filtering and editing can replace the cards.
class NotesScreenTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(1000, 900);
        navigator->show();
        Json list = Json::array();
        for (const Json& n : screenNotes()) list.push_back(n);
        server->route("GET", "/notes", ScriptedResponse::json(200, list));
        // Folder counts are the server's own: Polity says 2 because it includes the archived note,
        // though its tab shows only "b".
        server->route("GET", "/notes/folders",
                      ScriptedResponse::json(200, Json::array({Json{{"name", "Polity"}, {"count", 2}},
                                                               Json{{"name", "Uncategorized"}, {"count", 2}}})));
    }
    void TearDown() override {
        // The navigator and its page go before the base fixture is taken down, so no page is left
        // using what that provides.
        navigator.reset();
        SyncFixture::TearDown();
    }

    // Notes and folders come from separate requests, so both are waited for. A test whose folder
    // route does not give two folders has to set up its page itself, as two tests below do.
    NotesScreen& open(NotesScreen::EditorOpener opener = {}) {
        screen = new NotesScreen([this] { ++backs; }, std::move(opener));
        navigator->setRoot(screen);
        EXPECT_TRUE(waitUntil([&] { return !screen->isLoading() && server->requestsTo("/notes/folders").size() > 0; }));
        EXPECT_TRUE(waitUntil([&] { return screen->folders().size() == 2; }));
        return *screen;
    }
    template <typename T = QWidget>
    QList<T*> all(const QString& name) const {
        QCoreApplication::processEvents(); // widgets added to a shown page show on the next turn
        QList<T*> out;
        for (T* w : navigator->findChildren<T*>(name))
            if (w->isVisibleTo(navigator.get())) out << w;
        return out;
    }
    QStringList cardIds() {
        QCoreApplication::processEvents();
        QStringList ids;
        // Grid and list cards have different object names, so the name follows the current view.
        // The ids come in child order, which the tests read as the order of the cards.
        for (auto* c : all<QAbstractButton>(screen->isGridView() ? "noteGridCard" : "noteListCard"))
            ids << c->property("noteId").toString();
        return ids;
    }
    // Gives null if no visible card has this id, so the note must be in the current tab and match
    // the search. Fetch the action again after a change, as the card and its menu may have been
    // rebuilt.
    QAction* menuAction(const QString& noteId, const QString& action) {
        for (auto* c : all<QAbstractButton>(screen->isGridView() ? "noteGridCard" : "noteListCard")) {
            if (c->property("noteId").toString() != noteId) continue;
            if (auto* menuButton = c->findChild<QToolButton*>(QStringLiteral("noteActionMenu")))
                return menuButton->menu()->findChild<QAction*>(action);
        }
        return nullptr;
    }
    void chip(const QString& key) {
        for (auto* b : all<QPushButton>("noteTabChip"))
            if (b->property("tabKey").toString() == key) {
                // The list of chips was taken before the click, which may rebuild them, so nothing
                // from it is used afterwards.
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        // A missing chip fails the test here, instead of leaving the old tab selected and a
        // puzzling mismatch later.
        ADD_FAILURE() << "no chip " << key.toStdString();
    }

    std::unique_ptr<Navigator> navigator;
    NotesScreen* screen = nullptr;
    int backs = 0;
};

TEST(NotesListRulesTest, TabAndSearchTable) {
    QList<StudyNote> notes;
    for (const Json& n : screenNotes()) notes << StudyNote::fromJson(n);
    // A folder may carry the same name as a built-in tab. The "all" tab must still show the other
    // unarchived notes, not just this one.
    StudyNote fixedName = StudyNote::fromJson(screenNote("e", "In folder all", R"({"folder":"all"})"));
    notes << fixedName;
    // The typed text is trimmed and lower-cased before matching: " DRAWING_DATA " finds "c"
    // through its content, and three spaces count as no search. Tags match too ("waves"), as does
    // the folder: "polity" finds "a" in the archive although its title and text lack the word.
    // Under "all" the same search gives only "b", since archived notes stay out.
    const struct {
        const char* tab;
        const char* typed;
        QStringList ids;
    } cases[] = {
        {"all", "", {"b", "c", "d", "e"}},
        {"pinned", "", {"d"}},
        {"archive", "", {"a"}},
        {"Polity", "", {"b"}},
        {"Uncategorized", "", {"c", "d"}},
        {"all", "   ", {"b", "c", "d", "e"}},
        {"all", " DRAWING_DATA ", {"c"}},
        {"all", "waves", {"c"}},
        {"all", "polity", {"b"}},
        {"archive", "polity", {"a"}},
        {"pinned", "nothing", {}},
    };
    for (const auto& c : cases) {
        QStringList ids;
        for (const auto& n : NotesListRules::filteredNotes(notes, QString::fromLatin1(c.tab),
                                                           NotesListRules::normalisedQuery(QString::fromLatin1(c.typed))))
            ids << n.id;
        EXPECT_EQ(ids, c.ids) << c.tab << " / " << c.typed;
    }
    // Five notes less the archived one make four.
    EXPECT_EQ(NotesListRules::countLine(notes), u"4 notes in your study vault");
    // The second note is "b", dated 2025-03-07 with 250 words and 2 minutes. The date reads day
    // first without leading zeros, and the grid's shorter footer drops the year and the reading
    // time.
    EXPECT_EQ(NotesListRules::listFooter(notes[1]), u"7/3/2025 • 250 words • 2 min read");
    EXPECT_EQ(NotesListRules::gridFooter(notes[1]), u"7/3 • 250w");
    EXPECT_EQ(NotesListRules::defaultFolderFor(QStringLiteral("Polity")), QStringLiteral("Polity"));
    // A built-in tab is no folder, so a note begun there gets no preset folder.
    EXPECT_FALSE(NotesListRules::defaultFolderFor(QStringLiteral("archive")));
    EXPECT_EQ(NotesListRules::cardFill(QStringLiteral("amber"), true), QColor(0x1E, 0x17, 0x10));
    // Colour names match by exact case, and "default" has no border colour of its own.
    EXPECT_FALSE(NotesListRules::cardFill(QStringLiteral("Amber"), true));
    EXPECT_FALSE(NotesListRules::cardBorder(QStringLiteral("default")));
}

TEST_F(NotesScreenTest, LoadsThenFiltersByTabAndSearch) {
    open();
    // The count leaves out the archived note, so four served notes read as three.
    EXPECT_EQ(navigator->findChild<QLabel*>(QStringLiteral("notesCount"))->text(), u"3 notes in your study vault");
    EXPECT_EQ(cardIds(), QStringList({"b", "c", "d"}));
    QStringList chips;
    for (auto* b : all<QPushButton>("noteTabChip")) chips << b->text();
    // The folder chips stand between the fixed tabs, with Archive last, and show the served
    // counts.
    EXPECT_EQ(chips, QStringList({"All Notes", "Pinned", "Polity (2)", "Uncategorized (2)", "Archive"}));

    chip(QStringLiteral("archive"));
    EXPECT_EQ(cardIds(), QStringList({"a"}));
    chip(QStringLiteral("Uncategorized"));
    EXPECT_EQ(cardIds(), QStringList({"c", "d"}));
    auto* search = navigator->findChild<QLineEdit*>(QStringLiteral("notesSearch"));
    // The search narrows the tab already chosen; it does not go back to all notes. The text is
    // cleared afterwards because it would otherwise go on filtering the checks below.
    QTest::keyClicks(search, QStringLiteral("waves"));
    EXPECT_EQ(cardIds(), QStringList({"c"}));
    search->clear();

    QTest::mouseClick(navigator->findChild<QToolButton*>(QStringLiteral("notesListView")), Qt::LeftButton);
    EXPECT_FALSE(screen->isGridView());
    EXPECT_EQ(cardIds(), QStringList({"c", "d"}));
    QStringList footers;
    for (auto* l : all<QLabel>("noteCardFooter")) footers << l->text();
    // "c" has neither a word count nor a reading time, so it falls back to 0 words and 1 minute.
    EXPECT_EQ(footers.value(0), u"7/3/2025 • 0 words • 1 min read");

    chip(QStringLiteral("pinned"));
    chip(QStringLiteral("archive"));
    QTest::keyClicks(search, QStringLiteral("zzz"));
    // Exactly one title is expected, so no empty view may be left over from an earlier tab. Its
    // text follows the tab even though it was the search that matched nothing.
    ASSERT_EQ(all<QLabel>("emptyStateTitle").size(), 1);
    EXPECT_EQ(all<QLabel>("emptyStateTitle")[0]->text(), u"No archived notes");
}

TEST_F(NotesScreenTest, CachedNotesShowAtOnceAndAnEmptyCacheShowsTheSkeleton) {
    ScriptedResponse slow = ScriptedResponse::json(200, Json::array());
    // The delay keeps the answer away long enough for the loading state to be checked right after
    // the page is shown.
    slow.delayMs = 300;
    server->route("GET", "/notes", slow);
    auto* empty = new NotesScreen();
    navigator->setRoot(empty);
    EXPECT_TRUE(empty->isLoading());
    ASSERT_TRUE(waitUntil([&] { return !empty->isLoading(); }));
    EXPECT_EQ(all<QLabel>("emptyStateTitle").value(0)->text(), u"No notes yet");

    // The store is filled before the second page is built, so that page finds notes at once. No
    // wait comes before the checks, so the four notes, the archived one included, are the stored
    // ones and not the server's empty list.
    store().saveEntityList(StoreKeys::notes, screenNotes());
    auto* cached = new NotesScreen();
    navigator->setRoot(cached);
    EXPECT_FALSE(cached->isLoading());
    EXPECT_EQ(cached->notes().size(), 4);
}

TEST_F(NotesScreenTest, EditorRoundTripMergesTheSavedNoteAndReloads) {
    // One entry per opening of the editor: the id of the note handed over, or nothing for a new
    // note, and the preset folder.
    std::vector<std::pair<std::optional<QString>, std::optional<QString>>> calls;
    std::optional<StudyNote> answer;
    open([&](QWidget*, std::optional<StudyNote> existing,
             std::optional<QString> folder) -> QCoro::Task<std::optional<StudyNote>> {
        calls.emplace_back(existing ? std::optional<QString>(existing->id) : std::nullopt, folder);
        // Empty until the test sets it, which stands for an editor closed without saving. Being
        // captured by reference, it can be changed between two openings.
        co_return answer;
    });
    chip(QStringLiteral("Polity"));
    // Forgets the requests of the first load, so that the check for no requests covers only what
    // the closed editor caused.
    server->clearRequests();
    QTest::mouseClick(navigator->findChild<QPushButton*>(QStringLiteral("newNoteButton")), Qt::LeftButton);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_pair(std::optional<QString>(), std::optional<QString>(QStringLiteral("Polity"))));
    EXPECT_TRUE(server->requestsTo("/notes").isEmpty()); // no note: nothing changes

    answer = StudyNote::fromJson(screenNote("new", "Fresh", R"({"folder":"Polity"})"));
    // The reload answers late and with an empty list. The new card can therefore come only from
    // merging the editor's answer, and its vanishing afterwards shows that the server's list took
    // over.
    ScriptedResponse slow = ScriptedResponse::json(200, Json::array());
    slow.delayMs = 400;
    server->route("GET", "/notes", slow);
    chip(QStringLiteral("all"));
    all<QAbstractButton>("noteGridCard").value(0)->click(); // what a tap and the accessible press do
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].first, QStringLiteral("b"));
    // An existing note keeps its own folder, so no preset is passed.
    EXPECT_FALSE(calls[1].second);
    EXPECT_EQ(cardIds().value(0), u"new"); // first at once, before the reload answers
    ASSERT_TRUE(waitUntil([&] { return screen->notes().isEmpty(); })); // then the service's list
}

// The page's first load is on its way (a heavy list is slow) when the user retitles a note in the editor and closes
// it, and another device retitles a second note meanwhile. The reload shows both, whatever order the two loads end
// in; the store keeps the edit, and the next edit, made on the page's copy, keeps it on the server.
TEST_F(NotesScreenTest, AReloadWhileTheFirstLoadIsOnItsWayShowsTheEditAndTheNextEditKeepsIt) {
    // Plays the server's memory: the list route reads it and PATCH writes to it. A QMap runs in
    // key order, so the notes are listed as a, b, c, d.
    QMap<QString, Json> onServer;
    for (const Json& n : screenNotes()) onServer.insert(json::str(n, {"id"}), n);
    // With notes in the store the cards are there before the server answers, which lets the test
    // open one while the first load is still held.
    store().saveEntityList(StoreKeys::notes, screenNotes());
    int lists = 0, folderLists = 0;
    server->route("GET", "/notes", [&](const testing_support::RecordedRequest&) {
        Json list = Json::array();
        for (const Json& n : onServer) list.push_back(n);
        ScriptedResponse answer = ScriptedResponse::json(200, list);
        // Only the first list is held back. Its content is put together when the request arrives,
        // so it keeps the old titles however late it is released.
        answer.held = ++lists == 1;
        return answer;
    });
    server->route("GET", "/notes/folders", [&](const testing_support::RecordedRequest&) {
        ScriptedResponse answer = ScriptedResponse::json(200, Json::array({Json{{"name", "Polity"}, {"count", 2}}}));
        answer.held = ++folderLists == 1;
        return answer;
    });
    server->route("PATCH", "/notes/*", [&](const testing_support::RecordedRequest& r) {
        // For "/notes/b" the parts are an empty one, "notes" and "b", so part 2 is the id. Only
        // the fields sent are overwritten, and the whole note goes back.
        const QString id = r.apiPath.section(u'/', 2);
        const Json body = r.json();
        for (const auto& [key, value] : body.items()) onServer[id][key] = value;
        return ScriptedResponse::json(200, onServer.value(id));
    });
    // The editor: the first time a new title, then only more words, saved as it closes.
    int edits = 0;
    screen = new NotesScreen({}, [&](QWidget*, std::optional<StudyNote> existing,
                                     std::optional<QString>) -> QCoro::Task<std::optional<StudyNote>> {
        NoteDraft d;
        d.id = existing->id;
        // The second edit sends the title of the copy the page handed over. If the page had gone
        // back to the old title, this save would write it over the new one on the server, and the
        // last checks would show it.
        d.title = ++edits == 1 ? QStringLiteral("Polity, revised") : existing->title;
        d.content = existing->content + QStringLiteral(" and more");
        co_return co_await NotesService::instance().save(d);
    });
    // open() cannot be used here: it waits for the load to end and for two folders, while this
    // load is held and the route gives one folder.
    navigator->setRoot(screen);
    // The first list must have been asked for before the phone's title is set; only then is that
    // list certain to be out of date.
    ASSERT_TRUE(waitUntil([&] { return server->heldCount(QStringLiteral("/notes")) == 1; }));
    onServer[QStringLiteral("c")]["title"] = "Sketch, from the phone";
    // Looked up at each use, since a reload may replace the cards.
    const auto card = [&](const QString& id) -> QAbstractButton* {
        for (auto* c : all<QAbstractButton>("noteGridCard"))
            if (c->property("noteId").toString() == id) return c;
        return nullptr;
    };
    const auto titleOf = [](const QList<StudyNote>& notes, const QString& id) {
        for (const StudyNote& n : notes)
            if (n.id == id) return n.title;
        return QString();
    };
    ASSERT_TRUE(card(QStringLiteral("b")));
    card(QStringLiteral("b"))->click();
    ASSERT_TRUE(waitUntil([&] { return edits == 1 && onServer.value(QStringLiteral("b"))["title"] == "Polity, revised"; }));

    // The first load ends, then the reload's own list, asked for after the edit; the first load's folders last.
    server->releaseHeld(QStringLiteral("/notes"));
    // The held list still says "Sketch", so this title can only come from the second list.
    ASSERT_TRUE(waitUntil([&] { return titleOf(screen->notes(), QStringLiteral("c")) == u"Sketch, from the phone"; }));
    EXPECT_EQ(lists, 2);
    server->releaseHeld(QStringLiteral("/notes/folders"));
    ASSERT_TRUE(server->waitIdle());
    // The server being idle does not mean the page has dealt with the last answer, so pending
    // events run before the checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(titleOf(screen->notes(), QStringLiteral("b")), u"Polity, revised");
    EXPECT_EQ(titleOf(screen->notes(), QStringLiteral("c")), u"Sketch, from the phone");
    EXPECT_EQ(titleOf(NotesService::instance().getCached(), QStringLiteral("b")), u"Polity, revised");

    ASSERT_TRUE(card(QStringLiteral("b")));
    card(QStringLiteral("b"))->click();
    ASSERT_TRUE(waitUntil([&] { return edits == 2; }));
    // The edit counter goes up before the save is sent, so the server has to come to rest before
    // its copy is read.
    ASSERT_TRUE(server->waitIdle());
    EXPECT_EQ(onServer.value(QStringLiteral("b"))["title"], "Polity, revised");
    // Each edit adds " and more" to the content it was given, so two additions show that the
    // second edit started from the result of the first.
    EXPECT_EQ(onServer.value(QStringLiteral("b"))["content"], "body text and more and more");
}

TEST_F(NotesScreenTest, MenuActions) {
    // The answer carries no fields, and the list route still has "d" pinned, so the unpinned state
    // checked below comes from the page's own change.
    server->route("PATCH", "/notes/*", ScriptedResponse::json(200, Json::object()));
    server->route("POST", "/notes", ScriptedResponse::json(201, {{"note", screenNote("copy", "Pinned (Copy)")}}));
    server->route("DELETE", "/notes/*", ScriptedResponse::json(200, Json::object()));
    open();

    menuAction(QStringLiteral("d"), QStringLiteral("notePinAction"))->trigger();
    // Index 3 is "d" in the order served; unpinning does not move it.
    ASSERT_TRUE(waitUntil([&] { return !screen->notes().at(3).isPinned; }));
    EXPECT_EQ(menuAction(QStringLiteral("d"), QStringLiteral("notePinAction"))->text(), u"Pin to top");

    menuAction(QStringLiteral("b"), QStringLiteral("noteArchiveAction"))->trigger();
    // The archived note leaves the open tab, which also brings the count from three down to two.
    ASSERT_TRUE(waitUntil([&] { return cardIds() == QStringList({"c", "d"}); }));
    EXPECT_EQ(navigator->findChild<QLabel*>(QStringLiteral("notesCount"))->text(), u"2 notes in your study vault");

    menuAction(QStringLiteral("d"), QStringLiteral("noteDuplicateAction"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return navigator->lastSnackBarText() == u"Note duplicated!"; }));
    EXPECT_EQ(cardIds().value(0), u"copy");

    // Delete asks first; Escape (a dismissal) and Cancel keep the note.
    menuAction(QStringLiteral("c"), QStringLiteral("noteDeleteAction"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 1; }));
    EXPECT_EQ(navigator->findChild<QLabel*>(QStringLiteral("confirmDeleteTitle"))->text(), u"Delete Note \"Sketch\"?");
    QWidget* focused = QApplication::focusWidget();
    // The key goes to whatever has the focus, as a real one would, and to the navigator if nothing
    // has it.
    QTest::keyClick(focused ? focused : static_cast<QWidget*>(navigator.get()), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 0; }));
    EXPECT_TRUE(cardIds().contains(u"c"));
    menuAction(QStringLiteral("c"), QStringLiteral("noteDeleteAction"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 1; }));
    auto* confirm = all<QAbstractButton>("confirmDeleteButton").value(0); // the open dialog's, not the closed one's
    ASSERT_NE(confirm, nullptr);
    confirm->setFocus();
    // Space presses a focused button, so this confirms the deletion from the keyboard.
    QTest::keyClick(confirm, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !cardIds().contains(u"c"); }));
    // The card's removal and the request are waited for separately, so the test does not depend on
    // which comes first.
    ASSERT_TRUE(waitUntil([&] { return !server->requestsTo("/notes/c").isEmpty(); }));
    EXPECT_EQ(server->requestsTo("/notes/c")[0].method, "DELETE");
}

TEST_F(NotesScreenTest, TheCardMenuIsReadByRoleAndName) {
    open();
    QAction* pin = menuAction(QStringLiteral("d"), QStringLiteral("notePinAction"));
    ASSERT_TRUE(pin);
    auto* menu = qobject_cast<QMenu*>(pin->parent());
    ASSERT_TRUE(menu);
    // popup() returns at once, where exec() would block the test until the menu closed.
    menu->popup(navigator->mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    QAccessibleInterface* popup = QAccessible::queryAccessibleInterface(menu);
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->role(), QAccessible::PopupMenu);
    QStringList items;
    // Only children with the menu item role are gathered, so a separator would not disturb the
    // list. "d" is pinned and not archived, hence "Unpin" and "Archive".
    for (int i = 0; i < popup->childCount(); ++i)
        if (QAccessibleInterface* child = popup->child(i); child && child->role() == QAccessible::MenuItem)
            items << child->text(QAccessible::Name);
    EXPECT_EQ(items, (QStringList{QStringLiteral("Unpin"), QStringLiteral("Duplicate"), QStringLiteral("Archive"),
                                  QStringLiteral("Delete")}));
    // An open popup would hold on to mouse and keyboard input, so it is closed before the page is
    // taken down.
    menu->close();
}

TEST_F(NotesScreenTest, BackArrowRunsOnBack) {
    open();
    QTest::mouseClick(navigator->findChild<QToolButton*>(QStringLiteral("notesBack")), Qt::LeftButton);
    // The callback given in open() raises the counter, so one click must run it exactly once.
    EXPECT_EQ(backs, 1);
}

} // namespace
