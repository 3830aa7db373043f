// Subject tags: the seven defaults, the server's list with the store as fallback, adding and deleting.
#include "SessionFixture.h"

namespace sessions_test {
namespace {

// Writes and reads the tag list straight in the store, past the service, so a test can set what
// the service will find and check what it leaves behind. Both helpers use one key and one form, a
// list of objects with a "name".
class SubjectTagsTest : public SessionFixture {
protected:
    // Replaces the stored list. An empty argument leaves an empty list under the key, which is not
    // the same as a key that was never written.
    static void storeTags(const QStringList& tags) {
        JsonList list;
        for (const auto& t : tags) list.push_back(Json{{"name", json::toStd(t)}});
        LocalStorageService::instance().saveEntityList(StoreKeys::cachedUserSubjects, list);
    }
    // Gives the names in stored order, with spaces and duplicates as they are, so a comparison
    // also notices a change of order or an unwanted trim.
    static QStringList storedTags() {
        QStringList out;
        for (const Json& e : stored(StoreKeys::cachedUserSubjects)) out << json::str(e, {"name"});
        return out;
    }
};

// The order counts: the tests compare whole lists.
const QStringList kDefaults = {"Mathematics", "Reasoning", "English", "General Awareness", "Current Affairs",
                               "Mock Test", "Vocabulary"};

TEST_F(SubjectTagsTest, NoStoreAndNoServerGiveTheSevenDefaults) {
    goOffline();
    LogCapture log;
    EXPECT_EQ(service()._loadCachedUserSubjects(), kDefaults);
    EXPECT_EQ(runTask(service().fetchUserSubjects()), kDefaults);
    EXPECT_TRUE(log.containsPart("[User Subjects Fetch Info]: "));
    // The defaults are an answer, not data: neither call may write them, so the raw preference has
    // to be absent altogether.
    EXPECT_FALSE(LocalStorageService::instance().prefs().getString(StoreKeys::cachedUserSubjects).has_value());
}

TEST_F(SubjectTagsTest, FetchReadsTheAnswerShapesAndStoresTheTags) {
    struct Case {
        const char* answer;
        QStringList tags;
    };
    // Of the first answer's seven entries three remain: "Physics", the number 7 as text, and "
    // Chem " with its spaces. The empty string, the object without a name, the blank name and the
    // null drop out. Duplicates stay, as "Bio" twice shows.
    const Case cases[] = {
        {R"({"subjects":[{"name":"Physics"},"",{"title":"x"},{"name":7},"  Chem ",{"name":" "},null]})",
         {"Physics", "7", "  Chem "}},
        {R"({"data":["Bio","Bio"]})", {"Bio", "Bio"}},
        {R"(["Art"])", {"Art"}},
        {R"({"data":{"subjects":["x"]}})", {}}, // no list where one is looked for
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Seeded anew in each round, else the last case would fall back to the previous round's
        // "Art" instead of "Cached".
        storeTags({"Cached"});
        server->route("GET", "/user/subjects", ScriptedResponse::json(200, Json::parse(c.answer)));
        // A case without tags stands for an answer with no usable list, which must leave the
        // cached tags in place.
        const QStringList expected = c.tags.isEmpty() ? QStringList({"Cached"}) : c.tags;
        EXPECT_EQ(runTask(service().fetchUserSubjects()), expected);
        EXPECT_EQ(storedTags(), expected);
        EXPECT_EQ(service()._loadCachedUserSubjects(), expected);
    }
}

TEST_F(SubjectTagsTest, AnEmptyAnswerKeepsTheDefaults) {
    server->route("GET", "/user/subjects", ScriptedResponse::json(200, Json::parse(R"({"data":[]})")));
    EXPECT_EQ(runTask(service().fetchUserSubjects()), kDefaults);
    EXPECT_TRUE(stored(StoreKeys::cachedUserSubjects).empty());
}

TEST_F(SubjectTagsTest, AddTrimsStoresOnceIgnoringCaseAndAlwaysSends) {
    storeTags({"Physics"});
    server->route("POST", "/user/subjects", ScriptedResponse::json(201, Json::object()));
    // Differs from the stored "Physics" in case and outer spaces, so the stored spelling stays,
    // yet the trimmed name is still posted.
    EXPECT_TRUE(runTask(service().addUserSubject(QStringLiteral("  physics  "))).added);
    EXPECT_EQ(storedTags(), QStringList({"Physics"}));
    EXPECT_TRUE(runTask(service().addUserSubject(QStringLiteral(" Organic Chemistry"))).added);
    EXPECT_EQ(storedTags(), QStringList({"Physics", "Organic Chemistry"}));
    const auto posts = server->requestsTo("/user/subjects");
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(json::dump(posts[0].json()), R"({"name":"physics"})");
    EXPECT_EQ(json::dump(posts[1].json()), R"({"name":"Organic Chemistry"})");

    EXPECT_FALSE(runTask(service().addUserSubject(QStringLiteral("   "))).added);
    // Still the two earlier posts: a blank name is refused before a request is made.
    EXPECT_EQ(server->requestsTo("/user/subjects").size(), 2);
}

TEST_F(SubjectTagsTest, AddOfflineStoresAndQueues) {
    goOffline();
    LogCapture log;
    EXPECT_TRUE(runTask(service().addUserSubject(QStringLiteral("Physics"))).added);
    EXPECT_EQ(storedTags(), QStringList({"Physics"}));
    EXPECT_TRUE(log.containsPart("[Add Subject Offline Fallback]: "));
    ASSERT_EQ(outbox().size(), 1u);
    EXPECT_EQ(outbox()[0].method, "POST");
    EXPECT_EQ(outbox()[0].endpoint, "/user/subjects");
    // The queued body equals the one sent when online, so a replay needs no rework.
    EXPECT_EQ(json::dump(outbox()[0].payload), R"({"name":"Physics"})");
}

TEST_F(SubjectTagsTest, DeleteEncodesTheTagAsOnePathSegment) {
    struct Case {
        const char* tag;
        const char* sentPath;
    };
    // The name is trimmed first, then encoded: a raw "/", "?" or "#" would split the path or end
    // it. "É" is two bytes in UTF-8, hence %C3%89. The dots of ".." are encoded twice, "." to
    // "%2E" to "%252E", because URL handling may read "%2E%2E" as a step up.
    const Case cases[] = {
        {"Mock Test", "/user/subjects/Mock%20Test"},
        {" a/b?c#d ", "/user/subjects/a%2Fb%3Fc%23d"},
        {"it's (1)!*~-_.", "/user/subjects/it's%20(1)!*~-_."},
        {"Économie", "/user/subjects/%C3%89conomie"},
        {"..", "/user/subjects/%252E%252E"},
    };
    server->route("DELETE", "/user/subjects/*", ScriptedResponse::json(200, Json::object()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        // sent() is compared as a whole list, so the previous round's request must be gone.
        server->clearRequests();
        EXPECT_TRUE(runTask(service().deleteUserSubject(QString::fromUtf8(c.tag))));
        EXPECT_EQ(sent(), QStringList({QString("DELETE ") + c.sentPath}));
    }
}

TEST_F(SubjectTagsTest, DeleteRemovesEveryCaseOfTheTagAndQueuesWhenOffline) {
    storeTags({"Physics", "Bio", "PHYSICS"});
    goOffline();
    LogCapture log;
    EXPECT_TRUE(runTask(service().deleteUserSubject(QStringLiteral(" physics"))));
    EXPECT_EQ(storedTags(), QStringList({"Bio"}));
    EXPECT_TRUE(log.containsPart("[Delete Subject Offline Fallback]: "));
    ASSERT_EQ(outbox().size(), 1u);
    EXPECT_EQ(outbox()[0].method, "DELETE");
    // The path carries the trimmed name as it was given, not a stored spelling.
    EXPECT_EQ(outbox()[0].endpoint, "/user/subjects/physics");
}

TEST_F(SubjectTagsTest, DeletingADefaultChangesNothingHereButIsSentAndABlankNameIsRefused) {
    server->route("DELETE", "/user/subjects/*", ScriptedResponse::json(200, Json::object()));
    EXPECT_TRUE(runTask(service().deleteUserSubject(QStringLiteral("Vocabulary"))));
    // With nothing stored the loader still answers with the seven, "Vocabulary" among them,
    // although the deletion was sent.
    EXPECT_EQ(service()._loadCachedUserSubjects(), kDefaults);
    EXPECT_EQ(sent(), QStringList({"DELETE /user/subjects/Vocabulary"}));

    EXPECT_FALSE(runTask(service().deleteUserSubject(QStringLiteral("  "))));
    EXPECT_EQ(sent().size(), 1);
}

} // namespace
} // namespace sessions_test
