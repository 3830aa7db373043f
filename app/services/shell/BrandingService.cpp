/*
 * Keeps the current branding in memory, fills it from the preferences and replaces it with what
 * the server or the sync pull sends. initialize loads the stored values, emits changed and starts
 * fetchAndSync. The fetch and updateFromSyncPull both turn JSON into a Record and hand it to
 * apply, which compares, updates memory, writes the preferences and emits changed. A Record is
 * complete before apply begins, so a text value of the wrong kind leaves the current branding as
 * it was.
 */
#include "services/shell/BrandingService.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Log.h"
#include "store/Preferences.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "store/LocalStorageService.h"

#include <QPointer>
#include <stdexcept>

namespace {

const QString kAppName = QStringLiteral("Strivora");
const QString kPreset = QStringLiteral("default");

const QString& kKeyName = StoreKeys::brandingAppName;
const QString& kKeyLight = StoreKeys::brandingLogoLight;
const QString& kKeyDark = StoreKeys::brandingLogoDark;
const QString& kKeyPreset = StoreKeys::brandingActivePreset;
const QString& kKeyVersion = StoreKeys::brandingVersion;

// The fallback stands in for a missing member only; an empty text that was sent is kept as empty.
// A value of another kind throws, which ends Record::read before there is a record to apply.
QString textValue(const Json& branding, const char* key, const QString& fallback) {
    const Json* v = json::find(branding, {key});
    if (!v) return fallback;
    if (!v->is_string()) throw json::ReadError(std::string("branding \"") + key + "\" is not text");
    return json::fromStd(v->get_ref<const std::string&>());
}

// An integer, else the integer written in the value's text, else 1.
int versionValue(const Json& branding) {
    const Json* v = json::find(branding, {"version"});
    if (!v) return 1;
    if (v->is_number_integer()) return int(v->get<qint64>());
    if (v->is_string()) {
        bool ok = false;
        // The whole text has to be a decimal number: "12" gives 12, while "v2" falls through to 1.
        // A fractional number such as 2.5 is neither an integer nor text and gives 1 as well.
        const qint64 n = json::fromStd(v->get_ref<const std::string&>()).toLongLong(&ok, 10);
        if (ok) return int(n);
    }
    return 1;
}

} // namespace

// A "branding" object as read; reading raises when a text value holds another kind of value.
struct BrandingService::Record {
    QString appName;
    QString logoLightUrl;
    QString logoDarkUrl;
    QString activeLauncherPreset;
    int version = 1;

    static Record read(const Json& branding) {
        Record r;
        r.version = versionValue(branding);
        r.logoLightUrl = textValue(branding, "logoLightUrl", QString());
        r.logoDarkUrl = textValue(branding, "logoDarkUrl", QString());
        r.activeLauncherPreset = textValue(branding, "activeLauncherPreset", kPreset);
        r.appName = textValue(branding, "appName", kAppName);
        return r;
    }
};

// Starts with the built-in name and preset and version 1, so the getters have values to return
// before initialize has run. The api and the store are held by reference and must outlive the
// service.
struct BrandingService::Impl {
    Impl(ApiClient& api, LocalStorageService& store) : api(api), store(store) {}
    ApiClient& api;
    LocalStorageService& store;
    QString appName = kAppName;
    QString logoLightUrl;
    QString logoDarkUrl;
    QString activeLauncherPreset = kPreset;
    int version = 1;
    bool initialised = false;
};

BrandingService::BrandingService(ApiClient& api, LocalStorageService& store)
    : d(std::make_unique<Impl>(api, store)) {}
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
        const Preferences& prefs = d->store.prefs();
        d->appName = prefs.getString(kKeyName).value_or(kAppName);
        d->logoLightUrl = prefs.getString(kKeyLight).value_or(QString());
        d->logoDarkUrl = prefs.getString(kKeyDark).value_or(QString());
        d->activeLauncherPreset = prefs.getString(kKeyPreset).value_or(kPreset);
        d->version = int(prefs.getInt(kKeyVersion).value_or(1));
        // Set only after every value has been read, so an exception part way leaves it false and a
        // later initialize reads the preferences again.
        d->initialised = true;
        Q_EMIT changed();
    } catch (const std::exception& e) {
        logx::line(lcBranding(), QStringLiteral("[BrandingService init error]: ") + async::errorText(e));
    }
    // Kept apart from the block above so that the fetch starts even when the preferences could not
    // be read. Once a load has succeeded, the return at the top also keeps later calls from
    // starting another fetch.
    try {
        async::startDetached(fetchAndSync(), QStringLiteral("BrandingService.fetchAndSync"));
    } catch (const std::exception& e) {
        logx::line(lcBranding(), QStringLiteral("[BrandingService background sync error]: ") + async::errorText(e));
    }
}

QCoro::Task<> BrandingService::fetchAndSync() {
    // The service may be destroyed while the request is under way; self is tested after the await,
    // before apply touches any member.
    const QPointer<BrandingService> self(this);
    const QString path = QStringLiteral("/branding");
    const QString member = QStringLiteral("branding");
    const ApiClient::LogTag log{lcBranding, QStringLiteral("[BrandingService fetchAndSync non-fatal]")};
    const std::optional<Record> record = co_await d->api.getMember<Record>(path, member, log, &Record::read);
    if (self && record) apply(*record);
}

// Nothing is awaited here, so branding is read in full before the task is returned and need not
// outlive the call. An exception from the reading is held by the task and reaches whoever awaits
// it.
QCoro::Task<> BrandingService::updateFromSyncPull(const Json& branding) {
    applyBrandingData(branding);
    co_return;
}

void BrandingService::applyBrandingData(const Json& branding) { apply(Record::read(branding)); }

void BrandingService::apply(const Record& record) {
    const int version = record.version;
    const QString& light = record.logoLightUrl;
    const QString& dark = record.logoDarkUrl;
    const QString& preset = record.activeLauncherPreset;
    const QString& name = record.appName;
    // A record equal to the current values ends here, with no write and no signal. The version is
    // compared for equality only, so a record with a lower version is applied too.
    if (version == d->version && light == d->logoLightUrl && dark == d->logoDarkUrl &&
        preset == d->activeLauncherPreset && name == d->appName)
        return;
    d->version = version;
    d->logoLightUrl = light;
    d->logoDarkUrl = dark;
    d->activeLauncherPreset = preset;
    d->appName = name;
    // Memory already holds the new values, so a failed write is logged and the branding still
    // takes effect and is announced for this run.
    try {
        Preferences& prefs = d->store.prefs();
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
