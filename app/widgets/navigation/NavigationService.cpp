/*
 * Records the requested screen index, clears what lies above the first page, then announces the
 * index.
 */
#include "widgets/navigation/NavigationService.h"

#include "core/Log.h"
#include "core/ServiceRegistry.h"

#include <exception>

NavigationService& NavigationService::instance() { return ServiceRegistry::instance().get<NavigationService>(); }

void NavigationService::openTab(int index) {
    _currentTab = index;
    ++_navigationTrigger;
    // Closing the routes must never undo the index change.
    try {
        if (_navigator) _navigator->popToFirst();
    } catch (const std::exception&) {
    }
    // Reached also without a navigator or after a caught exception.
    emit tabRequested(index);
}
