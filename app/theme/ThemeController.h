#pragma once
// The app-wide theme mode (system, light or dark), kept in the preferences store under "theme_mode" and
// "app_theme_mode" (both written together, "theme_mode" wins on reading). System when the process starts.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

class ThemeController : public QObject {
    Q_OBJECT
public:
    enum class ThemeMode { System, Light, Dark };
    Q_ENUM(ThemeMode)
    Q_PROPERTY(ThemeMode themeMode READ themeMode NOTIFY themeModeChanged)

    ThemeController();
    static ThemeController& instance();

    [[nodiscard]] ThemeMode themeMode() const { return _mode; }

    // Awaited once at start-up. Starts asking the desktop for its brightness, opens the store
    // (LocalStorageService::init, which does nothing when it is already open) and takes the stored mode; any
    // failure is logged and leaves the mode as it is.
    QCoro::Task<> init();
    // Changes the mode at once, then writes it under both keys. A failed write is logged; the mode stays.
    QCoro::Task<> setThemeMode(ThemeMode mode);

    // "system", "light", "dark".
    [[nodiscard]] static QString modeText(ThemeMode mode);
    // "light", "dark", "system" and "automatic" (system); nullopt for anything else.
    [[nodiscard]] static std::optional<ThemeMode> modeFromText(const QString& text);

Q_SIGNALS:
    void themeModeChanged(ThemeController::ThemeMode mode);

private:
    void setMode(ThemeMode mode);

    ThemeMode _mode = ThemeMode::System;
};

using ThemeMode = ThemeController::ThemeMode;
