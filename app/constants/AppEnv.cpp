/*
 * Resolves the base addresses of the API and the web site, and judges whether an API base is
 * acceptable. The getters work their value out through setting() on each call and cache nothing,
 * so an override shows at the next call. checkApiBaseUrl() judges only the text it is given; the
 * getters do not call it, so checking is a separate step for the caller.
 */
#include "constants/AppEnv.h"

#include <QHostAddress>
#include <QUrl>

namespace {
std::optional<QString>& apiOverride() {
    static std::optional<QString> value;
    return value;
}
std::optional<QString>& webOverride() {
    static std::optional<QString> value;
    return value;
}

// A base joined with paths that begin with "/": a trailing slash would double it.
QString withoutTrailingSlash(QString url) {
    while (url.endsWith(QLatin1Char('/'))) url.chop(1);
    return url;
}

// Test seam first, then the environment, then the build setting.
QString setting(const std::optional<QString>& testValue, const char* envName, const char* buildValue) {
    // An override set to an empty string still wins; only nullopt falls through.
    if (testValue) return withoutTrailingSlash(*testValue);
    const QString fromEnv = qEnvironmentVariable(envName).trimmed();
    // A variable that is unset or only whitespace counts as absent.
    if (!fromEnv.isEmpty()) return withoutTrailingSlash(fromEnv);
    return withoutTrailingSlash(QString::fromUtf8(buildValue));
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    // Parses literal addresses only and looks up no names, so another host name leaves the address
    // null.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
} // namespace

QString AppEnv::environment() { return QStringLiteral(STRIVORA_ENVIRONMENT); }

// Case-sensitive: any other spelling selects the development base and lets checkApiBaseUrl()
// accept plain http.
bool AppEnv::isProduction() { return environment() == QLatin1String("production"); }

QString AppEnv::webBaseUrl() { return setting(webOverride(), "STRIVORA_WEB_BASE_URL", STRIVORA_WEB_BASE_URL); }

QString AppEnv::productionApiBaseUrl() {
    return setting(apiOverride(), "STRIVORA_API_BASE_URL", STRIVORA_PROD_API_BASE_URL);
}

QString AppEnv::developmentApiBaseUrl() {
    return setting(apiOverride(), "STRIVORA_API_BASE_URL", STRIVORA_DEV_API_BASE_URL);
}

QString AppEnv::apiBaseUrl() { return isProduction() ? productionApiBaseUrl() : developmentApiBaseUrl(); }

std::optional<QString> AppEnv::checkApiBaseUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    // Never echo credentials that someone put into the URL.
    const QString shown = parsed.isValid() ? parsed.toDisplayString(QUrl::RemoveUserInfo) : QStringLiteral("(not a URL)");
    const QString scheme = parsed.scheme().toLower();
    // "localhost:8080" is refused here: "localhost" parses as the scheme, leaving no host.
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return QStringLiteral("The API base URL %1 is not a valid http(s) address.").arg(shown);
    if (scheme == QLatin1String("https")) return std::nullopt;
    if (isLoopbackHost(parsed.host()) || !isProduction()) return std::nullopt;
    return QStringLiteral("The API base URL %1 is refused: the app talks to its server over https only; plain http is "
                          "accepted for this computer alone (127.0.0.1, ::1, localhost).")
        .arg(shown);
}

// Affects both API bases, since their getters share this override.
void AppEnv::setApiBaseUrlOverride(const std::optional<QString>& url) { apiOverride() = url; }

void AppEnv::setWebBaseUrlOverride(const std::optional<QString>& url) { webOverride() = url; }
