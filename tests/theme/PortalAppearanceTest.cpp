// The desktop portal's appearance setting, against a fake portal on a private message bus of our own.
#include "platform/PortalAppearance.h"
#include "LogCapture.h"
#include "TaskRunner.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// The number sits two QDBusVariant layers deep, so a reader that unwraps only once gets another
// variant instead of a uint.
QVariant wrapped(uint scheme) {
    // What Settings.Read answers: a variant holding the setting's own variant.
    return QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme)))));
}

// The result has three states: true for 1, false for 2 and nullopt for anything else, so "no
// preference" (0), an unknown number (7), text and an invalid variant stay distinct from a choice
// of light. Bare and doubly wrapped numbers must give the same answer.
TEST(PortalAppearanceValue, ColourSchemeTable) {
    EXPECT_EQ(PortalAppearance::fromColorScheme(QVariant::fromValue(uint(1))), true);
    EXPECT_EQ(PortalAppearance::fromColorScheme(QVariant::fromValue(uint(2))), false);
    EXPECT_EQ(PortalAppearance::fromColorScheme(QVariant::fromValue(uint(0))), std::nullopt);
    EXPECT_EQ(PortalAppearance::fromColorScheme(QVariant::fromValue(uint(7))), std::nullopt);
    EXPECT_EQ(PortalAppearance::fromColorScheme(wrapped(1)), true);
    EXPECT_EQ(PortalAppearance::fromColorScheme(wrapped(2)), false);
    EXPECT_EQ(PortalAppearance::fromColorScheme(QVariant(QStringLiteral("dark"))), std::nullopt);
    EXPECT_EQ(PortalAppearance::fromColorScheme(QVariant()), std::nullopt);
}

TEST(PortalAppearanceValue, PaletteFallback) {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xEE, 0xEE, 0xEE));
    EXPECT_TRUE(PortalAppearance::paletteIsDark(dark));
    EXPECT_FALSE(PortalAppearance::paletteIsDark(light));
}

TEST(PortalAppearanceBus, WithoutABusItSettlesAtOnceOnThePalette) {
    // A QDBusConnection made from a name that was never connected is a disconnected one. The
    // checks follow with no event loop in between, so the constructor itself has to settle.
    PortalAppearance appearance(QDBusConnection(QStringLiteral("strivora-no-such-connection")));
    EXPECT_TRUE(appearance.settled());
    EXPECT_FALSE(appearance.portalAnswered());
    EXPECT_EQ(appearance.isDark(), PortalAppearance::paletteIsDark(QGuiApplication::palette()));
}

// The portal's Settings interface with a value the test sets.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 1;
    // Counted before the key is examined, so a read of any other setting would also show up in a
    // test that expects exactly one.
    int reads = 0;
public Q_SLOTS:
    // Exported as a slot, so its name and parameter types form the D-Bus method a client calls;
    // renaming it would break the call. Other keys get wrapped text instead of a number.
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        ++reads;
        if (nameSpace != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(QString()))));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme))));
    }
};

// Runs a private dbus-daemon for each test and opens two named connections to it, one playing the
// portal and one handed to the class under test, so that calls and signals cross a real bus
// without touching the user's session.
class PortalAppearanceBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        // A skip here still lets TearDown run, which is why TearDown checks the process state
        // before it terminates anything.
        if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
        // With --nofork the daemon remains the child that QProcess can terminate.
        // --print-address=1 writes the bus address to standard output, where the lines below pick
        // it up.
        _daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--print-address=1")});
        ASSERT_TRUE(_daemon.waitForStarted(5000));
        // Waits for a complete line, since a partial read would give a cut-off address.
        ASSERT_TRUE(testing_support::waitUntil([&] { return _daemon.canReadLine(); }, 5000));
        _address = QString::fromUtf8(_daemon.readLine()).trimmed();
        _service = QDBusConnection::connectToBus(_address, QStringLiteral("strivora-test-portal"));
        ASSERT_TRUE(_service.isConnected());
        _client = QDBusConnection::connectToBus(_address, QStringLiteral("strivora-test-client"));
        ASSERT_TRUE(_client.isConnected());
    }
    void TearDown() override {
        // Connections are registered by name for the whole process. Left in place, the next test's
        // connectToBus with the same name would get the old connection back, tied to a daemon that
        // has ended.
        QDBusConnection::disconnectFromBus(QStringLiteral("strivora-test-portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("strivora-test-client"));
        if (_daemon.state() != QProcess::NotRunning) {
            _daemon.terminate();
            _daemon.waitForFinished(3000);
        }
    }
    void publish() {
        // The object goes first, so that by the time the service name can be found on the bus
        // there is something to answer calls to it.
        ASSERT_TRUE(_service.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                            QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(_service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }
    // Sends the change signal by hand and leaves portal.scheme alone. The value travels in a
    // single variant here, one layer fewer than in the answer of Read.
    void announce(uint scheme) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme)));
        ASSERT_TRUE(_service.send(signal));
    }

    FakePortal portal;
    // QDBusConnection has no default constructor, so both members start as unconnected
    // placeholders that SetUp replaces.
    QDBusConnection _service{QString()};
    QDBusConnection _client{QString()};

private:
    QProcess _daemon;
    QString _address;
};

TEST_F(PortalAppearanceBusTest, ReadsThePreferenceWithoutBlockingAndFollowsChanges) {
    portal.scheme = 1;
    publish();
    PortalAppearance appearance(_client);
    // The constructor returned before any answer: the palette stands in until then.
    EXPECT_FALSE(appearance.settled());
    QSignalSpy changed(&appearance, &SystemAppearance::darkChanged);
    ASSERT_TRUE(testing_support::waitUntil([&] { return appearance.settled(); }));
    EXPECT_TRUE(appearance.portalAnswered());
    EXPECT_TRUE(appearance.isDark());
    EXPECT_EQ(portal.reads, 1);

    announce(2);
    ASSERT_TRUE(testing_support::waitUntil([&] { return !appearance.isDark(); }));
    announce(1);
    ASSERT_TRUE(testing_support::waitUntil([&] { return appearance.isDark(); }));
    // "No preference" hands the choice back to the palette.
    announce(0);
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return appearance.isDark() == PortalAppearance::paletteIsDark(QGuiApplication::palette()); }));
    // Dark to light and back to dark make two changes. Whether announce(0) adds a third depends on
    // the palette of the machine, so only a minimum is checked.
    EXPECT_GE(changed.count(), 2);
}

TEST_F(PortalAppearanceBusTest, ABusWithoutAPortalSettlesOnThePalette) {
    // The bus works but publish() is not called, so nobody owns the portal's name. Unlike the case
    // without a bus, settling may take a while here and has to be waited for.
    PortalAppearance appearance(_client, 1000);
    ASSERT_TRUE(testing_support::waitUntil([&] { return appearance.settled(); }));
    EXPECT_FALSE(appearance.portalAnswered());
    EXPECT_EQ(appearance.isDark(), PortalAppearance::paletteIsDark(QGuiApplication::palette()));
}

} // namespace

#include "PortalAppearanceTest.moc"
