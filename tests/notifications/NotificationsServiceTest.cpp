/*
 * Runs the notifications service against a scripted local HTTP server and checks four places
 * together: the list it shows, the feed in local storage, the unread count and the outbox. A test
 * puts entries straight into storage, scripts the server's answers, runs a service call to its end
 * and then compares these places. When a request fails, the change stays applied locally and waits
 * in the outbox under its own id. The last, parameterised test covers the overlap: a change made
 * before or during a fetch must survive that fetch until the server has answered it. Service,
 * storage and API client are shared instances, so the order of steps within a test matters.
 */
#include "NotificationFixture.h"

#include "core/Async.h"
#include "services/infra/ConnectivityService.h"
#include "services/sync/SyncService.h"

#include <QSignalSpy>
#include <functional>

namespace notify_test {
namespace {

class NotificationsServiceTest : public NotificationFixture {
protected:
    // Writes past the service, so the list it holds in memory does not know these entries until a
    // service call reads storage. The tests use this to tell stored state from shown state.
    void storeFeed(const JsonList& list) { LocalStorageService::instance().saveEntityList(kCacheKey, list); }
    JsonList stored() { return LocalStorageService::instance().getEntityList(kCacheKey); }

    // Sends every further API request to a port where nothing listens: requests fail without an answer.
    void goOffline() {
        // A server that has started and stopped again yields a well-formed address with a port
        // that was free a moment ago. The address is read while the server still runs. The
        // function returns void because ASSERT_TRUE needs that.
        TestServer closed;
        ASSERT_TRUE(closed.start());
        const QString base = closed.apiBase();
        closed.stop();
        // The new address stays in the shared client for the rest of the test. A test that wants
        // to go online again has to keep server->apiBase() beforehand, as the offline deletion
        // test does.
        ApiClient::instance().setBaseUrl(base);
    }
};

TEST_F(NotificationsServiceTest, FetchKeepsMapEntriesStoresPublishesAndCounts) {
    // Three entries arrive, but just the object can become a notification; the string and the
    // number are skipped without spoiling the rest. The numeric id 7 turns into the text "7", and
    // "message" fills the body.
    server->route("GET", "/notifications",
                 ScriptedResponse::json(200, Json::parse(R"({"items":[{"id":7,"message":"Hi"},"text",5]})")));
    QSignalSpy published(&service(), &NotificationsService::notificationsChanged);
    const auto list = runTask(service().fetch());

    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].id, "7");
    EXPECT_EQ(list[0].body, "Hi");
    EXPECT_EQ(service().notifications(), list);
    EXPECT_EQ(service().unreadCount(), 1);
    EXPECT_EQ(published.count(), 1);
    // Storage gets the converted entry and not the server's raw one: the id is the text "7" here,
    // while the answer carried a number.
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0]["id"], "7");
    EXPECT_EQ(server->requestsTo("/notifications").constFirst().queryItem("limit"), "60");
}

TEST_F(NotificationsServiceTest, FetchFallsBackToTheCachedFeed) {
    struct Case {
        const char* name;
        ScriptedResponse answer;
        // True where the request or the reading of an entry fails. A 200 answer whose shape is
        // merely wrong falls back to the cache without a log line.
        bool logged;
    };
    const Case cases[] = {
        {"bare list", ScriptedResponse::json(200, Json::parse(R"([{"id":"x"}])")), false},
        {"no items", ScriptedResponse::json(200, Json::parse(R"({"data":[{"id":"x"}]})")), false},
        {"items not a list", ScriptedResponse::json(200, Json::parse(R"({"items":{"id":"x"}})")), false},
        {"server error", ScriptedResponse::json(500, Json::parse(R"({"message":"down"})")), true},
        {"unreadable isRead",
         ScriptedResponse::json(200, Json::parse(R"({"items":[{"id":"x","isRead":"no"}]})")), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored again for each case, so that a case which damaged the cache could not affect the
        // next one. One answer is queued and one request made per round, which keeps cases and
        // answers paired.
        storeFeed({item("c1", "Cached", false), item("c2", "Cached read", true)});
        server->enqueue("GET", "/notifications", c.answer);
        LogCapture log;
        const auto list = runTask(service().fetch());
        EXPECT_EQ(ids(list), QStringList({"c1", "c2"}));
        EXPECT_EQ(ids(service().notifications()), QStringList({"c1", "c2"}));
        // Of the two cached entries c1 is unread and c2 read, so the count is recomputed from the
        // cache as 1.
        EXPECT_EQ(service().unreadCount(), 1);
        EXPECT_EQ(log.containsPart("[Notifications fetch offline fallback]: "), c.logged);
        // A rejected answer must not overwrite the cache; both entries are still there for the
        // next fallback.
        EXPECT_EQ(stored().size(), 2u);
    }
}

TEST_F(NotificationsServiceTest, RefreshUnreadCountFollowsTheServerAndKeepsItsValueOtherwise) {
    struct Case {
        const char* name;
        ScriptedResponse answer;
        int expected;
        bool logged;
    };
    // The rows form a chain, because the service is not reset between them. The count goes to 5,
    // then 3.9 is cut to 3, and the five rows after that expect this same 3 to survive a missing,
    // null or unusable value and a failed request. The closing row shows that 0 is taken as a real
    // count and not as a missing one. Moving a row changes what the rows after it must expect.
    const Case cases[] = {
        {"count", ScriptedResponse::json(200, Json::parse(R"({"count":5})")), 5, false},
        {"fraction truncated", ScriptedResponse::json(200, Json::parse(R"({"count":3.9})")), 3, false},
        {"no count", ScriptedResponse::json(200, Json::parse(R"({"total":9})")), 3, false},
        {"null count", ScriptedResponse::json(200, Json::parse(R"({"count":null})")), 3, false},
        {"text count", ScriptedResponse::json(200, Json::parse(R"({"count":"8"})")), 3, true},
        {"not an object", ScriptedResponse::json(200, Json::parse(R"([1,2])")), 3, false},
        {"failure", ScriptedResponse::json(503, Json::parse(R"({"message":"busy"})")), 3, true},
        {"zero", ScriptedResponse::json(200, Json::parse(R"({"count":0})")), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->enqueue("GET", "/notifications/unread-count", c.answer);
        // A capture of its own for each case: the silent "not an object" row follows a logged one
        // and would fail if old lines were still visible.
        LogCapture log;
        runTask(service().refreshUnreadCount());
        EXPECT_EQ(service().unreadCount(), c.expected);
        EXPECT_EQ(log.containsPart("[Unread count unavailable]: "), c.logged);
    }
}

TEST_F(NotificationsServiceTest, UnreadCountNotifiesOnlyRealChanges) {
    server->route("GET", "/notifications/unread-count",
                 ScriptedResponse::json(200, Json::parse(R"({"count":2})")));
    // The spy is attached before the first refresh. That refresh moves the count to 2 and emits
    // once; the second reads 2 again and must stay silent.
    QSignalSpy changed(&service(), &NotificationsService::unreadCountChanged);
    runTask(service().refreshUnreadCount());
    runTask(service().refreshUnreadCount());
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(NotificationsServiceTest, MarkReadUpdatesTheStoredEntryAndLowersTheCount) {
    storeFeed({item("a", "A"), item("b", "B")});
    server->route("GET", "/notifications/unread-count",
                 ScriptedResponse::json(200, Json::parse(R"({"count":2})")));
    server->route("PATCH", "/notifications/*", ScriptedResponse::json(200, Json::parse(R"({"ok":true})")));
    runTask(service().refreshUnreadCount());

    // The count starts at the server's 2 and drops by one locally. The entry is found by id, so b
    // at index 1 changes while a at index 0 stays unread.
    runTask(service().markRead(QStringLiteral("b")));
    EXPECT_EQ(service().unreadCount(), 1);
    EXPECT_TRUE(stored()[1]["isRead"].get<bool>());
    EXPECT_FALSE(stored()[0]["isRead"].get<bool>());
    // No fetch ran in this test, yet both stored entries are in the service's list afterwards,
    // with the new mark on b.
    ASSERT_EQ(service().notifications().size(), 2);
    EXPECT_TRUE(service().notifications()[1].isRead);
    ASSERT_EQ(requestsTo("/notifications/b/read"), 1);
    EXPECT_TRUE(server->requestsTo("/notifications/b/read").constFirst().body.isEmpty());
}

TEST_F(NotificationsServiceTest, MarkReadOfAnUnknownIdStillLowersAPositiveCountAndSendsThePatch) {
    storeFeed({item("a", "A")});
    server->route("PATCH", "/notifications/*", ScriptedResponse::json(200, Json::parse(R"({"ok":true})")));
    server->enqueue("GET", "/notifications/unread-count",
                   ScriptedResponse::json(200, Json::parse(R"({"count":1})")));
    runTask(service().refreshUnreadCount());
    QSignalSpy published(&service(), &NotificationsService::notificationsChanged);

    // The id is not in the cached feed, but it may belong to an entry the server counts and the
    // cache lacks. So the count still drops from 1 to 0 and the request still goes out.
    runTask(service().markRead(QStringLiteral("zz")));
    EXPECT_EQ(service().unreadCount(), 0);
    // Now the count is already 0 and has to stop there instead of becoming -1.
    runTask(service().markRead(QStringLiteral("zz")));
    EXPECT_EQ(service().unreadCount(), 0);
    // No entry changed, so the list is not published again, and the stored entry a keeps its
    // unread mark even though the count reached 0.
    EXPECT_EQ(published.count(), 0);
    EXPECT_FALSE(stored()[0]["isRead"].get<bool>());
    EXPECT_EQ(requestsTo("/notifications/zz/read"), 2);
}

TEST_F(NotificationsServiceTest, IdsArePercentEncodedAsOnePathSegment) {
    // Answers whatever path arrives, so a badly encoded id shows up in the recorded request and
    // not as an unmatched route.
    server->setFallback([](const RecordedRequest&) { return ScriptedResponse::json(200, Json::object()); });
    runTask(service().markRead(QStringLiteral("a/../b c?x")));
    runTask(service().deleteNotification(QStringLiteral("..")));
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].method, "PATCH");
    // Slashes become %2F, the space %20 and the question mark %3F, while the dots stay as they
    // are. Left raw, the slashes would split the id into several segments and the question mark
    // would start a query, which the next check rules out.
    EXPECT_EQ(requests[0].rawPath, "/api/app/v1/notifications/a%2F..%2Fb%20c%3Fx/read");
    EXPECT_TRUE(requests[0].query.isEmpty());
    EXPECT_EQ(requests[1].method, "DELETE");
    // A ".." id must stay one segment below "/notifications/", never a step up the path.
    EXPECT_TRUE(requests[1].rawPath.startsWith("/api/app/v1/notifications/"))
        << requests[1].rawPath.toStdString();
    // The exact spelling of the encoded ".." is left open. What counts is that neither the raw
    // path nor the resolved one, with or without a closing slash, leads to the parent.
    EXPECT_NE(requests[1].rawPath, "/api/app/v1/notifications/..");
    EXPECT_NE(requests[1].path, "/api/app/v1");
    EXPECT_NE(requests[1].path, "/api/app/v1/");
}

TEST_F(NotificationsServiceTest, TwoOfflineMarkReadsOfOneNotificationLeaveOneOutboxAction) {
    storeFeed({item("n1", "A"), item("n2", "B")});
    goOffline();
    LogCapture log;
    runTask(service().markRead(QStringLiteral("n1")));
    runTask(service().markRead(QStringLiteral("n1")));

    // Both attempts reach the network and fail, hence two log lines, but they share one outbox
    // entry.
    EXPECT_EQ(log.count(QStringLiteral("[Mark read offline fallback]: ")), 2);
    const auto outbox = LocalStorageService::instance().getOutbox();
    ASSERT_EQ(outbox.size(), 1u);
    // The action's id is built from the notification's id, so repeating the same change meets the
    // entry already waiting instead of adding a second one.
    EXPECT_EQ(outbox[0].id, "notif_read_n1");
    EXPECT_EQ(outbox[0].endpoint, "/notifications/n1/read");
    EXPECT_EQ(outbox[0].method, "PATCH");
    EXPECT_TRUE(outbox[0].payload.is_null());
    // The failed request does not undo the local mark.
    EXPECT_TRUE(stored()[0]["isRead"].get<bool>());
}

TEST_F(NotificationsServiceTest, MarkAllReadOfflineAppliesLocallyAndQueuesOneAction) {
    storeFeed({item("n1", "A"), item("n2", "B"), item("n3", "C", true)});
    runTask(service().fetch()); // falls back to the cache: 2 unread
    ASSERT_EQ(service().unreadCount(), 2);
    goOffline();
    // Called twice on purpose: the fixed id "notif_read_all" keeps the outbox at one action
    // however the call is repeated.
    runTask(service().markAllRead());
    runTask(service().markAllRead());

    EXPECT_EQ(service().unreadCount(), 0);
    for (const Json& entry : stored())
        EXPECT_TRUE(entry["isRead"].get<bool>());
    for (const auto& n : service().notifications())
        EXPECT_TRUE(n.isRead);
    const auto outbox = LocalStorageService::instance().getOutbox();
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(outbox[0].id, "notif_read_all");
    EXPECT_EQ(outbox[0].endpoint, "/notifications/mark-all-read");
    EXPECT_EQ(outbox[0].method, "POST");
}

TEST_F(NotificationsServiceTest, DeleteOfflineRemovesAtOnceQueuesAndTheNextFetchKeepsItAwayWhileItWaits) {
    // The id n1 occurs twice. Deleting it has to take out both entries, which leaves n2 and an
    // unread count of 1.
    storeFeed({item("n1", "A"), item("n2", "B"), item("n1", "A again")});
    // Has to be read before goOffline() replaces the client's address; it is needed below to reach
    // the scripted server again.
    const QString onlineBase = server->apiBase();
    goOffline();
    LogCapture log;
    runTask(service().deleteNotification(QStringLiteral("n1")));

    EXPECT_EQ(ids(service().notifications()), QStringList({"n2"}));
    EXPECT_EQ(service().unreadCount(), 1);
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_TRUE(log.containsPart("[Delete notification offline fallback]: "));
    const auto outbox = LocalStorageService::instance().getOutbox();
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(outbox[0].endpoint, "/notifications/n1");
    EXPECT_EQ(outbox[0].method, "DELETE");
    // A deletion and a read mark of the same notification need different outbox ids, or one could
    // take the other's place.
    EXPECT_NE(outbox[0].id, "notif_read_n1");

    ApiClient::instance().setBaseUrl(onlineBase);
    server->route("GET", "/notifications",
                 ScriptedResponse::json(200, feed({item("n1", "A"), item("n9", "New")})));
    // The server still lists n1 because it has not heard of the deletion. The waiting outbox
    // action filters n1 out, n2 goes because the server no longer lists it, and n9 is left.
    runTask(service().fetch());
    EXPECT_EQ(ids(service().notifications()), QStringList({"n9"}));
}

TEST_F(NotificationsServiceTest, GetCachedRepublishesTheStoredFeed) {
    storeFeed({item("a", "A")});
    QSignalSpy published(&service(), &NotificationsService::notificationsChanged);
    EXPECT_EQ(ids(service().getCached()), QStringList({"a"}));
    // The feed has not changed since the first call, but each call publishes, which makes two
    // signals.
    service().getCached();
    EXPECT_EQ(published.count(), 2);
}

TEST_F(NotificationsServiceTest, LiveMergePrependsOnceAndRecounts) {
    storeFeed({item("a", "A", true)});
    // Loads the stored entry into the service's list, so the live one has something to be put in
    // front of. The spy is created afterwards and does not see this publication.
    service().getCached();
    QSignalSpy published(&service(), &NotificationsService::notificationsChanged);

    service()._onNewNotification(AppNotification::fromJson(item("b", "B")));
    EXPECT_EQ(ids(service().notifications()), QStringList({"b", "a"}));
    EXPECT_EQ(service().unreadCount(), 1);
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_EQ(stored()[0]["id"], "b");

    // An id that is already listed is dropped whole: the title stays "B", the order stays the same
    // and no second signal follows. The first arrival wins.
    service()._onNewNotification(AppNotification::fromJson(item("b", "B changed")));
    EXPECT_EQ(ids(service().notifications()), QStringList({"b", "a"}));
    EXPECT_EQ(service().notifications()[0].title, "B");
    EXPECT_EQ(published.count(), 1);
}

// The feed as "id:read" / "id:unread", in order.
QStringList readMarks(const QList<AppNotification>& list) {
    QStringList out;
    // Id, read state and position end up in one text per entry, so a single comparison covers all
    // three.
    for (const auto& n : list) out << n.id + (n.isRead ? QStringLiteral(":read") : QStringLiteral(":unread"));
    return out;
}

// One change and the two lists the server gives around it. Method and path describe the change's
// own request, which the test first answers as the row demands and later with 200.
struct KeptMarkRow {
    const char* name;
    QByteArray method;
    QString path;                              // the change's request
    bool duringList;                           // made while the list is on its way (answered), else waiting before it
    // Held as a function because the task must start at the moment the test chooses, before the
    // fetch or in the middle of it.
    std::function<QCoro::Task<>()> change;
    Json listed;                               // the server's list, asked for before the change landed
    QStringList shown;                         // what the fetch shows
    Json listedAfter;                          // the server's list once the change is answered
    QStringList shownAfter;
};

// Built on the first call and kept, so the reference a test takes stays valid and the index means
// the same row to the test and to the name function.
const std::vector<KeptMarkRow>& keptMarkRows() {
    static const std::vector<KeptMarkRow> rows = {
        {"read mark waiting", "PATCH", "/notifications/n1/read", false,
         [] { return NotificationsService::instance().markRead(QStringLiteral("n1")); },
         feed({item("n1", "A"), item("n2", "B")}), {"n1:read", "n2:unread"},
         feed({item("n1", "A", true), item("n2", "B")}), {"n1:read", "n2:unread"}},
        {"read mark answered while the list travels", "PATCH", "/notifications/n1/read", true,
         [] { return NotificationsService::instance().markRead(QStringLiteral("n1")); },
         feed({item("n1", "A"), item("n2", "B")}), {"n1:read", "n2:unread"},
         feed({item("n1", "A", true), item("n2", "B")}), {"n1:read", "n2:unread"}},
        {"deletion waiting", "DELETE", "/notifications/n1", false,
         [] { return NotificationsService::instance().deleteNotification(QStringLiteral("n1")); },
         feed({item("n1", "A"), item("n2", "B")}), {"n2:unread"},
         feed({item("n2", "B")}), {"n2:unread"}},
        {"deletion answered while the list travels", "DELETE", "/notifications/n1", true,
         [] { return NotificationsService::instance().deleteNotification(QStringLiteral("n1")); },
         feed({item("n1", "A"), item("n2", "B")}), {"n2:unread"},
         feed({item("n2", "B")}), {"n2:unread"}},
        // One that arrived after every one was marked here is the server's to tell.
        {"every one read, waiting", "POST", "/notifications/mark-all-read", false,
         [] { return NotificationsService::instance().markAllRead(); },
         feed({item("n3", "C"), item("n1", "A"), item("n2", "B")}), {"n3:unread", "n1:read", "n2:read"},
         feed({item("n3", "C"), item("n1", "A", true), item("n2", "B", true)}), {"n3:unread", "n1:read", "n2:read"}},
    };
    return rows;
}

// The parameter is an index into keptMarkRows(), not the row itself, which holds a function and
// lists.
class KeptMarkTest : public NotificationsServiceTest, public ::testing::WithParamInterface<size_t> {};

// A read mark or a deletion made here, waiting in the outbox or made while the list travelled, stays: a list never
// marks unread what was read here, nor brings back what was deleted; once the change is answered, the next list
// is the server's.
TEST_P(KeptMarkTest, AFetchKeepsWhatWasMarkedOrDeletedHere) {
    const KeptMarkRow& row = keptMarkRows()[GetParam()];
    storeFeed({item("n1", "A"), item("n2", "B")});
    ScriptedResponse list = ScriptedResponse::json(200, row.listed);
    // A held answer stays at the server until releaseHeld(), which opens the gap in which the
    // change is made.
    list.held = row.duringList;
    server->route("GET", "/notifications", list);
    // With 503 the change stays waiting in the outbox; with 200 it is answered before the list
    // arrives. The two cases need different protection, as the second leaves nothing in the
    // outbox.
    server->route(row.method, row.path, ScriptedResponse::json(row.duringList ? 200 : 503, Json::object()));

    QList<AppNotification> fetched;
    bool done = false;
    if (!row.duringList) runTask(row.change());
    // The fetch has to run detached: waiting for it here would block on the held answer that the
    // code below releases. The lambda captures nothing and takes references as parameters, because
    // the closure is gone before the coroutine ends. Both locals must outlive the task, hence the
    // wait for done.
    async::startDetached(
        [](QList<AppNotification>& out, bool& finished) -> QCoro::Task<> {
            out = co_await NotificationsService::instance().fetch();
            finished = true;
        }(fetched, done),
        QStringLiteral("notifications list"));
    if (row.duringList) {
        // The change may start once the list request has reached the server; earlier, it would not
        // overlap the fetch.
        ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));
        runTask(row.change());
        server->releaseHeld();
    }
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(readMarks(fetched), row.shown);
    EXPECT_EQ(readMarks(service().notifications()), row.shown);
    // Reads the stored feed, so the kept mark or deletion is checked in storage as well as in
    // memory.
    EXPECT_EQ(readMarks(service().getCached()), row.shown);
    EXPECT_EQ(service().unreadCount(), int(row.shown.filter(QStringLiteral(":unread")).size()));

    // The change is answered: the next list is the server's word.
    server->route(row.method, row.path, ScriptedResponse::json(200, Json::object()));
    ConnectivityService::instance().reportReachable();
    runTask(SyncService::instance().syncNow());
    // Sending the outbox can be followed by a pull. Both must be over, or a late pull could mix
    // with the fetch below.
    ASSERT_TRUE(waitUntil([] {
        const SyncService& sync = SyncService::instance();
        return !sync.isSyncing() && !sync.pullInFlight();
    }));
    // A precondition for the last step: an action still waiting would go on overriding the
    // server's list.
    ASSERT_TRUE(LocalStorageService::instance().getOutbox().empty());
    server->route("GET", "/notifications", ScriptedResponse::json(200, row.listedAfter));
    EXPECT_EQ(readMarks(runTask(service().fetch())), row.shownAfter);
}

INSTANTIATE_TEST_SUITE_P(Changes, KeptMarkTest, ::testing::Range<size_t>(0, keptMarkRows().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = keptMarkRows()[info.param].name;
                             // Test names may hold just letters, digits and underscores, so "read
                             // mark waiting" becomes "read_mark_waiting". Names must also differ
                             // after this replacement. The cast matters because isalnum is
                             // undefined for negative char values.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

} // namespace
} // namespace notify_test
