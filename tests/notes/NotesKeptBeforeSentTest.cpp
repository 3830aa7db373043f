// A note's change is on this device and in the outbox before its first try: the app stopped while a try is out,
// a late answer, another account signing in meanwhile, and a change the server refuses, against a server that
// keeps one note per client request id.
#include "QtPrinters.h"
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "services/notes/NotesService.h"
#include "store/DeviceDataOwner.h"

#include <QMap>
#include <QSet>
#include <functional>

using testing_support::LogCapture;
using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

constexpr int kNoteTryTimedOutMs = 20'001;
constexpr int kNoteAnswerTooLateMs = 60'000; // the app is gone before this answer

// The server's notes: a POST makes one note per client request id and answers a repeat with that note; PATCH and
// DELETE reach a note by its id; GET lists the notes of the asking token (and those of nobody's). The answers to the
// methods in `held` come too late for the app that sent them; those in `holding` wait until the test lets them go
// (the list as it was when asked for); those in `refused` fail with 500, changing nothing.
struct NotesServer {
    QMap<QByteArray, QString> made; // client request id -> note id
    QMap<QString, Json> notes;
    QMap<QString, QByteArray> owners; // note id -> the token that made it
    QSet<QByteArray> held;
    QSet<QByteArray> holding;
    QSet<QByteArray> refused;
    QList<QByteArray> tokens; // the token of every request that changed a note

    void install(testing_support::TestServer& server) {
        server.route("POST", "/notes", [this](const RecordedRequest& r) {
            if (refused.contains(r.method)) return ScriptedResponse::json(500, {{"message", "down"}});
            tokens << r.header("Authorization").value_or(QByteArray());
            const QByteArray requestId = r.header("X-Client-Request-Id").value_or(QByteArray());
            if (!made.contains(requestId)) {
                const QString id = QStringLiteral("srv_") + QString::number(made.size() + 1);
                Json note = r.json();
                note["id"] = json::toStd(id);
                made.insert(requestId, id);
                notes.insert(id, note);
                owners.insert(id, r.header("Authorization").value_or(QByteArray()));
            }
            return late(r, ScriptedResponse::json(201, {{"note", notes.value(made.value(requestId))}}));
        });
        const auto item = [this](const RecordedRequest& r) {
            if (refused.contains(r.method)) return ScriptedResponse::json(500, {{"message", "down"}});
            tokens << r.header("Authorization").value_or(QByteArray());
            const QString id = r.apiPath.section(u'/', 2);
            if (!notes.contains(id)) return ScriptedResponse::json(404, {{"message", "Not found"}});
            if (r.method == "DELETE") {
                notes.remove(id);
                return late(r, ScriptedResponse::json(200, Json::object()));
            }
            const Json body = r.json();
            for (const auto& [key, value] : body.items()) notes[id][key] = value;
            return late(r, ScriptedResponse::json(200, notes.value(id)));
        };
        server.route("PATCH", "/notes/*", item);
        server.route("DELETE", "/notes/*", item);
        server.route("GET", "/notes", [this](const RecordedRequest& r) {
            const QByteArray token = r.header("Authorization").value_or(QByteArray());
            Json list = Json::array();
            for (auto it = notes.cbegin(); it != notes.cend(); ++it)
                if (!owners.contains(it.key()) || owners.value(it.key()) == token) list.push_back(*it);
            return late(r, ScriptedResponse::json(200, list));
        });
    }
    ScriptedResponse late(const RecordedRequest& r, ScriptedResponse answer) const {
        if (held.contains(r.method)) answer.delayMs = kNoteAnswerTooLateMs;
        answer.held = holding.contains(r.method);
        return answer;
    }
};

Json serverNote(const char* id, const char* title) { return Json{{"id", id}, {"title", title}, {"content", "body"}}; }

class NotesKeptBeforeSentTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        model.install(*server);
    }
    static NotesService& notes() { return NotesService::instance(); }
    static NoteDraft draft(const QString& title, std::optional<QString> id = std::nullopt) {
        NoteDraft d;
        d.title = title;
        d.content = QStringLiteral("Some words here");
        d.id = std::move(id);
        return d;
    }
    static QStringList stored(const char* key = "title") {
        QStringList out;
        for (const Json& n : store().getEntityList(StoreKeys::notes))
            out << json::str(n, {"id"}) + u'=' + json::textForm(n.value(key, Json()));
        return out;
    }
    QStringList onServer(const char* key = "title") const {
        QStringList out;
        for (const Json& n : model.notes) out << json::str(n, {"id"}) + u'=' + json::textForm(n.value(key, Json()));
        return out;
    }
    QStringList requestIdsOfPosts() const {
        QStringList out;
        for (const RecordedRequest& r : server->requestsTo(QStringLiteral("/notes")))
            if (r.method == "POST") out << QString::fromLatin1(r.header("X-Client-Request-Id").value_or("none"));
        return out;
    }
    // A note "n1" on the server and on this device.
    void putServerNote() {
        model.notes.insert(QStringLiteral("n1"), serverNote("n1", "Kinematics"));
        store().saveEntityList(StoreKeys::notes, JsonList{serverNote("n1", "Kinematics")});
    }
    // Starts a change and waits until its request has reached the server, whose answer is held.
    void startHeld(QCoro::Task<> change, const QByteArray& method) {
        model.held.insert(method);
        const int before = server->requestCount();
        pending = std::move(change);
        ASSERT_TRUE(waitUntil([&] { return server->requestCount() > before; }));
    }
    // The app stops with its requests out, and starts again on the same folder, against a server that answers at
    // once: its start-up replay begins. (One process plays both apps: the stopped app's connections are ended,
    // and what it still had under way finds its services gone, before the new one starts.)
    void restartAnswered() {
        model.held.clear();
        const quint16 port = server->port();
        reopenStore();
        server->stop();
        ASSERT_TRUE(server->start(port));
        ASSERT_TRUE(waitUntil([&] { return pending.isReady(); }));
        installFakeClock();
        ApiClient::instance().setBaseUrl(server->apiBase());
        ApiClient::instance().setTokens(QStringLiteral("token-u1"));
        sync().setCurrentUserId(QStringLiteral("u1"));
        sync().init();
        waitIdle();
    }

    NotesServer model;
    QCoro::Task<> pending;
};

// What the user does while the server holds the answer of one kind of request, and what both sides hold after a
// restart.
struct HeldChange {
    const char* name;
    QByteArray heldMethod;
    bool serverNoteFirst; // the note "n1" is on the server and on this device before
    std::function<QCoro::Task<>()> change;
    const char* key;           // the field the change shows in
    QStringList expected;      // id=value of that field, on the server and on this device
};

NoteDraft noteDraft(const QString& title, std::optional<QString> id = std::nullopt) {
    NoteDraft d;
    d.title = title;
    d.content = QStringLiteral("epsilon");
    d.id = std::move(id);
    return d;
}

QCoro::Task<> saveNew() {
    const NoteDraft d = noteDraft(QStringLiteral("Limits"));
    co_await NotesService::instance().save(d);
}
QCoro::Task<> saveExisting() {
    const NoteDraft d = noteDraft(QStringLiteral("Kinematics II"), QStringLiteral("n1"));
    co_await NotesService::instance().save(d);
}
QCoro::Task<> pinExisting() { co_await NotesService::instance().togglePin(StudyNote::fromJson(serverNote("n1", "Kinematics"))); }
QCoro::Task<> deleteExisting() { co_await NotesService::instance().deleteNote(QStringLiteral("n1")); }

const HeldChange kHeldChanges[] = {
    {"created", "POST", false, saveNew, "title", {"srv_1=Limits"}},
    {"edited", "PATCH", true, saveExisting, "title", {"n1=Kinematics II"}},
    {"pinned", "PATCH", true, pinExisting, "isPinned", {"n1=true"}},
    {"deleted", "DELETE", true, deleteExisting, "title", {}},
};

class NoteHeldAtStopTest : public NotesKeptBeforeSentTest, public ::testing::WithParamInterface<HeldChange> {};

TEST_P(NoteHeldAtStopTest, TheRestartedAppSendsTheChangeOnceAndShowsOneNote) {
    const HeldChange& c = GetParam();
    if (c.serverNoteFirst) putServerNote();
    startHeld(c.change(), c.heldMethod);
    // Kept on this device and in the outbox while the first try is out.
    EXPECT_EQ(store().getOutbox().size(), 1u);
    restartAnswered();

    EXPECT_EQ(onServer(c.key), c.expected);
    EXPECT_EQ(stored(c.key), c.expected);
    EXPECT_TRUE(store().getOutbox().empty());
    const QStringList ids = requestIdsOfPosts();
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.isEmpty() ? 0 : 1) << ids.join(u',').toStdString();
    QStringList listed;
    for (const StudyNote& n : runTask(notes().fetch())) listed << n.id;
    EXPECT_EQ(listed.size(), c.expected.size());
}

INSTANTIATE_TEST_SUITE_P(Changes, NoteHeldAtStopTest, ::testing::ValuesIn(kHeldChanges),
                         [](const ::testing::TestParamInfo<HeldChange>& info) { return std::string(info.param.name); });

// The autosave's create timed out after the server had made the note; leaving the editor saves it again, and the
// app stops before that answer. The create was never withdrawn: one note, with what was typed last.
TEST_F(NotesKeptBeforeSentTest, ASaveAgainAfterATimeOutStoppedBeforeItsAnswerLeavesOneNoteWithTheLastText) {
    model.held.insert("POST");
    QCoro::Task<StudyNote> autosave = notes().save(draft(QStringLiteral("Limits")));
    ASSERT_TRUE(waitUntil([&] { return model.made.size() == 1; }));
    clock->advance(kNoteTryTimedOutMs);
    const StudyNote local = runTask(std::move(autosave));
    ASSERT_TRUE(NotesService::isLocalId(local.id));

    pending = [](QString id) -> QCoro::Task<> {
        NoteDraft d;
        d.title = QStringLiteral("Limits and continuity");
        d.content = QStringLiteral("Some words here");
        d.id = id;
        co_await NotesService::instance().save(d);
    }(local.id);
    ASSERT_TRUE(waitUntil([&] { return requestIdsOfPosts().size() == 2; }));
    // While that post is out, the create (with this save's text) and the edit behind it are both kept.
    const std::vector<SyncAction> kept = store().getOutbox();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].id, NotesService::createActionId(local.id));
    EXPECT_EQ(kept[0].payload["title"], "Limits and continuity");
    EXPECT_EQ(kept[1].endpoint, QStringLiteral("/notes/") + local.id);
    EXPECT_EQ(stored(), QStringList({local.id + QStringLiteral("=Limits and continuity")}));

    restartAnswered();
    EXPECT_EQ(onServer(), QStringList({"srv_1=Limits and continuity"}));
    EXPECT_EQ(stored(), QStringList({"srv_1=Limits and continuity"}));
    EXPECT_TRUE(store().getOutbox().empty());
    const QStringList ids = requestIdsOfPosts();
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 1) << ids.join(u',').toStdString();
}

// The create's first answer comes after the time-out, and the app starts again: the first list it shows holds the
// note once, under the server's id.
TEST_F(NotesKeptBeforeSentTest, ALateAnswerThenARestartListsTheNoteOnce) {
    model.held.insert("POST");
    QCoro::Task<StudyNote> first = notes().save(draft(QStringLiteral("Limits")));
    ASSERT_TRUE(waitUntil([&] { return model.made.size() == 1; }));
    clock->advance(kNoteTryTimedOutMs);
    EXPECT_TRUE(NotesService::isLocalId(runTask(std::move(first)).id));
    model.held.clear();
    restartApp();

    QStringList listed;
    for (const StudyNote& n : runTask(notes().fetch())) listed << n.id + u'=' + n.title;
    EXPECT_EQ(listed, QStringList({"srv_1=Limits"}));
    EXPECT_EQ(stored(), QStringList({"srv_1=Limits"}));
    EXPECT_EQ(model.made.size(), 1);
    EXPECT_TRUE(store().getOutbox().empty());
}

// One account's note whose create waits (or whose answer comes late) while another account signs in: none of it
// goes with the other account's token or shows in its list.
TEST_F(NotesKeptBeforeSentTest, AnotherAccountNeverSendsOrSeesANoteWhoseCreateWaits) {
    const auto signIn = [&](const char* account) {
        ApiClient::instance().setTokens(QStringLiteral("token-") + QString::fromLatin1(account));
        sync().setCurrentUserId(QString::fromLatin1(account));
        DeviceDataOwner::claim(store(), QString::fromLatin1(account));
    };
    signIn("u1");
    // u1's note whose answer is out when u1 signs out and u2 signs in, and arrives afterwards.
    ScriptedResponse slow = ScriptedResponse::json(201, {{"note", serverNote("srv_late", "Also mine")}});
    slow.delayMs = 300;
    server->route("POST", "/notes", slow);
    QCoro::Task<StudyNote> late = notes().save(draft(QStringLiteral("Also mine")));
    ASSERT_TRUE(waitUntil([&] { return server->requestsTo(QStringLiteral("/notes")).size() == 1; }));
    signIn("u2");
    runTask(std::move(late));
    EXPECT_TRUE(notes().getCached().isEmpty()) << "the answer is u1's";

    // u1's note whose create waits (its first try timed out) when u2 signs in.
    signIn("u1");
    model.install(*server);
    model.held.insert("POST");
    QCoro::Task<StudyNote> waiting = notes().save(draft(QStringLiteral("Mine")));
    ASSERT_TRUE(waitUntil([&] { return model.made.size() == 1; }));
    clock->advance(kNoteTryTimedOutMs);
    runTask(std::move(waiting));
    model.held.clear();
    signIn("u2");
    ConnectivityService::instance().reportReachable();
    runSync();
    waitIdle();
    EXPECT_TRUE(runTask(notes().fetch()).isEmpty());
    EXPECT_TRUE(notes().getCached().isEmpty());
    for (const QByteArray& token : model.tokens) EXPECT_FALSE(token.contains("token-u2")) << token.toStdString();
    // It waits for u1.
    ASSERT_EQ(store().getOutbox().size(), 1u);
    EXPECT_EQ(store().getOutbox()[0].userId, QStringLiteral("u1"));
}

// A change the server refuses for good leaves the outbox (it is never retried) and is logged; the note stays on
// this device, as every failed write of notes does.
struct RefusedChange {
    const char* name;
    QByteArray method;
    QString path;
    std::function<QCoro::Task<>()> change;
    QString logged;
};

const RefusedChange kRefusedChanges[] = {
    {"create", "POST", "/notes", saveNew, "[Note save offline fallback]: "},
    {"edit", "PATCH", "/notes/n1", saveExisting, "[Note save offline fallback]: "},
    {"pin", "PATCH", "/notes/n1", pinExisting, "[Toggle pin offline fallback]: "},
    {"delete", "DELETE", "/notes/n1", deleteExisting, "[Delete note offline fallback]: "},
};

class NoteRefusedTest : public NotesKeptBeforeSentTest, public ::testing::WithParamInterface<RefusedChange> {};

TEST_P(NoteRefusedTest, LeavesTheOutboxAndIsLogged) {
    const RefusedChange& c = GetParam();
    putServerNote();
    server->route(c.method, c.path, ScriptedResponse::json(422, {{"message", "Invalid note"}}));
    LogCapture log;
    runTask(c.change());
    waitIdle();
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(log.count(c.logged), 1);
    EXPECT_TRUE(log.containsPart(QStringLiteral("Invalid note")));
    EXPECT_EQ(server->requestsTo(c.path).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Changes, NoteRefusedTest, ::testing::ValuesIn(kRefusedChanges),
                         [](const ::testing::TestParamInfo<RefusedChange>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A change made while the list is on its way (asked for before it), or one that still waits in the outbox: the list
// that lands does not write over it, and once the change is answered the next list brings the server's copy.
struct ChangeBesideAList {
    const char* name;
    QByteArray refused; // the change's method the server fails for now (the change waits in the outbox); none: answered
    std::function<QCoro::Task<>()> change;
    const char* key;
    QStringList shown; // id=value of that field, listed and stored, before and after the change is answered
};

const ChangeBesideAList kChangesBesideAList[] = {
    {"edited", "", saveExisting, "title", {"n1=Kinematics II"}},
    {"editWaits", "PATCH", saveExisting, "title", {"n1=Kinematics II"}},
    {"pinWaits", "PATCH", pinExisting, "isPinned", {"n1=true"}},
    {"created", "", saveNew, "title", {"n1=Kinematics", "srv_1=Limits"}},
    {"deleted", "", deleteExisting, "title", {}},
    {"deletionWaits", "DELETE", deleteExisting, "title", {}},
};

class ChangeBesideAListTest : public NotesKeptBeforeSentTest,
                              public ::testing::WithParamInterface<ChangeBesideAList> {
protected:
    static QStringList sorted(QStringList list) {
        list.sort();
        return list;
    }
    static QStringList listed(const QList<StudyNote>& notes, const char* key) {
        QStringList out;
        for (const StudyNote& n : notes)
            out << n.id + u'=' + json::textForm(n.toJson().value(key, Json()));
        return sorted(out);
    }
};

TEST_P(ChangeBesideAListTest, TheListDoesNotWriteOverTheChangeUntilItIsAnswered) {
    const ChangeBesideAList& c = GetParam();
    putServerNote();
    if (!c.refused.isEmpty()) model.refused.insert(c.refused);
    model.holding.insert("GET");
    QCoro::Task<QList<StudyNote>> fetching = notes().fetch();
    ASSERT_TRUE(waitUntil([&] { return server->heldCount(QStringLiteral("/notes")) == 1; }));
    runTask(c.change());
    waitIdle();
    model.holding.clear();
    server->releaseHeld(QStringLiteral("/notes"));
    EXPECT_EQ(listed(runTask(std::move(fetching)), c.key), c.shown);
    EXPECT_EQ(sorted(stored(c.key)), c.shown);

    // Answered, the change is the server's too: the next list brings it.
    model.refused.clear();
    runSync();
    waitIdle();
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(sorted(onServer(c.key)), c.shown);
    EXPECT_EQ(listed(runTask(notes().fetch()), c.key), c.shown);
    EXPECT_EQ(sorted(stored(c.key)), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangeBesideAListTest, ::testing::ValuesIn(kChangesBesideAList),
                         [](const ::testing::TestParamInfo<ChangeBesideAList>& info) { return std::string(info.param.name); });

// The answer of an edit sent before the note was deleted lands after the deletion: the note stays deleted.
TEST_F(NotesKeptBeforeSentTest, ANoteDeletedWhileItsEditIsOnItsWayStaysDeleted) {
    putServerNote();
    model.holding.insert("PATCH");
    QCoro::Task<StudyNote> editing = notes().save(draft(QStringLiteral("Kinematics II"), QStringLiteral("n1")));
    ASSERT_TRUE(waitUntil([&] { return server->heldCount(QStringLiteral("/notes/n1")) == 1; }));
    pending = notes().deleteNote(QStringLiteral("n1"));
    EXPECT_TRUE(stored().isEmpty());
    model.holding.clear();
    server->releaseHeld(QStringLiteral("/notes/n1"));
    runTask(std::move(editing));
    EXPECT_TRUE(stored().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return pending.isReady(); }));
    waitIdle();
    EXPECT_TRUE(onServer().isEmpty());
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_TRUE(notes().getCached().isEmpty());
    EXPECT_TRUE(store().getOutbox().empty());
}

// The create's answer is being read when the note is saved again, under the server's id that answer has just
// made known (an editor still open on it): the older answer does not write over the newer save.
TEST_F(NotesKeptBeforeSentTest, AnAnswerNeverWritesOverASaveUnderTheServersIdBegunAfterIt) {
    model.holding.insert("PATCH");
    QObject::connect(&sync(), &SyncService::recordIdReconciled, &notes(), [this](const QString& localId, const QString&) {
        pending = [](QString id) -> QCoro::Task<> {
            co_await NotesService::instance().save(noteDraft(QStringLiteral("Limits, edited"), id));
        }(localId);
    });
    runTask(notes().save(draft(QStringLiteral("Limits"))));
    ASSERT_FALSE(pending.isReady());
    EXPECT_EQ(stored(), QStringList({"srv_1=Limits, edited"}));
    model.holding.clear();
    server->releaseHeld(QStringLiteral("/notes/srv_1"));
    ASSERT_TRUE(waitUntil([&] { return pending.isReady(); }));
    waitIdle();
    EXPECT_EQ(onServer(), QStringList({"srv_1=Limits, edited"}));
    EXPECT_EQ(stored(), QStringList({"srv_1=Limits, edited"}));
    EXPECT_TRUE(store().getOutbox().empty());
}

// A list on its way for one account is never given to another: the account that signs in meanwhile gets its own.
TEST_F(NotesKeptBeforeSentTest, AFetchAfterAnAccountSwitchAsksForThatAccountsList) {
    model.notes.insert(QStringLiteral("n1"), serverNote("n1", "Mine"));
    model.owners.insert(QStringLiteral("n1"), "Bearer token-u1");
    model.notes.insert(QStringLiteral("m1"), serverNote("m1", "Theirs"));
    model.owners.insert(QStringLiteral("m1"), "Bearer token-u2");
    DeviceDataOwner::claim(store(), QStringLiteral("u1"));
    model.holding.insert("GET");
    QCoro::Task<QList<StudyNote>> mine = notes().fetch();
    ASSERT_TRUE(waitUntil([&] { return server->heldCount(QStringLiteral("/notes")) == 1; }));

    ApiClient::instance().setTokens(QStringLiteral("token-u2"));
    sync().setCurrentUserId(QStringLiteral("u2"));
    DeviceDataOwner::claim(store(), QStringLiteral("u2"));
    QCoro::Task<QList<StudyNote>> theirs = notes().fetch();
    model.holding.clear();
    server->releaseHeld(QStringLiteral("/notes"));
    runTask(std::move(mine));
    QStringList listed;
    for (const StudyNote& n : runTask(std::move(theirs))) listed << n.id + u'=' + n.title;
    EXPECT_EQ(listed, QStringList({"m1=Theirs"}));
    EXPECT_EQ(stored(), QStringList({"m1=Theirs"}));
    const QList<RecordedRequest> asked = server->requestsTo(QStringLiteral("/notes"));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1].header("Authorization"), QByteArray("Bearer token-u2"));
}

} // namespace
