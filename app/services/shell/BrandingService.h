#pragma once
// App name, light and dark logo addresses, the active launcher preset and a version; stored values first, then
// "/branding" in the background; the sync pull updates it too.
#include "core/Json.h"

#include <QCoro/QCoroTask>
#include <QObject>

class ApiClient;
class LocalStorageService;

class BrandingService : public QObject {
    Q_OBJECT
public:
    BrandingService(ApiClient& api, LocalStorageService& store);
    ~BrandingService() override;
    static BrandingService& instance();

    // Reads the stored values (once), then starts fetchAndSync without awaiting it.
    QCoro::Task<> initialize();
    // GET "/branding" and apply its "branding" object. Never fails.
    QCoro::Task<> fetchAndSync();
    // Applies the sync pull's "branding" object. Raises when a text value holds another kind of value.
    QCoro::Task<> updateFromSyncPull(const Json& branding);

    // The dark logo in the dark theme when there is one, else the light logo (possibly empty).
    [[nodiscard]] QString getEffectiveLogoUrl(bool isDark) const;

    [[nodiscard]] QString appName() const;
    [[nodiscard]] QString logoLightUrl() const;
    [[nodiscard]] QString logoDarkUrl() const;
    [[nodiscard]] QString activeLauncherPreset() const;
    [[nodiscard]] int version() const;
    [[nodiscard]] bool isInitialized() const;

Q_SIGNALS:
    void changed();

private:
    struct Impl;
    struct Record;
    std::unique_ptr<Impl> d;
    void applyBrandingData(const Json& branding);
    void apply(const Record& record);
};
