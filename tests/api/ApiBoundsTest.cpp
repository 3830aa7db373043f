// The token stays within the API's origin, and no answer is taken in beyond its bound.
#include "LogCapture.h"
#include "QtPrinters.h"
#include "TaskRunner.h"
#include "PhotographedNotes.h"
#include "TestServer.h"
#include "constants/AppEnv.h"
#include "core/Network.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ConnectivityService.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::TestServer;
using testing_support::waitUntil;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// A bound of the client's own size would make every over-the-bound case here stream hundreds of mebibytes: the
// cases run against a smaller one, and the default is checked by its declared-length refusal alone.
constexpr qint64 kApiCap = 4 * kMiB;

class ApiBoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServiceRegistry::instance().reset();
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(elsewhere.start());
        AppEnv::setApiBaseUrlOverride(server.apiBase());
        api().setTokens(QStringLiteral("secret-access-token"));
    }
    void TearDown() override {
        ServiceRegistry::instance().reset();
        AppEnv::setApiBaseUrlOverride(std::nullopt);
        server.stop();
        elsewhere.stop();
    }
    static ApiClient& api() { return ApiClient::instance(); }

    // What a call ended with: its answer's size, or the failure's status and message.
    struct Outcome {
        bool ok = false;
        qsizetype textSize = -1;
        int status = 0;
        QString message;
    };
    static Outcome outcomeOf(QCoro::Task<Json> task) {
        Outcome out;
        try {
            const Json answer = runTask(std::move(task));
            out.ok = true;
            if (answer.is_string()) out.textSize = qsizetype(answer.get_ref<const std::string&>().size());
        } catch (const ApiException& e) {
            out.status = e.statusCode();
            out.message = e.message();
        } catch (const std::exception& e) {
            out.message = QString::fromUtf8(e.what());
        }
        return out;
    }

    TestServer server;
    TestServer elsewhere; // another origin: the same host on another port
};

TEST_F(ApiBoundsTest, ARedirectToAnotherOriginNeverCarriesTheToken) {
    const QString away = elsewhere.apiBase() + QStringLiteral("/landing");
    const QString near = server.apiBase() + QStringLiteral("/landing");
    server.route("GET", "/landing", ScriptedResponse::json(200, {{"landed", true}}));
    elsewhere.setFallback([](const auto&) { return ScriptedResponse::json(200, {{"landed", true}}); });
    const auto redirectTo = [](const QString& target) {
        ScriptedResponse moved = ScriptedResponse::empty(302);
        moved.headers = {{"Location", target.toUtf8()}};
        return moved;
    };
    // The shared manager's own rule, for a request that sets none.
    const auto bareGet = [this](QString path) -> QCoro::Task<Json> {
        QNetworkRequest request(QUrl(server.apiBase() + path));
        request.setRawHeader("Authorization", "Bearer secret-access-token");
        network::ReplyPtr reply(network::manager().get(request));
        co_await network::finishWithin(reply.get(), 10000);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError) throw ApiException(status, reply->errorString());
        co_return json::parse(reply->readAll()).value_or(Json());
    };
    struct Case {
        const char* name;
        QByteArray method;
        std::function<QCoro::Task<Json>()> call;
        bool sameOrigin;
    };
    const std::vector<Case> cases{
        {"GET", "GET", [] { return api().get(QStringLiteral("/moved")); }, false},
        {"POST turned into GET", "POST", [] { return api().post(QStringLiteral("/moved"), Json{{"a", 1}}); }, false},
        {"the manager's default", "GET", [&] { return bareGet(QStringLiteral("/moved")); }, false},
        {"GET within the origin", "GET", [] { return api().get(QStringLiteral("/moved")); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        elsewhere.clearRequests();
        server.route(c.method, "/moved", redirectTo(c.sameOrigin ? near : away));
        const Outcome out = outcomeOf(c.call());
        EXPECT_TRUE(server.waitIdle());
        EXPECT_EQ(elsewhere.requestCount(), 0);
        if (c.sameOrigin) {
            EXPECT_TRUE(out.ok) << out.message.toStdString();
            const auto landed = server.requestsTo(QStringLiteral("/landing"));
            ASSERT_EQ(landed.size(), 1);
            EXPECT_EQ(landed[0].header("Authorization"), QByteArray("Bearer secret-access-token"));
        } else {
            EXPECT_FALSE(out.ok);
            EXPECT_EQ(out.status, 302);
        }
    }
    // The REST client's refusal is the redirecting answer's failure, not a lost connection.
    server.route("GET", "/moved", redirectTo(away));
    EXPECT_EQ(outcomeOf(api().get(QStringLiteral("/moved"))).message, u"Request failed with status 302");
    EXPECT_TRUE(ConnectivityService::instance().online());
}

TEST_F(ApiBoundsTest, AnAnswerOverTheCapIsAFailedRequestCutShort) {
    api().setMaxAnswerBytes(kApiCap);
    struct Case {
        const char* name;
        int status;
        qint64 bytes;
        bool chunked;
        bool fits;
    };
    const std::vector<Case> cases{
        {"just under, declared", 200, kApiCap - 1024, false, true},
        {"just under, chunked", 200, kApiCap - 1024, true, true},
        {"just over, declared", 200, kApiCap + 1, false, false},
        {"far over, declared", 200, 16 * kApiCap, false, false},
        {"far over, chunked", 200, 16 * kApiCap, true, false},
        {"far over, an error page", 500, 16 * kApiCap, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 before = server.generatedBytesWritten();
        server.route("GET", "/big", ScriptedResponse::generated(c.status, c.bytes, c.chunked));
        const Outcome out = outcomeOf(api().get(QStringLiteral("/big")));
        EXPECT_TRUE(waitUntil([&] { return server.generatingCount() == 0; })); // ended, or left by the client
        const qint64 written = server.generatedBytesWritten() - before;
        if (c.fits) {
            EXPECT_TRUE(out.ok) << out.message.toStdString();
            EXPECT_EQ(out.textSize, c.bytes);
            EXPECT_EQ(written, c.bytes);
            continue;
        }
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.message, QStringLiteral("Request failed with status %1").arg(c.status));
        // Given up once it passed the cap: the server got no further than what the transport reads ahead
        // (up to twice the cap) and the system's socket buffers.
        EXPECT_LT(written, 4 * kApiCap + 16 * kMiB);
        EXPECT_TRUE(server.waitIdle());
    }
    EXPECT_TRUE(ConnectivityService::instance().online());
}

// Only the answers that carry notes, photos inline, may be large: a notes list of twenty photographed notes loads
// whole, while any other answer of that size is refused, however it is sent.
TEST_F(ApiBoundsTest, AnOrdinaryAnswerPastItsBoundIsRefusedWhileAPhotographedNotesListLoads) {
    const QByteArray notesList = testing_support::photographedNotesList(20, testing_support::photoAddress());
    ASSERT_GT(notesList.size(), ApiClient::kMaxAnswerBytes);
    ASSERT_LT(notesList.size(), ApiClient::kMaxNotesAnswerBytes);
    const QByteArray notifications = json::dumpBytes(Json{
        {"notifications", Json::array({Json{{"id", "n1"}, {"message", std::string(notesList.size(), 'm')}}})}});
    struct Case {
        const char* name;
        QString path;
        QByteArray body;
        bool loads;
    };
    const std::vector<Case> cases{
        {"the notes list", QStringLiteral("/notes"), notesList, true},
        {"the notifications", QStringLiteral("/notifications"), notifications, false},
        {"the note folders", QStringLiteral("/notes/folders"), notesList, false},
        {"a sync pull", QStringLiteral("/sync/pull"), notesList, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("GET", c.path, ScriptedResponse::text(200, c.body));
        testing_support::LogCapture log;
        Json answer;
        qint64 refusedAt = 0;
        try {
            answer = runTask(api().get(c.path));
        } catch (const AnswerTooLarge& e) {
            refusedAt = e.bound();
            EXPECT_EQ(e.statusCode(), 200);
        }
        EXPECT_TRUE(server.waitIdle());
        if (c.loads) {
            EXPECT_EQ(refusedAt, 0);
            ASSERT_TRUE(answer.is_object());
            EXPECT_EQ(answer["notes"].size(), 20u);
        } else {
            EXPECT_EQ(refusedAt, ApiClient::kMaxAnswerBytes);
        }
        // A reply given up at its bound is not read again.
        EXPECT_FALSE(log.containsPart(QStringLiteral("device not open")));
    }
    // Each of the notes' routes is bounded as the list is; nothing else is.
    for (const char* path : {"/notes", "/notes?archived=true", "/notes/n1", "/notes/nt_1"})
        EXPECT_EQ(api().maxAnswerBytesFor(QString::fromLatin1(path)), ApiClient::kMaxNotesAnswerBytes) << path;
    for (const char* path : {"/notes/folders", "/notes/n1/share", "/notesx", "/notifications", "/sync/pull"})
        EXPECT_EQ(api().maxAnswerBytesFor(QString::fromLatin1(path)), ApiClient::kMaxAnswerBytes) << path;
}

TEST_F(ApiBoundsTest, TheDefaultBoundRefusesALongerDeclaredAnswerUnread) {
    server.route("GET", "/big", ScriptedResponse::generated(200, ApiClient::kMaxAnswerBytes + 1, false));
    const qint64 before = server.generatedBytesWritten();
    const Outcome out = outcomeOf(api().get(QStringLiteral("/big")));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, u"Request failed with status 200");
    EXPECT_TRUE(waitUntil([&] { return server.generatingCount() == 0; }));
    EXPECT_LT(server.generatedBytesWritten() - before, 16 * kMiB);
}

// A change of a record the server made is made, however large its answer: sending it again would only repeat the
// same upload and meet the same answer. A read past the bound has nothing to give, and neither has a create: the
// id of what it made is in the answer, and a create settled without it would be made again at the next save.
TEST_F(ApiBoundsTest, AChangeAnsweredWithSuccessPastTheBoundIsMadeAndNamesNothingButACreateFails) {
    api().setMaxAnswerBytes(64 * 1024);
    struct Case {
        const char* name;
        QByteArray method;
        std::function<QCoro::Task<Json>()> call;
        bool made;
    };
    const Json body{{"title", "A note"}};
    const std::vector<Case> cases{
        {"POST", "POST", [&] { return api().post(QStringLiteral("/large"), body); }, false},
        {"PUT", "PUT", [&] { return api().put(QStringLiteral("/large"), body); }, true},
        {"PATCH", "PATCH", [&] { return api().patch(QStringLiteral("/large"), body); }, true},
        {"DELETE", "DELETE", [&] { return api().del(QStringLiteral("/large")); }, true},
        {"GET", "GET", [] { return api().get(QStringLiteral("/large")); }, false},
    };
    for (const bool chunked : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (chunked ? ", chunked" : ", declared"));
            server.route(c.method, "/large", ScriptedResponse::generated(200, kMiB, chunked));
            testing_support::LogCapture log;
            const Outcome out = outcomeOf(c.call());
            EXPECT_TRUE(server.waitIdle());
            EXPECT_TRUE(ConnectivityService::instance().online());
            if (c.made) {
                EXPECT_TRUE(out.ok) << out.message.toStdString();
                EXPECT_TRUE(log.containsPart(QStringLiteral("Answer Not Read] /large")));
            } else {
                EXPECT_FALSE(out.ok);
                EXPECT_EQ(out.status, 200);
                EXPECT_EQ(out.message, u"Request failed with status 200");
            }
        }
    }
    // An error answer past the bound stays the server's refusal.
    server.route("PATCH", "/large", ScriptedResponse::generated(422, kMiB, false));
    const Outcome refused = outcomeOf(api().patch(QStringLiteral("/large"), body));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.status, 422);
}

// What arrived of a success that broke off is not the server's answer, for a read or a change alike.
TEST_F(ApiBoundsTest, ASuccessWhoseBodyBrokeOffIsAFailedRequest) {
    const QByteArray whole = json::dumpBytes(Json{{"id", "n1"}, {"title", std::string(4096, 'a')}});
    ScriptedResponse cut = ScriptedResponse::text(200, whole);
    cut.contentType = "application/json";
    cut.cutAfter = whole.size() / 2;
    // A gzip header, then a block of a kind that does not exist.
    ScriptedResponse corrupt =
        ScriptedResponse::text(200, QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + QByteArray(4096, '\xff'));
    corrupt.contentType = "application/json";
    corrupt.headers = {{"Content-Encoding", "gzip"}};
    struct Case {
        const char* name;
        QByteArray method;
        ScriptedResponse answer;
    };
    const std::vector<Case> cases{
        {"GET cut mid-body", "GET", cut},
        {"POST cut mid-body", "POST", cut},
        {"GET that does not decompress", "GET", corrupt},
        {"PATCH that does not decompress", "PATCH", corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route(c.method, "/broken", c.answer);
        const Outcome out = outcomeOf(c.method == "GET"    ? api().get(QStringLiteral("/broken"))
                                      : c.method == "POST" ? api().post(QStringLiteral("/broken"), Json{{"a", 1}})
                                                           : api().patch(QStringLiteral("/broken"), Json{{"a", 1}}));
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.status, 200);
        EXPECT_EQ(out.message, u"Request failed with status 200");
        EXPECT_TRUE(server.waitIdle());
    }
}

} // namespace
