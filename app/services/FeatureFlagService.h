#pragma once
// Server-driven feature flags, beta marks and badges.
#include "core/Json.h"

#include <QCoro/QCoroTask>
#include <QObject>

class FeatureFlagService : public QObject {
    Q_OBJECT
public:
    FeatureFlagService();
    ~FeatureFlagService() override;
    static FeatureFlagService& instance();

    // Applies a flag payload as the server sends it (also from the sync pull) and stores it.
    void applyServerFlags(const Json& payload);

Q_SIGNALS:
    void changed();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
