// The Strivora program: the main window with App's view in it, the application delegate with the tray, the
// main menu's timer entry and the floating panel, and App's start-up sequence.
//
// STRIVORA_EXIT_AFTER_FIRST_FRAME=1 makes the program print the line "first-frame rss-kb=<resident set in KiB>"
// once App's view has been painted for the first time, and exit with status 0. The start-up benchmark uses it
// to time a cold start.
#include "widgets/navigation/FrameStyle.h"
#include "AppDelegate.h"
#include "HostStyle.h"
#include "MainWindow.h"
#include "main.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/ServiceRegistry.h"
#include "platform/OrderlyQuit.h"
#include "platform/QuitSignals.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Reports the first paint of the watched widget once that frame is done (the window is flushed after all of
// its widgets have painted, so the report waits for the next turn of the event loop).
class FirstFrameProbe : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !_seen) {
            _seen = true;
            watched->removeEventFilter(this);
            QTimer::singleShot(0, qApp, [] {
                std::printf("first-frame rss-kb=%ld\n", residentKiB());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    bool _seen = false;
};

void reportStartFailure(const QString& reason) {
    const QString message = QStringLiteral("Strivora cannot start: ") + reason;
    std::fprintf(stderr, "%s\n", qPrintable(message));
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        QCoreApplication::exit(1);
        return;
    }
    // Closing the box must end the program with the failure status, not as a normal last-window close.
    qApp->setQuitOnLastWindowClosed(false);
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Strivora"), message, QMessageBox::Ok);
    box->setObjectName(QStringLiteral("startFailureBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, qApp, [] { QCoreApplication::exit(1); });
    box->open();
}

QCoro::Task<> start(QPointer<MainWindow> window) {
    QWidget* root = nullptr;
    try {
        root = co_await strivora::main();
    } catch (const std::exception& e) {
        reportStartFailure(QString::fromUtf8(e.what()));
        co_return;
    }
    if (!window) {
        delete root;
        co_return;
    }
    window->viewController()->setRootView(root);
    if (qEnvironmentVariable("STRIVORA_EXIT_AFTER_FIRST_FRAME") == QLatin1String("1"))
        root->installEventFilter(new FirstFrameProbe(window));
    window->show();
}

} // namespace

int main(int argc, char** argv) {
    pinLocalTimeZoneFile();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Strivora"));
    QApplication::setStyle(new HostStyle);
    frame::installAccessibility();
    // However the app ends (the window closed, Quit, SIGTERM from a logout, the session ending), what the open
    // screens hold goes on the device and into the outbox first, and the status is 0.
    QuitSignals quitSignals;
    {
        OrderlyQuit::instance().watch(app);
        OrderlyQuit::instance().listenTo(quitSignals);
        AppDelegate delegate;
        QApplication::setQuitOnLastWindowClosed(delegate.applicationShouldTerminateAfterLastWindowClosed());
        auto window = std::make_unique<MainWindow>(&delegate);
        window->awakeFromNib();
        delegate.applicationDidFinishLaunching();
        // Started from the event loop so that a failure can end it with its own exit status.
        QPointer<MainWindow> target(window.get());
        QTimer::singleShot(0, &app, [target] { async::startDetached(start(target), QStringLiteral("start-up")); });
        const int status = QApplication::exec();
        window.reset();
        // Services (the store's database connection among them) go while Qt is still up, not at static
        // destruction; the delegate goes after them, so no channel call reaches it half gone.
        ServiceRegistry::instance().reset();
        return status;
    }
}
