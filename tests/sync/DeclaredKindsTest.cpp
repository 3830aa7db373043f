// Every test's store fixture checks, at its end, that each change queued through the outbox names a declared kind of
// record: the check itself fails a change of no declared kind and passes the app's kinds and a test's made-up paths.
#include "StoreFixture.h"
#include "sync/SyncFixture.h"

#include "services/infra/ApiClient.h"
#include "services/sync/DirectCalls.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using testing_support::runTask;

namespace {

SyncAction queuedTo(const char* method, const char* endpoint) {
    SyncAction a;
    a.id = QStringLiteral("a1");
    a.method = QString::fromLatin1(method);
    a.endpoint = QString::fromLatin1(endpoint);
    return a;
}

TEST(DeclaredKindsTest, AQueuedChangeOfNoDeclaredKindFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(testing_support::expectDeclaredKinds({queuedTo("POST", "/reports/r1/share")}),
                            "names no declared kind of record (RecordNames): POST /reports/r1/share");
    testing_support::expectDeclaredKinds({queuedTo("POST", "/reports/r1/share")}, {QStringLiteral("/reports")});
    const SyncAction declared[] = {
        queuedTo("POST", "/syllabus-tracker"), queuedTo("PUT", "/habits/entries"), queuedTo("PUT", "/habits/notes"),
        queuedTo("PATCH", "/user/profile"),    queuedTo("POST", "/notifications/mark-all-read"),
        queuedTo("DELETE", "/notifications/n1"),
    };
    testing_support::expectDeclaredKinds({std::begin(declared), std::end(declared)});
}

TEST(DeclaredKindsTest, AChangeOfARecordListSentBesideTheOutboxFailsTheTest) {
    using testing_support::SentChange;
    EXPECT_NONFATAL_FAILURE(
        testing_support::expectChangesThroughTheOutbox({SentChange{QStringLiteral("POST"), QStringLiteral("/syllabus-tracker"), false}}),
        "went beside the outbox: POST /syllabus-tracker");
    EXPECT_NONFATAL_FAILURE(
        testing_support::expectChangesThroughTheOutbox({SentChange{QStringLiteral("PATCH"), QStringLiteral("/user/profile"), false}}),
        "went beside the outbox: PATCH /user/profile");
    // Through the outbox, a direct call the app names, and a path of no declared list pass.
    testing_support::expectChangesThroughTheOutbox({
        SentChange{QStringLiteral("POST"), QStringLiteral("/syllabus-tracker"), true},
        SentChange{QStringLiteral("POST"), QStringLiteral("/auth/login"), false},
        SentChange{QStringLiteral("POST"), QStringLiteral("/popups/p1/vote"), false},
        SentChange{QStringLiteral("POST"), QStringLiteral("/timetables"), false},
    });
}

// The direct calls are named by method and whole path, "*" standing for one segment: nothing below or beside them.
TEST(DeclaredKindsTest, DirectCallsNameTheirMethodAndWholePath) {
    const struct {
        const char* method;
        const char* path;
        bool allowed;
    } cases[] = {
        {"POST", "/popups/p1/vote", true},   {"POST", "/popups/p1", false},        {"POST", "/popups//vote", false},
        {"POST", "/timetables", true},       {"PATCH", "/timetables", false},      {"POST", "/timetables/t1/slots", false},
        {"DELETE", "/push/devices", true},   {"POST", "/reports/r1/messages", true}, {"POST", "/reports/r1/share", false},
        {"POST", "/auth/login?x=1", true},   {"PATCH", "/user/profile", false},    {"POST", "/syllabus-tracker/custom", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DirectCalls::allows(QString::fromLatin1(c.method), QString::fromLatin1(c.path)), c.allowed)
            << c.method << ' ' << c.path;
    for (const DirectCall& call : DirectCalls::all()) EXPECT_FALSE(call.why.isEmpty()) << call.path.toStdString();
}

// The client tells the fixture which change requests the outbox sent: a service's own call to a record list is
// caught, the outbox's send of the same change is not.
class ChangesBesideTheOutboxTest : public SyncFixture {};

TEST_F(ChangesBesideTheOutboxTest, TheClientTellsWhichChangesTheOutboxSent) {
    server->route("POST", "/todos", testing_support::ScriptedResponse::json(201, Json{{"id", "t1"}}));
    runTask(ApiClient::instance().post(QStringLiteral("/todos"), Json{{"title", "by hand"}}));
    runTask(sync().submit(QStringLiteral("/todos"), QStringLiteral("POST"), Json{{"title", "queued"}}, QStringLiteral("td_1")));
    ASSERT_EQ(sentChanges().size(), 2u);
    EXPECT_FALSE(sentChanges()[0].byOutbox);
    EXPECT_TRUE(sentChanges()[1].byOutbox);
    EXPECT_NONFATAL_FAILURE(testing_support::expectChangesThroughTheOutbox(sentChanges()), "POST /todos");
    sendsChangesItself();
}

} // namespace
