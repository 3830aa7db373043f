#include "CompositionRoot.h"

#include "core/Async.h"
#include "core/ServiceRegistry.h"
#include "screens/prompts/NavigatorPromptPresenter.h"
#include "services/auth/AuthService.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ConnectivityService.h"
#include "services/infra/SessionHooks.h"
#include "services/notifications/NotificationSessionHooks.h"
#include "services/notifications/NotificationsService.h"
#include "services/notifications/PushNotificationsService.h"
#include "services/prompts/PopupService.h"
#include "services/prompts/PromptPresenter.h"
#include "services/shell/BrandingService.h"
#include "services/shell/FeatureFlagService.h"
#include "services/sync/SyncService.h"
#include "services/timer/BackgroundTimerService.h"
#include "services/timer/TimerBridges.h"
#include "store/LocalStorageService.h"
#include "widgets/navigation/NavigationService.h"

void CompositionRoot::registerServices() { registerServices(ServiceRegistry::instance()); }

void CompositionRoot::registerServices(ServiceRegistry& registry) {
    registry.provide<PromptPresenter>([](ServiceRegistry&) -> std::unique_ptr<PromptPresenter> {
        return std::make_unique<NavigatorPromptPresenter>();
    });

    registry.provide<AuthService>([](ServiceRegistry& r) {
        auto auth = std::make_unique<AuthService>(r.get<ApiClient>(), r.get<LocalStorageService>(), r.get<SessionHooks>());
        // The outbox replays only the signed-in account's actions; it learns who that is from the session.
        QObject::connect(auth.get(), &AuthService::sessionUserChanged, &r.get<SyncService>(),
                         &SyncService::setCurrentUserId);
        return auth;
    });

    registry.provide<FeatureFlagService>([](ServiceRegistry& r) {
        return std::make_unique<FeatureFlagService>(r.get<ApiClient>(), r.get<LocalStorageService>(),
                                                    r.get<ConnectivityService>());
    });

    registry.provide<PushNotificationsService>([](ServiceRegistry& r) {
        auto push = std::make_unique<PushNotificationsService>();
        QObject::connect(push.get(), &PushNotificationsService::foregroundMessageReceived,
                         &r.get<NotificationsService>(), &NotificationsService::onPushReceived);
        return push;
    });
}

void CompositionRoot::installSessionHooks() {
    registerNotificationSessionHooks();
    registerPopupSessionHooks();
}

QCoro::Task<> CompositionRoot::start(std::function<void(const char*)> step) {
    step("store");
    co_await LocalStorageService::instance().init();

    step("flags");
    FeatureFlagService::instance().init();
    step("connectivity");
    ConnectivityService::instance().start();
    step("sync");
    SyncService::instance().init();

    // Registered before the restore below runs them.
    installSessionHooks();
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
}
