#include "main.h"

#include "CompositionRoot.h"
#include "NorvellaApp.h"
#include "constants/AppEnv.h"
#include "core/Fonts.h"
#include "core/Network.h"
#include "core/ServiceRegistry.h"
#include "core/StartupTrace.h"
#include "store/Preferences.h"
#include "theme/ThemeController.h"

namespace strivora {

namespace {
// How long the services' first requests wait for a root that is never painted (a window that never shows).
constexpr int kFirstFrameWaitMs = 5000;

void step(const char* name) { ServiceRegistry::instance().get<StartupTrace>().steps << QString::fromLatin1(name); }
} // namespace

QStringList startupTrace() { return ServiceRegistry::instance().get<StartupTrace>().steps; }

QCoro::Task<QWidget*> main() {
    CompositionRoot::registerServices();
    ServiceRegistry::instance().get<StartupTrace>().steps.clear();
    // The toolkit is bound by the host's QApplication; fonts are loaded from the installed files, the weights
    // the first frame does not draw with once it is on screen (NorvellaApp).
    step("fonts");
    Fonts::instance().loadForFirstFrame();
    if (const auto refused = AppEnv::checkApiBaseUrl(AppEnv::apiBaseUrl())) throw StartupError(refused->toStdString());
    // The services' first requests go once the root's first frame is on screen (NorvellaApp), or after a while if
    // it is never shown.
    network::holdRequests(kFirstFrameWaitMs);

    step("theme");
    co_await ThemeController::instance().init();
    // Named: a temporary handed straight into a coroutine may be destroyed twice.
    const std::function<void(const char*)> trace = step;
    try {
        co_await CompositionRoot::start(trace);
    } catch (const StoreError& e) {
        network::releaseRequests();
        throw StartupError(e.what());
    }

    step("root");
    co_return new NorvellaApp();
}

} // namespace strivora
