/*
 * Shows the splash, the sign-in screen or the main view in a stacked layout and ties the
 * notification stream, the timer and the prompts to the lifecycle. rebuild() picks the view: it
 * runs when AuthService reports a change and when the splash or the sign-in screen calls back.
 * Until the splash has finished it returns at once, so a session change meanwhile is picked up by
 * the rebuild that ends the splash. Prompts follow the splash and each change to Resumed, after a
 * painted frame of the window.
 */
#include "AppRootFlow.h"

#include "MainNavigationApp.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "screens/auth/AuthScreen.h"
#include "screens/shell/SplashScreen.h"
#include "services/prompts/AppUpdateService.h"
#include "services/auth/AuthService.h"
#include "services/timer/BackgroundTimerService.h"
#include "services/infra/ConnectivityService.h"
#include "services/notifications/NotificationsService.h"
#include "services/prompts/PopupService.h"
#include "widgets/navigation/NavigationService.h"

#include <QApplication>
#include <QStackedLayout>
#include <QTimer>

namespace {
// The splash shows once per process; kept in the registry so that a test's reset shows it again.
struct SplashShown {
    bool shown = false;
};
bool& splashShownThisProcess() { return ServiceRegistry::instance().get<SplashShown>().shown; }

// Runs a callback once, after the next frame of a window has been painted. It never asks for a frame itself.
class AfterNextFrame : public QObject {
public:
    // The parent is the application, not the window, so the object can outlive the window and
    // remove itself; the filter sits on the application because any child widget's paint counts as
    // a frame of its window.
    AfterNextFrame(QWidget* window, std::function<void()> callback)
        : QObject(qApp), _window(window), _callback(std::move(callback)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !_fired) {
            auto* widget = qobject_cast<QWidget*>(watched);
            // With the window gone, the next paint of any widget ends the wait without calling
            // back.
            if (!_window) {
                _fired = true;
                deleteLater();
            } else if (widget && widget->window() == _window) {
                // Child widgets paint in the same pass, so the flag lets only the first paint
                // schedule the callback.
                _fired = true;
                qApp->removeEventFilter(this);
                // The frame is complete once this paint pass is over.
                QTimer::singleShot(0, this, [this] {
                    if (_callback) _callback();
                    deleteLater();
                });
            }
        }
        return false;
    }

private:
    QPointer<QWidget> _window;
    std::function<void()> _callback;
    bool _fired = false;
};
} // namespace

void AppRootFlow::resetSplashForTests() { splashShownThisProcess() = false; }

AppRootFlow::AppRootFlow(AppLifecycle* lifecycle, QWidget* parent) : QWidget(parent), _lifecycle(lifecycle) {
    setObjectName(QStringLiteral("appRootFlow"));
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    if (_lifecycle) connect(_lifecycle, &AppLifecycle::stateChanged, this, &AppRootFlow::onLifecycleChanged);
    connect(&AuthService::instance(), &AuthService::changed, this, &AppRootFlow::rebuild);

    auto& notifications = NotificationsService::instance();
    async::startDetached(notifications.refreshUnreadCount(), QStringLiteral("unread count"));
    notifications.startStream();

    _splashFinished = splashShownThisProcess();
    if (!_splashFinished) {
        // Set when the splash starts, not when it ends: another flow built meanwhile goes straight
        // to rebuild().
        splashShownThisProcess() = true;
        const QPointer<AppRootFlow> self(this);
        auto* splash = new SplashScreen([self] {
            if (self) self->onSplashFinished();
        });
        _current = splash;
        _stack->addWidget(splash);
    } else {
        rebuild();
    }
}

AppRootFlow::~AppRootFlow() {
    // Without this check instance() could build the service during teardown merely to stop it.
    if (ServiceRegistry::instance().has<NotificationsService>()) NotificationsService::instance().stopStream();
}

QString AppRootFlow::currentView() const {
    if (!_splashFinished) return QStringLiteral("splash");
    if (_current && _current == _main) return QStringLiteral("main");
    return QStringLiteral("auth");
}

void AppRootFlow::onSplashFinished() {
    _splashFinished = true;
    rebuild();
    _triggerPrompts();
}

void AppRootFlow::rebuild() {
    if (!_splashFinished) return;
    QWidget* next = nullptr;
    if (AuthService::instance().isAuthenticated()) {
        // One main view for as long as the session lasts: later session notifications do not rebuild it.
        if (!_main) {
            _main = new MainNavigationApp();
            _stack->addWidget(_main);
        }
        next = _main;
    } else {
        if (_main) {
            _stack->removeWidget(_main);
            _main->deleteLater();
        }
        if (_current && qobject_cast<AuthScreen*>(_current)) return; // already asking for sign-in
        const QPointer<AppRootFlow> self(this);
        auto* auth = new AuthScreen([self] {
            if (self) self->rebuild();
        });
        _stack->addWidget(auth);
        next = auth;
    }
    // A sign-in can arrive twice, through AuthService::changed and through the sign-in screen's
    // callback; the second finds the main view current and stops here.
    if (next == _current) return;
    QPointer<QWidget> previous = _current;
    _current = next;
    _stack->setCurrentWidget(next);
    // On sign-out the previous view is _main, already taken out and scheduled for deletion above;
    // a splash or sign-in screen is removed here.
    if (previous && previous != _main) {
        _stack->removeWidget(previous);
        previous->deleteLater();
    }
}

void AppRootFlow::_triggerPrompts() {
    const QPointer<AppRootFlow> self(this);
    new AfterNextFrame(window(), [self] {
        if (self) async::startDetached(self->runPrompts(), QStringLiteral("start-up prompts"));
    });
}

QCoro::Task<> AppRootFlow::runPrompts() {
    // The flow may be destroyed while the coroutine is suspended, so self is checked again after
    // the waits.
    const QPointer<AppRootFlow> self(this);
    Navigator* navigator = NavigationService::instance().navigator();
    if (!navigator) co_return;
    bool updateChecked = false;
    try {
        co_await AppUpdateService::instance().checkAndPrompt(navigator);
        // Reached only when the check did not throw; a failure is logged and leaves the flag
        // false, yet promptsDone still follows.
        updateChecked = true;
    } catch (const std::exception& e) {
        logx::tagged(lcUi(), QStringLiteral("[AppRootFlow prompts]"), QString(), async::errorText(e));
    }
    // The announcement waits for the update check (and its dialog) and is skipped when that check failed.
    if (updateChecked && self) co_await PopupService::instance().checkAndPrompt();
    if (self) emit self->promptsDone();
}

void AppRootFlow::onLifecycleChanged(LifecycleState state) {
    switch (state) {
    case LifecycleState::Resumed: {
        async::startDetached(ConnectivityService::instance()._probe(), QStringLiteral("resume probe"));
        BackgroundTimerService::instance().syncOnResume();
        auto& notifications = NotificationsService::instance();
        async::startDetached(notifications.refreshUnreadCount(), QStringLiteral("unread count"));
        // Undoes the stopStream() of Paused; Inactive leaves the stream alone, so Resumed can also
        // come without a stop before it.
        notifications.startStream();
        _triggerPrompts();
        break;
    }
    case LifecycleState::Paused:
        NotificationsService::instance().stopStream();
        break;
    case LifecycleState::Inactive:
        break;
    }
}
