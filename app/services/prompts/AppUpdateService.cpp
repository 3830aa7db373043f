/*
 * Runs the update prompt from version check to dialog. checkAndPrompt gets the server's verdict
 * from checkForUpdate, drops an optional update that is snoozed, and hands the rest to showDialog,
 * whose callbacks open a store link or record a snooze. The verdict is kept in memory, while the
 * time of the last check and the snooze are kept in the preferences. One flag, held for as long as
 * a dialog is open, keeps prompts from overlapping. After each wait on the network or a dialog,
 * the code confirms that the service still exists before using its members.
 */
#include "services/prompts/AppUpdateService.h"

#include "constants/AppEnv.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "platform/AppVersion.h"
#include "platform/LinkOpener.h"
#include "services/infra/ApiClient.h"
#include "store/LocalStorageService.h"
#include "services/prompts/PromptPresenter.h"

#include <QPointer>
#include <QRegularExpression>

namespace {
const QString kLastCheckKey = QStringLiteral("app_update_last_check_ms");
const QString kSnoozedVersionKey = QStringLiteral("app_update_snoozed_version");
const QString kSnoozedAtKey = QStringLiteral("app_update_snoozed_timestamp_ms");

// Call this only inside a catch block: the text comes from the exception being handled at that
// moment.
void logError(const QString& tag) {
    logx::tagged(lcNotifications(), tag, QString(), async::errorText(std::current_exception()));
}
} // namespace

AppUpdateService::AppUpdateService(ApiClient& api, LocalStorageService& store, PromptPresenter& presenter)
    : _api(api), _store(store), _presenter(presenter) {}

Preferences& AppUpdateService::prefs() const { return _store.prefs(); }

AppUpdateService& AppUpdateService::instance() { return ServiceRegistry::instance().get<AppUpdateService>(); }

QCoro::Task<> AppUpdateService::checkAndPrompt(QObject* context) {
    if (_isPrompting) co_return;
    // The context may be destroyed during the waits below, so it is held weakly and tested again
    // before a dialog is opened in it.
    QPointer<QObject> target(context);
    // The service can go while the check waits (at exit): stop then.
    const QPointer<AppUpdateService> self(this);

    std::optional<AppUpdateInfo> info = co_await checkForUpdate();
    if (!self || !info || !info->updateAvailable || !target) co_return;

    // A forced update skips the snooze test, so an earlier "remind later" cannot hold it back.
    if (!info->forceUpdate) {
        const bool snoozed = co_await isVersionSnoozed(info->latestVersion);
        if (!self || snoozed || !target) co_return;
    }
    co_await showDialog(target.data(), *info);
}

QCoro::Task<> AppUpdateService::showDialog(QObject* context, AppUpdateInfo info) {
    // Two checks started together both reach here after their requests; the later one must not stack a second
    // dialog on the first (nor free the first one's flag when it closes).
    if (_isPrompting) co_return;
    _isPrompting = true;
    const QPointer<AppUpdateService> self(this);
    try {
        const QString storeUrl = info.storeUrl;
        const std::optional<QString> fallbackUrl = info.fallbackUrl;
        // The callback returns nothing and cannot wait for the launch, so the task runs detached
        // with its own copies of both links.
        auto onUpdate = [this, storeUrl, fallbackUrl] {
            async::startDetached(launchStoreUrl(storeUrl, fallbackUrl), QStringLiteral("AppUpdateService launch"));
        };
        if (info.forceUpdate) {
            co_await _presenter.showForceUpdate(context, info, std::move(onUpdate));
        } else {
            const QString version = info.latestVersion;
            auto onRemindLater = [this, version] {
                async::startDetached(snoozeUpdate(version), QStringLiteral("AppUpdateService snooze"));
            };
            co_await _presenter.showOptionalUpdate(context, info, std::move(onUpdate),
                                                                    std::move(onRemindLater));
        }
    } catch (...) {
        // The flag must also be released on failure; left set, it would make each later
        // checkAndPrompt return at once.
        if (self) _isPrompting = false;
        throw;
    }
    if (self) _isPrompting = false;
}

QCoro::Task<std::optional<AppUpdateInfo>> AppUpdateService::checkForUpdate() {
    try {
        const qint64 lastCheck = prefs().getInt(kLastCheckKey).value_or(0);
        // Both halves are needed: the time is read from the preferences, but the answer lives only
        // in this object, so a new object asks again even within the hour. With a last check at
        // 1,000,000 ms, a call at 4,599,999 reuses the answer and one at 4,600,000 sends a
        // request.
        if (Clock::current().nowMs() - lastCheck < reuseWindowMs && _cachedInfo) {
            // A copy: g++ 12 moves a member named in co_return, which would empty the cache.
            const std::optional<AppUpdateInfo> cached = _cachedInfo;
            co_return cached;
        }

        const InstalledVersion installed = co_await getInstalledVersion();
        // The client percent-encodes each query value, so a version such as "2.0+beta&x=1" stays one value.
        Json query = Json::object();
        query["platform"] = json::toStd(currentPlatform());
        query["version"] = json::toStd(installed.version);
        query["build"] = installed.buildNumber;
        const QPointer<AppUpdateService> self(this);
        const Json answer = co_await _api.get(QStringLiteral("/app-version/version-check"), query);
        // The service can go while the request is out (at exit): nothing is kept then.
        if (!self || !answer.is_object()) co_return std::nullopt;

        AppUpdateInfo info = AppUpdateInfo::fromJson(answer);
        // Cached before the time is saved. If saving throws, the older time stays and a later call
        // simply asks again. A failed request changes neither, so it does not delay the next try.
        _cachedInfo = info;
        try {
            prefs().setInt(kLastCheckKey, Clock::current().nowMs());
        } catch (...) {
            // Only the hourly reuse is lost; the answer itself is good.
        }
        co_return info;
    } catch (...) {
        logError(QStringLiteral("[AppUpdateService] Version check failed"));
    }
    co_return std::nullopt;
}

QCoro::Task<AppUpdateService::InstalledVersion> AppUpdateService::getInstalledVersion() {
    // Starts from the struct's defaults, so whatever cannot be read below still leaves a usable
    // value to send.
    InstalledVersion result;
    // The same version text the dialogs show, so the check and the dialog never disagree.
    result.version = AppVersion::instance().reportedVersion();
    try {
        static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
        const QString buildText = AppVersion::instance().query().buildNumber;
        bool ok = false;
        // The pattern admits only an optional sign and ASCII digits, and toInt then checks the
        // range. "42" gives 42; "4.2" fails the pattern and "99999999999" overflows int, so in
        // both cases ok is false and the default stays.
        const int build = decimal.match(buildText).hasMatch() ? buildText.toInt(&ok, 10) : 0;
        if (ok) result.buildNumber = build;
    } catch (...) {
        // Unreadable: the default build number stays.
    }
    co_return result;
}

QCoro::Task<bool> AppUpdateService::isVersionSnoozed(QString version) {
    try {
        const std::optional<QString> snoozed = prefs().getString(kSnoozedVersionKey);
        const qint64 snoozedAt = prefs().getInt(kSnoozedAtKey).value_or(0);
        // The snooze holds for exactly the version that was put off: with "2.1" snoozed, "2.2"
        // prompts at once. A missing time reads as 0 and counts as no snooze. The window ends when
        // the full 86,400,000 ms have passed.
        co_return snoozed && *snoozed == version && snoozedAt > 0 &&
            Clock::current().nowMs() - snoozedAt < snoozeWindowMs;
    } catch (...) {
        logError(QStringLiteral("[AppUpdateService] Error checking snooze state"));
    }
    // When the preferences cannot be read, the answer is "not snoozed", so the update is offered
    // rather than hidden.
    co_return false;
}

QCoro::Task<> AppUpdateService::snoozeUpdate(QString version) {
    try {
        // There is one pair of keys, so snoozing a version replaces the snooze of the one before
        // it.
        prefs().setString(kSnoozedVersionKey, version);
        prefs().setInt(kSnoozedAtKey, Clock::current().nowMs());
    } catch (...) {
        logError(QStringLiteral("[AppUpdateService] Error saving snooze"));
    }
    co_return;
}

// The parameters are taken by value because the task may run detached, after the caller's strings
// are gone.
QCoro::Task<bool> AppUpdateService::launchStoreUrl(QString storeUrl, std::optional<QString> fallbackUrl) {
    if (!storeUrl.isEmpty()) {
        try {
            // A link that is refused and a link that throws are treated alike: each try has its
            // own catch, so control falls through to the next address.
            if (LinkOpener::instance().open(storeUrl)) co_return true;
        } catch (...) {
            logError(QStringLiteral("[AppUpdateService] Primary store URL launch failed"));
        }
    }
    if (fallbackUrl && !fallbackUrl->isEmpty()) {
        try {
            if (LinkOpener::instance().open(*fallbackUrl)) co_return true;
        } catch (...) {
            logError(QStringLiteral("[AppUpdateService] Fallback URL launch failed"));
        }
    }
    try {
        co_return LinkOpener::instance().open(AppEnv::webBaseUrl());
    } catch (...) {
        logError(QStringLiteral("[AppUpdateService] Default website URL launch failed"));
    }
    co_return false;
}
