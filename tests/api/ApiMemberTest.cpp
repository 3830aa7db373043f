/*
 * Checks how ApiClient::getMember takes one member out of a JSON answer, or the whole answer when
 * the member name is empty, and passes it to a reader. Each test scripts the answer of /thing,
 * calls read(), and compares the value or the captured log lines.
 */
#include "ApiFixture.h"
#include "LogCapture.h"
#include "TaskRunner.h"

#include "core/Log.h"
#include "services/infra/ApiClient.h"

#include <gtest/gtest.h>

namespace {

using testing_support::LogCapture;
using testing_support::runTask;
using testing_support::ScriptedResponse;

// A throw here is how a reader reports an unreadable record; the last test expects this exact
// message in the log.
QString readName(const Json& object) {
    const Json* name = json::find(object, {"name"});
    if (!name || !name->is_string()) throw json::ReadError("\"name\" is not text");
    return json::fromStd(name->get<std::string>());
}

class ApiMemberTest : public ApiFixture {
protected:
    std::optional<QString> read(const QString& member) {
        const ApiClient::LogTag log{lcApi, QStringLiteral("[Member test]")};
        return runTask(ApiClient::instance().getMember<QString>(QStringLiteral("/thing"), member, log, readName));
    }
};

TEST_F(ApiMemberTest, ReadsTheMemberOrTheWholeAnswer) {
    // Both levels hold a "name", so the value tells which object reached readName: "x" is the
    // item, "whole" the root.
    server->route("GET", "/thing", ScriptedResponse::json(200, Json::parse(R"({"name":"whole","item":{"name":"x"}})")));
    EXPECT_EQ(read(QStringLiteral("item")), QString("x"));
    EXPECT_EQ(read(QString()), QString("whole"));
}

// What the operation needs is missing: nothing, and no line (the answer came; it held no record).
TEST_F(ApiMemberTest, AnAnswerWithoutTheMemberGivesNothingQuietly) {
    LogCapture log;
    // Null, absent, or not an object; the last two answers are not objects themselves.
    for (const char* answer : {R"({"item":null})", R"({})", R"({"item":[1]})", R"({"item":"x"})", R"([])", R"("t")"}) {
        server->route("GET", "/thing", ScriptedResponse::json(200, Json::parse(answer)));
        EXPECT_FALSE(read(QStringLiteral("item")).has_value()) << answer;
    }
    EXPECT_EQ(log.count(QStringLiteral("[Member test]")), 0);
}

TEST_F(ApiMemberTest, AFailedRequestOrAnUnreadableRecordIsLoggedOnceUnderTheTag) {
    server->route("GET", "/thing", ScriptedResponse::json(200, Json::parse(R"({"item":{"name":5}})")));
    LogCapture log;
    EXPECT_FALSE(read(QStringLiteral("item")).has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("[Member test]: \"name\" is not text")));

    // Drops the first case's tagged line, which would otherwise make the count below 2.
    log.clear();
    server->route("GET", "/thing", ScriptedResponse::json(503, {{"message", "down"}}));
    EXPECT_FALSE(read(QStringLiteral("item")).has_value());
    EXPECT_EQ(log.count(QStringLiteral("[Member test]: ")), 1);
    EXPECT_TRUE(log.containsPart(QStringLiteral("down")));
}

} // namespace
