/*
 * Gives access to the registered appearance service and builds the default one on the session bus.
 */
#include "platform/SystemAppearance.h"

#include "core/ServiceRegistry.h"
#include "platform/PortalAppearance.h"

#include <QDBusConnection>

SystemAppearance& SystemAppearance::instance() {
    return ServiceRegistry::instance().get<SystemAppearance>();
}

std::unique_ptr<SystemAppearance> SystemAppearance::createDefault() {
    return std::make_unique<PortalAppearance>(QDBusConnection::sessionBus());
}
