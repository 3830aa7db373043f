// Every test's store fixture checks, at its end, that each change queued through the outbox names a declared kind of
// record: the check itself fails a change of no declared kind and passes the app's kinds and a test's made-up paths.
#include "StoreFixture.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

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

} // namespace
