#include "CompositionRoot.h"

#include "core/Async.h"
#include "core/ServiceRegistry.h"
#include "screens/prompts/NavigatorPromptPresenter.h"
#include "services/auth/AuthService.h"
#include "services/habits/HabitsService.h"
#include "services/coach/AssistantService.h"
#include "services/learning/ContentLoader.h"
#include "services/learning/TutorialsService.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ConnectivityService.h"
#include "services/infra/ImageLoader.h"
#include "services/goals/GoalsService.h"
#include "services/infra/SessionHooks.h"
#include "services/journal/JournalService.h"
#include "services/mocks/MockService.h"
#include "services/notes/NotePhotoStore.h"
#include "services/notes/NotesService.h"
#include "services/notifications/NotificationSessionHooks.h"
#include "services/notifications/NotificationsService.h"
#include "services/notifications/PushNotificationsService.h"
#include "services/prompts/AppUpdateService.h"
#include "services/prompts/PopupService.h"
#include "services/prompts/PromptPresenter.h"
#include "services/revision/RevisionService.h"
#include "services/shell/BrandingService.h"
#include "services/shell/FeatureFlagService.h"
#include "services/sync/SyncService.h"
#include "services/syllabus/SyllabusService.h"
#include "services/timer/BackgroundTimerService.h"
#include "widgets/notes/NoteThumbnails.h"
#include "services/exams/ExamAlertsService.h"
#include "services/exams/ExamChecklistService.h"
#include "services/profile/WalletService.h"
#include "services/statistics/AnalyticsService.h"
#include "services/leaderboard/LeaderboardService.h"
#include "services/dashboard/DashboardService.h"
#include "services/exams/ExamsService.h"
#include "services/profile/AvatarService.h"
#include "services/profile/ProfileService.h"
#include "services/reports/ReportsService.h"
#include "services/sessions/FocusTimerService.h"
#include "services/sessions/TimerAtSignOut.h"
#include "services/timer/TimerBridges.h"
#include "services/timer/MonotonicClock.h"
#include "services/timer/TimerActionCall.h"
#include "store/LocalSave.h"
#include "store/LocalStorageService.h"
#include "widgets/navigation/Navigator.h"
#include "services/infra/SessionHooks.h"
#include "services/timetable/TimetableService.h"
#include "widgets/navigation/NavigationService.h"

void CompositionRoot::registerServices() { registerServices(ServiceRegistry::instance()); }

void CompositionRoot::registerServices(ServiceRegistry& registry) {
    registry.provide<PromptPresenter>([](ServiceRegistry&) -> std::unique_ptr<PromptPresenter> {
        return std::make_unique<NavigatorPromptPresenter>();
    });
    // A change this device could not keep is told in the frame's error colour, over whatever page is open.
    LocalSave::setReporter([](const QString& message) {
        if (Navigator* navigator = NavigationService::instance().navigator())
            navigator->showSnackBar(message, SnackKind::Error, 4000);
    });

    registry.provide<ApiClient>([](ServiceRegistry& r) {
        auto api = std::make_unique<ApiClient>(r.get<ConnectivityService>());
        // A note's photos are kept apart from its record and its queued requests: a request naming them carries
        // them inline again, as the server expects, put back as it is sent.
        api->setBodyEncoder(ApiClient::BodyEncoder{
            [](const Json& body) { return !note_photos::namesIn(body).isEmpty(); },
            [](Json body) { return NotePhotoStore::instance().encodeBody(std::move(body)); }});
        return api;
    });
    registry.provide<ImageLoader>([](ServiceRegistry& r) { return std::make_unique<ImageLoader>(r.get<ApiClient>()); });

    registry.provide<AuthService>([](ServiceRegistry& r) {
        auto auth =
            std::make_unique<AuthService>(r.get<ApiClient>(), r.get<LocalStorageService>(), r.get<SessionHooks>());
        // The notes' thumbnails are the signed-in account's: a sign-out forgets them.
        QObject::connect(auth.get(), &AuthService::sessionUserChanged, auth.get(), [](const QString& userId) {
            if (userId.isEmpty()) NoteThumbnails::instance().clear();
        });
        // The exam chosen at registration is a change of the profile like any other: kept in the outbox.
        auth->setChosenExamsKeeper([](QStringList exams) -> QCoro::Task<> {
            co_await ProfileService::instance().syncPreparingExams(std::move(exams), {});
        });
        return auth;
    });

    registry.provide<SyncService>([](ServiceRegistry& r) {
        AuthService& auth = r.get<AuthService>();
        auto sync = std::make_unique<SyncService>(r.get<ApiClient>(), r.get<LocalStorageService>(),
                                                  r.get<ConnectivityService>(), auth, r.get<FeatureFlagService>(),
                                                  r.get<BrandingService>());
        // The outbox replays only the signed-in account's actions; it learns who that is from the session.
        QObject::connect(&auth, &AuthService::sessionUserChanged, sync.get(), &SyncService::setCurrentUserId);
        // A change of a made-up session still on its way goes ahead of its account's later ones.
        QObject::connect(&auth, &AuthService::madeUpSessionHandedOver, sync.get(), &SyncService::handedOver);
        // A refresh of the profile never writes over a change of it that this device has not had answered.
        auth.setFetchedUserRule(ProfileService::fetchedUserRule(*sync, r.get<LocalStorageService>()));
        // What the server refused in a replay is told once per run, in the frame's error colour.
        QObject::connect(sync.get(), &SyncService::replayRefused, sync.get(), [](const QString& message) {
            if (Navigator* navigator = NavigationService::instance().navigator())
                navigator->showSnackBar(message, SnackKind::Error, 4000);
        });
        return sync;
    });

    registry.provide<BrandingService>([](ServiceRegistry& r) {
        return std::make_unique<BrandingService>(r.get<ApiClient>(), r.get<LocalStorageService>());
    });

    registry.provide<FeatureFlagService>([](ServiceRegistry& r) {
        return std::make_unique<FeatureFlagService>(r.get<ApiClient>(), r.get<LocalStorageService>(),
                                                    r.get<ConnectivityService>());
    });

    registry.provide<NotificationsService>([](ServiceRegistry& r) {
        return std::make_unique<NotificationsService>(r.get<ApiClient>(), r.get<LocalStorageService>(),
                                                      r.get<SyncService>());
    });

    registry.provide<PushNotificationsService>([](ServiceRegistry& r) {
        auto push = std::make_unique<PushNotificationsService>(r.get<ApiClient>());
        QObject::connect(push.get(), &PushNotificationsService::foregroundMessageReceived,
                         &r.get<NotificationsService>(), &NotificationsService::onPushReceived);
        return push;
    });

    registry.provide<PopupService>([](ServiceRegistry& r) {
        return std::make_unique<PopupService>(r.get<ApiClient>(), r.get<PromptPresenter>(), r.get<SyncService>());
    });

    registry.provide<RevisionService>([](ServiceRegistry& r) {
        return std::make_unique<RevisionService>(r.get<ApiClient>(), r.get<LocalStorageService>(), r.get<SyncService>());
    });

    registry.provide<NotePhotoStore>(
        [](ServiceRegistry& r) { return std::make_unique<NotePhotoStore>(r.get<LocalStorageService>()); });
    registry.provide<NotesService>([](ServiceRegistry& r) {
        SyncService& sync = r.get<SyncService>();
        auto notes = std::make_unique<NotesService>(r.get<ApiClient>(), r.get<LocalStorageService>(), sync,
                                                    r.get<NotePhotoStore>());
        // A note created through the outbox keeps answering to its local id (an editor still open on it).
        QObject::connect(&sync, &SyncService::recordIdReconciled, notes.get(), &NotesService::noteIdReconciled);
        // A note too large to sync, or a list too large to refresh, is told in the frame's error colour.
        QObject::connect(notes.get(), &NotesService::problemTold, notes.get(), [](const QString& message) {
            if (Navigator* navigator = NavigationService::instance().navigator())
                navigator->showSnackBar(message, SnackKind::Error, 4000);
        });
        return notes;
    });

    registry.provide<AppUpdateService>([](ServiceRegistry& r) {
        return std::make_unique<AppUpdateService>(r.get<ApiClient>(), r.get<LocalStorageService>(),
                                                  r.get<PromptPresenter>());
    });

    registry.provide<SyllabusService>([](ServiceRegistry& r) {
        return std::make_unique<SyllabusService>(r.get<ApiClient>(), r.get<LocalStorageService>(),
                                                 r.get<SyncService>());
    });

    registry.provide<JournalService>([](ServiceRegistry& r) {
        return std::make_unique<JournalService>(r.get<ApiClient>(), r.get<LocalStorageService>(), r.get<SyncService>());
    });

    registry.provide<GoalsService>([](ServiceRegistry& r) {
        return std::make_unique<GoalsService>(r.get<ApiClient>(), r.get<LocalStorageService>(), r.get<SyncService>());
    });

    // Habit tracker.
    registry.provide<HabitsService>([](ServiceRegistry& r) {
        return std::make_unique<HabitsService>(r.get<ApiClient>(), r.get<LocalStorageService>(), r.get<SyncService>());
    });

    registry.provide<MockService>([](ServiceRegistry& r) {
        return std::make_unique<MockService>(r.get<ApiClient>(), r.get<LocalStorageService>(), r.get<SyncService>());
    });

    // ---- learning content and the study coach ----
    registry.provide<AssistantService>([](ServiceRegistry& r) { return std::make_unique<AssistantService>(r.get<ApiClient>()); });
    registry.provide<ContentLoader>([](ServiceRegistry& r) {
        return std::make_unique<ContentLoader>(r.get<ApiClient>(), r.get<LocalStorageService>(), r.get<SyncService>());
    });
    registry.provide<TutorialsService>([](ServiceRegistry& r) {
        return std::make_unique<TutorialsService>(r.get<ApiClient>(), r.get<LocalStorageService>(), r.get<SyncService>());
    });

    // ---- services that read only the server and the store ----
    registry.provide<WalletService>([](ServiceRegistry& r) {
        return std::make_unique<WalletService>(r.get<ApiClient>(), r.get<LocalStorageService>(), r.get<SyncService>());
    });
    registry.provide<ExamAlertsService>([](ServiceRegistry& r) {
        return std::make_unique<ExamAlertsService>(r.get<ApiClient>(), r.get<LocalStorageService>(), r.get<SyncService>());
    });
    registry.provide<ExamChecklistService>([](ServiceRegistry& r) {
        return std::make_unique<ExamChecklistService>(r.get<ApiClient>(), r.get<LocalStorageService>(),
                                                      r.get<SyncService>());
    });
    registry.provide<AnalyticsService>([](ServiceRegistry& r) {
        return std::make_unique<AnalyticsService>(r.get<ApiClient>(), r.get<LocalStorageService>(), r.get<SyncService>());
    });
    registry.provide<LeaderboardService>([](ServiceRegistry& r) {
        return std::make_unique<LeaderboardService>(r.get<ApiClient>(), r.get<LocalStorageService>(), r.get<AuthService>(),
                                                    r.get<SyncService>());
    });
    registry.provide<ReportsService>([](ServiceRegistry& r) {
        return std::make_unique<ReportsService>(r.get<ApiClient>(), r.get<LocalStorageService>(), r.get<SyncService>());
    });

    // ---- services that also queue their changes in the outbox ----
    registry.provide<TimetableService>([](ServiceRegistry& r) {
        return std::make_unique<TimetableService>(r.get<ApiClient>(), r.get<LocalStorageService>(), r.get<SyncService>());
    });
    registry.provide<ExamsService>([](ServiceRegistry& r) {
        return std::make_unique<ExamsService>(r.get<ApiClient>(), r.get<LocalStorageService>(), r.get<SyncService>());
    });
    registry.provide<FocusTimerService>([](ServiceRegistry& r) {
        return std::make_unique<FocusTimerService>(r.get<ApiClient>(), r.get<LocalStorageService>(), r.get<SyncService>());
    });
    registry.provide<DashboardService>([](ServiceRegistry& r) {
        return std::make_unique<DashboardService>(r.get<ApiClient>(), r.get<LocalStorageService>(), r.get<SyncService>());
    });

    // ---- the signed-in user's profile and picture ----
    registry.provide<ProfileService>([](ServiceRegistry& r) {
        return std::make_unique<ProfileService>(r.get<ApiClient>(), r.get<LocalStorageService>(), r.get<AuthService>(),
                                                r.get<SyncService>());
    });
    registry.provide<AvatarService>([](ServiceRegistry& r) {
        // A picture still waiting to go up goes when the network returns, not only at the next session.
        r.get<ConnectivityService>().addReconnectListener(QStringLiteral("avatar"), [] {
            async::startDetached(AvatarService::instance().resumeUpload(), QStringLiteral("Avatar.resumeUpload"));
        });
        return std::make_unique<AvatarService>(r.get<ApiClient>(), r.get<LocalStorageService>(), r.get<AuthService>());
    });

    // ---- the focus timer's engine and its two host bridges ----
    registry.provide<BackgroundTimerService>([](ServiceRegistry& r) {
        MacMenuBarService& menuBar = r.get<MacMenuBarService>();
        auto engine = std::make_unique<BackgroundTimerService>(r.get<LocalStorageService>(), menuBar,
                                                               r.get<MonotonicClock>());
        // The host's Pause, Resume and Stop clicks in the menu bar reach the engine.
        BackgroundTimerService* target = engine.get();
        QObject::connect(&menuBar, &MacMenuBarService::timerActionRequested, target,
                         [target](const QString& action) { TimerActionCall::apply(*target, action); });
        return engine;
    });
    registry.provide<PipService>([](ServiceRegistry& r) {
        return std::make_unique<PipService>(r.get<BackgroundTimerService>());
    });
}

void CompositionRoot::installSessionHooks() {
    SessionHooks& hooks = SessionHooks::instance();
    registerNotificationSessionHooks(hooks, NotificationsService::instance(), PushNotificationsService::instance());
    registerPopupSessionHooks(hooks, PopupService::instance());
    timer_at_sign_out::registerHooks(hooks, BackgroundTimerService::instance(), FocusTimerService::instance());
    // Another account may sign in: its slots must never go to the previous account's timetable.
    SessionHooks::instance().addStartHook(QStringLiteral("timetable"), [] { TimetableService::instance().forgetActiveTimetable(); });
    // The notes service hears every note the outbox's replay gives the server's id, from the session's start: a
    // note kept here as too large to sync keeps that mark under its new id.
    SessionHooks::instance().addStartHook(QStringLiteral("notes"), [] { (void)NotesService::instance(); });
    // A picture whose upload failed goes up again with its account's next session, as a queued change would.
    SessionHooks::instance().addStartHook(QStringLiteral("avatar"), [] {
        async::startDetached(AvatarService::instance().resumeUpload(), QStringLiteral("Avatar.resumeUpload"));
    });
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
    // Notes stored with their photos inline (an earlier version of the app) are brought over in the background.
    async::startDetached(NotePhotoStore::instance().convertEarlierForm(), QStringLiteral("note photos"));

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
