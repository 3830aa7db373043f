// However the app is asked to end (its main window closed, "Quit Strivora" from the menu bar or the tray, the
// application's own quit, SIGTERM, SIGINT or SIGHUP through the app's own handler), the note editor's text and
// its drawing pad's strokes are on this device and in the outbox when the event loop is told to end, with status
// 0, while the note's earlier save is still held by the server: the quit waits on no answer. After a restart the
// outbox brings the server every word, on one note.
#include "AppDelegate.h"
#include "MainWindow.h"
#include "StatusBarItem.h"
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "platform/OrderlyQuit.h"
#include "platform/QuitSignals.h"
#include "screens/habits/HabitsScreen.h"
#include "screens/notes/editor/NoteBlockViews.h"
#include "services/habits/HabitsService.h"
#include "screens/notes/editor/NoteEditorScreen.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/notes/HandwritingCanvas.h"

#include <QAction>
#include <QApplication>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <csignal>

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// The server's notes: a create makes one note per client request id (and answers a repeat with it), an edit
// changes a note by its id. While holdWrites is set, their answers wait until the test lets them go.
struct QuitNotesServer {
    QMap<QByteArray, QString> made;
    QMap<QString, Json> notes;
    bool holdWrites = true;

    void install(testing_support::TestServer& server) {
        server.route("POST", "/notes", [this](const RecordedRequest& r) {
            const QByteArray requestId = r.header("X-Client-Request-Id").value_or(QByteArray());
            if (!made.contains(requestId)) {
                const QString id = QStringLiteral("srv") + QString::number(made.size() + 1);
                Json note = r.json();
                note["id"] = json::toStd(id);
                made.insert(requestId, id);
                notes.insert(id, note);
            }
            return answer(ScriptedResponse::json(201, {{"note", notes.value(made.value(requestId))}}));
        });
        server.route("PATCH", "/notes/*", [this](const RecordedRequest& r) {
            const QString id = r.apiPath.section(u'/', 2);
            if (!notes.contains(id)) return ScriptedResponse::json(404, {{"message", "Not found"}});
            const Json body = r.json();
            for (const auto& [key, value] : body.items()) notes[id][key] = value;
            return answer(ScriptedResponse::json(200, notes.value(id)));
        });
        server.route("GET", "/notes", [this](const RecordedRequest&) {
            Json list = Json::array();
            for (const Json& note : std::as_const(notes)) list.push_back(note);
            return ScriptedResponse::json(200, list);
        });
    }
    ScriptedResponse answer(ScriptedResponse response) const {
        response.held = holdWrites;
        return response;
    }
};

enum class Way { WindowClosed, MenuQuit, TrayQuit, ApplicationQuit, Signal };

struct QuitWay {
    const char* name;
    Way way;
    int signalNumber = 0;
};

const QuitWay kQuitWays[] = {
    {"WindowClosed", Way::WindowClosed},       {"MenuBarQuit", Way::MenuQuit},
    {"TrayQuit", Way::TrayQuit},               {"ApplicationQuit", Way::ApplicationQuit},
    {"Sigterm", Way::Signal, SIGTERM},         {"Sigint", Way::Signal, SIGINT},
    {"Sighup", Way::Signal, SIGHUP},
};

QAction* actionNamed(const QList<QAction*>& actions, const QString& text) {
    for (QAction* action : actions) {
        if (action->text() == text) return action;
        if (action->menu())
            if (QAction* inner = actionNamed(action->menu()->actions(), text)) return inner;
    }
    return nullptr;
}

// The program as host/main.cpp puts it together: the main window with the navigator as App's view, the
// delegate with its tray and menus, the quit signals and the orderly quit, whose end of the event loop is recorded.
class OrderlyQuitTest : public SyncFixture, public ::testing::WithParamInterface<QuitWay> {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        notesServer.install(*server);
        delegate = std::make_unique<AppDelegate>();
        delegate->setStatusBarAvailability([] { return true; });
        window = std::make_unique<MainWindow>(delegate.get());
        window->awakeFromNib();
        delegate->applicationDidFinishLaunching();
        navigator = new Navigator();
        window->viewController()->setRootView(navigator);
        NavigationService::instance().setNavigator(navigator);
        navigator->setRoot(new QWidget());
        window->resize(1000, 800);
        window->show();
        quitSignals = std::make_unique<QuitSignals>();
        ASSERT_TRUE(quitSignals->installed());
        OrderlyQuit& quit = OrderlyQuit::instance();
        quit.setExit([this](int status) { exits << status; });
        quit.watch(*qApp);
        quit.listenTo(*quitSignals);
    }
    void TearDown() override {
        notesServer.holdWrites = false;
        server->releaseHeld();
        window.reset();
        delegate.reset();
        quitSignals.reset();
        SyncFixture::TearDown();
    }

    NoteEditorScreen* openEditor(std::optional<StudyNote> note = std::nullopt) {
        auto* editor = new NoteEditorScreen(std::move(note));
        navigator->push(editor);
        if (!waitUntil([&] { return navigator->currentPage() == editor && editor->isVisible(); })) return nullptr;
        return editor;
    }
    static NoteTextBlockView* firstBlock(NoteEditorScreen& editor) {
        const QList<NoteTextBlockView*> views = editor.findChildren<NoteTextBlockView*>();
        return views.isEmpty() ? nullptr : views.first();
    }

    // Asks for the end in the given way, as the user or the desktop would; returns once the loop was told to end.
    void quitBy(const QuitWay& way) {
        switch (way.way) {
        case Way::WindowClosed: window->close(); break;
        case Way::MenuQuit: {
            QAction* quit = actionNamed(window->menuBar()->actions(), QStringLiteral("Quit Strivora"));
            ASSERT_NE(quit, nullptr);
            quit->trigger();
            break;
        }
        case Way::TrayQuit: {
            QAction* quit = actionNamed(delegate->statusBarItem()->menu()->actions(), QStringLiteral("Quit Strivora"));
            ASSERT_NE(quit, nullptr);
            quit->trigger();
            break;
        }
        case Way::ApplicationQuit:
            // The application's own quit, as anything that asks the toolkit directly would: its event loop ends.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            exits << QApplication::exec();
            break;
        case Way::Signal: ASSERT_EQ(std::raise(way.signalNumber), 0); break;
        }
        ASSERT_TRUE(waitUntil([&] { return !exits.isEmpty(); }));
    }

    // The store's notes, "id=content".
    static QStringList storedNotes(const char* key = "content") {
        QStringList out;
        for (const Json& n : store().getEntityList(StoreKeys::notes))
            out << json::str(n, {"id"}) + u'=' + json::textForm(n.value(key, Json()));
        return out;
    }
    // The outbox, "METHOD endpoint".
    static QStringList queued() {
        QStringList out;
        for (const SyncAction& a : store().getOutbox()) out << a.method + u' ' + a.endpoint;
        return out;
    }
    // The loop was told to end, with status 0 each time (the application's own quit also closes the window,
    // which asks for the same quit).
    void expectEndedWithZero() const {
        ASSERT_FALSE(exits.isEmpty());
        for (int status : exits) EXPECT_EQ(status, 0);
    }
    static Json lastQueuedPayload() {
        const std::vector<SyncAction> outbox = store().getOutbox();
        return outbox.empty() ? Json() : outbox.back().payload;
    }

    QuitNotesServer notesServer;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<MainWindow> window;
    Navigator* navigator = nullptr; // owned by the window
    std::unique_ptr<QuitSignals> quitSignals;
    QList<int> exits;
};

TEST_P(OrderlyQuitTest, TextTypedWhileTheAutosaveIsHeldIsKeptOnceAndTheStatusIsZero) {
    NoteEditorScreen* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    NoteTextBlockView* block = firstBlock(*editor);
    ASSERT_NE(block, nullptr);
    block->setFocus();
    QTest::keyClicks(block, QStringLiteral("Newton"));
    clock->advance(NoteEditorScreen::kAutoSaveDelayMs);
    ASSERT_TRUE(waitUntil([&] { return server->heldCount(QStringLiteral("/notes")) == 1; }));
    QTest::keyClicks(block, QStringLiteral(" laws of motion"));
    clock->advance(400);

    quitBy(GetParam());
    expectEndedWithZero();
    EXPECT_EQ(server->heldCount(), 1) << "the quit waited on no answer";
    const QStringList notes = storedNotes();
    ASSERT_EQ(notes.size(), 1);
    const QString localId = notes.first().section(u'=', 0, 0);
    EXPECT_EQ(notes.first(), localId + QStringLiteral("=Newton laws of motion"));
    // The create that went out stays queued once, and the edit behind it holds every word.
    EXPECT_EQ(queued(), (QStringList{QStringLiteral("POST /notes"), QStringLiteral("PATCH /notes/") + localId}));
    EXPECT_EQ(lastQueuedPayload()["content"], "Newton laws of motion");

    // The process ends and starts again: the outbox brings the server the whole note, once.
    window.reset();
    notesServer.holdWrites = false;
    restartApp();
    server->releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return store().getOutbox().empty() && !sync().isSyncing(); }));
    ASSERT_EQ(notesServer.notes.size(), 1);
    EXPECT_EQ(notesServer.notes.first()["content"], "Newton laws of motion");
    EXPECT_EQ(storedNotes(), QStringList{QStringLiteral("srv1=Newton laws of motion")});
}

// Three strokes on an opened note's drawing pad, then the end: the strokes are in the stored note and in its
// queued edit, beside the note's earlier text.
TEST_P(OrderlyQuitTest, StrokesOnTheDrawingPadAreKept) {
    const Json earlier{{"id", "n1"}, {"title", "Optics"}, {"content", "Lenses\n\n<!--drawing:d1-->"},
                       {"updatedAt", "2025-03-05T21:07:00.000"}};
    store().saveEntityList(StoreKeys::notes, JsonList{earlier});
    notesServer.notes.insert(QStringLiteral("n1"), earlier);
    StudyNote note = StudyNote::fromJson(earlier);
    note.drawingData = QStringLiteral(R"({"type":"multi_block","drawings":{"d1":"[]"}})");
    NoteEditorScreen* editor = openEditor(note);
    ASSERT_NE(editor, nullptr);
    auto* pad = editor->findChild<HandwritingCanvas*>();
    ASSERT_NE(pad, nullptr);
    pad->setEditing(true);
    DrawingPaintArea* area = pad->paintArea();
    ASSERT_TRUE(waitUntil([&] { return area->isVisible(); }));
    for (int i = 0; i < 3; ++i) {
        const QPoint from(30 + 40 * i, 40);
        QTest::mousePress(area, Qt::LeftButton, {}, from);
        QTest::mouseMove(area, from + QPoint(10, 30));
        QTest::mouseRelease(area, Qt::LeftButton, {}, from + QPoint(20, 60));
    }
    ASSERT_EQ(pad->state().strokes.size(), 3u);
    clock->advance(900);

    quitBy(GetParam());
    expectEndedWithZero();
    const JsonList stored = store().getEntityList(StoreKeys::notes);
    ASSERT_EQ(stored.size(), 1u);
    const StudyNote kept = StudyNote::fromJson(stored.front());
    EXPECT_EQ(kept.id, QStringLiteral("n1"));
    EXPECT_TRUE(kept.plainText.value_or(QString()).startsWith(QStringLiteral("Lenses"))) << kept.content.toStdString();
    ASSERT_TRUE(kept.drawingData.has_value());
    const std::optional<Json> drawing = json::parse(*kept.drawingData);
    ASSERT_TRUE(drawing && drawing->contains("drawings") && (*drawing)["drawings"].size() == 1u) << kept.drawingData->toStdString();
    const std::optional<Json> strokes = json::parse(json::textForm((*drawing)["drawings"].begin().value()));
    ASSERT_TRUE(strokes.has_value());
    EXPECT_EQ(strokes->size(), 3u) << kept.drawingData->toStdString();
    EXPECT_EQ(queued(), QStringList{QStringLiteral("PATCH /notes/n1")});
    EXPECT_EQ(lastQueuedPayload()["drawingData"], kept.drawingData->toStdString());
}

INSTANTIATE_TEST_SUITE_P(Ways, OrderlyQuitTest, ::testing::ValuesIn(kQuitWays),
                         [](const ::testing::TestParamInfo<QuitWay>& info) { return std::string(info.param.name); });

// The habit tracker's month note saves a moment after the last key: typed and then SIGTERM, it is on the device
// and queued when the loop is told to end.
TEST_F(OrderlyQuitTest, AHabitMonthNoteTypedJustBeforeTheEndIsKept) {
    server->route("GET", "/habits", ScriptedResponse::json(200, {{"habits", Json::array()}}));
    server->route("GET", "/habits/analytics", ScriptedResponse::json(200, Json::object()));
    // The note's send finds the server gone, whenever the test looks: what the quit kept stays queued for the
    // next start.
    server->route("PUT", "/habits/notes", ScriptedResponse::dropped());
    auto* habits = new HabitsScreen();
    QSignalSpy loaded(habits, &HabitsScreen::loadFinished);
    navigator->push(habits);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() >= 1; }));
    auto* field = habits->findChild<QPlainTextEdit*>(QStringLiteral("habitNoteField"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Revise optics weekly"));
    clock->advance(HabitsScreen::kNoteSaveDelayMs - 100);
    ASSERT_TRUE(store().getOutbox().empty());

    quitBy(QuitWay{"Sigterm", Way::Signal, SIGTERM});
    EXPECT_EQ(exits, QList<int>{0});
    EXPECT_EQ(queued(), QStringList{QStringLiteral("PUT /habits/notes")});
    EXPECT_EQ(lastQueuedPayload()["content"], "Revise optics weekly");
    const QDateTime now = clock->now();
    EXPECT_EQ(HabitsService::instance().getCached(now.date().year(), now.date().month()).noteContent,
              QStringLiteral("Revise optics weekly"));
}

// Nothing unsaved: the quit ends the loop at once, queues nothing and sends nothing; asked again, it does nothing more.
TEST_F(OrderlyQuitTest, NothingUnsavedEndsAtOnceAndASecondAskDoesNothing) {
    NoteEditorScreen* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    const int before = server->requestCount();
    delegate->quitApp();
    window->close();
    EXPECT_EQ(exits, QList<int>{0});
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_TRUE(storedNotes().isEmpty());
    EXPECT_TRUE(server->waitIdle());
    EXPECT_EQ(server->requestCount(), before);
}

// A second quit signal during the quit, or one after the quit has begun some other way, ends the process at once
// with that signal's own action: a quit that hangs can always be cut short.
struct SecondSignal {
    const char* name;
    void (*act)();
};

void twoSigterms() {
    std::raise(SIGTERM);
    std::raise(SIGTERM);
}
void sigtermWhileKeeping() {
    // The first signal is taken by the loop; the second comes while a keeper is still at work.
    auto* holder = new QObject(qApp);
    OrderlyQuit::instance().addKeeper(holder, [] { std::raise(SIGTERM); });
    std::raise(SIGINT);
    waitUntil([] { return false; }, 2000);
}
void sigtermAfterTheWindowAskedForTheQuit() {
    OrderlyQuit::instance().setExit([](int) {});
    OrderlyQuit::instance().quit();
    std::raise(SIGTERM);
}

const SecondSignal kSecondSignals[] = {
    {"TwoSigterms", twoSigterms},
    {"SigtermWhileKeeping", sigtermWhileKeeping},
    {"SigtermAfterAnotherQuitBegan", sigtermAfterTheWindowAskedForTheQuit},
};

class QuitSignalsDeathTest : public ::testing::TestWithParam<SecondSignal> {};

TEST_P(QuitSignalsDeathTest, EndsTheProcessAtOnce) {
    // The child starts afresh rather than forking a process whose toolkit already runs threads.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SecondSignal c = GetParam();
    EXPECT_EXIT(
        {
            ServiceRegistry::instance().reset();
            QuitSignals quitSignals;
            if (!quitSignals.installed()) std::_Exit(3);
            OrderlyQuit::instance().setExit([](int) {});
            OrderlyQuit::instance().listenTo(quitSignals);
            c.act();
            std::_Exit(4); // not reached: the second signal ended the process
        },
        ::testing::KilledBySignal(SIGTERM), "");
    GTEST_FLAG_SET(death_test_style, style);
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalsDeathTest, ::testing::ValuesIn(kSecondSignals),
                         [](const ::testing::TestParamInfo<SecondSignal>& info) { return std::string(info.param.name); });

// One quit signal alone never ends the process: it only asks, once, and the handlers that were there before come
// back when the quit signals go.
TEST(QuitSignalsTest, OneSignalAsksOnceAndTheEarlierActionsComeBack) {
    struct sigaction before{};
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &before), 0);
    QList<int> asked;
    {
        QuitSignals quitSignals;
        ASSERT_TRUE(quitSignals.installed());
        QObject::connect(&quitSignals, &QuitSignals::quitRequested, [&](int signalNumber) { asked << signalNumber; });
        ASSERT_EQ(std::raise(SIGHUP), 0);
        ASSERT_TRUE(waitUntil([&] { return !asked.isEmpty(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(asked, QList<int>{SIGHUP});
    }
    struct sigaction after{};
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// A quit signal the app was started to ignore stays ignored (the app lives on, nothing asks for the quit), while
// the other quit signals still ask for it.
TEST(QuitSignalsTest, ASignalIgnoredAtStartStaysIgnoredAndTheOthersStillAsk) {
    struct Case {
        int ignored;
        int asking;
    };
    for (const Case c : {Case{SIGHUP, SIGTERM}, Case{SIGINT, SIGTERM}, Case{SIGTERM, SIGHUP}}) {
        SCOPED_TRACE(::testing::Message() << "ignored " << c.ignored << ", asking " << c.asking);
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        struct sigaction before{};
        ASSERT_EQ(::sigaction(c.ignored, &ignore, &before), 0);
        struct sigaction after{};
        const auto restore = qScopeGuard([&] { ::sigaction(c.ignored, &before, &after); });
        QList<int> asked;
        {
            QuitSignals quitSignals;
            ASSERT_TRUE(quitSignals.installed());
            QObject::connect(&quitSignals, &QuitSignals::quitRequested, [&](int signalNumber) { asked << signalNumber; });
            struct sigaction now{};
            ASSERT_EQ(::sigaction(c.ignored, nullptr, &now), 0);
            // Checked before raising it: caught, a second quit signal would end this process at once.
            ASSERT_EQ(now.sa_handler, SIG_IGN);

            ASSERT_EQ(std::raise(c.ignored), 0);
            waitUntil([] { return false; }, 100); // nothing may happen
            EXPECT_TRUE(asked.isEmpty());

            ASSERT_EQ(std::raise(c.asking), 0);
            ASSERT_TRUE(waitUntil([&] { return !asked.isEmpty(); }));
            QCoreApplication::processEvents();
            EXPECT_EQ(asked, QList<int>{c.asking});
        }
        ASSERT_EQ(::sigaction(c.ignored, nullptr, &after), 0);
        EXPECT_EQ(after.sa_handler, SIG_IGN);
    }
}

} // namespace
