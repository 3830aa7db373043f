#pragma once
// Asks the server whether the installed app is current and, when an update exists, prompts with the forced or
// the optional update dialog. The server decides; the app compares no versions itself. The last check time and
// the snooze live directly in the preferences store under "app_update_" keys.
#include "models/prompts/AppUpdateInfo.h"
#include "platform/AppVersion.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

class ApiClient;
class LocalStorageService;
class Preferences;
class PromptPresenter;

class AppUpdateService : public QObject {
    Q_OBJECT
public:
    struct InstalledVersion {
        int buildNumber = 3;
        QString version = QString::fromLatin1(AppVersion::fallbackVersion);
    };

    static constexpr qint64 reuseWindowMs = 3'600'000;   // one hour
    static constexpr qint64 snoozeWindowMs = 86'400'000; // 24 hours

    AppUpdateService(ApiClient& api, LocalStorageService& store, PromptPresenter& presenter);
    static AppUpdateService& instance();

    // Completes when the check has ended; when a dialog opened, when it has closed (a forced one only when
    // something outside removes it). Throws only when a dialog could not be opened.
    QCoro::Task<> checkAndPrompt(QObject* context);
    // Never fails: any failure is logged and yields none.
    QCoro::Task<std::optional<AppUpdateInfo>> checkForUpdate();
    [[nodiscard]] QString currentPlatform() const { return QStringLiteral("macos"); }
    QCoro::Task<InstalledVersion> getInstalledVersion();
    QCoro::Task<bool> isVersionSnoozed(QString version);
    QCoro::Task<> snoozeUpdate(QString version);
    // Opens the store link, else the fallback link, else the web site; true when one was opened.
    QCoro::Task<bool> launchStoreUrl(QString storeUrl, std::optional<QString> fallbackUrl);

    [[nodiscard]] bool isPrompting() const { return _isPrompting; }

private:
    QCoro::Task<> showDialog(QObject* context, AppUpdateInfo info);
    [[nodiscard]] Preferences& prefs() const;

    ApiClient& _api;
    LocalStorageService& _store;
    PromptPresenter& _presenter;

    bool _isPrompting = false;
    std::optional<AppUpdateInfo> _cachedInfo;
};
