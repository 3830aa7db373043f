/*
 * Keeps the theme mode in memory and copies each chosen mode to the preferences store. The read at
 * start-up and a later choice both go through setMode, which signals only a real change, and only
 * the later choice writes back. Both wait for the store's init before they touch its preferences.
 * A failure of the store ends in the log, not in the caller.
 */
#include "theme/ThemeController.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "platform/SystemAppearance.h"
#include "store/LocalStorageService.h"

ThemeController::ThemeController() = default;

ThemeController& ThemeController::instance() {
    return ServiceRegistry::instance().get<ThemeController>();
}

QString ThemeController::modeText(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::Light:
        return QStringLiteral("light");
    case ThemeMode::Dark:
        return QStringLiteral("dark");
    case ThemeMode::System:
        break;
    }
    return QStringLiteral("system");
}

std::optional<ThemeMode> ThemeController::modeFromText(const QString& text) {
    if (text == QLatin1String("light")) return ThemeMode::Light;
    if (text == QLatin1String("dark")) return ThemeMode::Dark;
    // "automatic" is only read: modeText writes "system" for the same mode, so the next save
    // replaces the word.
    if (text == QLatin1String("system") || text == QLatin1String("automatic")) return ThemeMode::System;
    return std::nullopt;
}

void ThemeController::setMode(ThemeMode mode) {
    // A stored "system" at start-up ends here, since _mode begins as System, and nobody is
    // signalled.
    if (mode == _mode) return;
    _mode = mode;
    Q_EMIT themeModeChanged(mode);
}

QCoro::Task<> ThemeController::init() {
    // The desktop's brightness is asked now, so that its answer is usually in before the first frame.
    (void)SystemAppearance::instance();
    try {
        LocalStorageService& store = LocalStorageService::instance();
        co_await store.init();
        Preferences& prefs = store.prefs();
        // A key that exists decides, even with a value of another type or an unknown word.
        std::optional<QString> stored;
        if (prefs.containsKey(StoreKeys::themeMode))
            stored = prefs.getString(StoreKeys::themeMode).value_or(QString());
        else if (prefs.containsKey(StoreKeys::appThemeMode))
            stored = prefs.getString(StoreKeys::appThemeMode).value_or(QString());
        if (!stored) co_return;
        if (const auto mode = modeFromText(*stored)) setMode(*mode);
    } catch (...) {
        logx::line(lcTheme(), QStringLiteral("[ThemeController Init Error] ") +
                                  async::errorText(std::current_exception()));
    }
}

QCoro::Task<> ThemeController::setThemeMode(ThemeMode mode) {
    // A QCoro task runs at once up to its first suspension, so the mode changes and the signal
    // goes out within the call, before the store is opened.
    setMode(mode);
    try {
        LocalStorageService& store = LocalStorageService::instance();
        co_await store.init();
        Preferences& prefs = store.prefs();
        const QString text = modeText(mode);
        prefs.setString(StoreKeys::themeMode, text);
        prefs.setString(StoreKeys::appThemeMode, text);
    } catch (...) {
        logx::line(lcTheme(), QStringLiteral("[ThemeController Save Error] ") +
                                  async::errorText(std::current_exception()));
    }
}
