#include "main.h"

#include "NorvellaApp.h"
#include "constants/AppEnv.h"
#include "core/Async.h"
#include "core/Fonts.h"
#include "store/Preferences.h"
#include "services/auth/AuthService.h"
#include "services/timer/BackgroundTimerService.h"
#include "services/shell/BrandingService.h"
#include "services/infra/ConnectivityService.h"
#include "services/shell/FeatureFlagService.h"
#include "store/LocalStorageService.h"
#include "services/notifications/NotificationsService.h"
#include "services/prompts/PopupService.h"
#include "services/notifications/PushNotificationsService.h"
#include "services/sync/SyncService.h"
#include "services/timer/TimerBridges.h"
#include "theme/ThemeController.h"
#include "widgets/navigation/NavigationService.h"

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
    // A timer link or a tap on a timer notification opens the timer screen.
    QObject::connect(&BackgroundTimerService::instance(), &BackgroundTimerService::timerScreenRequested,
                     &NavigationService::instance(), [] { NavigationService::instance().openTab(1); });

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
