// The token stays within the API's origin, and no answer is taken in beyond its bound.
#include "QtPrinters.h"
#include "TaskRunner.h"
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
constexpr qint64 kApiCap = 16 * kMiB;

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
        std::unique_ptr<QNetworkReply> reply(network::manager().get(request));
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

} // namespace
