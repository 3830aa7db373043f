// The start-up sequence and the root flow, against the test server as the app's API.
#include "widgets/common/UserAvatarWidget.h"
#include "AppLifecycle.h"
#include "ApiFixture.h"
#include "AppRootFlow.h"
#include "FakeClock.h"
#include "NorvellaApp.h"
#include "QtPrinters.h"
#include "TaskRunner.h"
#include "TestServer.h"
#include "main.h"

#include "constants/AppEnv.h"
#include "constants/StoreKeys.h"
#include "core/Fonts.h"
#include "core/Network.h"
#include "core/ServiceRegistry.h"
#include "platform/AppInstance.h"
#include "platform/AppVersion.h"
#include "services/infra/ApiClient.h"
#include "services/auth/AuthService.h"
#include "services/timer/BackgroundTimerService.h"
#include "services/infra/ConnectivityService.h"
#include "screens/shell/ConnectivityBanner.h"
#include "store/DataFolderLock.h"
#include "store/Preferences.h"
#include "theme/ThemeApplier.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QNetworkReply>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using testing_support::FakeClock;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::TestServer;
using testing_support::waitUntil;

namespace {

// Runs a real event loop (exec, as the app does) until pred holds or the time is up.
bool execUntil(const std::function<bool()>& pred, int timeoutMs = 5000) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pred()) loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return pred();
}

// Every reply of the app's network manager has finished, but an event stream's, which stays open by design.
bool requestsTakenIn() {
    const auto replies = network::manager().findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly);
    return std::none_of(replies.begin(), replies.end(), [](const QNetworkReply* r) {
        return r->isRunning() && r->request().rawHeader("Accept") != "text/event-stream";
    });
}

// Every lock fails as on a file system without locks, while this lives.
struct NoLocks {
    NoLocks() { DataFolderLock::setNoLocksForTesting(true); }
    ~NoLocks() { DataFolderLock::setNoLocksForTesting(false); }
    NoLocks(const NoLocks&) = delete;
    NoLocks& operator=(const NoLocks&) = delete;
};

class StartupTest : public ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        installFakeClock();
        AppRootFlow::resetSplashForTests();
        AppVersion::instance().setForTesting(AppVersion::Info{QStringLiteral("1.0.0"), QStringLiteral("1")});
        server->route("GET", "/app-version/version-check", ScriptedResponse::json(200, Json{{"updateAvailable", false}}));
        server->route("GET", "/popups/pending", ScriptedResponse::json(200, Json{{"popup", nullptr}}));
    }
    void TearDown() override {
        root.reset();
        ApiFixture::TearDown();
    }

    void storeSession() {
        prefs().setString(StoreKeys::accessToken, QStringLiteral("access-1"));
        prefs().setString(StoreKeys::refreshToken, QStringLiteral("refresh-1"));
        prefs().setString(StoreKeys::userData,
                          QStringLiteral(R"({"id":"u1","name":"Asha Rao","email":"asha@example.com"})"));
        reopenStore(); // as a restart would; the registry (and with it the clock) is new
        installFakeClock();
    }

    NorvellaApp* start() {
        QWidget* view = runTask(strivora::main());
        root.reset(view);
        root->resize(900, 700);
        root->show();
        return qobject_cast<NorvellaApp*>(view);
    }

    // The sentence another start on this data folder stops with; empty when it went ahead.
    static QString refusal() {
        try {
            std::unique_ptr<QWidget> view(runTask(strivora::main()));
        } catch (const strivora::StartupError& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

    [[nodiscard]] QString alreadyRunning(const char* end) const {
        return QStringLiteral("Strivora is already running with the data folder ") + storeFolder() +
               QString::fromLatin1(end);
    }

    // Another app on this data folder: a forked process that takes the folder, then stays until it is killed,
    // or ends at once when it is not to stay. other is its process id. An app of an earlier build locked only
    // the lock file.
    enum class Build { This, Earlier };
    void forkOtherApp(bool stays, pid_t& other, Build build = Build::This) const {
        const QByteArray folder = DataFolderLock::nativePath(storeFolder());
        const QByteArray lockFile = DataFolderLock::nativePath(lockFilePath());
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        other = ::fork();
        ASSERT_GE(other, 0);
        if (other == 0) {
            // The other app: system calls only from here on.
            char taken = '0';
            DataFolderLock lock;
            if (build == Build::This) {
                taken = lock.tryTake(folder.constData()) == DataFolderLock::Outcome::Taken ? '1' : '0';
            } else {
                const int fd = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
                taken = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
            }
            if (::write(ready[1], &taken, 1) != 1 || !stays) ::_exit(0);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char taken = 0;
        ASSERT_EQ(::read(ready[0], &taken, 1), 1);
        ::close(ready[0]);
        if (taken != '1' && stays) {
            ::kill(other, SIGKILL);
            ::waitpid(other, nullptr, 0);
        }
        ASSERT_EQ(taken, '1');
    }

    [[nodiscard]] QString lockFilePath() const {
        return storeFolder() + u'/' + QString::fromLatin1(DataFolderLock::fileName);
    }

    void finishSplash() {
        clock->advance(2200);
        QCoreApplication::processEvents();
    }

    std::unique_ptr<QWidget> root;
};

TEST_F(StartupTest, StepsRunInTheirOrderAndNoServerAnswerIsAwaited) {
    // The flags and branding answers never come while the test runs: the start-up must not wait for them.
    ScriptedResponse never = ScriptedResponse::json(200, Json::object());
    never.delayMs = 60'000;
    server->route("GET", "/flags", never);
    server->route("GET", "/branding", never);

    NorvellaApp* app = start();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(strivora::startupTrace(),
              (QStringList{"fonts", "theme", "store", "flags", "connectivity", "sync", "push", "session", "timer",
                           "pip", "menubar", "branding", "root"}));
    EXPECT_TRUE(BackgroundTimerService::instance().isInitialized());
    // The flags refresh was started (the app counts as online at start) and is still out.
    EXPECT_TRUE(waitUntil([&] { return server->requestsTo(QStringLiteral("/flags")).size() == 1; }));
    // The strip wraps the root navigator, which the navigation service holds.
    EXPECT_EQ(app->banner()->child(), app->navigator());
    EXPECT_EQ(NavigationService::instance().navigator(), app->navigator());
    EXPECT_EQ(app->rootFlow()->currentView(), QStringLiteral("splash"));
}

// No request reaches the server before the root's first frame: their answers (or a refusal) would be handled
// before it and hold it back. Once the frame is painted they go.
TEST_F(StartupTest, TheServicesFirstRequestsWaitForTheFirstFrame) {
    QWidget* view = runTask(strivora::main());
    root.reset(view);
    QTest::qWait(100);
    EXPECT_TRUE(server->requests().isEmpty());
    root->resize(900, 700);
    root->show();
    EXPECT_TRUE(waitUntil([&] {
        return server->requestsTo(QStringLiteral("/flags")).size() == 1 &&
               !server->requestsTo(QStringLiteral("/notifications/unread-count")).isEmpty();
    }));
}

// The first frame (the splash, and the strip when it shows) is painted before the application's style sheet is
// parsed; the sheet follows at once, and the labels of that frame look the same without it as with it.
TEST_F(StartupTest, TheStyleSheetFollowsTheFirstFrameWhoseLabelsColourThemselves) {
    qApp->setStyleSheet(QString());
    NorvellaApp* app = start();
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    auto* footer = app->findChild<QLabel*>(QStringLiteral("splashFooter"));
    auto* message = app->findChild<QLabel*>(QStringLiteral("connectivityStripMessage"));
    ASSERT_NE(footer, nullptr);
    ASSERT_NE(message, nullptr);
    const QColor footerColour = footer->palette().color(QPalette::WindowText);
    EXPECT_EQ(footerColour, QColor(255, 255, 255, 90));
    EXPECT_EQ(message->palette().color(QPalette::WindowText), QColor(Qt::white));

    ASSERT_TRUE(waitUntil([] { return !qApp->styleSheet().isEmpty(); }));
    EXPECT_EQ(qApp->styleSheet(), ThemeApplier::instance().styleSheet());
    // Once styled, the footer keeps the colour of the first frame.
    footer->ensurePolished();
    EXPECT_EQ(footer->palette().color(QPalette::WindowText), footerColour);
}

// The offline strip may show in the first frame, and its icon is the first text shaped in the icon font. That
// font must be read from the TrueType file the app registers (mapped as it is), not unpacked from a compressed
// copy of the same family that the desktop may also carry.
TEST_F(StartupTest, IconsAreDrawnFromTheIconFileTheAppRegisters) {
    start();
    if (!Fonts::instance().iconsLoaded()) GTEST_SKIP() << "fonts-material-design-icons-iconfont is not installed";
    // Also once the weights left for after the first frame have been added.
    ASSERT_TRUE(waitUntil([] { return !qApp->styleSheet().isEmpty(); }));
    ASSERT_FALSE(Icon::pixmap(QStringLiteral("cloud_off"), 21, Qt::white).isNull());

    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains(QFile::encodeName(Fonts::defaultIconFile())))
        << "the icon glyphs come from another file than " << Fonts::defaultIconFile().toStdString();
}

// The start-up registers only the weights its first frame draws with; the others follow that frame, so that a
// later page's light or black text is still drawn with its own face.
TEST_F(StartupTest, EveryWeightOfTheUiFontIsThereOnceTheFirstFrameIsPainted) {
    start();
    if (!Fonts::instance().outfitLoaded()) GTEST_SKIP() << "the Outfit font is not installed";
    ASSERT_TRUE(waitUntil([] { return !qApp->styleSheet().isEmpty(); }));
    // (Thin and ExtraLight declare the same weight class, so neither is asked for by weight.)
    for (auto [weight, style] :
         {std::pair{300, "Light"}, {400, "Regular"}, {600, "SemiBold"}, {800, "ExtraBold"}, {900, "Black"}}) {
        QFont font(QStringLiteral("Outfit"));
        font.setPixelSize(20);
        font.setWeight(QFont::Weight(weight));
        EXPECT_EQ(QFontInfo(font).styleName(), QString::fromLatin1(style)) << weight;
    }
}

// The trace and the once-per-process splash live in the registry: a reset starts from nothing, as a new
// process would, without a hook of its own.
TEST_F(StartupTest, AResetForgetsTheTraceAndShowsTheSplashAgain) {
    NorvellaApp* app = start();
    finishSplash();
    ASSERT_TRUE(waitUntil([&] { return app->rootFlow()->currentView() != QStringLiteral("splash"); }));
    EXPECT_FALSE(strivora::startupTrace().isEmpty());

    root.reset();
    storeSession(); // a new registry, as after a restart
    EXPECT_TRUE(strivora::startupTrace().isEmpty());
    NorvellaApp* again = start();
    EXPECT_EQ(again->rootFlow()->currentView(), QStringLiteral("splash"));
    EXPECT_EQ(strivora::startupTrace().constFirst(), QStringLiteral("fonts"));
}

TEST_F(StartupTest, WithoutAStoredSessionTheSplashLeadsToSignIn) {
    NorvellaApp* app = start();
    EXPECT_FALSE(AuthService::instance().isAuthenticated());
    // The root flow asks for the unread count even while signed out, without a token.
    ASSERT_TRUE(waitUntil([&] { return !server->requestsTo(QStringLiteral("/notifications/unread-count")).isEmpty(); }));
    EXPECT_FALSE(server->requestsTo(QStringLiteral("/notifications/unread-count")).first().hasHeader("Authorization"));
    finishSplash();
    EXPECT_EQ(app->rootFlow()->currentView(), QStringLiteral("auth"));
}

TEST_F(StartupTest, AStoredSessionOpensTheMainViewEvenWithTheServerDown) {
    storeSession();
    server->stop();
    NorvellaApp* app = start();
    EXPECT_TRUE(AuthService::instance().isAuthenticated());
    finishSplash();
    EXPECT_EQ(app->rootFlow()->currentView(), QStringLiteral("main"));
    // The main frame carries the signed-in user's initials in its top bar.
    auto* avatar = app->findChild<UserAvatarWidget*>(QStringLiteral("topBarAvatar"));
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->initials(), QStringLiteral("AR"));
}

TEST_F(StartupTest, SignOutReturnsToSignInAndTheSplashDoesNotComeBack) {
    storeSession();
    NorvellaApp* app = start();
    finishSplash();
    ASSERT_EQ(app->rootFlow()->currentView(), QStringLiteral("main"));
    runTask(AuthService::instance().logout());
    QCoreApplication::processEvents();
    EXPECT_EQ(app->rootFlow()->currentView(), QStringLiteral("auth"));
    EXPECT_TRUE(app->rootFlow()->splashFinished());
}

TEST_F(StartupTest, ResumeRunsProbeTimerResyncUnreadCountAndPrompts) {
    storeSession();
    NorvellaApp* app = start();
    int promptRuns = 0;
    QObject::connect(app->rootFlow(), &AppRootFlow::promptsDone, [&] { ++promptRuns; });
    finishSplash();
    // The first run must be over, or the resume's announcement check would rightly find it still in flight.
    ASSERT_TRUE(waitUntil([&] { return promptRuns == 1; }));
    // After the splash: the update check first, the announcement check once it has completed.
    const auto first = server->requests();
    int update = -1, popup = -1;
    for (int i = 0; i < first.size(); ++i) {
        if (first[i].apiPath == QStringLiteral("/app-version/version-check") && update < 0) update = i;
        if (first[i].apiPath == QStringLiteral("/popups/pending") && popup < 0) popup = i;
    }
    EXPECT_GE(update, 0);
    EXPECT_LT(update, popup);
    // The start-up's own requests (its connectivity probe among them) must be taken in first: a probe still out
    // when the app resumes rightly stands for the resume's probe, which the test would then never see.
    ASSERT_TRUE(waitUntil(requestsTakenIn));
    server->clearRequests();
    const int resyncsBefore = BackgroundTimerService::instance().resumeCount();

    app->lifecycle()->setState(LifecycleState::Paused);
    app->lifecycle()->setState(LifecycleState::Resumed);
    app->update();

    EXPECT_EQ(BackgroundTimerService::instance().resumeCount(), resyncsBefore + 1);
    EXPECT_TRUE(waitUntil([&] { return !server->requestsTo(QStringLiteral("/health")).isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return !server->requestsTo(QStringLiteral("/notifications/unread-count")).isEmpty(); }));
    // The prompts run again after the next frame; the update check reuses its answer within the hour.
    EXPECT_TRUE(waitUntil([&] { return promptRuns == 2; }));
    EXPECT_FALSE(server->requestsTo(QStringLiteral("/popups/pending")).isEmpty());
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/app-version/version-check")).isEmpty());
}

TEST_F(StartupTest, GoingToTheBackgroundStopsTheStream) {
    storeSession();
    NorvellaApp* app = start();
    finishSplash();
    int stops = 0;
    QObject::connect(app->lifecycle(), &AppLifecycle::stateChanged, [&](LifecycleState s) {
        if (s == LifecycleState::Paused) ++stops;
    });
    const int resyncs = BackgroundTimerService::instance().resumeCount();
    app->lifecycle()->setState(LifecycleState::Inactive); // focus lost: nothing happens
    app->lifecycle()->setState(LifecycleState::Paused);
    QCoreApplication::processEvents();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(BackgroundTimerService::instance().resumeCount(), resyncs); // no part of the resume work ran
}

TEST_F(StartupTest, AnOpenUpdateDialogHoldsTheAnnouncementBack) {
    storeSession();
    server->route("GET", "/app-version/version-check",
                 ScriptedResponse::json(200, Json{{"updateAvailable", true},
                                                  {"forceUpdate", false},
                                                  {"latestVersion", "1.1.0"},
                                                  {"minVersion", "1.0.0"},
                                                  {"storeUrl", "https://strivora.example/download"}}));
    NorvellaApp* app = start();
    finishSplash();
    Navigator* navigator = app->navigator();
    ASSERT_TRUE(waitUntil([&] { return navigator->overlayCount() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/popups/pending")).isEmpty());
    navigator->topOverlay()->close();
    EXPECT_TRUE(execUntil([&] { return !server->requestsTo(QStringLiteral("/popups/pending")).isEmpty(); }));
    server->waitIdle(); // the announcement's answer is taken in here, not in whatever test runs next
}

// Two apps on one data folder: the later start stops before it reads, writes or sends anything, says why and
// brings the running app's window to the front; the running app keeps the folder.
TEST_F(StartupTest, ASecondStartOnTheSameDataFolderIsRefusedAndTheRunningWindowComesForward) {
    NorvellaApp* app = start();
    const QStringList trace = strivora::startupTrace();
    root->showMinimized();
    ASSERT_TRUE(root->isMinimized());

    EXPECT_EQ(refusal(), alreadyRunning("; its window has been brought to the front."));
    EXPECT_TRUE(waitUntil([&] { return !root->isMinimized() && root->isVisible(); }));
    // The running app is as it was: its start-up record and the navigator every screen uses.
    EXPECT_EQ(strivora::startupTrace(), trace);
    EXPECT_EQ(NavigationService::instance().navigator(), app->navigator());
    // It still holds the folder.
    EXPECT_EQ(refusal(), alreadyRunning("; its window has been brought to the front."));
}

// An app that ended without letting go of the folder (killed while it held it, or gone with an earlier build's
// lock file still naming it) does not stop the next start, which then holds the folder and the lock file itself.
TEST_F(StartupTest, ALockLeftByAnAppThatIsGoneIsTakenOver) {
    const QString lockFile = lockFilePath();
    struct Case {
        const char* name;
        bool killedWhileHolding; // else it ends on its own, leaving a lock file behind
    };
    const Case cases[] = {{"killed with SIGKILL while it held the folder", true},
                          {"a lock file naming a process that has ended", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pid_t other = 0;
        ASSERT_NO_FATAL_FAILURE(forkOtherApp(c.killedWhileHolding, other));
        if (c.killedWhileHolding) {
            // While it runs the folder is its own (it has no window this start could reach).
            EXPECT_EQ(refusal(), alreadyRunning("."));
            ::kill(other, SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(other, &status, 0), other);
        if (!c.killedWhileHolding) {
            QFile file(lockFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::number(other) + '\n');
        }

        NorvellaApp* app = start();
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(refusal(), alreadyRunning("; its window has been brought to the front."));
        // The lock file is kept: it is half of the hold.
        EXPECT_TRUE(QFile::exists(lockFile));

        root.reset();
        reopenStore(); // the app ends: a new registry, as in a new process
        installFakeClock();
    }
}

// Clearing the data folder of what looks like a stale lock while an app runs on it (every file but the store)
// does not let a second app in: the running one keeps the folder.
TEST_F(StartupTest, ASecondStartIsRefusedAfterTheFolderIsClearedOfAllButTheStore) {
    const auto clearAllButTheStore = [this] {
        QDir folder(storeFolder());
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (!name.startsWith(QStringLiteral("strivora.db"))) {
                EXPECT_TRUE(folder.remove(name)) << name.toStdString();
            }
        }
    };

    // The holder is this app, with a window.
    start();
    clearAllButTheStore();
    EXPECT_EQ(refusal(), alreadyRunning("; its window has been brought to the front."));
    root.reset();
    reopenStore(); // the app ends
    installFakeClock();

    // The holder is another app (without a window this start could reach).
    pid_t other = 0;
    ASSERT_NO_FATAL_FAILURE(forkOtherApp(true, other));
    clearAllButTheStore();
    EXPECT_EQ(refusal(), alreadyRunning("."));
    ::kill(other, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
}

// Either of the folder's two locks held elsewhere stops a start: the folder's (which a delete cannot undo, and
// which alone met an app on this machine once its lock file was gone) and the lock file's (which alone meets an
// app on another machine sharing the folder over the network, and an app of an earlier build). The refused
// start deletes nothing and keeps neither lock.
TEST_F(StartupTest, AStartIsRefusedWhileEitherLockOfTheFolderIsHeldElsewhere) {
    enum class Holder { LockFileInThisProcess, EarlierBuildApp, AppWhoseLockFileWasDeleted };
    struct Case {
        const char* name;
        Holder holder;
    };
    const Case cases[] = {
        {"the lock file held through another open of it", Holder::LockFileInThisProcess},
        {"an app of an earlier build holding the lock file alone", Holder::EarlierBuildApp},
        {"an app holding the folder, its lock file deleted", Holder::AppWhoseLockFileWasDeleted},
    };
    const QByteArray lockFile = DataFolderLock::nativePath(lockFilePath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int held = -1;
        pid_t other = 0;
        if (c.holder == Holder::LockFileInThisProcess) {
            held = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(held, 0);
            ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        } else {
            const Build build = c.holder == Holder::EarlierBuildApp ? Build::Earlier : Build::This;
            ASSERT_NO_FATAL_FAILURE(forkOtherApp(true, other, build));
            if (c.holder == Holder::AppWhoseLockFileWasDeleted) {
                EXPECT_TRUE(QFile::remove(lockFilePath()));
            }
        }
        const auto letGo = [&] {
            if (held >= 0) ::close(held);
            if (other > 0) {
                ::kill(other, SIGKILL);
                int status = 0;
                EXPECT_EQ(::waitpid(other, &status, 0), other);
            }
        };

        EXPECT_EQ(refusal(), alreadyRunning("."));
        EXPECT_EQ(refusal(), alreadyRunning("."));
        // The refused starts leave the folder as they found it: a lock file there is kept, none is made.
        EXPECT_EQ(QFile::exists(lockFilePath()), c.holder != Holder::AppWhoseLockFileWasDeleted);
        letGo();

        // Once the holder lets go the folder is free: the refused starts kept no lock of it.
        ASSERT_NE(start(), nullptr);
        EXPECT_EQ(refusal(), alreadyRunning("; its window has been brought to the front."));
        EXPECT_TRUE(QFile::exists(lockFilePath()));
        root.reset();
        reopenStore(); // the app ends
        installFakeClock();
    }
}

// The lock file is made owner-only on the first start and stays, through the app's end, for the next one.
TEST_F(StartupTest, TheLockFileIsMadeOwnerOnlyAndNeverDeleted) {
    ASSERT_FALSE(QFile::exists(lockFilePath()));
    ASSERT_NE(start(), nullptr);
    ASSERT_TRUE(QFile::exists(lockFilePath()));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(lockFilePath()) & others, QFileDevice::Permissions());
    root.reset();
    reopenStore(); // the app ends
    installFakeClock();
    EXPECT_TRUE(QFile::exists(lockFilePath()));
    ASSERT_NE(start(), nullptr);
    EXPECT_TRUE(QFile::exists(lockFilePath()));
}

// On a folder whose file system takes no locks nothing could stop a second app on it: the app starts all the
// same and says so once, in the window, where a folder it holds says nothing.
TEST_F(StartupTest, WithoutLocksTheAppStartsAndTellsTheUserOnce) {
    struct Case {
        const char* name;
        bool locks;
    };
    for (const Case& c : {Case{"a file system with locks", true}, Case{"a file system without locks", false}}) {
        SCOPED_TRACE(c.name);
        std::optional<NoLocks> noLocks;
        if (!c.locks) noLocks.emplace();
        NorvellaApp* app = start();
        noLocks.reset();
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(ServiceRegistry::instance().get<AppInstance>().guarded(), c.locks);
        if (c.locks) {
            EXPECT_TRUE(app->navigator()->lastSnackBarText().isEmpty());
        } else {
            EXPECT_EQ(app->navigator()->currentSnackBarText(), AppInstance::unguardedWarning());
            EXPECT_EQ(app->navigator()->lastSnackBarKind(), QStringLiteral("error"));
            EXPECT_TRUE(app->navigator()->waitingSnackBarTexts().isEmpty());
            // Past the splash, on the page that follows it, it is not said again.
            finishSplash();
            EXPECT_TRUE(app->navigator()->waitingSnackBarTexts().isEmpty());
        }
        root.reset();
        reopenStore(); // the app ends
        installFakeClock();
    }
}

TEST_F(StartupTest, AnApiBaseThatIsNeitherHttpsNorLoopbackStopsTheStart) {
    AppEnv::setApiBaseUrlOverride(QStringLiteral("http://api.example.com/api/app/v1"));
    if (!AppEnv::isProduction()) GTEST_SKIP() << "plain http is refused in production builds only";
    EXPECT_THROW(runTask(strivora::main()), strivora::StartupError);
}

// A data folder whose store a newer version saved: the start ends with the reason and leaves every file of the
// folder as it was, its lock file not even made.
TEST(StartupNewerStore, EndsTheStartWritingNothingToTheFolder) {
    ServiceRegistry::instance().reset();
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).absolutePath();
    {
        auto prefs = Preferences::open(folder);
        prefs->setString(StoreKeys::themeMode, QStringLiteral("dark"));
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("startup-newer-store"));
        db.setDatabaseName(folder + QStringLiteral("/strivora.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = %1").arg(Preferences::formVersion + 1));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("startup-newer-store"));
    const auto filesOf = [&] {
        QMap<QString, QByteArray> files;
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            QFile f(QDir(folder).filePath(name));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            files.insert(name, f.readAll());
        }
        return files;
    };
    const QMap<QString, QByteArray> before = filesOf();
    ASSERT_EQ(before.keys(), QStringList{QStringLiteral("strivora.db")});

    const QByteArray previous = qgetenv("STRIVORA_DATA_DIR");
    qputenv("STRIVORA_DATA_DIR", folder.toUtf8());
    QString refused;
    try {
        std::unique_ptr<QWidget> view(runTask(strivora::main()));
    } catch (const strivora::StartupError& e) {
        refused = QString::fromUtf8(e.what());
    }
    if (previous.isNull())
        qunsetenv("STRIVORA_DATA_DIR");
    else
        qputenv("STRIVORA_DATA_DIR", previous);
    ServiceRegistry::instance().reset();
    EXPECT_EQ(refused, QStringLiteral("The data in ") + folder +
                           QStringLiteral(" was saved by a newer version of Strivora and needs that version or a "
                                          "later one; nothing in the folder was changed."));
    EXPECT_EQ(filesOf(), before);
}

} // namespace
