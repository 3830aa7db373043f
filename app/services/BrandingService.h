#pragma once
// App name, light and dark logo addresses, the active launcher preset and a version; stored values first, then
// "/branding" in the background; the sync pull updates it too.
#include "core/Json.h"

#include <QCoro/QCoroTask>
#include <QObject>

class BrandingService : public QObject {
    Q_OBJECT
public:
    BrandingService();
    ~BrandingService() override;
    static BrandingService& instance();

    QCoro::Task<> updateFromSyncPull(const Json& branding);

Q_SIGNALS:
    void changed();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
