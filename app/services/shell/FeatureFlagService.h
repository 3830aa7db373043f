#pragma once
// Server-driven feature flags, beta marks and badges. Starts from the stored payload or a built-in table in which
// every flag is on, and refreshes from "/flags" when online, on every reconnect and from the sync pull.
// A flag that nothing has switched off is on.
#include "core/Json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <optional>

class ApiClient;
class ConnectivityService;
class LocalStorageService;

class FeatureFlagService : public QObject {
    Q_OBJECT
public:
    struct Badge {
        QString text;
        QString style = QStringLiteral("amber");
    };

    FeatureFlagService(ApiClient& api, LocalStorageService& store, ConnectivityService& connectivity);
    ~FeatureFlagService() override;
    static FeatureFlagService& instance();

    // Loads the stored payload (or the built-in defaults), registers the reconnect refresh and, when online,
    // starts the first refresh. Later calls do nothing.
    void init();
    // GET "/flags"; true when a payload was applied. Never fails.
    QCoro::Task<bool> syncWithServer();
    // Applies a flag payload as the server sends it (also from the sync pull), stores it and notifies.
    void applyServerFlags(const Json& payload);

    [[nodiscard]] bool isEnabled(const QString& name) const;
    [[nodiscard]] bool isBeta(const QString& name) const;
    [[nodiscard]] std::optional<QString> getBadge(const QString& name) const;
    // The "style" word of the feature's badge, looked up by the same keys as getBadge (the first badge
    // present, whatever its text); "amber" without one. AppColors turns it into the badge's colour.
    [[nodiscard]] QString getBadgeStyle(const QString& name) const;

    // Every entry is on; the fallback of isEnabled.
    static const QHash<QString, bool>& builtInDefaults();
    // The four keys tried for a feature name, in order.
    static QStringList candidateKeys(const QString& name);

Q_SIGNALS:
    void changed();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    void parseAndApply(const Json& payload);
};
