// Report records and the reports service against the loopback server: the list with its store, sending a
// report (and sending it again after a failure), the conversation, the screenshot upload and image addresses.
#include "theme/AppColors.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "StoreFixture.h"
#include "TaskRunner.h"
#include "TestServer.h"

#include "constants/StoreKeys.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ApiException.h"
#include "services/reports/ReportsService.h"
#include "store/LocalStorageService.h"

namespace {

using testing_support::FakeClock;
using testing_support::LogCapture;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::TestServer;

// Runs the real service and API client against a server on this machine, with a clock that moves
// when a test advances it. Ids made by the service contain the clock's milliseconds, so tests can
// spell them out in full.
class ReportsServiceTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // The registry takes ownership of the clock; the plain pointer is kept so tests can
        // advance it and must not be deleted or used after the registry lets the clock go. The
        // start value is 2025-03-04T10:00:00Z in milliseconds.
        auto fake = std::make_unique<FakeClock>(1'741'082'400'000);
        clock = fake.get();
        ServiceRegistry::instance().setClock(std::move(fake));
        // The server has to be running before its address is handed to the client.
        ASSERT_TRUE(server.start());
        ApiClient::instance().setBaseUrl(server.apiBase());
        ApiClient::instance().setTokens(QStringLiteral("token-1"));
    }
    void TearDown() override {
        StoreFixture::TearDown();
        server.stop();
    }
    static ReportsService& service() { return ReportsService::instance(); }
    // Reads the ids back through the service's cache, so a test can compare what was stored with
    // what a call returned.
    static QStringList cachedIds() {
        QStringList out;
        for (const auto& r : service().getCachedReports()) out << r.id;
        return out;
    }
    // Writes straight to local storage, past the service, to set up an earlier state. The records
    // hold just an id and a title; the other fields get their defaults when read.
    static void storeReports(std::initializer_list<const char*> ids) {
        JsonList list;
        for (const char* id : ids) list.push_back(Json{{"id", id}, {"title", std::string("T ") + id}});
        LocalStorageService::instance().saveMyReports(list);
    }
    // Starts a second server only to get an address and stops it again, so requests to that
    // address find nobody listening. The fixture's own server keeps running, but the client no
    // longer points at it.
    void goOffline() {
        TestServer closed;
        ASSERT_TRUE(closed.start());
        const QString base = closed.apiBase();
        closed.stop();
        ApiClient::instance().setBaseUrl(base);
    }
    QString base() const { return server.apiBase(); }

    TestServer server;
    FakeClock* clock = nullptr;
};

TEST_F(ReportsServiceTest, RecordReadingRules) {
    // The count arrives as the text "7" and is still read as a number, and it wins over the empty
    // message list. An eta that is not a date gives no value instead of an error.
    const auto r = ReportItem::fromJson(Json::parse(R"({"id":5,"type":"suggestion","status":"in_progress",
        "_count":{"messages":"7"},"messages":[],"createdAt":"2025-03-04T10:00:00Z","eta":"soon"})"));
    EXPECT_EQ(r.id, "5");
    EXPECT_EQ(r.type, "SUGGESTION");
    EXPECT_FALSE(r.isBug());
    EXPECT_EQ(r.status, "IN_PROGRESS");
    EXPECT_EQ(AppColors::reportStatusColor(r.status).rgba(), 0xFF2563EBu);
    EXPECT_EQ(r.messageCount, 7);
    EXPECT_FALSE(r.eta.has_value());
    EXPECT_EQ(r.conversationStatus, "NONE");
    EXPECT_FALSE(r.hasConversation());

    // A type that is unknown, empty or absent becomes BUG, so code that branches on the type does
    // not have to handle other values from these inputs.
    for (const char* type : {R"({"type":"feature"})", R"({"type":""})", R"({})"})
        EXPECT_EQ(ReportItem::fromJson(Json::parse(type)).type, "BUG") << type;
    EXPECT_EQ(ReportItem::fromJson(Json::object()).status, "OPEN");
    // An unknown status gets a fallback colour. The lower-case "resolved" gets its own colour, so
    // the lookup does not depend on the case of the text.
    EXPECT_EQ(AppColors::reportStatusColor("whatever").rgba(), 0xFF94A3B8u);
    EXPECT_EQ(AppColors::reportStatusColor("resolved").rgba(), 0xFF16A34Au);

    // A count that cannot be read as a number falls back to counting the messages that are
    // objects: ids 1 and 3 count, the bare 2 does not, which gives 2.
    const auto counted = ReportItem::fromJson(Json::parse(R"({"_count":{"messages":"x"},"messages":[{"id":1},2,{"id":3}]})"));
    EXPECT_EQ(counted.messageCount, 2);

    // A missing author and an author without a name get different names, "User" and "Anonymous".
    // An unreadable date takes the clock's time; the exact comparison works because the fake clock
    // stands still.
    const auto noAuthor = ReportMessage::fromJson(Json::parse(R"({"id":"m","body":null,"createdAt":"bad"})"));
    EXPECT_EQ(noAuthor.author.name, "User");
    EXPECT_FALSE(noAuthor.body.has_value());
    EXPECT_EQ(noAuthor.createdAt, clock->now());
    EXPECT_EQ(ReportMessage::fromJson(Json::parse(R"({"author":{"id":9}})")).author.name, "Anonymous");
}

TEST_F(ReportsServiceTest, RecordRoundTripsThroughItsStoredForm) {
    const Json source = Json::parse(R"({"id":"r1","userId":"u","type":"BUG","title":"T","description":"D",
        "imageUrl":"/uploads/file?key=a","pageUrl":"Mobile App","status":"OPEN","createdAt":"2025-03-04T10:00:00.000Z",
        "eta":"2025-03-05T10:00:00.000Z","conversationStatus":"open","conversationOpenedAt":"2025-03-04T11:00:00.000",
        "assignedTo":{"id":"s","name":"Sam","email":"s@x"},"user":{"name":"Me"},
        "messages":[{"id":"m1","body":"Hi","createdAt":"2025-03-04T12:00:00.000Z","deletedAt":"2025-03-04T13:00:00.000Z",
        "author":{"id":"s","name":"Sam","avatar":"a.png"}}],"_count":{"messages":4}})");
    const ReportItem r = ReportItem::fromJson(source);
    EXPECT_TRUE(r.isConversationOpen());
    const Json written = r.toJson();
    // The source has 16 keys and the written form 18: fields without a value, such as
    // etaUpdatedAt, are written as null.
    EXPECT_EQ(written.size(), 18u);
    EXPECT_EQ(json::dump(written["etaUpdatedAt"]), "null");
    EXPECT_EQ(json::str(written, {"createdAt"}), "2025-03-04T10:00:00.000Z");
    // This time came without a zone and is written without one, while createdAt keeps its Z.
    // Turning both into one form would break the equality at the end of the test.
    EXPECT_EQ(json::str(written, {"conversationOpenedAt"}), "2025-03-04T11:00:00.000");
    // The given count of 4 is kept although the list holds a single message, so the stored form
    // does not recount it.
    EXPECT_EQ(json::dump(written["_count"]), R"({"messages":4})");
    EXPECT_EQ(json::dump(written["user"]), R"({"id":"","name":"Me"})");
    EXPECT_EQ(ReportItem::fromJson(written), r);
}

TEST_F(ReportsServiceTest, MyReportsReplaceTheStoreOnlyWithAList) {
    storeReports({"old"});
    struct Case {
        const char* answer;
        QStringList ids;
    };
    // The cases share one store and run in this order. An empty list and a list wrapped in an
    // object both leave "old" in place, and the call returns that stored report. The last answer
    // replaces it, with the 7 skipped. Moving the last case to the front would change what the
    // others expect.
    const Case cases[] = {
        {R"([])", {"old"}},
        {R"({"data":[{"id":"x"}]})", {"old"}},
        {R"([{"id":"a"},7,{"id":"b"}])", {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        server.route("GET", "/reports/mine", ScriptedResponse::json(200, Json::parse(c.answer)));
        QStringList got;
        for (const auto& r : runTask(service().getMyReports())) got << r.id;
        EXPECT_EQ(got, c.ids);
        EXPECT_EQ(cachedIds(), c.ids);
    }
    // With no server to reach, the call returns the two reports left by the last case and logs the
    // failure instead of throwing.
    goOffline();
    LogCapture log;
    EXPECT_EQ(runTask(service().getMyReports()).size(), 2);
    EXPECT_TRUE(log.containsPart("[ReportsService getMyReports offline fallback]: "));
}

TEST_F(ReportsServiceTest, SubmitSendsTheBodyAndStoresTheReportFirst) {
    storeReports({"old"});
    // An answer without an id makes the service build one from the clock, hence rep_1741082400000
    // below, and an answer without content is returned as the default message.
    server.route("POST", "/reports", ScriptedResponse::json(201, Json::object()));
    const Json answer = runTask(service().submitReport("suggestion", "  Dark mode ", " Please ", QStringLiteral("  ")));
    EXPECT_EQ(json::dump(answer), R"({"message":"Report submitted successfully"})");
    // Title and description are trimmed and the type is upper-cased before sending. The image
    // address was only spaces, so its key is left out of the body instead of being sent empty.
    EXPECT_EQ(json::dump(server.requestsTo("/reports")[0].json()),
              R"({"type":"SUGGESTION","title":"Dark mode","description":"Please","pageUrl":"Mobile App"})");
    const auto list = service().getCachedReports();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].id, "rep_1741082400000");
    EXPECT_EQ(list[0].title, "Dark mode");
    EXPECT_EQ(list[1].id, "old");

    // Here the server names the report, so its id 42 is used for the stored record. The caller
    // gets the answer as it came, with the lower-case status.
    server.route("POST", "/reports", ScriptedResponse::json(201, Json::parse(R"({"id":42,"status":"open"})")));
    const Json second = runTask(service().submitReport("bug", "Crash", "On save", QStringLiteral(" /uploads/file?key=k ")));
    EXPECT_EQ(json::dump(second), R"({"id":42,"status":"open"})");
    // Index 1 is this second request, because the server's record of requests was not cleared
    // after the first.
    EXPECT_EQ(json::str(server.requestsTo("/reports")[1].json(), {"imageUrl"}), "/uploads/file?key=k");
    EXPECT_EQ(service().getCachedReports()[0].id, "42");
    EXPECT_EQ(service().getCachedReports()[0].status, "OPEN"); // upper-cased when read back
}

TEST_F(ReportsServiceTest, AFailedReportIsKeptOnceUntilSendingItAgainSucceeds) {
    storeReports({"old"});
    server.route("POST", "/reports", ScriptedResponse::json(503, Json{{"message", "busy"}}));
    // The failure still reaches the caller, but a copy of the report has already been put at the
    // front of the store under an id starting with rep_local_.
    EXPECT_THROW(runTask(service().submitReport("bug", "Crash", "Steps")), ApiException);
    ASSERT_EQ(cachedIds(), QStringList({"rep_local_1741082400000", "old"}));
    EXPECT_TRUE(service().getCachedReports()[0].isUnsent());

    // Opening the unsent copy needs no request.
    server.clearRequests();
    EXPECT_EQ(runTask(service().getReportDetail("rep_local_1741082400000")).title, "Crash");
    EXPECT_EQ(server.requestCount(), 0);

    // A refresh of the list keeps it.
    server.route("GET", "/reports/mine", ScriptedResponse::json(200, Json::parse(R"([{"id":"s1"}])")));
    // The server's list replaces "old", which it does not contain, yet the unsent copy survives at
    // the front because the server cannot know of it.
    runTask(service().getMyReports());
    EXPECT_EQ(cachedIds(), QStringList({"rep_local_1741082400000", "s1"}));

    // With the clock moved on, a newly made id would end in 405000. The unchanged id below shows
    // that a failed second try reuses the copy it was given instead of adding another.
    clock->advance(5000);
    EXPECT_THROW(runTask(service().submitReport("bug", "Crash", "Steps", std::nullopt, QStringLiteral("rep_local_1741082400000"))),
                 ApiException);
    EXPECT_EQ(cachedIds(), QStringList({"rep_local_1741082400000", "s1"}));

    server.route("POST", "/reports", ScriptedResponse::json(201, Json::parse(R"({"id":"s2"})")));
    // On success the server's record s2 takes the place of the unsent copy, and s1 stays behind
    // it.
    runTask(service().submitReport("bug", "Crash", "Steps", std::nullopt, QStringLiteral("rep_local_1741082400000")));
    EXPECT_EQ(cachedIds(), QStringList({"s2", "s1"}));
}

// A report sent while the list is on its way was not in the list the server made: it stays, and the unsent copy
// its sending replaced stays gone. The next list that holds it shows it once.
TEST_F(ReportsServiceTest, AReportSentWhileTheListTravelsStaysAndItsUnsentCopyStaysGone) {
    storeReports({"s1"});
    server.route("POST", "/reports", ScriptedResponse::json(503, Json{{"message", "busy"}}));
    EXPECT_THROW(runTask(service().submitReport("bug", "Crash", "Steps")), ApiException);
    const QString unsent = QStringLiteral("rep_local_1741082400000");
    ASSERT_EQ(cachedIds(), QStringList({unsent, "s1"}));

    // The answer is fixed now, with s1 alone, but held back by the server. That makes it older
    // than the report sent while it waits.
    ScriptedResponse list = ScriptedResponse::json(200, Json::parse(R"([{"id":"s1"}])"));
    list.held = true;
    server.route("GET", "/reports/mine", list);
    std::optional<QList<ReportItem>> fetched;
    // Starts the call without waiting for it. The result goes through a reference parameter and
    // not a capture, because the lambda is a temporary that is gone once this statement ends,
    // while the coroutine is still suspended. The variable itself has to outlive the call, which
    // the second wait below ensures.
    [](std::optional<QList<ReportItem>>& out) -> QCoro::Task<> {
        out = co_await ReportsService::instance().getMyReports();
    }(fetched);
    // Sending before the list request has reached the server would test another order of events,
    // so the test waits until the answer is really being held.
    ASSERT_TRUE(testing_support::waitUntil([&] { return server.heldCount() == 1; }));
    server.route("POST", "/reports", ScriptedResponse::json(201, Json::parse(R"({"id":"s2"})")));
    runTask(service().submitReport("bug", "Crash", "Steps", std::nullopt, unsent));
    server.releaseHeld();
    ASSERT_TRUE(testing_support::waitUntil([&] { return fetched.has_value(); }));

    // The returned list and the stored one must agree: both have s2, which the late answer lacked,
    // and neither has the unsent copy.
    QStringList shown;
    for (const auto& r : *fetched) shown << r.id;
    EXPECT_EQ(shown, QStringList({"s2", "s1"}));
    EXPECT_EQ(cachedIds(), QStringList({"s2", "s1"}));

    // Now the server's list contains s2 as well, and it must not appear twice.
    server.route("GET", "/reports/mine", ScriptedResponse::json(200, Json::parse(R"([{"id":"s2"},{"id":"s1"}])")));
    runTask(service().getMyReports());
    EXPECT_EQ(cachedIds(), QStringList({"s2", "s1"}));
}

// The server makes the report but its answer is lost: the device keeps an unsent copy. Sending it again (from the
// list, or from the form still open) goes under the request id of the first try, and the server answers with the
// report it made; a list that holds that report reconciles the copy with it. Either way one report, shown once.
TEST_F(ReportsServiceTest, AReportWhoseAnswerIsLostIsOneReportWhenSentAgainOrListed) {
    const struct {
        const char* name;
        bool listFirst;
    } cases[] = {{"sent again", false}, {"listed, then sent again from the form", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass starts with an empty store, so a report left by the first case cannot satisfy
        // the second.
        LocalStorageService::instance().saveMyReports({});
        // Like the server: a create repeated with its client request id is answered with the first record.
        Json made = Json::array();
        // Maps a request id to the first answer given for it. Both route handlers refer to this
        // pass's variables, so they are registered anew in each pass and must not be called once
        // it has ended.
        QHash<QByteArray, Json> answered;
        bool loseAnswer = true;
        server.route("POST", "/reports", [&](const testing_support::RecordedRequest& r) {
            const QByteArray requestId = r.header("X-Client-Request-Id").value_or(QByteArray());
            if (!requestId.isEmpty() && answered.contains(requestId))
                return ScriptedResponse::json(201, answered.value(requestId));
            Json report = r.json();
            report["id"] = "s" + std::to_string(made.size() + 1);
            made.insert(made.begin(), report);
            const Json answer{{"id", report["id"]}, {"status", "OPEN"}};
            // The report and its answer are recorded before the connection is dropped. The server
            // therefore has the report even though the device saw a failure.
            if (!requestId.isEmpty()) answered.insert(requestId, answer);
            // The exchange returns true once and leaves false behind, so only the first create of
            // a pass loses its answer.
            if (std::exchange(loseAnswer, false)) return ScriptedResponse::dropped();
            return ScriptedResponse::json(201, answer);
        });
        server.route("GET", "/reports/mine", [&](const testing_support::RecordedRequest&) {
            return ScriptedResponse::json(200, made);
        });
        clock->advance(1000);
        // The id is made before the first try and passed again on the second, as a form that stays
        // open would do; this is what ties the two tries together.
        const QString unsent = ReportsService::newLocalId();
        EXPECT_ANY_THROW(runTask(service().submitReport("bug", "Crash", "On save", std::nullopt, unsent)));
        ASSERT_EQ(made.size(), 1u);
        ASSERT_EQ(cachedIds(), QStringList({unsent}));

        // The list already holds s1, so the unsent copy has to give way to it before anything is
        // sent again.
        if (c.listFirst) {
            QStringList shown;
            for (const ReportItem& r : runTask(service().getMyReports())) shown << r.id;
            EXPECT_EQ(shown, QStringList({"s1"}));
            EXPECT_EQ(cachedIds(), QStringList({"s1"}));
        }
        // In the second case the copy is already gone from the store, yet sending under its id
        // must still lead to the same report and not a new one.
        runTask(service().submitReport("bug", "Crash", "On save", std::nullopt, unsent));
        EXPECT_EQ(made.size(), 1u) << made.dump();
        EXPECT_EQ(cachedIds(), QStringList({"s1"}));
        QStringList shown;
        for (const ReportItem& r : runTask(service().getMyReports())) shown << r.id;
        EXPECT_EQ(shown, QStringList({"s1"}));

        const auto sent = server.requestsTo("/reports");
        ASSERT_GE(sent.size(), 2);
        // The same non-empty request id on every try is what lets the server recognise the repeat;
        // a fresh id would make a second report, s2.
        for (const auto& r : sent) EXPECT_EQ(r.header("X-Client-Request-Id"), sent[0].header("X-Client-Request-Id"));
        EXPECT_FALSE(sent[0].header("X-Client-Request-Id").value_or(QByteArray()).isEmpty());
        // Clears the recorded requests so that index 0 in the next pass is that pass's own first
        // try.
        server.clearRequests();
    }
}

// A reply of the conversation goes with a client request id; sent again under the same id (the text put back after
// a lost answer), the server answers with the message it made.
TEST_F(ReportsServiceTest, AReplySentAgainGoesUnderItsRequestId) {
    server.route("POST", "/reports/*", ScriptedResponse::json(201, Json::parse(R"({"id":"m1","body":"Thanks"})")));
    runTask(service().sendReportMessage("r1", "Thanks", QStringLiteral("reply-1")));
    runTask(service().sendReportMessage("r1", "Thanks", QStringLiteral("reply-1")));
    // Without an id from the caller the service makes one itself, so this reply counts as a new
    // message even though its text is the same.
    runTask(service().sendReportMessage("r1", "Thanks"));
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].header("X-Client-Request-Id"), QByteArray("reply-1"));
    EXPECT_EQ(sent[1].header("X-Client-Request-Id"), QByteArray("reply-1"));
    const QByteArray fresh = sent[2].header("X-Client-Request-Id").value_or(QByteArray());
    EXPECT_FALSE(fresh.isEmpty());
    EXPECT_NE(fresh, QByteArray("reply-1"));
}

TEST_F(ReportsServiceTest, DetailAndConversationUseTheIdAsOneSegment) {
    // One route serves both addresses, so the handler tells them apart by the end of the raw path,
    // before any percent-decoding.
    server.route("GET", "/reports/*", [](const testing_support::RecordedRequest& r) {
        if (r.rawPath.endsWith("/messages"))
            return ScriptedResponse::json(200, Json::parse(R"([{"id":"m1","body":"Hi"},"x"])"));
        return ScriptedResponse::json(200, Json::parse(R"({"id":"a/b","title":"T"})"));
    });
    server.route("POST", "/reports/*", ScriptedResponse::json(201, Json::parse(R"({"id":"m2","body":"Thanks"})")));
    // The slash in the id has to travel as %2F. Sent as it is, "a/b" would become two path
    // segments and name a different address.
    EXPECT_EQ(runTask(service().getReportDetail("a/b")).title, "T");
    // The server's list has two entries, but "x" is not an object and is skipped.
    EXPECT_EQ(runTask(service().getReportMessages("a/b")).size(), 1);
    EXPECT_EQ(runTask(service().sendReportMessage("a/b", "  Thanks  ")).body, QStringLiteral("Thanks"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_TRUE(requests[0].rawPath.endsWith("/reports/a%2Fb"));
    EXPECT_TRUE(requests[1].rawPath.endsWith("/reports/a%2Fb/messages"));
    EXPECT_EQ(json::dump(requests[2].json()), R"({"body":"Thanks"})");

    // Both answers carry a success status but the wrong shape, an array and a plain text. The
    // service throws its own error instead of returning an empty record.
    server.route("GET", "/reports/*", ScriptedResponse::json(200, Json::array()));
    server.route("POST", "/reports/*", ScriptedResponse::json(201, Json("ok")));
    EXPECT_THROW(runTask(service().getReportDetail("r1")), ReportsError);
    EXPECT_THROW(runTask(service().sendReportMessage("r1", "x")), ReportsError);
    server.clearRequests();
    // Blank ids would leave the segment empty, and "." or ".." are path steps that can lead to
    // another address. They are refused before a request is made, which the count of 0 confirms.
    for (const char* id : {"", " ", "..", "."}) EXPECT_THROW(runTask(service().getReportDetail(id)), ReportsError) << id;
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ReportsServiceTest, UploadPresignsPutsConfirmsAndReturnsTheFileAddress) {
    // The test server also plays the storage, under its origin and outside the API's base address.
    const QString put = server.origin() + "/storage/put-here";
    server.route("POST", "/uploads/presign",
                 ScriptedResponse::json(200, Json{{"data", Json{{"uploadUrl", json::toStd(put)}, {"key", "reports/a b.jpg"}}}}));
    server.route("PUT", "/storage/put-here", ScriptedResponse::empty(200));
    // The confirm step fails on purpose: the picture is already stored by then, so the service
    // logs the failure and still returns the address.
    server.route("POST", "/uploads/confirm", ScriptedResponse::json(500, Json::object()));
    LogCapture log;
    const QString address = runTask(service().uploadReportImage(QByteArray("JPEGDATA"), "shot.jpg"));
    // The key is encoded for the query, with the slash as %2F and the space as a plus sign. The
    // confirm request further down sends the same key in its plain form.
    EXPECT_EQ(address, base() + "/uploads/file?key=reports%2Fa+b.jpg");
    EXPECT_TRUE(log.containsPart("[ReportsService] Upload confirm non-fatal: "));
    EXPECT_EQ(json::dump(server.requestsTo("/uploads/presign")[0].json()),
              R"({"purpose":"bug_report_image","filename":"shot.jpg","contentType":"image/jpeg","size":8})");
    const auto puts = server.requestsTo("/storage/put-here");
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts[0].body, "JPEGDATA");
    EXPECT_EQ(puts[0].header("Content-Type").value_or(""), "image/jpeg");
    // The sign-in token belongs to the API, so the request to storage must go out without it.
    EXPECT_FALSE(puts[0].hasHeader("Authorization"));
    EXPECT_EQ(json::dump(server.requestsTo("/uploads/confirm")[0].json()), R"({"key":"reports/a b.jpg"})");
}

TEST_F(ReportsServiceTest, UploadFailures) {
    const std::string put = json::toStd(server.origin() + "/storage/put-here");
    server.route("PUT", "/storage/put-here", ScriptedResponse::empty(403));
    struct Case {
        const char* name;
        Json presign;
        const char* message;
    };
    // An unusable address gives the same message as a missing one: plain http on another host and
    // an address with a user name and password are both refused. The test server's own address is
    // accepted, as the last case gets as far as the PUT. That case also shows that "url" is read
    // as well as "uploadUrl".
    const Case cases[] = {
        {"not an object", Json::array(), "Invalid server response for image upload"},
        {"no address", Json{{"key", "k"}}, "Could not obtain upload URL from server"},
        {"plain http elsewhere", Json{{"uploadUrl", "http://storage.example.com/x"}}, "Could not obtain upload URL from server"},
        {"credentials", Json{{"uploadUrl", "https://user:pw@storage.example.com/x"}}, "Could not obtain upload URL from server"},
        {"refused put", Json{{"url", put}, {"key", "k"}}, "Failed to upload image data to storage (403)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("POST", "/uploads/presign", ScriptedResponse::json(200, c.presign));
        try {
            runTask(service().uploadReportImage(QByteArray("x"), "a.jpg"));
            // Without this line a call that does not throw would pass unnoticed. Exceptions of
            // other types are not caught and fail the test too.
            ADD_FAILURE() << "no failure";
        } catch (const ReportsError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    server.route("PUT", "/storage/put-here", ScriptedResponse::empty(200));
    // A fileUrl in the answer is returned as it is, so no key is needed. With neither of the two,
    // as in the next answer, there is no address to return and the upload fails.
    server.route("POST", "/uploads/presign", ScriptedResponse::json(200, Json{{"uploadUrl", put}, {"fileUrl", "https://cdn/x.jpg"}}));
    EXPECT_EQ(runTask(service().uploadReportImage(QByteArray("x"), "a.jpg")), "https://cdn/x.jpg");
    server.route("POST", "/uploads/presign", ScriptedResponse::json(200, Json{{"uploadUrl", put}}));
    EXPECT_THROW(runTask(service().uploadReportImage(QByteArray("x"), "a.jpg")), ReportsError);
}

// A storage upload whose kept-alive connection closes before any answer reaches storage once (the transport never
// sends the picture again on its own) and fails; nothing is confirmed.
TEST_F(ReportsServiceTest, AnUploadWhoseConnectionClosesUnansweredGoesOnce) {
    const std::string put = json::toStd(server.origin() + "/storage/put-here");
    server.route("POST", "/uploads/presign", ScriptedResponse::json(200, Json{{"uploadUrl", put}, {"key", "k"}}));
    server.route("PUT", "/storage/put-here", ScriptedResponse::dropped());
    try {
        runTask(service().uploadReportImage(QByteArray("JPEGDATA"), "a.jpg"));
        ADD_FAILURE() << "no failure";
    } catch (const NetworkError& e) {
        EXPECT_STREQ(e.what(), "Connection closed before an answer arrived");
    }
    // Waits for the server to fall quiet before counting, so that a repeated PUT arriving late
    // would still be seen.
    ASSERT_TRUE(server.waitIdle(200));
    EXPECT_EQ(server.requestsTo("/storage/put-here").size(), 1);
    EXPECT_TRUE(server.requestsTo("/uploads/confirm").isEmpty());
}

TEST_F(ReportsServiceTest, UploadGivesUpAfterItsTimeOut) {
    const std::string put = json::toStd(server.origin() + "/storage/slow");
    server.route("POST", "/uploads/presign", ScriptedResponse::json(200, Json{{"uploadUrl", put}, {"key", "k"}}));
    ScriptedResponse slow = ScriptedResponse::empty(200);
    // The answer is put off long enough that the time-out has to come first.
    slow.delayMs = 60'000;
    server.route("PUT", "/storage/slow", slow);
    bool done = false;
    std::exception_ptr error;
    // The task is moved into the coroutine's own parameter, which keeps it alive while suspended.
    // Nobody awaits the outer coroutine, so the exception is stored and checked at the end of the
    // test.
    [](QCoro::Task<QString> t, bool& d, std::exception_ptr& e) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            e = std::current_exception();
        }
        d = true;
    }(service().uploadReportImage(QByteArray("x"), "a.jpg"), done, error);
    // The clock may move only once the PUT is under way. Advanced earlier, the time would pass
    // before the upload's time limit had begun to run.
    ASSERT_TRUE(testing_support::waitUntil([&] { return server.requestsTo("/storage/slow").size() == 1; }));
    // Moves the fake clock by the whole limit at once, so the test does not wait for it in real
    // time.
    clock->advance(ReportsService::kUploadTimeoutMs);
    ASSERT_TRUE(testing_support::waitUntil([&] { return done; }));
    EXPECT_THROW(std::rethrow_exception(error), TimeoutError);
}

TEST_F(ReportsServiceTest, ResolvingImageReferences) {
    const QString b = base();
    struct Case {
        std::optional<QString> reference;
        QString expected;
    };
    // Addresses ending in /uploads/file move to the current base with the key exactly as written,
    // so a%2Fb and a+b stay, and other parameters are dropped. On another path the key is encoded
    // again: the plus in a+b is taken literally and becomes a%2Bb. A key that cannot be decoded,
    // such as a%zz, leaves the address unchanged, and a path without a host gets the base in
    // front.
    const Case cases[] = {
        {std::nullopt, ""},
        {QStringLiteral("   "), ""},
        {QStringLiteral("data:image/png;base64,AA"), "data:image/png;base64,AA"},
        {QStringLiteral("https://old.host/api/uploads/file?x=1&key=a%2Fb"), b + "/uploads/file?key=a%2Fb"},
        {QStringLiteral("https://old.host/uploads/file?key=a+b"), b + "/uploads/file?key=a+b"},
        {QStringLiteral("https://cdn.example.com/img?key=a+b&x=1"), b + "/uploads/file?key=a%2Bb"},
        {QStringLiteral("https://cdn.example.com/img?key=a%zz"), "https://cdn.example.com/img?key=a%zz"},
        {QStringLiteral("/uploads/other.png"), b + "/uploads/other.png"},
        {QStringLiteral(" https://cdn.example.com/x.png "), "https://cdn.example.com/x.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference.value_or("<none>").toStdString());
        EXPECT_EQ(ReportsService::instance().resolveImageUrl(c.reference), c.expected);
    }
}

} // namespace
