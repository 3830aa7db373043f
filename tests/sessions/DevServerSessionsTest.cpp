// Sessions and subject tags against the development server program: what is logged with the server up and
// with it out of reach ends up there exactly once, and a session deleted before it was sent never arrives.
#include "FakeClock.h"
#include "StoreFixture.h"
#include "TaskRunner.h"
#include "TestServer.h"

#include "constants/AppEnv.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ConnectivityService.h"
#include "services/sessions/FocusTimerService.h"
#include "services/sync/SyncService.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace {

using testing_support::runTask;
using testing_support::waitUntil;

QString sessionsDevServerProgram() { return QCoreApplication::applicationDirPath() + "/strivora-devserver"; }

// Runs each test against its own server process, started in SetUp and stopped in TearDown, so
// records from one test are not seen by the next.
class DevServerSessionsTest : public StoreFixture {
protected:
    void SetUp() override {
        // GTEST_SKIP returns before the store is set up, yet gtest still calls TearDown;
        // storeReady, left false, makes that return at once.
        if (!QFileInfo::exists(sessionsDevServerProgram())) GTEST_SKIP() << "strivora-devserver is not built";
        StoreFixture::SetUp();
        storeReady = true;
        // The server process reads its own clock, so the fake one starts at the real time;
        // otherwise the two would disagree about which sessions are today's.
        ServiceRegistry::instance().setClock(
            std::make_unique<testing_support::FakeClock>(QDateTime::currentMSecsSinceEpoch()));
        process.start(sessionsDevServerProgram(), {"--port", "0", "--seed-demo"});
        ASSERT_TRUE(process.waitForStarted(5000));
        static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+/api/app/v1)"));
        QRegularExpressionMatch match;
        ASSERT_TRUE(waitUntil([&] {
            // One read may end in the middle of the line, so the output is gathered and the whole
            // of it searched each time. The port is known only from this line, as port 0 leaves
            // the choice to the system.
            output += process.readAllStandardOutput();
            match = listening.match(QString::fromUtf8(output));
            return match.hasMatch();
        }, 10000)) << output.constData();
        apiBase = match.captured(1);
        AppEnv::setApiBaseUrlOverride(apiBase);
        ApiClient::instance().setBaseUrl(apiBase);
        const Json credentials = Json::parse(R"({"email":"demo@strivora.app","password":"demo1234"})");
        const Json session = runTask(ApiClient::instance().post(QStringLiteral("/auth/login"), credentials));
        ApiClient::instance().setTokens(json::str(session, {"accessToken"}), json::str(session, {"refreshToken"}));
        SyncService::instance().setCurrentUserId(QStringLiteral("u_demo"));
    }

    void TearDown() override {
        if (!storeReady) return;
        // A sync run or pull still under way uses the store and the server, so both must end
        // before either is taken down.
        waitUntil([] { return !SyncService::instance().isSyncing() && !SyncService::instance().pullInFlight(); });
        StoreFixture::TearDown();
        AppEnv::setApiBaseUrlOverride(std::nullopt);
        if (process.state() != QProcess::NotRunning) {
            // The server gets three seconds to end by itself; after that the QProcess destructor
            // kills it.
            process.terminate();
            process.waitForFinished(3000);
        }
    }

    // Points the client at a port that was just closed, so connections fail while the development
    // server keeps running with its records. Starting a server and stopping it is how a port with
    // no listener is found.
    void goOffline() {
        testing_support::TestServer closed;
        ASSERT_TRUE(closed.start());
        const QString base = closed.apiBase();
        closed.stop();
        ApiClient::instance().setBaseUrl(base);
    }
    void goOnline() {
        // The address comes back first, so that whatever the report of reachability sets off goes
        // to the running server.
        ApiClient::instance().setBaseUrl(apiBase);
        ConnectivityService::instance().reportReachable();
    }

    // Builds a session as the device does before the server knows it. The id comes from the end
    // time in milliseconds, so sessions in one test need different values of endedMinutesAgo.
    static StudySessionModel session(const QString& subject, int seconds, int endedMinutesAgo) {
        StudySessionModel s;
        s.completedAt = Clock::current().now().addSecs(-60 * endedMinutesAgo);
        s.createdAt = s.completedAt;
        s.id = "s_" + QString::number(s.completedAt.toMSecsSinceEpoch());
        s.subject = subject;
        s.topic = subject;
        s.durationSeconds = seconds;
        // Whole minutes, rounded down: 1500 s gives 25 minutes and 50 XP, 600 s gives 10 and 20.
        s.durationMinutes = seconds / 60;
        s.type = "POMODORO";
        s.mood = "Good";
        s.xpEarned = s.durationMinutes * 2;
        return s;
    }

    // The server's sessions, as "subject duration status".
    static QStringList onServer() {
        const QString path = QStringLiteral("/study-sessions");
        const Json query = Json{{"page", "1"}, {"limit", "50"}};
        const Json answer = runTask(ApiClient::instance().get(path, query));
        QStringList out;
        for (const Json& s : answer.at("data"))
            out << json::str(s, {"subject"}) + u' ' + QString::number(json::integer(s, {"duration"})) + u' ' +
                       json::str(s, {"status"});
        // Sorted by text, so the expectations do not depend on the order in which the server lists
        // its records.
        out.sort();
        return out;
    }

    QProcess process;
    QByteArray output;
    QString apiBase;
    bool storeReady = false;
};

TEST_F(DevServerSessionsTest, SessionsLoggedOnlineAndOfflineArriveExactlyOnce) {
    auto& service = FocusTimerService::instance();
    const StudySessionModel online = runTask(service.logSession(session("Maths", 1500, 30))).session;
    // The prefix marks an id made on the device; its absence shows that the server's id has taken
    // its place.
    EXPECT_FALSE(online.id.startsWith("s_"));

    goOffline();
    const StudySessionModel kept = session("Bio", 600, 10);
    const StudySessionModel dropped = session("Chem", 300, 5);
    runTask(service.logSession(kept));
    runTask(service.logSession(dropped));
    // The creation of this session is still queued, so deleting it withdraws that creation and
    // leaves nothing to send. Only the one for Bio counts as pending afterwards.
    EXPECT_TRUE(runTask(service.deleteSession(dropped.id)));
    EXPECT_EQ(SyncService::instance().pendingCount(), 1);

    goOnline();
    EXPECT_TRUE(runTask(SyncService::instance().syncNow()).success);
    EXPECT_EQ(onServer(), QStringList({"Bio 600 COMPLETED", "Maths 1500 COMPLETED"}));

    // The device's copy of the offline session and the server's record are one session.
    const auto list = runTask(service.fetchSessions(30));
    ASSERT_EQ(list.size(), 2);
    // Newest first: Bio ended 10 minutes ago, Maths 30.
    EXPECT_EQ(list[0].subject, "Bio");
    EXPECT_FALSE(list[0].id.startsWith("s_"));
    EXPECT_EQ(list[1].id, online.id);

    const auto today = runTask(service.fetchTodaySummary());
    // 35 is the 25 minutes of Maths plus the 10 of Bio, which are also the 2100 s below.
    if (today.todayMinutes >= 35) { // the run did not cross midnight
        EXPECT_EQ(today.sessionCount, 2);
        EXPECT_EQ(today.todaySeconds, 2100);
    }

    // Sending a creation twice (its answer lost the first time) makes one session. The test sends it by hand, as
    // a lost answer would make the outbox send it again.
    sendsChangesItself();
    // The same clientRequestId goes out in both requests; it is what lets the server know the
    // second as a repeat.
    const Json body = Json::parse(R"({"subject":"Art","type":"TIMED","startedAt":"2025-03-04T09:00:00.000Z","clientRequestId":"s_77"})");
    const Json first = runTask(ApiClient::instance().post(QStringLiteral("/study-sessions"), body));
    const Json second = runTask(ApiClient::instance().post(QStringLiteral("/study-sessions"), body));
    EXPECT_EQ(first.at("data").at("id"), second.at("data").at("id"));

    EXPECT_TRUE(runTask(service.deleteSession(online.id)));
    // Art was started but not completed, and the expected list does not hold it.
    EXPECT_EQ(onServer(), QStringList({"Bio 600 COMPLETED"}));
}

TEST_F(DevServerSessionsTest, SubjectTagsRoundTrip) {
    auto& service = FocusTimerService::instance();
    // With no tags of the user's own, the default subjects are given instead; after the first
    // addition they no longer appear.
    EXPECT_EQ(runTask(service.fetchUserSubjects()), FocusTimerService::defaultSubjects());
    EXPECT_TRUE(runTask(service.addUserSubject(QStringLiteral(" Mock Test "))).added);
    // A tag that differs only in case is reported as added but makes no second entry: the list
    // below keeps the first spelling, trimmed of its spaces.
    EXPECT_TRUE(runTask(service.addUserSubject(QStringLiteral("mock test"))).added);
    EXPECT_TRUE(runTask(service.addUserSubject(QStringLiteral("Physics"))).added);
    EXPECT_EQ(runTask(service.fetchUserSubjects()), QStringList({"Mock Test", "Physics"}));
    // Deletion ignores case as well.
    EXPECT_TRUE(runTask(service.deleteUserSubject(QStringLiteral("mock TEST"))));
    EXPECT_EQ(runTask(service.fetchUserSubjects()), QStringList({"Physics"}));
}

} // namespace
