/*
 * Drives the pop-up service against a scripted HTTP server and a real navigator, from the pending
 * fetch to the dialog and the vote and dismiss requests it sends back. The service is one shared
 * instance holding two separate pieces of state: the ids shown this session and a flag for a
 * dialog that is open. A check fetches, opens the dialog and stays unfinished until the dialog
 * closes. Tests that expect a dialog therefore start the check, wait for the dialog, act on it and
 * only then run the task to its end.
 */
#include "PromptFixture.h"

#include "services/prompts/PopupService.h"
#include "services/infra/SessionHooks.h"
#include "screens/prompts/AnnouncementPopupDialog.h"

#include <QLabel>

namespace prompts_test {
namespace {

// The title is built from the id, so "p1" gives "Title p1", which lets a test tell from the label
// which pop-up is on screen.
Json popupJson(const std::string& id, bool showEveryTime = false) {
    return Json{{"id", id}, {"title", "Title " + id}, {"body", "Body"}, {"kind", "info"}, {"showEveryTime", showEveryTime}};
}

class PopupServiceTest : public PromptFixture {
protected:
    static PopupService& service() { return PopupService::instance(); }

    // A route keeps answering, whereas an enqueued response is added per expected request. Tests
    // that run several checks rely on the route to offer the same pop-up again.
    void servePending(const Json& popup) {
        server->route("GET", "/popups/pending", ScriptedResponse::json(200, Json{{"popup", popup}}));
    }

    // Starts a check with the test's navigator; the task completes when the check has ended.
    QCoro::Task<> check() { return service().checkAndPrompt(navigator.get()); }

    // The dialog appears only after the fetch has been answered, so its presence has to be polled
    // instead of tested right after the check starts.
    bool waitForDialog() {
        return waitUntil([&] { return topDialog<AnnouncementPopupDialog>() != nullptr; });
    }
};

TEST_F(PopupServiceTest, FetchPendingReadsOnlyAnObjectUnderPopup) {
    LogCapture logs;
    // Four answers that hold no pop-up object: a null, a missing key, an array at the top level
    // although it contains a valid pop-up, and a string.
    const Json answers[] = {Json{{"popup", nullptr}}, Json::object(), Json::array({popupJson("a")}),
                            Json{{"popup", "x"}}};
    for (const Json& answer : answers) {
        server->enqueue("GET", "/popups/pending", ScriptedResponse::json(200, answer));
        EXPECT_FALSE(runTask(service().fetchPending()).has_value()) << json::dump(answer);
    }
    // Such answers mean "nothing pending" and are not errors, so the log must stay free of service
    // entries.
    EXPECT_EQ(logs.count(QStringLiteral("[PopupService")), 0);

    server->enqueue("GET", "/popups/pending", ScriptedResponse::json(200, Json{{"popup", popupJson("p1")}}));
    const auto popup = runTask(service().fetchPending());
    ASSERT_TRUE(popup.has_value());
    EXPECT_EQ(popup->id, "p1");
    EXPECT_EQ(server->requestsTo("/popups/pending").last().header("Authorization"), QByteArray("Bearer access-1"));
}

TEST_F(PopupServiceTest, FetchPendingFailuresYieldNoneAndLog) {
    LogCapture logs;
    // Here "popup" is an object, so it does get read, but showEveryTime is the string "true"
    // instead of a boolean. That counts as a failure and is logged, unlike the non-object answers
    // of the test above.
    server->enqueue("GET", "/popups/pending",
                   ScriptedResponse::json(200, Json{{"popup", Json{{"id", "x"}, {"showEveryTime", "true"}}}}));
    EXPECT_FALSE(runTask(service().fetchPending()).has_value());
    EXPECT_TRUE(logs.containsPart(QStringLiteral("[PopupService fetchPending error]: ")));

    // Without clearing, the entry from the first failure would satisfy the expectation for the 500
    // answer too.
    logs.clear();
    server->enqueue("GET", "/popups/pending", ScriptedResponse::json(500, Json{{"message", "boom"}}));
    EXPECT_FALSE(runTask(service().fetchPending()).has_value());
    EXPECT_TRUE(logs.containsPart(QStringLiteral("[PopupService fetchPending error]: ")));
}

TEST_F(PopupServiceTest, WithoutAccessTokenNothingIsSent) {
    ApiClient::instance().clearTokens();
    // A pop-up is ready on the server, so the zero request count and the missing overlay come from
    // the absent token and not from an empty answer.
    servePending(popupJson("p1"));
    EXPECT_FALSE(runTask(service().fetchPending()).has_value());
    runTask(check());
    EXPECT_EQ(requestsTo("/popups/pending"), 0);
    EXPECT_EQ(navigator->overlayCount(), 0);
    EXPECT_FALSE(service().isShowing());
}

TEST_F(PopupServiceTest, VoteSendsTheIndexAndReadsResults) {
    // The id "p/1" must travel as one path segment. Its slash is sent as %2F; a bare slash would
    // split the id and address another path.
    server->enqueue("POST", "/popups/p%2F1/vote",
                   ScriptedResponse::json(200, Json{{"ok", true},
                                                    {"pollResults", Json{{"totalVotes", 4},
                                                                         {"results", Json::array({Json{{"index", 1}, {"percentage", 75.9}}})}}}}));
    const auto stats = runTask(service().vote(QStringLiteral("p/1"), 1));
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->totalVotes, 4);
    // The percentage is cut to a whole number, not rounded: 75.9 becomes 75, not 76.
    EXPECT_EQ(stats->results.at(0).percentage, 75);
    const auto sent = server->requestsTo("/popups/p%2F1/vote");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].rawPath, "/api/app/v1/popups/p%2F1/vote");
    EXPECT_EQ(json::dump(sent[0].json()), R"({"optionIndex":1})");

    LogCapture logs;
    // A vote accepted without pollResults yields no statistics, the same return value as the 404
    // below. The caller can't tell the two apart from the result alone.
    server->enqueue("POST", "/popups/p1/vote", ScriptedResponse::json(200, Json{{"ok", true}}));
    EXPECT_FALSE(runTask(service().vote(QStringLiteral("p1"), 0)).has_value());
    server->enqueue("POST", "/popups/p1/vote", ScriptedResponse::json(404, Json{{"message", "gone"}}));
    EXPECT_FALSE(runTask(service().vote(QStringLiteral("p1"), 0)).has_value());
    EXPECT_TRUE(logs.containsPart(QStringLiteral("[PopupService vote error]: ")));
}

TEST_F(PopupServiceTest, DismissBodiesAndConfirmation) {
    // Each case pairs the snooze argument and the server's answer with the expected body and
    // return value. Zero and negative days are left out of the body just like an absent value, so
    // -2 sends {} while 3 sends snoozeDays. Only a boolean true under "ok" confirms: the string
    // "true" and a bare array both give false, even with status 200.
    struct Case {
        std::optional<int> days;
        Json answer;
        const char* body;
        bool confirmed;
    } cases[] = {
        {std::nullopt, Json{{"ok", true}}, "{}", true},
        {0, Json{{"ok", true}}, "{}", true},
        {-2, Json{{"ok", true}}, "{}", true},
        {3, Json{{"ok", true}}, R"({"snoozeDays":3})", true},
        {std::nullopt, Json{{"ok", "true"}}, "{}", false},
        {std::nullopt, Json::array(), "{}", false},
    };
    for (const auto& c : cases) {
        // Every case posts to the same path, so the recorded requests are dropped first; otherwise
        // the size check would fail from the second case on.
        server->clearRequests();
        server->enqueue("POST", "/popups/p1/dismiss", ScriptedResponse::json(200, c.answer));
        EXPECT_EQ(runTask(service().dismiss(QStringLiteral("p1"), c.days)), c.confirmed) << c.body;
        const auto sent = server->requestsTo("/popups/p1/dismiss");
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(json::dump(sent[0].json()), c.body);
    }
    LogCapture logs;
    server->enqueue("POST", "/popups/p1/dismiss", ScriptedResponse::json(500, Json::object()));
    EXPECT_FALSE(runTask(service().dismiss(QStringLiteral("p1"))));
    EXPECT_TRUE(logs.containsPart(QStringLiteral("[PopupService dismiss error]: ")));
}

TEST_F(PopupServiceTest, EmptyIdSendsNothing) {
    ApiClient::instance().clearTokens(); // neither checks the token
    EXPECT_FALSE(runTask(service().vote(QString(), 0)).has_value());
    EXPECT_FALSE(runTask(service().dismiss(QString(), 3)));
    EXPECT_EQ(server->requestCount(), 0);
}

TEST_F(PopupServiceTest, ShowsOncePerSessionUntilReset) {
    servePending(popupJson("p1"));
    // The task is kept instead of run at once, because it ends only when the dialog closes and the
    // tap that closes it comes later in this same test.
    auto first = check();
    ASSERT_TRUE(waitForDialog());
    EXPECT_TRUE(service().isShowing());
    // The id is recorded while the dialog is still open, not when it closes.
    EXPECT_TRUE(service().shownThisSession().contains("p1"));
    auto* dialog = topDialog<AnnouncementPopupDialog>();
    EXPECT_EQ(child<QLabel>(dialog, "announcementTitle")->text(), "Title p1");
    tapOutside();
    runTask(std::move(first));
    EXPECT_FALSE(service().isShowing());
    EXPECT_EQ(requestsTo("/popups/p1/dismiss"), 0); // a tap outside reports nothing

    // The second check still asks the server, which makes two fetches. It then finds p1 among the
    // ids already shown and opens nothing.
    runTask(check());
    EXPECT_EQ(requestsTo("/popups/pending"), 2);
    EXPECT_EQ(navigator->overlayCount(), 0);

    service().resetSession();
    auto again = check();
    ASSERT_TRUE(waitForDialog());
    tapOutside();
    runTask(std::move(again));
}

TEST_F(PopupServiceTest, ShowEveryTimeOpensAtEveryCheck) {
    servePending(popupJson("p1", true));
    // The id is already recorded in the second round, yet the dialog opens again because
    // showEveryTime overrides the session record.
    for (int i = 0; i < 2; ++i) {
        auto task = check();
        ASSERT_TRUE(waitForDialog());
        tapOutside();
        runTask(std::move(task));
        // Runs events still queued from this round before the next check begins.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(requestsTo("/popups/pending"), 2);
}

TEST_F(PopupServiceTest, DialogButtonsReportDismissAndSnooze) {
    server->route("POST", "/popups/*", ScriptedResponse::json(200, Json{{"ok", true}}));
    struct Case {
        const char* button;
        const char* body;
    } cases[] = {{"gotItButton", "{}"}, {"headerCloseButton", "{}"}, {"remindLaterButton", R"({"snoozeDays":3})"}};
    for (const auto& c : cases) {
        // All cases use the id p1, so without a reset the second one would find it already shown
        // and no dialog would open.
        service().resetSession();
        server->clearRequests();
        servePending(popupJson("p1"));
        auto task = check();
        ASSERT_TRUE(waitForDialog());
        click(child(topDialog<AnnouncementPopupDialog>(), c.button));
        runTask(std::move(task));
        // The end of the check is not taken as proof that the dismiss request has arrived, so the
        // count is polled before the body is read.
        ASSERT_TRUE(waitUntil([&] { return requestsTo("/popups/p1/dismiss") == 1; })) << c.button;
        EXPECT_EQ(json::dump(server->requestsTo("/popups/p1/dismiss")[0].json()), c.body) << c.button;
        EXPECT_TRUE(waitUntil([&] { return navigator->overlayCount() == 0; }));
    }
}

TEST_F(PopupServiceTest, VoteThroughTheDialogShowsTheServersResults) {
    Json popup = popupJson("p1");
    popup["pollQuestion"] = "Which?";
    popup["pollOptions"] = Json::array({"A", "B"});
    servePending(popup);
    server->route("POST", "/popups/p1/vote",
                 ScriptedResponse::json(200, Json{{"pollResults", Json{{"totalVotes", 10},
                                                                       {"results", Json::array({Json{{"index", 0}, {"percentage", 30}},
                                                                                                Json{{"index", 1}, {"percentage", 70}}})}}}}));
    auto task = check();
    ASSERT_TRUE(waitForDialog());
    auto* dialog = topDialog<AnnouncementPopupDialog>();
    // The option's number is its zero-based index: the second option, "B", is sent as optionIndex
    // 1.
    click(child(dialog, "pollOption_1"));
    ASSERT_TRUE(waitUntil([&] { return dialog->votedIndex() == 1; }));
    EXPECT_EQ(json::dump(server->requestsTo("/popups/p1/vote")[0].json()), R"({"optionIndex":1})");
    // The result rows are awaited separately from votedIndex, since the recorded vote does not
    // guarantee that the rows have been rebuilt.
    ASSERT_TRUE(waitUntil([&] { return child<QWidget>(dialog, "pollResult_1") != nullptr; }));
    EXPECT_EQ(child<QWidget>(dialog, "pollResult_1")->property("percentage").toInt(), 70);
    EXPECT_EQ(child<QLabel>(dialog, "pollTotalVotes")->text(), "10 total votes");
    tapOutside();
    runTask(std::move(task));
}

// Fault: overlapping checks (the root flow's and the dashboard's) must never show two dialogs, and a check that
// ends without showing anything must not free the flag of the one that is showing.
TEST_F(PopupServiceTest, OverlappingChecksShowOneDialogAndKeepTheFlag) {
    ScriptedResponse slow = ScriptedResponse::json(200, Json{{"popup", popupJson("p1")}});
    // The delay keeps the first fetch unanswered while the second check starts, which is the
    // overlap under test.
    slow.delayMs = 150;
    server->route("GET", "/popups/pending", slow);
    auto first = check();
    auto second = check(); // starts while the first one fetches
    // The second check ends without a request of its own, so the count below stays at 1 although
    // two checks were started.
    runTask(std::move(second));
    ASSERT_TRUE(waitForDialog());
    EXPECT_EQ(requestsTo("/popups/pending"), 1);
    EXPECT_EQ(navigator->overlayCount(), 1);

    // A third check while the dialog is open ends at once and leaves the flag of the first.
    runTask(check());
    EXPECT_TRUE(service().isShowing());
    EXPECT_EQ(navigator->overlayCount(), 1);

    tapOutside();
    runTask(std::move(first));
    EXPECT_FALSE(service().isShowing());
}

TEST_F(PopupServiceTest, ResetSessionKeepsTheShowingFlag) {
    servePending(popupJson("p1"));
    auto task = check();
    ASSERT_TRUE(waitForDialog());
    // Resetting forgets the shown ids but not the open dialog. If it cleared the flag too, another
    // check could put a second dialog over this one.
    service().resetSession();
    EXPECT_TRUE(service().isShowing());
    EXPECT_TRUE(service().shownThisSession().isEmpty());
    tapOutside();
    runTask(std::move(task));
}

TEST_F(PopupServiceTest, UsesTheRootNavigatorWithoutContextAndEndsWithoutOne) {
    servePending(popupJson("p1"));
    // With no context given, the service looks to NavigationService. Without a navigator there,
    // the check ends before fetching, so the pending pop-up is not used up.
    runTask(service().checkAndPrompt()); // no root navigator yet
    EXPECT_EQ(requestsTo("/popups/pending"), 0);
    EXPECT_FALSE(service().isShowing());

    NavigationService::instance().setNavigator(navigator.get());
    auto task = service().checkAndPrompt();
    ASSERT_TRUE(waitForDialog());
    tapOutside();
    runTask(std::move(task));
}

TEST_F(PopupServiceTest, ContextGoneDuringFetchShowsNothing) {
    ScriptedResponse slow = ScriptedResponse::json(200, Json{{"popup", popupJson("p1")}});
    slow.delayMs = 100;
    server->route("GET", "/popups/pending", slow);
    auto task = check();
    // The navigator is destroyed while the answer is still 100 ms away, so the check resumes with
    // its context gone. It must not record p1 as shown, since nobody saw it and a later check
    // should still be able to offer it.
    navigator.reset();
    runTask(std::move(task));
    EXPECT_FALSE(service().isShowing());
    EXPECT_FALSE(service().shownThisSession().contains("p1"));
}

TEST_F(PopupServiceTest, AWidgetInsideANavigatorServesAsContext) {
    servePending(popupJson("p1"));
    // The page is a widget inside the navigator, not the navigator itself, so the service has to
    // find the navigator from it.
    QWidget* page = navigator->currentPage();
    auto task = service().checkAndPrompt(page);
    ASSERT_TRUE(waitForDialog());
    tapOutside();
    runTask(std::move(task));
}

TEST_F(PopupServiceTest, SessionStartAndEndForgetWhatWasShown) {
    registerPopupSessionHooks(SessionHooks::instance(), service());
    servePending(popupJson("p1"));
    auto task = check();
    ASSERT_TRUE(waitForDialog());
    tapOutside();
    runTask(std::move(task));
    SessionHooks::instance().runStart();
    EXPECT_TRUE(service().shownThisSession().isEmpty());
    // Showing p1 again refills the set, so the emptiness checked after runEnd is the work of the
    // end hook and not left over from the start hook.
    auto again = check();
    ASSERT_TRUE(waitForDialog());
    tapOutside();
    runTask(std::move(again));
    runTask(SessionHooks::instance().runEnd());
    EXPECT_TRUE(service().shownThisSession().isEmpty());
}

TEST_F(PopupServiceTest, ContextThatIsNotANavigatorIsLogged) {
    LogCapture logs;
    servePending(popupJson("p1"));
    // A plain QObject is neither a navigator nor a widget inside one. The error is logged instead
    // of leaving the task, and the showing flag ends up false.
    QObject notANavigator;
    runTask(service().checkAndPrompt(&notANavigator));
    EXPECT_TRUE(logs.containsPart(QStringLiteral("[PopupService checkAndPrompt error]: ")));
    EXPECT_FALSE(service().isShowing());
}

} // namespace
} // namespace prompts_test
