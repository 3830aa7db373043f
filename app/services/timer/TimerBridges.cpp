/*
 * Looks both bridges up in the service registry; init only sets a flag, so repeating it changes
 * nothing.
 */
#include "services/timer/TimerBridges.h"

#include "core/ServiceRegistry.h"

PipService& PipService::instance() { return ServiceRegistry::instance().get<PipService>(); }
void PipService::init() { _initialized = true; }

MacMenuBarService& MacMenuBarService::instance() { return ServiceRegistry::instance().get<MacMenuBarService>(); }
void MacMenuBarService::init() { _initialized = true; }
