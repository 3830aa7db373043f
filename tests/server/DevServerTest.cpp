// strivora-devserver as a program: its options, its health route and its request log.
#include "DeepJson.h"
#include "TaskRunner.h"
#include "core/Json.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testing_support::waitUntil;

namespace {

// The server is looked up beside the test executable, so both have to be built into the same
// directory.
QString devServerProgram() { return QCoreApplication::applicationDirPath() + "/strivora-devserver"; }

// Runs the server as a child process and talks to it over HTTP. A test that starts it twice has to
// end the first run and clear the collected output before calling launch again, because one
// QProcess holds one program at a time and launch reads the port from the very start of the
// output.
class DevServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves out the test body, but TearDown still runs; it finds no running
        // process and does nothing.
        if (!QFileInfo::exists(devServerProgram())) GTEST_SKIP() << "strivora-devserver is not built";
    }

    void TearDown() override {
        // Some tests have already ended the server themselves. Otherwise it is asked to stop and
        // gets up to three seconds to do so.
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(3000);
        }
    }

    // Starts the program and returns the port from its first line (0 when it did not say it listens).
    quint16 launch(const QStringList& arguments) {
        process.setProgram(devServerProgram());
        process.setArguments(arguments);
        process.start();
        if (!process.waitForStarted(5000)) return 0;
        // The caret matches only at the start of the whole output, so the line has to be the first
        // thing printed. The path and line break after the digits keep a partly read port from
        // matching: with only "...:54" received there is no match yet, even if the port is 54321.
        static const QRegularExpression listening(
            QStringLiteral("^strivora-devserver listening on http://127\\.0\\.0\\.1:(\\d+)/api/app/v1\n"));
        QRegularExpressionMatch match;
        waitUntil([&] {
            // Reading empties the process buffer, so new bytes are appended to what came before;
            // the line may arrive in pieces. The wait also ends when the program has exited, so a
            // refused start does not use up the whole timeout.
            output += process.readAllStandardOutput();
            match = listening.match(QString::fromUtf8(output));
            return match.hasMatch() || process.state() == QProcess::NotRunning;
        });
        // With "--port 0" this is the port the server really got, which is why callers build their
        // URLs from the result and treat 0 as a failed start.
        return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
    }

    // Sends one request and returns when its reply is finished, so callers can read the status and
    // body straight away and requests reach the server in the order written. An empty
    // authorization or request id leaves that header out. If the wait runs out, the test is marked
    // failed but the unfinished reply is still returned.
    QNetworkReply* send(const QByteArray& method, const QString& url, const QByteArray& body = {},
                        const QByteArray& authorization = {}, const QByteArray& clientRequestId = {}) {
        QNetworkRequest request{QUrl(url)};
        if (!authorization.isEmpty()) request.setRawHeader("Authorization", authorization);
        if (!clientRequestId.isEmpty()) request.setRawHeader("X-Client-Request-Id", clientRequestId);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        QNetworkReply* reply = body.isEmpty() ? nam.sendCustomRequest(request, method)
                                              : nam.sendCustomRequest(request, method, body);
        // The manager owns the reply, so it lives until the fixture is destroyed and tests can
        // hold several replies without deleting them.
        reply->setParent(&nam);
        EXPECT_TRUE(waitUntil([reply] { return reply->isFinished(); }));
        return reply;
    }

    // Waits until the log holds `count` request lines after the first one, and returns them.
    QStringList logLines(int count) {
        // The lines are rebuilt from the whole output on each try, and mid(1) drops the listening
        // line that launch matched. When the wait runs out, the shorter list is returned, so
        // callers check its size before indexing.
        QStringList lines;
        waitUntil([&] {
            output += process.readAllStandardOutput();
            lines = QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts).mid(1);
            return lines.size() >= count;
        });
        return lines;
    }

    QProcess process;
    // Standard output collected since the last clear, shared by launch and logLines. Text left
    // from an earlier run would make launch return that run's port.
    QByteArray output;
    QNetworkAccessManager nam;
};

} // namespace

// Covers the log's masking as well as its format: token values in the query become ***, while a
// harmless parameter such as page=2 stays readable.
TEST_F(DevServerTest, AnswersHealthAndLogsOneLinePerRequestWithoutSecrets) {
    const quint16 port = launch({"--port", "0", "--seed-demo"});
    ASSERT_NE(port, 0) << output.constData();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

    for (const QString& path : {QStringLiteral("/api/app/v1/health"), QStringLiteral("/health")}) {
        QNetworkReply* health = send("GET", base + path);
        EXPECT_EQ(health->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        EXPECT_EQ(health->readAll(), R"({"status":"ok"})");
    }
    // The made-up secrets differ by place (header, access_token, resetToken), so a failure below
    // tells which one leaked. The route does not exist, which shows that masking also applies to
    // requests answered 404.
    QNetworkReply* missing =
        send("GET", base + "/api/app/v1/no-such-thing?page=2&access_token=qwerty&resetToken=zxcv", {},
             "Bearer very-secret-token");
    EXPECT_EQ(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    send("POST", base + "/api/app/v1/auth/login", R"({"email":"demo@strivora.app","password":"demo1234"})");

    // Two health checks, the unknown path and the login make four lines, in that order because
    // send waits for each reply before the next request goes out.
    const QStringList lines = logLines(4);
    ASSERT_GE(lines.size(), 4) << output.constData();
    EXPECT_EQ(lines[0], "GET /api/app/v1/health 200");
    EXPECT_EQ(lines[1], "GET /health 200");
    EXPECT_EQ(lines[2], "GET /api/app/v1/no-such-thing?page=2&access_token=***&resetToken=*** 404");
    // Only the start is compared, so the login's status is left open here.
    EXPECT_TRUE(lines[3].startsWith("POST /api/app/v1/auth/login ")) << lines[3].toStdString();
    // Searches everything the server printed, not just the four lines, so a secret on an extra
    // line would fail too. The header name is in the list to catch logged headers.
    for (const char* secret : {"very-secret-token", "qwerty", "zxcv", "demo1234", "Authorization"})
        EXPECT_FALSE(output.contains(secret)) << secret;
}

// The two refusals have different exit codes: 2 for an option that cannot be read, 1 for a port
// that cannot be bound.
TEST_F(DevServerTest, RefusesABadPortAndABusyPort) {
    // A separate process is used because this program is expected to exit by itself and its
    // message is read from standard error, which launch does not look at.
    QProcess bad;
    bad.start(devServerProgram(), {"--port", "eighty"});
    ASSERT_TRUE(bad.waitForFinished(5000));
    EXPECT_EQ(bad.exitCode(), 2);
    EXPECT_TRUE(bad.readAllStandardError().contains("--port needs a number from 0 to 65535"));

    // This server keeps running for the rest of the test, so its port is certain to be taken when
    // the second one asks for it.
    const quint16 port = launch({"--port", "0"});
    ASSERT_NE(port, 0);
    QProcess second;
    second.start(devServerProgram(), {"--port", QString::number(port)});
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.readAllStandardError().contains(QByteArray("cannot listen on 127.0.0.1:") +
                                                       QByteArray::number(port)));
}

// Three runs share one state file: the first fills it, the second reads it back, and the third
// finds it replaced by unusable content.
TEST_F(DevServerTest, StateFileKeepsSignInsAndRecordsAcrossARestartAndABadFileIsKeptAside) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString stateFile = dir.filePath("state.json");
    quint16 port = launch({"--port", "0", "--seed-demo", "--state", stateFile});
    ASSERT_NE(port, 0) << output.constData();
    QString base = QStringLiteral("http://127.0.0.1:%1/api/app/v1").arg(port);
    QNetworkReply* login = send("POST", base + "/auth/login", R"({"email":"demo@strivora.app","password":"demo1234"})");
    // The last argument turns parse exceptions off, so a body that is not JSON gives a discarded
    // value instead.
    const Json tokens = Json::parse(login->readAll().toStdString(), nullptr, false);
    const std::string access = tokens.value("accessToken", std::string());
    ASSERT_FALSE(access.empty()) << tokens.dump();
    const QByteArray bearer = "Bearer " + QByteArray::fromStdString(access);
    QNetworkReply* made = send("POST", base + "/todos", R"({"title":"Kept","date":"2026-12-15"})", bearer);
    ASSERT_LT(made->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 300) << made->readAll().constData();
    // Written a moment after the last request.
    ASSERT_TRUE(waitUntil([&] {
        // The file is opened afresh on each try, and a failed open simply counts as not written
        // yet. Stopping the server before the title shows up could lose the record that the next
        // run has to find.
        QFile f(stateFile);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("Kept");
    }));
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(5000));

    // Without this, launch would match the first run's listening line and return a port nobody
    // serves any more.
    output.clear();
    port = launch({"--port", "0", "--seed-demo", "--state", stateFile});
    ASSERT_NE(port, 0) << output.constData();
    base = QStringLiteral("http://127.0.0.1:%1/api/app/v1").arg(port);
    // The token comes from the first run and there was no new login, so a 200 means the sign-in
    // itself was restored from the file.
    QNetworkReply* me = send("GET", base + "/auth/me", {}, bearer);
    EXPECT_EQ(me->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QNetworkReply* todos = send("GET", base + "/todos?date=2026-12-15", {}, bearer);
    EXPECT_TRUE(todos->readAll().contains("Kept"));
    process.terminate();
    // The server has to be gone before the file is overwritten, or a late write of its own could
    // replace the bad content.
    ASSERT_TRUE(process.waitForFinished(5000));

    // A file it did not write: moved aside, the server starts empty (with the demo account) and writes its own.
    {
        QFile f(stateFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // This is valid JSON with the wrong shape, a string where the accounts list belongs, so
        // the server has to check structure and not just syntax.
        f.write(R"({"accounts": "nope"})");
    }
    output.clear();
    port = launch({"--port", "0", "--seed-demo", "--state", stateFile});
    ASSERT_NE(port, 0) << output.constData();
    EXPECT_TRUE(QFile::exists(stateFile + ".unreadable"));
    base = QStringLiteral("http://127.0.0.1:%1/api/app/v1").arg(port);
    // The old token was known only through the replaced state, so it is refused now, while the
    // login below works because the demo account is seeded again.
    EXPECT_EQ(send("GET", base + "/auth/me", {}, bearer)->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
              401);
    EXPECT_EQ(send("POST", base + "/auth/login", R"({"email":"demo@strivora.app","password":"demo1234"})")
                  ->attribute(QNetworkRequest::HttpStatusCodeAttribute)
                  .toInt(),
              200);
}

TEST_F(DevServerTest, ARepeatedCreateWithTheSameRequestIdIsAnsweredWithTheFirstRecordAcrossARestart) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString stateFile = dir.filePath("state.json");
    // Clears the output before launching, so the same helper serves the first start and the
    // restart.
    const auto start = [&] {
        output.clear();
        const quint16 port = launch({"--port", "0", "--seed-demo", "--state", stateFile});
        return QStringLiteral("http://127.0.0.1:%1/api/app/v1").arg(port);
    };
    QString base = start();
    QNetworkReply* login = send("POST", base + "/auth/login", R"({"email":"demo@strivora.app","password":"demo1234"})");
    const std::string access = Json::parse(login->readAll().toStdString(), nullptr, false).value("accessToken", std::string());
    ASSERT_FALSE(access.empty());
    const QByteArray bearer = "Bearer " + QByteArray::fromStdString(access);
    const QByteArray exam = R"({"title":"Finals","examDate":"2030-06-01T09:00:00.000Z","color":"#112233","isPrimary":false})";
    // Returns status and body as a pair, so one comparison covers the whole answer. It captures
    // base by reference, so after a restart the same helper talks to the new port.
    const auto create = [&](const QByteArray& requestId) {
        QNetworkReply* reply = send("POST", base + "/exams", exam, bearer, requestId);
        return std::make_pair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll());
    };
    const auto examCount = [&] {
        return Json::parse(send("GET", base + "/exams", {}, bearer)->readAll().toStdString(), nullptr, false).size();
    };

    const auto first = create("req-1");
    ASSERT_EQ(first.first, 201) << first.second.constData();
    // The repeat has to match byte for byte, including the id the server gave the record, and the
    // count of one shows that no second exam was made behind the equal answer.
    EXPECT_EQ(create("req-1"), first);
    EXPECT_EQ(examCount(), 1u);
    ASSERT_TRUE(waitUntil([&] {
        // Waits for the request id rather than the exam's title, because the restart below needs
        // the stored answer as well as the record.
        QFile f(stateFile);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("req-1");
    }));
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(5000));

    base = start();
    // The new process never handled this create itself, so an equal answer can only come from the
    // state file.
    EXPECT_EQ(create("req-1"), first);
    EXPECT_EQ(examCount(), 1u);
    // Another request id, or none, is another create.
    EXPECT_NE(create("req-2").second, first.second);
    EXPECT_NE(create({}).second, first.second);
    // One exam from req-1 however often it was sent, one from req-2 and one sent without an id
    // make three.
    EXPECT_EQ(examCount(), 3u);
}

// A client request id names one create, not every create: two creates of different kinds that carry the same id
// (session and mock test ids are the client's own, not unique across kinds) are each answered on their own, and a
// repeat of each gets its own first answer.
TEST_F(DevServerTest, CreatesOnDifferentPathsWithOneRequestIdAreAnsweredEachOnItsOwn) {
    const quint16 port = launch({"--port", "0", "--seed-demo"});
    ASSERT_NE(port, 0) << output.constData();
    const QString base = QStringLiteral("http://127.0.0.1:%1/api/app/v1").arg(port);
    QNetworkReply* login = send("POST", base + "/auth/login", R"({"email":"demo@strivora.app","password":"demo1234"})");
    const std::string access = Json::parse(login->readAll().toStdString(), nullptr, false).value("accessToken", std::string());
    ASSERT_FALSE(access.empty());
    const QByteArray bearer = "Bearer " + QByteArray::fromStdString(access);
    // The request id is fixed to s-1 for both kinds, so the path and body are all that tell the
    // creates apart.
    const auto create = [&](const char* path, const QByteArray& body) {
        QNetworkReply* reply = send("POST", base + QLatin1String(path), body, bearer, "s-1");
        return std::make_pair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll());
    };
    const QByteArray exam = R"({"title":"Finals","examDate":"2030-06-01T09:00:00.000Z","color":"#112233","isPrimary":false})";
    const QByteArray todo = R"({"title":"Revise","date":"2026-12-15"})";

    const auto madeExam = create("/exams", exam);
    const auto madeTodo = create("/todos", todo);
    ASSERT_EQ(madeExam.first, 201) << madeExam.second.constData();
    ASSERT_EQ(madeTodo.first, 201) << madeTodo.second.constData();
    EXPECT_TRUE(madeExam.second.contains("Finals"));
    EXPECT_TRUE(madeTodo.second.contains("Revise"));
    EXPECT_EQ(create("/todos", todo), madeTodo);
    EXPECT_EQ(create("/exams", exam), madeExam);

    const Json exams = Json::parse(send("GET", base + "/exams", {}, bearer)->readAll().toStdString(), nullptr, false);
    const Json todos = Json::parse(send("GET", base + "/todos?date=2026-12-15", {}, bearer)->readAll().toStdString(),
                                   nullptr, false);
    EXPECT_EQ(exams.size(), 1u) << exams.dump();
    EXPECT_EQ(todos.value("todos", Json::array()).size(), 1u) << todos.dump();
}

// A report and a reply of its conversation sent again under their request ids (their first answers lost) are made
// once: the repeat is answered with the first record, and the list and the conversation hold each once.
TEST_F(DevServerTest, AReportAndAReplySentAgainUnderTheirRequestIdsAreMadeOnce) {
    const quint16 port = launch({"--port", "0", "--seed-demo"});
    ASSERT_NE(port, 0) << output.constData();
    const QString base = QStringLiteral("http://127.0.0.1:%1/api/app/v1").arg(port);
    QNetworkReply* login = send("POST", base + "/auth/login", R"({"email":"demo@strivora.app","password":"demo1234"})");
    const std::string access = Json::parse(login->readAll().toStdString(), nullptr, false).value("accessToken", std::string());
    ASSERT_FALSE(access.empty());
    const QByteArray bearer = "Bearer " + QByteArray::fromStdString(access);
    // Takes the path as an argument, because the same steps serve both the report and the reply in
    // its conversation.
    const auto post = [&](const QString& path, const QByteArray& body, const QByteArray& requestId) {
        QNetworkReply* reply = send("POST", base + path, body, bearer, requestId);
        return std::make_pair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll());
    };
    const QByteArray report = R"({"type":"BUG","title":"Crash","description":"On save","pageUrl":"Mobile App"})";
    const auto made = post(QStringLiteral("/reports"), report, "rep-1");
    ASSERT_EQ(made.first, 201) << made.second.constData();
    EXPECT_EQ(post(QStringLiteral("/reports"), report, "rep-1"), made);
    const Json mine = Json::parse(send("GET", base + "/reports/mine", {}, bearer)->readAll().toStdString(), nullptr, false);
    // Stops the test unless there is exactly one report, since its id is used to build the
    // messages path.
    ASSERT_EQ(mine.size(), 1u) << mine.dump();

    // The demo server opens the conversation with a first message of its own.
    const QString messages = QStringLiteral("/reports/") + QString::fromStdString(mine[0].value("id", std::string())) + "/messages";
    const auto count = [&] {
        return Json::parse(send("GET", base + messages, {}, bearer)->readAll().toStdString(), nullptr, false).size();
    };
    // Counted before replying, so the check below is relative and does not depend on how many
    // messages the server adds itself.
    const size_t before = count();
    const auto replied = post(messages, R"({"body":"More steps"})", "reply-1");
    // Integer division accepts any success status: 200 and 201 both give 2, while 404 gives 4.
    ASSERT_EQ(replied.first / 100, 2) << replied.second.constData();
    EXPECT_EQ(post(messages, R"({"body":"More steps"})", "reply-1"), replied);
    EXPECT_EQ(count(), before + 1);
}

// A state written while answers were kept by request id alone is read: its sign-ins and records stay, whatever
// its old answers hold, and none of them (they do not say which create they answered) is given to a create.
TEST_F(DevServerTest, AStateWithAnswersKeptByRequestIdAloneIsReadWithoutThem) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString stateFile = dir.filePath("state.json");
    {
        // The state is written by hand because its answers have the old layout: account, then
        // request id, with no path.
        const Json profile{{"id", "u_demo"}, {"name", "Demo Student"}, {"email", "demo@strivora.app"}};
        // The old answers are bad in different ways. req-1 is well formed but stale, req-2 is a
        // string instead of an object, req-3 has its status as text and no body, and u_gone is an
        // account that is not in the list, with a number for its answers. None of this may cost
        // the account its token.
        const Json old{
            {"accounts", Json::array({Json{{"id", "u_demo"},
                                           {"email", "demo@strivora.app"},
                                           {"password", "demo1234"},
                                           {"profile", profile}}})},
            {"accessTokens", Json{{"access-old", "u_demo"}}},
            {"refreshTokens", Json::object()},
            {"todos", Json::object()},
            {"userData", Json::object()},
            {"content", Json::object()},
            {"nextId", 1000},
            {"answersByRequestId",
             Json{{"u_demo", Json{{"req-1", Json{{"status", 201},
                                                 {"contentType", "application/json"},
                                                 {"body", R"({"todo":{"id":"stale"}})"}}},
                                  {"req-2", "not an answer"},
                                  {"req-3", Json{{"status", "201"}}}}},
                  {"u_gone", 7}}}};
        QFile f(stateFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(old.dump()));
    }
    // Started without --seed-demo, so the account behind the token can only come from the file.
    const quint16 port = launch({"--port", "0", "--state", stateFile});
    ASSERT_NE(port, 0) << output.constData();
    // No file set aside means the state was accepted, odd answers included.
    EXPECT_FALSE(QFile::exists(stateFile + ".unreadable"));
    const QString base = QStringLiteral("http://127.0.0.1:%1/api/app/v1").arg(port);
    const QByteArray bearer = "Bearer access-old";
    EXPECT_EQ(send("GET", base + "/auth/me", {}, bearer)->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
              200);
    for (const QByteArray id : {"req-1", "req-2", "req-3"}) {
        SCOPED_TRACE(id.constData());
        QNetworkReply* made = send("POST", base + "/todos", R"({"title":"New","date":"2026-12-15"})", bearer, id);
        EXPECT_EQ(made->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
        const QByteArray body = made->readAll();
        EXPECT_TRUE(body.contains("New")) << body.constData();
    }
    const Json todos = Json::parse(send("GET", base + "/todos?date=2026-12-15", {}, bearer)->readAll().toStdString(),
                                   nullptr, false);
    EXPECT_EQ(todos.value("todos", Json::array()).size(), 3u) << todos.dump();
}

// A JSON body the server cannot read, broken or nested deeper than any request the app sends, is refused before a
// route sees it: it makes nothing.
TEST_F(DevServerTest, AJsonBodyThatCannotBeReadIsAnswered400) {
    const quint16 port = launch({"--port", "0", "--seed-demo"});
    ASSERT_NE(port, 0) << output.constData();
    const QString base = QStringLiteral("http://127.0.0.1:%1/api/app/v1").arg(port);
    QNetworkReply* login = send("POST", base + "/auth/login", R"({"email":"demo@strivora.app","password":"demo1234"})");
    const std::string access = json::parse(login->readAll()).value_or(Json()).value("accessToken", std::string());
    ASSERT_FALSE(access.empty());
    const QByteArray bearer = "Bearer " + QByteArray::fromStdString(access);
    // The closing brace is left off on purpose, so each use below can finish the object its own
    // way.
    const QByteArray exam = R"({"title":"Finals","examDate":"2030-06-01T09:00:00.000Z","color":"#112233")";
    // The first body ends in a stray comma. In the second, the exam object is itself one level, so
    // kMaxDepth arrays inside it reach kMaxDepth + 1. The third is deep enough that reading it by
    // plain recursion would risk running out of stack.
    const struct {
        const char* name;
        QByteArray body;
    } cases[] = {
        {"broken", exam + ",}"},
        {"a member nested one past the limit",
         exam + R"(,"extra":)" + QByteArray::fromStdString(testing_support::nestedArrays(json::kMaxDepth)) + "}"},
        {"a million deep", QByteArray::fromStdString(testing_support::nestedObjects(1'000'000))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name makes the request id different each time, so no case can be answered with
        // what was kept for another.
        QNetworkReply* reply = send("POST", base + "/exams", c.body, bearer, "req-" + QByteArray(c.name));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400);
        // A reply that is not JSON becomes a null value, which contains no "message", so the check
        // fails without throwing.
        EXPECT_TRUE(json::parse(reply->readAll()).value_or(Json()).contains("message"));
    }
    // An empty list shows that the refused bodies left no record behind, not even a partial one.
    QNetworkReply* exams = send("GET", base + "/exams", {}, bearer);
    EXPECT_EQ(json::parse(exams->readAll()), Json::array());
    // The same record, readable, is made.
    QNetworkReply* made = send("POST", base + "/exams", exam + "}", bearer);
    // The same text with its brace closed is accepted, so the refusals above were about the form
    // of the body and not about its fields.
    EXPECT_EQ(made->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
}

// An add-topic naming no tracker joins the tracker of its exam, subject and parent subject, their letter case aside.
TEST_F(DevServerTest, AnAddTopicJoinsTheTrackerOfItsTextsWhateverTheirCase) {
    const quint16 port = launch({"--port", "0", "--seed-demo"});
    ASSERT_NE(port, 0);
    const QString base = QStringLiteral("http://127.0.0.1:%1/api/app/v1").arg(port);
    QNetworkReply* login = send("POST", base + "/auth/login", R"({"email":"demo@strivora.app","password":"demo1234"})");
    const std::string access = Json::parse(login->readAll().toStdString(), nullptr, false).value("accessToken", std::string());
    ASSERT_FALSE(access.empty());
    const QByteArray bearer = "Bearer " + QByteArray::fromStdString(access);
    const auto trackers = [&] {
        return Json::parse(send("GET", base + "/revision-tracker", {}, bearer)->readAll().toStdString(), nullptr, false);
    };
    // The number of trackers present at the start is not assumed; the result is compared with this
    // count.
    const std::size_t before = trackers().size();
    // Creates the tracker. The two calls carry different request ids, so the second is handled as
    // a new request and not as a repeat of the first.
    send("POST", base + "/revision-tracker/add-topic",
         R"({"exam":"UPSC","subject":"Polity","parentSubject":"","topicName":"Preamble","confidence":"low"})", bearer, "a1");
    // Besides the letter case, the subject has spaces around it, and it still has to find the
    // tracker made above.
    send("POST", base + "/revision-tracker/add-topic",
         R"({"exam":"upsc","subject":" POLITY ","parentSubject":"","topicName":"Duties","confidence":"high"})", bearer, "a2");

    const Json after = trackers();
    // Two topics but one more tracker: had the second call not matched, there would be two more.
    ASSERT_EQ(after.size(), before + 1);
    QStringList topics;
    // The new tracker is expected last in the list, with its topics in the order they were added.
    for (const Json& t : after.back()["topics"]) topics << json::str(t, {"name"});
    EXPECT_EQ(topics, QStringList({"Preamble", "Duties"}));
}
