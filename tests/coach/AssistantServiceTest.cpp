// The coach client against the loopback server: what is sent, what comes back, and how failures read.
#include "ApiFixture.h"
#include "LogCapture.h"
#include "TaskRunner.h"

#include "services/coach/AssistantException.h"
#include "services/coach/AssistantService.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ApiException.h"

using testing_support::runTask;
using testing_support::ScriptedResponse;

namespace {

// Roles alternate from "user" at t1, and the numbered texts show which turns were kept:
// coachTurns(3) gives user t1, model t2, user t3.
QList<AssistantTurn> coachTurns(int count) {
    QList<AssistantTurn> out;
    for (int i = 1; i <= count; ++i)
        out.append({i % 2 ? QStringLiteral("user") : QStringLiteral("model"), QStringLiteral("t") + QString::number(i)});
    return out;
}

// Uses AssistantTurn::toJson itself, so rows built on it check which turns are sent and in what
// order. The rows with a literal history pin down how a turn is spelt.
std::string coachHistoryJson(const QList<AssistantTurn>& turns) {
    Json list = Json::array();
    for (const auto& t : turns) list.push_back(t.toJson());
    return json::dump(list);
}

// At most one of error and otherError is set, and both stay empty on success. The body means
// something only when requested is true.
struct CoachOutcome {
    bool requested = false;
    std::string body;
    QString reply;
    QStringList actions;
    QString error;       // AssistantException's message
    QString otherError;  // any other exception's type
};

class AssistantServiceTest : public ApiFixture {
protected:
    // The base setup runs first, then the shared ApiClient gets an access token before any
    // question is asked.
    void SetUp() override {
        ApiFixture::SetUp();
        ApiClient::instance().setTokens(QStringLiteral("access-1"));
    }

    // Scripts one answer for the chat route, sends the question and flattens the result, whether
    // reply or exception, into a CoachOutcome. Tests that care only about the request leave the
    // answer at its default.
    CoachOutcome ask(const QList<AssistantTurn>& history, const QString& question,
                     const ScriptedResponse& answer = ScriptedResponse::json(200, {{"reply", "ok"}})) {
        server->route("POST", "/assistant/chat", answer);
        // Table tests call this many times against one server. Without clearing, the "251 units"
        // row would find the request of the row before it and look as if it had been sent.
        server->clearRequests();
        CoachOutcome out;
        // Handlers are tried in order, so the general std::exception one has to stay last. A throw
        // also skips the assignments after send, which leaves reply and actions empty on failure.
        try {
            const AssistantReply reply = runTask(AssistantService::instance().send(history, question));
            out.reply = reply.reply;
            out.actions = reply.actions;
        } catch (const AssistantException& e) {
            out.error = e.message();
        } catch (const NetworkError&) {
            out.otherError = QStringLiteral("NetworkError");
        } catch (const std::exception& e) {
            out.otherError = QString::fromUtf8(e.what());
        }
        // The recorded requests are read only after this wait, so one still being handled is not
        // missed.
        server->waitIdle();
        const auto sent = server->requestsTo(QStringLiteral("/assistant/chat"));
        out.requested = !sent.isEmpty();
        if (out.requested) out.body = sent.last().body.toStdString();
        return out;
    }
};

TEST_F(AssistantServiceTest, QuestionAndHistoryAreSentAsTheServerExpects) {
    // Lengths are in UTF-16 units, as QString counts them. q250 sits exactly on the question limit
    // and long4001 is one past the 4000 units a history turn may have. splitEmoji has 3999 + 2 + 4
    // = 4005 units, and since the pair would straddle the limit, 3999 remain.
    const QString q250(250, u'q');
    const QString long4001 = QString(4001, u'x');
    // The 4000th unit is the first half of an emoji: the cut falls before the pair, never inside it.
    const QString splitEmoji = QString(3999, u'y') + QStringLiteral("😀") + QStringLiteral("tail");
    // A question over the limit is refused, while history is shortened silently: of 21 turns the
    // oldest is dropped, so t2 to t21 are sent and the list opens with a "model" turn. Whitespace
    // is trimmed from the question, and one that is only whitespace is refused.
    struct Row {
        const char* name;
        QList<AssistantTurn> history;
        QString question;
        std::string expected; // "" when nothing may be sent
        QString error;
    } rows[] = {
        {"trimmed", {}, QStringLiteral("  \n What next?\t "), R"({"message":"What next?","history":[]})", {}},
        {"250 units", {}, q250, R"({"message":")" + q250.toStdString() + R"(","history":[]})", {}},
        {"251 units", {}, q250 + u'q', "", QStringLiteral("Please shorten your question to 250 characters or less.")},
        {"blank", {}, QStringLiteral("   \n"), "", QStringLiteral("Please type a question first.")},
        {"21 turns", coachTurns(21), QStringLiteral("q"),
         R"({"message":"q","history":)" + coachHistoryJson(coachTurns(21).mid(1)) + "}", {}},
        {"20 turns", coachTurns(20), QStringLiteral("q"),
         R"({"message":"q","history":)" + coachHistoryJson(coachTurns(20)) + "}", {}},
        {"4001 units", {{QStringLiteral("model"), long4001}}, QStringLiteral("q"),
         R"({"message":"q","history":[{"role":"model","text":")" + QString(4000, u'x').toStdString() + R"("}]})", {}},
        {"cut at a pair", {{QStringLiteral("user"), splitEmoji}}, QStringLiteral("q"),
         R"({"message":"q","history":[{"role":"user","text":")" + QString(3999, u'y').toStdString() + R"("}]})", {}},
    };
    for (const Row& row : rows) {
        const CoachOutcome out = ask(row.history, row.question);
        SCOPED_TRACE(row.name);
        // An empty expected text doubles as the sign that the question must be turned down before
        // any request leaves the client.
        EXPECT_EQ(out.requested, !row.expected.empty());
        if (!row.expected.empty()) {
            // Compared as exact text, so the order of keys counts too.
            EXPECT_EQ(out.body, row.expected);
        }
        EXPECT_EQ(out.error, row.error);
    }
}

TEST_F(AssistantServiceTest, AnswersAndServerErrorsReadAsTheUserSeesThem) {
    const QString empty = QStringLiteral("The assistant returned an empty response.");
    const QString unreachable = QStringLiteral("Could not reach the AI Study Coach. Please try again.");
    // Replies are trimmed, empty actions are dropped, and numbers become text. A blank reply is an
    // error even when actions came with it. Statuses 429 and 503 have fixed wording that replaces
    // the server's message; a 500 shows the server's message, and an empty one gives the general
    // "could not reach" text.
    struct Row {
        const char* name;
        ScriptedResponse answer;
        QString reply;
        QStringList actions;
        QString error;
    } rows[] = {
        {"plain", ScriptedResponse::json(200, {{"reply", "  Hello  "}, {"actions", {"Made a slot", "", "Created to-do: X"}}}),
         QStringLiteral("Hello"), {QStringLiteral("Made a slot"), QStringLiteral("Created to-do: X")}, {}},
        {"numeric reply", ScriptedResponse::json(200, {{"reply", 42}}), QStringLiteral("42"), {}, {}},
        {"actions not a list", ScriptedResponse::json(200, {{"reply", "r"}, {"actions", "do it"}}), QStringLiteral("r"), {}, {}},
        {"numeric action", ScriptedResponse::json(200, {{"reply", "r"}, {"actions", {7}}}), QStringLiteral("r"), {QStringLiteral("7")}, {}},
        {"blank reply with actions", ScriptedResponse::json(200, {{"reply", "   "}, {"actions", {"a"}}}), {}, {}, empty},
        {"null reply", ScriptedResponse::json(200, {{"reply", nullptr}}), {}, {}, empty},
        {"not an object", ScriptedResponse::json(200, Json::array({"reply"})), {}, {}, empty},
        {"not JSON", ScriptedResponse::text(200, "<html>hi</html>"), {}, {}, empty},
        {"empty body", ScriptedResponse::empty(200), {}, {}, empty},
        {"429", ScriptedResponse::json(429, {{"message", "slow down, friend"}}), {}, {},
         QStringLiteral("You're sending messages too quickly. Please wait a minute and try again.")},
        {"503", ScriptedResponse::json(503, {{"message", "down"}}), {}, {},
         QStringLiteral("The AI Study Coach is temporarily unavailable. Please try again later.")},
        {"500 with message", ScriptedResponse::json(500, {{"message", "Model quota exhausted"}}), {}, {},
         QStringLiteral("Model quota exhausted")},
        {"500 with an empty message", ScriptedResponse::json(500, {{"message", ""}}), {}, {}, unreachable},
        // Without a message the client's own text stands in for it.
        {"500 without message", ScriptedResponse::json(500, Json::object()), {}, {},
         QStringLiteral("Request failed with status 500")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CoachOutcome out = ask({}, QStringLiteral("q"), row.answer);
        EXPECT_EQ(out.reply, row.reply);
        EXPECT_EQ(out.actions, row.actions);
        EXPECT_EQ(out.error, row.error);
        // Shows that the failures in this table arrive as AssistantException and not as some other
        // type.
        EXPECT_TRUE(out.otherError.isEmpty()) << out.otherError.toStdString();
    }
}

TEST_F(AssistantServiceTest, ExpiredSessionReadsAsSignInAgainAndIsLoggedWithoutTheQuestion) {
    // Should the client try to renew the session, that is refused as well, so the 401 on the chat
    // route stands.
    server->route("POST", "/auth/refresh", ScriptedResponse::json(401, {{"message", "expired"}}));
    // Has to exist before ask runs, or messages logged during the call would be missed.
    testing_support::LogCapture log;
    const CoachOutcome out =
        ask({{QStringLiteral("user"), QStringLiteral("secret history")}}, QStringLiteral("private question"),
            ScriptedResponse::json(401, {{"message", "Token expired"}}));
    EXPECT_EQ(out.error, QStringLiteral("Your session expired. Please sign in again."));
    // The status and the server's message are logged, but the question and the history are the
    // user's own words and must stay out.
    EXPECT_TRUE(log.contains(QStringLiteral("[Assistant error 401]: Token expired")));
    EXPECT_FALSE(log.containsPart(QStringLiteral("private question")));
    EXPECT_FALSE(log.containsPart(QStringLiteral("secret history")));
}

TEST_F(AssistantServiceTest, DroppedConnectionReachesTheCallerUnwrapped) {
    // A lost connection keeps its own type, so a caller can tell it from an error the server
    // answered with.
    const CoachOutcome out = ask({}, QStringLiteral("q"), ScriptedResponse::dropped());
    EXPECT_TRUE(out.error.isEmpty());
    EXPECT_EQ(out.otherError, QStringLiteral("NetworkError"));
}

// The connection kept alive from an earlier answer closes after reading the question: the transport would send it
// again on a new connection, and a coach that makes to-dos would act twice.
TEST_F(AssistantServiceTest, AQuestionWhoseConnectionClosesUnansweredArrivesOnce) {
    server->route("GET", "/warm", ScriptedResponse::json(200, Json::object()));
    // This must come before ask: it leaves an open connection for the question to reuse. On a
    // fresh connection the resend would not come into play. The clearing inside ask drops the
    // recorded request, not the connection.
    runTask(ApiClient::instance().get(QStringLiteral("/warm")));
    const CoachOutcome out = ask({}, QStringLiteral("make me a to-do"), ScriptedResponse::dropped());
    EXPECT_EQ(out.otherError, QStringLiteral("NetworkError"));
    // A resend would make this 2.
    EXPECT_EQ(server->requestsTo(QStringLiteral("/assistant/chat")).size(), 1);
    // The question did reach the server, so the single request is not an empty one.
    EXPECT_EQ(Json::parse(out.body)["message"], "make me a to-do");
}

} // namespace
