#include "MainWindow.h"

#include "AppDelegate.h"
#include "core/ServiceRegistry.h"
#include "platform/AppVersion.h"
#include "platform/GoogleSignIn.h"
#include "platform/LinkOpener.h"
#include "platform/LocalNotifications.h"
#include "platform/OrderlyQuit.h"
#include "platform/PushMessaging.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>

ViewController::ViewController(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("viewController"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void ViewController::setRootView(QWidget* root) {
    if (_root) delete _root;
    _root = root;
    if (root) layout()->addWidget(root);
}

MainWindow::MainWindow(AppDelegate* delegate, QWidget* parent) : QMainWindow(parent), _delegate(delegate) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Strivora"));
    // Never larger than the work area of the screen it opens on (a laptop with a panel, a small screen): the
    // window manager would otherwise place part of it, or its title bar, out of reach.
    const QScreen* opensOn = screen();
    const QSize first = opensOn ? firstSize(opensOn->availableGeometry().size()) : QSize(1200, 800);
    setMinimumSize(QSize(360, 480).boundedTo(first));
    resize(first);
    // The application menu; the delegate appends the timer entry after it.
    QMenu* appMenu = menuBar()->addMenu(QStringLiteral("Strivora"));
    QAction* quit = appMenu->addAction(QStringLiteral("Quit Strivora"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, [] { OrderlyQuit::instance().quit(); });
    if (_delegate) {
        _delegate->setMainWindowOutlet(this);
        _delegate->setMainMenu(menuBar());
    }
}

QSize MainWindow::firstSize(const QSize& available, const QMargins& frame) {
    return QSize(1200, 800).boundedTo(available.shrunkBy(frame));
}

namespace {
const QEvent::Type kShowHeldEntries = QEvent::Type(QEvent::registerEventType());
}

void MainWindow::setVisible(bool visible) {
    if (visible && !_shownOnce) {
        _shownOnce = true;
        // The entries after the application menu wait for the first frame: their texts may need a font nothing
        // else in that frame uses (the timer entry's emoji loads a colour-emoji font, a large share of a cold
        // start), and the bar keeps its height without them.
        const QList<QAction*> entries = menuBar()->actions();
        for (qsizetype i = 1; i < entries.size(); ++i)
            if (entries[i]->isVisible()) {
                entries[i]->setVisible(false);
                _heldEntries.append(entries[i]);
            }
        // Shown after the first frame of the window's content (App's view), or of the bar when there is none yet:
        // the bar may be drawn a pass before the view has its size.
        QWidget* content = _viewController ? _viewController->rootView() : nullptr;
        _firstFrameWatch = content ? content : menuBar();
        if (!_heldEntries.isEmpty()) _firstFrameWatch->installEventFilter(this);
    }
    const bool first = visible && !_frameFitted;
    QMainWindow::setVisible(visible);
    if (first) fitFrameToScreen();
}

void MainWindow::fitFrameToScreen() {
    // The window's frame (its title bar) is known only once the window is on screen, and only on some
    // platforms: where it is, the whole frame keeps inside the work area as well.
    _frameFitted = true;
    const QRect inner = geometry();
    const QRect outer = frameGeometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    const QScreen* on = screen();
    if (frame.isNull() || !on) return;
    const QSize fitted = size().boundedTo(firstSize(on->availableGeometry().size(), frame));
    if (fitted != size()) resize(fitted);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _firstFrameWatch && event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        // Low priority: the rest of the frame's own work goes first.
        QCoreApplication::postEvent(this, new QEvent(kShowHeldEntries), Qt::LowEventPriority);
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) OrderlyQuit::instance().quit();
}

bool MainWindow::event(QEvent* event) {
    if (event->type() == kShowHeldEntries) {
        for (const QPointer<QAction>& entry : std::as_const(_heldEntries))
            if (entry) entry->setVisible(true);
        _heldEntries.clear();
        return true;
    }
    return QMainWindow::event(event);
}

void MainWindow::awakeFromNib() {
    _viewController = new ViewController;
    const QSize size = this->size();
    setCentralWidget(_viewController);
    // Only the size is kept. Setting the whole geometry would ask for the client area at the top-left corner of
    // the screen, and an X11 window manager then puts the title bar above the screen, out of reach.
    resize(size);
    registerGeneratedPlugins();
    if (_delegate) _delegate->setupWithViewController(_viewController, this);
}

void registerGeneratedPlugins() {
    auto& registry = ServiceRegistry::instance();
    // File selection, the app-group folder, the preferences store and speech need no set-up here: App opens
    // the store itself and the others are made where they are used.
    registry.get<PushMessaging>();
    registry.get<LocalNotifications>();
    registry.get<GoogleSignIn>();
    AppVersion::instance();
    registry.get<LinkOpener>();
}
