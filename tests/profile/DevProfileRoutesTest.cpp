// The development server's profile routes, driven by the app's own services: the presets, the password
// change, the beta request and status, and the profile save the screen sends.
#include "StoreFixture.h"
#include "TaskRunner.h"

#include "constants/AppEnv.h"
#include "services/auth/AuthService.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ApiException.h"
#include "services/profile/ProfileService.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace {

using testing_support::runTask;
using testing_support::waitUntil;

// The server binary is looked up next to the test executable, so both have to be built into one
// directory.
QString profileDevServerProgram() {
    return QCoreApplication::applicationDirPath() + "/strivora-devserver";
}

// GoogleTest builds a new fixture object per test, so a test starts its own server process, points
// the app at it and signs in as the demo user before its body runs.
class DevProfileRoutesTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        if (!QFileInfo::exists(profileDevServerProgram())) GTEST_SKIP() << "strivora-devserver is not built";
        // Port 0 leaves the choice of a free port to the system, so the real address has to be
        // read back from the server's output.
        process.start(profileDevServerProgram(), {"--port", "0", "--seed-demo"});
        ASSERT_TRUE(process.waitForStarted(5000));
        static const QRegularExpression listening(
            QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+/api/app/v1)"));
        QByteArray output;
        QRegularExpressionMatch match;
        // Output may arrive in pieces. The pieces are gathered and the pattern is tried on the
        // whole text, so a line split between two reads still matches.
        waitUntil([&] {
            output += process.readAllStandardOutput();
            match = listening.match(QString::fromUtf8(output));
            return match.hasMatch();
        });
        ASSERT_TRUE(match.hasMatch()) << output.constData();
        // The captured group is the full base URL, port included. Both the environment and the
        // client need it before the login below, which is the first request to this server.
        AppEnv::setApiBaseUrlOverride(match.captured(1));
        ApiClient::instance().setBaseUrl(match.captured(1));
        ASSERT_TRUE(runTask(
            AuthService::instance().login(QStringLiteral("demo@strivora.app"), QStringLiteral("demo1234"))));
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp. The process was then never started, and the
        // state check below passes over terminating it.
        StoreFixture::TearDown();
        AppEnv::setApiBaseUrlOverride(std::nullopt);
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(3000);
        }
    }
    static ProfileService& service() { return ProfileService::instance(); }
    QProcess process;
};

TEST_F(DevProfileRoutesTest, PresetsPasswordAndBeta) {
    const auto presets = runTask(service().fetchExamPresets());
    ASSERT_TRUE(presets.has_value());
    EXPECT_TRUE(presets->contains(QStringLiteral("SSC CGL 2026")));

    // A refused change surfaces as an exception, not as a return value. The password has to stay
    // "demo1234" after it, because the next call gives that as the current one.
    EXPECT_THROW(runTask(service().changePassword(QStringLiteral("wrong"), QStringLiteral("Newpass#123"))),
                 ApiException);
    runTask(service().changePassword(QStringLiteral("demo1234"), QStringLiteral("Newpass#123")));
    // Signing out and in again shows which password the server now holds: the old one makes login
    // return false without throwing, the new one signs in for the beta requests below.
    runTask(AuthService::instance().logout());
    EXPECT_FALSE(runTask(
        AuthService::instance().login(QStringLiteral("demo@strivora.app"), QStringLiteral("demo1234"))));
    ASSERT_TRUE(runTask(
        AuthService::instance().login(QStringLiteral("demo@strivora.app"), QStringLiteral("Newpass#123"))));

    // The account starts with no beta state, neither active nor pending, so the pending reading at
    // the end can come only from the request in between.
    auto status = runTask(service().fetchBetaStatus());
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(status->isActive());
    EXPECT_FALSE(status->isPending());
    runTask(service().requestBeta());
    status = runTask(service().fetchBetaStatus());
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->isPending());
}

TEST_F(DevProfileRoutesTest, AProfileSaveComesBackAsTheUser) {
    const auto outcome =
        runTask(service().saveProfile(QStringLiteral("Demo Two"), QStringLiteral("Evenings"),
                                      QStringLiteral("Jaipur"), {QStringLiteral("CAT 2026")}));
    EXPECT_EQ(outcome.kind, ProfileService::SaveOutcome::Kind::Saved);
    // The session's user is read here, not the save's outcome. No separate target exam was passed
    // to the save: "CAT 2026" was the single entry of the exam list and comes back as the target.
    const UserProfile& user = *AuthService::instance().currentUser();
    EXPECT_EQ(user.name, "Demo Two");
    EXPECT_EQ(user.city, "Jaipur");
    EXPECT_EQ(user.targetExam, "CAT 2026");
    EXPECT_FALSE(user.id.isEmpty());
}

} // namespace
