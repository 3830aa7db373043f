/*
 * Both functions look up the navigator on each call and cope with its absence. push() may delete
 * the page, so callers should not use their pointer afterwards.
 */
#include "screens/mocks/MockNavigation.h"

#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

namespace mock_nav {

void push(QWidget* page) {
    Navigator* navigator = NavigationService::instance().navigator();
    if (!navigator) {
        delete page;
        return;
    }
    navigator->push(page);
}

bool close(QWidget* page) {
    Navigator* navigator = NavigationService::instance().navigator();
    if (!navigator || navigator->currentPage() != page) return false;
    return navigator->pop();
}

} // namespace mock_nav
