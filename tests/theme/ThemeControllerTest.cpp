/*
 * Checks how the theme mode is read from the preferences, changed and saved, including with a
 * store that cannot be opened. Two keys hold the mode: init looks at themeMode and turns to
 * appThemeMode only if the first is absent, while setThemeMode changes the mode in memory,
 * notifies observers and then writes both. These calls are tasks, so the tests drive them with
 * runTask before looking at the result. The failure tests have a fixture of their own that puts
 * junk where the database belongs and expects a logged error instead of a stop.
 */
#include "LogCapture.h"
#include "ThemeFixture.h"
#include "constants/StoreKeys.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <optional>

using testing_support::LogCapture;
using testing_support::runTask;

namespace {

struct StoredCase {
    const char* name;
    // nullopt means the key is not written at all, which is a different case from a key holding an
    // unknown word.
    std::optional<QString> themeMode;
    std::optional<QString> appThemeMode;
    ThemeMode expected;
};

// Names the case in test listings instead of dumping its bytes.
[[maybe_unused]] void PrintTo(const StoredCase& c, std::ostream* out) { *out << c.name; }

// ThemeFixture is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ThemeControllerInit : public ThemeFixture, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(ThemeControllerInit, ReadsTheStoredMode) {
    const StoredCase& c = GetParam();
    // The keys are written before init runs, since init is what reads them; an absent value leaves
    // its key out of the store.
    if (c.themeMode) prefs().setString(StoreKeys::themeMode, *c.themeMode);
    if (c.appThemeMode) prefs().setString(StoreKeys::appThemeMode, *c.appThemeMode);
    runTask(ThemeController::instance().init());
    EXPECT_EQ(ThemeController::instance().themeMode(), c.expected);
}

// Each row gives the two stored texts and the mode expected. With no first key and "dark" in the
// second, the result is Dark; with "blue" in the first, the same "dark" is ignored and the result
// is System. The row names become part of the test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ThemeControllerInit,
    ::testing::Values(
        StoredCase{"nothing", std::nullopt, std::nullopt, ThemeMode::System},
        StoredCase{"onlyAppDark", std::nullopt, QStringLiteral("dark"), ThemeMode::Dark},
        StoredCase{"onlyAppLight", std::nullopt, QStringLiteral("light"), ThemeMode::Light},
        StoredCase{"lightWinsOverAppDark", QStringLiteral("light"), QStringLiteral("dark"), ThemeMode::Light},
        StoredCase{"dark", QStringLiteral("dark"), std::nullopt, ThemeMode::Dark},
        StoredCase{"automatic", QStringLiteral("automatic"), std::nullopt, ThemeMode::System},
        StoredCase{"system", QStringLiteral("system"), QStringLiteral("dark"), ThemeMode::System},
        StoredCase{"unknownWord", QStringLiteral("blue"), std::nullopt, ThemeMode::System},
        // The first key is present, so the second is never read.
        StoredCase{"unknownWordHidesAppKey", QStringLiteral("blue"), QStringLiteral("dark"),
                   ThemeMode::System},
        StoredCase{"caseMatters", QStringLiteral("Dark"), std::nullopt, ThemeMode::System}),
    [](const ::testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.name); });

TEST_F(ThemeFixture, StartsInSystemMode) {
    EXPECT_EQ(ThemeController::instance().themeMode(), ThemeMode::System);
}

TEST_F(ThemeFixture, InitKeepsTheModeWhenTheStoredValueIsNotText) {
    // A number under the first key is neither converted to a mode nor treated as absent: the
    // result is System, not the Dark that the second key would give.
    prefs().setInt(StoreKeys::themeMode, 2);
    prefs().setString(StoreKeys::appThemeMode, QStringLiteral("dark"));
    runTask(ThemeController::instance().init());
    EXPECT_EQ(ThemeController::instance().themeMode(), ThemeMode::System);
}

TEST_F(ThemeFixture, SetThemeModeChangesAtOnceThenWritesBothKeys) {
    ThemeController& controller = ThemeController::instance();
    std::optional<QString> storedWhenNotified;
    // Reads the store from inside the notification, with "-" standing for a key not yet written.
    // If the handler never ran, the variable would stay nullopt and the comparison below would
    // fail.
    QObject::connect(&controller, &ThemeController::themeModeChanged, &controller, [&] {
        storedWhenNotified = prefs().getString(StoreKeys::themeMode).value_or(QStringLiteral("-"));
    });
    QSignalSpy spy(&controller, &ThemeController::themeModeChanged);

    setMode(ThemeMode::Dark);

    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<ThemeMode>(), ThemeMode::Dark);
    // Observers hear of the new mode before the store has it.
    EXPECT_EQ(storedWhenNotified, QStringLiteral("-"));
    EXPECT_EQ(controller.themeMode(), ThemeMode::Dark);
    EXPECT_EQ(prefs().getString(StoreKeys::themeMode), QStringLiteral("dark"));
    EXPECT_EQ(prefs().getString(StoreKeys::appThemeMode), QStringLiteral("dark"));

    // Returning to system mode writes the word "system" to both keys; it does not remove them.
    setMode(ThemeMode::System);
    EXPECT_EQ(prefs().getString(StoreKeys::themeMode), QStringLiteral("system"));
    EXPECT_EQ(prefs().getString(StoreKeys::appThemeMode), QStringLiteral("system"));
}

TEST_F(ThemeFixture, SettingTheSameModeAgainDoesNotNotify) {
    setMode(ThemeMode::Light);
    // The spy is attached after the first change, so it counts only what the repeated call sends.
    QSignalSpy spy(&ThemeController::instance(), &ThemeController::themeModeChanged);
    setMode(ThemeMode::Light);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(prefs().getString(StoreKeys::appThemeMode), QStringLiteral("light"));
}

TEST_F(ThemeFixture, TheChosenModeSurvivesARestart) {
    setMode(ThemeMode::Light);
    reopenStore();
    // System mode at this point shows that nothing was carried over in memory, so the Light seen
    // after init can only come from the store.
    EXPECT_EQ(ThemeController::instance().themeMode(), ThemeMode::System);
    runTask(ThemeController::instance().init());
    EXPECT_EQ(ThemeController::instance().themeMode(), ThemeMode::Light);
}

TEST(ThemeControllerText, ModeTexts) {
    EXPECT_EQ(ThemeController::modeText(ThemeMode::System), "system");
    EXPECT_EQ(ThemeController::modeText(ThemeMode::Light), "light");
    EXPECT_EQ(ThemeController::modeText(ThemeMode::Dark), "dark");
    // "automatic" is accepted when reading, but modeText gives "system" for that mode. Text that
    // names no mode yields nullopt, so the caller can tell it from an explicit system mode.
    EXPECT_EQ(ThemeController::modeFromText(QStringLiteral("automatic")), ThemeMode::System);
    EXPECT_EQ(ThemeController::modeFromText(QStringLiteral("")), std::nullopt);
}

// A store that cannot be opened: the theme reports it in its own words and start-up goes on in system mode.
class ThemeControllerStoreError : public ::testing::Test {
protected:
    void SetUp() override {
        ServiceRegistry::instance().reset();
        ASSERT_TRUE(_dir.isValid());
        QFile junk(_dir.filePath(QStringLiteral("strivora.db")));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        // An unset variable comes back as a null array, which TearDown uses to choose between
        // unsetting it and restoring the old value.
        _previous = qgetenv("STRIVORA_DATA_DIR");
        qputenv("STRIVORA_DATA_DIR", _dir.path().toUtf8());
        ServiceRegistry::instance().set<SecretBackend>(
            std::make_unique<testing_support::FakeKeyring>(testing_support::FakeKeyring::Mode::Unavailable));
    }
    void TearDown() override {
        // The services go before the variable is restored and before the temporary folder is
        // deleted with the fixture, so none of them outlives the folder it was pointed at.
        ServiceRegistry::instance().reset();
        if (_previous.isNull())
            qunsetenv("STRIVORA_DATA_DIR");
        else
            qputenv("STRIVORA_DATA_DIR", _previous);
    }
    // Opens the same folder directly to learn the store's own error text, so the tests need not
    // repeat its wording. An empty result means that the store opened after all.
    [[nodiscard]] QString storeErrorText() const {
        try {
            (void)Preferences::open(_dir.path());
        } catch (const StoreError& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

    QTemporaryDir _dir;
    QByteArray _previous;
};

TEST_F(ThemeControllerStoreError, InitLogsAndStaysInSystemMode) {
    // Obtained before the log capture begins, so that this extra opening leaves nothing in the
    // captured log.
    const QString error = storeErrorText();
    ASSERT_FALSE(error.isEmpty());
    LogCapture log;
    runTask(ThemeController::instance().init());
    EXPECT_EQ(ThemeController::instance().themeMode(), ThemeMode::System);
    EXPECT_TRUE(log.contains(QStringLiteral("[ThemeController Init Error] ") + error))
        << log.lines().join('\n').toStdString();
}

TEST_F(ThemeControllerStoreError, AFailedSaveKeepsTheChosenMode) {
    const QString error = storeErrorText();
    LogCapture log;
    // The mode changes in memory before the save is tried, and the failure is logged without
    // undoing it. An exception escaping from the task would fail the test here.
    runTask(ThemeController::instance().setThemeMode(ThemeMode::Dark));
    EXPECT_EQ(ThemeController::instance().themeMode(), ThemeMode::Dark);
    EXPECT_TRUE(log.contains(QStringLiteral("[ThemeController Save Error] ") + error))
        << log.lines().join('\n').toStdString();
    // The file that could not be read is left as it was.
    QFile junk(_dir.filePath(QStringLiteral("strivora.db")));
    ASSERT_TRUE(junk.open(QIODevice::ReadOnly));
    EXPECT_EQ(junk.readAll(), QByteArray(4096, 'x'));
}

} // namespace
