// The freedesktop implementation against a private message bus with a stand-in notification server.
#include "FakeClock.h"
#include "TaskRunner.h"

#include "core/ServiceRegistry.h"
#include "platform/LocalNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using testing_support::runTask;
using testing_support::waitUntil;

// Takes the place of the desktop's notification service and records the calls instead of showing
// anything. The class info sets the D-Bus interface name for the exported slots and signals;
// without it Qt would make up a name from the class and the client's calls would not match.
// Q_OBJECT in a source file is also why the .moc file is included at the end.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString app;
        // Zero asks for a new notification; another value is the server id of the one to replace.
        uint replaces = 0;
        QString summary;
        QString body;
        QStringList actions;
    };
    // Public so that a test can swap the list before startBus, as the plain text test does by
    // leaving out body-markup.
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup"),
                             QStringLiteral("actions")};
    QList<Call> notifies;
    QList<uint> closed;
    // Server ids run 40, 41 and so on, far from the application's ids such as 9000 and 8882, so
    // mixing up the two kinds makes a test fail.
    uint nextId = 40;

public Q_SLOTS:
    // Qt derives the D-Bus signature from the parameter types and their order, so the unused icon,
    // hints and timeout have to stay in the list.
    uint Notify(const QString& app, uint replaces, const QString& /*icon*/, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& /*hints*/,
                int /*timeout*/) {
        notifies.append({app, replaces, summary, body, actions});
        // A replacement keeps its id and uses up no new one: after 40 and 41 were given out,
        // replacing 40 returns 40 and the next new notification gets 42.
        return replaces ? replaces : nextId++;
    }
    // Only records the id. NotificationClosed is not emitted in answer.
    void CloseNotification(uint id) { closed.append(id); }
    QStringList GetCapabilities() { return capabilities; }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& action_key);
    void NotificationClosed(uint id, uint reason);
};

class LocalNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServiceRegistry::instance().reset();
        ServiceRegistry::instance().setClock(std::make_unique<testing_support::FakeClock>());
        // A borrowed pointer: the registry owns the clock, so this must not be used after the
        // registry is reset. The cast relies on the FakeClock installed just above being the
        // current one.
        clock = static_cast<testing_support::FakeClock*>(&Clock::current());
    }
    // The order matters: the notifications object goes first, while its connection and clock still
    // exist, then the named connections, then the daemon, and the registry last. Qt hands back an
    // existing connection when a name is used again, so the names must be released before the next
    // test connects to its own daemon.
    void TearDown() override {
        notifications.reset();
        if (bus) {
            QDBusConnection::disconnectFromBus(QStringLiteral("notify-test-client"));
            QDBusConnection::disconnectFromBus(QStringLiteral("notify-test-server"));
        }
        if (daemon.state() != QProcess::NotRunning) {
            daemon.kill();
            // Waits for the process to end, for two seconds at most, before the QProcess member is
            // destroyed.
            daemon.waitForFinished(2000);
        }
        ServiceRegistry::instance().reset();
    }

    // Starts a private bus with the stand-in server on it; false when no bus daemon is installed.
    bool startBus() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty()) return false;
        // With nofork the daemon stays this child process, so kill in TearDown reaches it. The
        // print-address option makes it write its address to standard output, which is read below.
        daemon.start(program, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--print-address")});
        if (!daemon.waitForStarted(3000)) return false;
        QByteArray address;
        if (!waitUntil(
                [&] {
                    // The address may arrive in pieces, so they are added up until the line is
                    // complete; connecting with half an address would fail.
                    address += daemon.readAllStandardOutput();
                    return address.contains('\n');
                },
                5000))
            return false;
        const QString addr = QString::fromUtf8(address.trimmed());
        // Two separately named connections make client and server look like two programs to the
        // bus, so the calls really travel through the daemon.
        QDBusConnection serverBus = QDBusConnection::connectToBus(addr, QStringLiteral("notify-test-server"));
        QDBusConnection clientBus = QDBusConnection::connectToBus(addr, QStringLiteral("notify-test-client"));
        if (!serverBus.isConnected() || !clientBus.isConnected()) return false;
        // The object is registered before the service name is claimed, so whoever sees the name on
        // the bus also finds the object behind it.
        serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fakeServer,
                                 QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
        if (!serverBus.registerService(QStringLiteral("org.freedesktop.Notifications"))) return false;
        bus = true;
        // Created only once the server owns its name, so the implementation finds a server from
        // its first call on.
        notifications = LocalNotifications::createFreedesktop(clientBus);
        return true;
    }

    // One call to the stand-in server and back on the client's connection. The bus keeps each connection's
    // messages in order, so afterwards every call the client sent before, and every signal the server sent
    // before answering, has arrived.
    bool roundTrip() {
        QDBusPendingCall call = QDBusConnection(QStringLiteral("notify-test-client"))
                                    .asyncCall(QDBusMessage::createMethodCall(
                                        QStringLiteral("org.freedesktop.Notifications"),
                                        QStringLiteral("/org/freedesktop/Notifications"),
                                        QStringLiteral("org.freedesktop.Notifications"),
                                        QStringLiteral("GetCapabilities")));
        if (!waitUntil([&] { return call.isFinished(); })) return false;
        // Signals queued behind the answer on the client's side are delivered on this turn.
        QCoreApplication::processEvents();
        return !call.isError();
    }

    LocalNotificationContent content(const QString& title, const QString& body, const QString& payload = {}) {
        LocalNotificationContent c;
        c.title = title;
        c.body = body;
        // An empty payload is left unset, so a test can tell "no payload" from a payload with
        // text.
        if (!payload.isEmpty()) c.payload = payload;
        return c;
    }

    QProcess daemon;
    bool bus = false;
    FakeNotificationServer fakeServer;
    std::unique_ptr<LocalNotifications> notifications;
    testing_support::FakeClock* clock = nullptr;
};

// Follows two application ids through the whole exchange: 9000 gets server id 40 and 8882 gets 41.
// The later steps depend on these numbers and so on the order of the show calls.
TEST_F(LocalNotificationsTest, ShowsOverTheBusWithEscapedBodyAndDeliversTaps) {
    if (!startBus()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
    QList<LocalNotificationResponse> taps;
    LocalNotificationCategory category{QStringLiteral("focus_timer_controls"),
                                       {{QStringLiteral("timer_pause"), QStringLiteral("Pause")},
                                        {QStringLiteral("timer_stop"), QStringLiteral("Stop"), true}}};
    EXPECT_TRUE(runTask(
        notifications->initialize({category}, [&](const LocalNotificationResponse& r) { taps << r; })));
    EXPECT_TRUE(runTask(notifications->requestPermission()));

    runTask(notifications->show(
        9000, content("Mock <b>result</b>", "Score <a href='x'>142</a> & more", "/exam-alerts")));
    ASSERT_EQ(fakeServer.notifies.size(), 1);
    // A reference into the recorded list. It is used only before the next show, because another
    // Notify appends to the list and may move its elements.
    const auto& call = fakeServer.notifies[0];
    EXPECT_EQ(call.app, "Strivora");
    EXPECT_EQ(call.replaces, 0u);
    EXPECT_EQ(call.summary, "Mock <b>result</b>");
    // The server announces body-markup, so the body's angle brackets and ampersand are escaped and
    // appear as typed. The summary above is sent unchanged, and the quotes in the body stay as
    // they are.
    EXPECT_EQ(call.body, "Score &lt;a href='x'&gt;142&lt;/a&gt; &amp; more");
    // Actions travel as a flat list of key and label pairs. The "default" key with an empty label
    // is sent even without a category, and it is the key that comes back for a plain tap.
    EXPECT_EQ(call.actions, QStringList({"default", ""}));

    auto withCategory = content("Timer", "Running");
    withCategory.categoryId = QStringLiteral("focus_timer_controls");
    runTask(notifications->show(8882, withCategory));
    // The category's actions follow the default pair, in the order they were given to initialize.
    EXPECT_EQ(fakeServer.notifies[1].actions,
              QStringList({"default", "", "timer_pause", "Pause", "timer_stop", "Stop"}));

    // Showing under the same id replaces the notification shown there.
    runTask(notifications->show(9000, content("Again", "Second")));
    // The replaced id is the server's 40, not the application's 9000.
    EXPECT_EQ(fakeServer.notifies[2].replaces, 40u);

    Q_EMIT fakeServer.ActionInvoked(40, QStringLiteral("default"));
    Q_EMIT fakeServer.ActionInvoked(41, QStringLiteral("timer_pause"));
    Q_EMIT fakeServer.ActionInvoked(999, QStringLiteral("default")); // another program's
    ASSERT_TRUE(waitUntil([&] { return taps.size() == 2; }));
    // The wait above ends as soon as two taps are in. The signal for 999 was sent before this
    // answer, so a wrongly accepted third tap would have arrived by now and would show in the size
    // check.
    ASSERT_TRUE(roundTrip());
    ASSERT_EQ(taps.size(), 2);
    // The response carries the application's id again, translated back from 40, and the "default"
    // key is reported as an empty action id.
    EXPECT_EQ(taps[0].id, 9000);
    EXPECT_EQ(taps[0].actionId, "");
    EXPECT_FALSE(taps[0].payload.has_value()); // the replacing notification carried none
    EXPECT_EQ(taps[1].id, 8882);
    EXPECT_EQ(taps[1].actionId, "timer_pause");

    runTask(notifications->cancel(8882));
    // The application's 8882 was translated to the server's 41. The close call may still be on its
    // way when cancel returns, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return fakeServer.closed == QList<uint>{41}; }));
}

// Nothing calls initialize here, so show has to take account of the server's capabilities without
// it.
TEST_F(LocalNotificationsTest, ABodyIsSentAsItStandsWhenTheServerShowsPlainText) {
    fakeServer.capabilities = {QStringLiteral("body")};
    if (!startBus()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
    runTask(notifications->show(1, content("T", "a < b & c")));
    ASSERT_EQ(fakeServer.notifies.size(), 1);
    EXPECT_EQ(fakeServer.notifies[0].body, "a < b & c");
}

// The fake clock drives the schedule while the bus runs in real time, so each check first moves
// the clock and then waits for the bus.
TEST_F(LocalNotificationsTest, ScheduledNotificationsAppearWhenTheirTimeComes) {
    if (!startBus()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
    const QDateTime now = Clock::current().now();
    // A time equal to now is already refused, not just one in the past.
    EXPECT_THROW(runTask(notifications->schedule(8882, content("Late", "x"), now)), std::invalid_argument);
    runTask(notifications->schedule(8882, content("Done", "Break time"), now.addSecs(25 * 60)));
    // 25 minutes are 1,500,000 ms; this stops at 1,499,999, one short of the due time.
    clock->advance(25 * 60 * 1000 - 1);
    // Without the round trip an empty list might only mean that a call had not arrived yet.
    ASSERT_TRUE(roundTrip());
    EXPECT_TRUE(fakeServer.notifies.isEmpty());
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return fakeServer.notifies.size() == 1; }));
    EXPECT_EQ(fakeServer.notifies[0].summary, "Done");

    // A cancelled schedule never shows.
    runTask(notifications->schedule(7, content("Never", "x"), now.addSecs(30 * 60)));
    runTask(notifications->cancel(7));
    // The clock stands at minute 25 and the cancelled notification was due at minute 30, so moving
    // to minute 35 passes its time.
    clock->advance(10 * 60 * 1000);
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(fakeServer.notifies.size(), 1);
}

// Connecting to a socket path that does not exist gives a connection that is not connected. The
// two calls with a result then answer false, and show and cancel finish without throwing.
TEST_F(LocalNotificationsTest, WithoutABusEverythingQuietlyDoesNothing) {
    auto quiet = LocalNotifications::createFreedesktop(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/strivora-bus"), QStringLiteral("notify-test-none")));
    EXPECT_FALSE(runTask(quiet->initialize({}, [](const LocalNotificationResponse&) {})));
    EXPECT_FALSE(runTask(quiet->requestPermission()));
    EXPECT_NO_THROW(runTask(quiet->show(1, content("T", "B"))));
    EXPECT_NO_THROW(runTask(quiet->cancel(1)));
    // TearDown releases only the client and server names, so this test gives back its own.
    QDBusConnection::disconnectFromBus(QStringLiteral("notify-test-none"));
}

} // namespace

#include "LocalNotificationsTest.moc"
