#pragma once
// Build environment and the bases of the API and the web site. The bases are build settings, overridden at
// run time by STRIVORA_API_BASE_URL (both API bases) and STRIVORA_WEB_BASE_URL.
#include <QString>
#include <optional>

class AppEnv {
public:
    static QString environment();          // fixed at build time: "production"
    static bool isProduction();
    static QString webBaseUrl();
    static QString productionApiBaseUrl(); // the health probe always uses this one
    static QString developmentApiBaseUrl();
    static QString apiBaseUrl();           // production when isProduction(), else development

    // Why a base URL is refused, or nullopt when it is acceptable: https is required, plain http only for
    // loopback hosts (127.0.0.0/8, ::1, localhost).
    static std::optional<QString> checkApiBaseUrl(const QString& url);

    // Test seam: replaces what the environment says (nullopt restores it).
    static void setApiBaseUrlOverride(const std::optional<QString>& url);
    static void setWebBaseUrlOverride(const std::optional<QString>& url);
};
