#include "main.h"

#include "NorvellaApp.h"
#include "constants/AppEnv.h"
#include "core/Async.h"
#include "core/Fonts.h"
#include "core/Preferences.h"
#include "services/AuthService.h"
#include "services/BackgroundTimerService.h"
#include "services/BrandingService.h"
#include "services/ConnectivityService.h"
#include "services/FeatureFlagService.h"
#include "services/LocalStorageService.h"
#include "services/NotificationsService.h"
#include "services/PopupService.h"
#include "services/PushNotificationsService.h"
#include "services/SyncService.h"
#include "services/TimerBridges.h"
#include "theme/ThemeController.h"
#include "widgets/NavigationService.h"

namespace strivora {

namespace {
QStringList trace;
void step(const char* name) { trace << QString::fromLatin1(name); }
} // namespace

QStringList startupTrace() { return trace; }

QCoro::Task<QWidget*> main() {
    trace.clear();
    // The toolkit is bound by the host's QApplication; fonts are loaded from the installed files.
    step("fonts");
    Fonts::instance().ensureLoaded();
    if (const auto refused = AppEnv::checkApiBaseUrl(AppEnv::apiBaseUrl())) throw StartupError(refused->toStdString());

    step("theme");
    co_await ThemeController::instance().init();
    step("store");
    try {
        co_await LocalStorageService::instance().init();
    } catch (const StoreError& e) {
        throw StartupError(e.what());
    }

    step("flags");
    FeatureFlagService::instance().init();
    step("connectivity");
    ConnectivityService::instance().start();
    step("sync");
    SyncService::instance().init();

    // What a session start and end do in the other services; registered before the restore below runs them.
    registerNotificationSessionHooks();
    registerPopupSessionHooks();
    QObject::connect(&PushNotificationsService::instance(), &PushNotificationsService::tabRequested,
                     &NavigationService::instance(), &NavigationService::openTab);

    step("push");
    co_await PushNotificationsService::instance().initialize();
    step("session");
    AuthService::instance().restoreCachedSession();
    step("timer");
    async::startDetached(BackgroundTimerService::instance().initialize(), QStringLiteral("timer engine"));
    step("pip");
    PipService::instance().init();
    step("menubar");
    MacMenuBarService::instance().init();
    step("branding");
    async::startDetached(BrandingService::instance().initialize(), QStringLiteral("branding"));

    step("root");
    co_return new NorvellaApp();
}

} // namespace strivora
