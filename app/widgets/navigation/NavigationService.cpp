#include "widgets/navigation/NavigationService.h"

#include "core/ServiceRegistry.h"

NavigationService& NavigationService::instance() { return ServiceRegistry::instance().get<NavigationService>(); }

void NavigationService::openTab(int index) {
    _currentTab = index;
    ++_navigationTrigger;
    if (_navigator) _navigator->popToFirst();
    emit tabRequested(index);
}
