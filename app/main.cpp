#include "main.h"

#include "CompositionRoot.h"
#include "NorvellaApp.h"
#include "constants/AppEnv.h"
#include "core/Fonts.h"
#include "core/Network.h"
#include "core/ServiceRegistry.h"
#include "core/StartupTrace.h"
#include "platform/AppInstance.h"
#include "store/LocalStorageService.h"
#include "store/Preferences.h"
#include "theme/ThemeController.h"
#include "widgets/navigation/Navigator.h"

#include <QFileInfo>
#include <QPointer>

namespace strivora {

namespace {
// How long the services' first requests wait for a root that is never painted (a window that never shows).
constexpr int kFirstFrameWaitMs = 5000;
// How long the warning of an unguarded data folder stays: past the splash, and long enough to be read.
constexpr int kUnguardedWarningMs = 10000;

void step(const char* name) { ServiceRegistry::instance().get<StartupTrace>().steps << QString::fromLatin1(name); }

// The data folder goes to this app for as long as it runs; a second app on it stops here, before it reads or
// writes the store (the theme is the first to read it) or sends anything. The folder is the store's own when
// it is already open, else the one the store will open.
AppInstance& claimDataFolder() {
    LocalStorageService& store = LocalStorageService::instance();
    const QString folder = store.isInitialized() ? QFileInfo(store.prefs().filePath()).absolutePath()
                                                 : Preferences::defaultFolder();
    try {
        return ServiceRegistry::instance().set<AppInstance>(AppInstance::claim(folder));
    } catch (const AppInstance::AlreadyRunning& e) {
        throw StartupError(e.what());
    }
}

void bringToFront(QWidget* window) {
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}
} // namespace

QStringList startupTrace() { return ServiceRegistry::instance().get<StartupTrace>().steps; }

QCoro::Task<QWidget*> main() {
    CompositionRoot::registerServices();
    // A store a newer version saved is not this build's to open: the start ends before anything (the folder's
    // lock file, a store set-up) is written to its folder.
    if (!LocalStorageService::instance().isInitialized()) {
        try {
            Preferences::checkForm(Preferences::defaultFolder());
        } catch (const NewerStoreFormError& e) {
            throw StartupError(e.what());
        }
    }
    const QPointer<AppInstance> instance(&claimDataFolder());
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
    auto* root = new NorvellaApp();
    // A later start on this folder was refused: the window it asked for is this one.
    if (instance)
        QObject::connect(instance, &AppInstance::activationRequested, root, [root] { bringToFront(root->window()); });
    // Nothing stops a second app on this folder from writing the same store and sending the same outbox: said
    // once, over whatever the window shows first.
    if (instance && !instance->guarded())
        root->navigator()->showSnackBar(AppInstance::unguardedWarning(), SnackKind::Error, kUnguardedWarningMs);
    co_return root;
}

} // namespace strivora
