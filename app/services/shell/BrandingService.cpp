#include "services/shell/BrandingService.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Log.h"
#include "store/Preferences.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "store/LocalStorageService.h"

#include <stdexcept>

namespace {

const QString kAppName = QStringLiteral("Strivora");
const QString kPreset = QStringLiteral("default");

const QString& kKeyName = StoreKeys::brandingAppName;
const QString& kKeyLight = StoreKeys::brandingLogoLight;
const QString& kKeyDark = StoreKeys::brandingLogoDark;
const QString& kKeyPreset = StoreKeys::brandingActivePreset;
const QString& kKeyVersion = StoreKeys::brandingVersion;

QString textValue(const Json& branding, const char* key, const QString& fallback) {
    const Json* v = json::find(branding, {key});
    if (!v) return fallback;
    if (!v->is_string()) throw std::runtime_error(std::string("branding \"") + key + "\" is not text");
    return json::fromStd(v->get_ref<const std::string&>());
}

// An integer, else the integer written in the value's text, else 1.
int versionValue(const Json& branding) {
    const Json* v = json::find(branding, {"version"});
    if (!v) return 1;
    if (v->is_number_integer()) return int(v->get<qint64>());
    if (v->is_string()) {
        bool ok = false;
        const qint64 n = json::fromStd(v->get_ref<const std::string&>()).toLongLong(&ok, 10);
        if (ok) return int(n);
    }
    return 1;
}

} // namespace

struct BrandingService::Impl {
    QString appName = kAppName;
    QString logoLightUrl;
    QString logoDarkUrl;
    QString activeLauncherPreset = kPreset;
    int version = 1;
    bool initialised = false;
};

BrandingService::BrandingService() : d(std::make_unique<Impl>()) {}
BrandingService::~BrandingService() = default;

BrandingService& BrandingService::instance() { return ServiceRegistry::instance().get<BrandingService>(); }

QString BrandingService::appName() const { return d->appName; }
QString BrandingService::logoLightUrl() const { return d->logoLightUrl; }
QString BrandingService::logoDarkUrl() const { return d->logoDarkUrl; }
QString BrandingService::activeLauncherPreset() const { return d->activeLauncherPreset; }
int BrandingService::version() const { return d->version; }
bool BrandingService::isInitialized() const { return d->initialised; }

QString BrandingService::getEffectiveLogoUrl(bool isDark) const {
    if (isDark && !d->logoDarkUrl.isEmpty()) return d->logoDarkUrl;
    return d->logoLightUrl;
}

QCoro::Task<> BrandingService::initialize() {
    if (d->initialised) co_return;
    try {
        const Preferences& prefs = LocalStorageService::instance().prefs();
        d->appName = prefs.getString(kKeyName).value_or(kAppName);
        d->logoLightUrl = prefs.getString(kKeyLight).value_or(QString());
        d->logoDarkUrl = prefs.getString(kKeyDark).value_or(QString());
        d->activeLauncherPreset = prefs.getString(kKeyPreset).value_or(kPreset);
        d->version = int(prefs.getInt(kKeyVersion).value_or(1));
        d->initialised = true;
        Q_EMIT changed();
    } catch (const std::exception& e) {
        logx::line(lcBranding(), QStringLiteral("[BrandingService init error]: ") + async::errorText(e));
    }
    try {
        async::startDetached(fetchAndSync(), QStringLiteral("BrandingService.fetchAndSync"));
    } catch (const std::exception& e) {
        logx::line(lcBranding(), QStringLiteral("[BrandingService background sync error]: ") + async::errorText(e));
    }
}

QCoro::Task<> BrandingService::fetchAndSync() {
    try {
        const Json answer = co_await ApiClient::instance().get(QStringLiteral("/branding"));
        if (const Json* branding = json::find(answer, {"branding"}); branding && branding->is_object())
            applyBrandingData(*branding);
    } catch (const std::exception& e) {
        logx::line(lcBranding(), QStringLiteral("[BrandingService fetchAndSync non-fatal]: ") + async::errorText(e));
    }
}

QCoro::Task<> BrandingService::updateFromSyncPull(const Json& branding) {
    applyBrandingData(branding);
    co_return;
}

void BrandingService::applyBrandingData(const Json& branding) {
    const int version = versionValue(branding);
    const QString light = textValue(branding, "logoLightUrl", QString());
    const QString dark = textValue(branding, "logoDarkUrl", QString());
    const QString preset = textValue(branding, "activeLauncherPreset", kPreset);
    const QString name = textValue(branding, "appName", kAppName);
    if (version == d->version && light == d->logoLightUrl && dark == d->logoDarkUrl &&
        preset == d->activeLauncherPreset && name == d->appName)
        return;
    d->version = version;
    d->logoLightUrl = light;
    d->logoDarkUrl = dark;
    d->activeLauncherPreset = preset;
    d->appName = name;
    try {
        Preferences& prefs = LocalStorageService::instance().prefs();
        prefs.setString(kKeyName, name);
        prefs.setString(kKeyLight, light);
        prefs.setString(kKeyDark, dark);
        prefs.setString(kKeyPreset, preset);
        prefs.setInt(kKeyVersion, version);
    } catch (const std::exception& e) {
        logx::line(lcBranding(), QStringLiteral("[BrandingService persist error]: ") + async::errorText(e));
    }
    Q_EMIT changed();
}
