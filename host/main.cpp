// The Strivora program: runs the start-up sequence of App and shows its root view in the main window.
//
// STRIVORA_EXIT_AFTER_FIRST_FRAME=1 makes the program print the line "first-frame" once its window has been
// painted for the first time, and exit with status 0. The start-up benchmark uses it to time a cold start.
#include "main.h"
#include "core/Async.h"
#include "core/ServiceRegistry.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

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
                std::fputs("first-frame\n", stdout);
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

QCoro::Task<> start(std::unique_ptr<QMainWindow>& window) {
    QWidget* root = nullptr;
    try {
        root = co_await strivora::main();
    } catch (const std::exception& e) {
        reportStartFailure(QString::fromUtf8(e.what()));
        co_return;
    }
    window = std::make_unique<QMainWindow>();
    window->setObjectName(QStringLiteral("mainWindow"));
    window->setWindowTitle(QStringLiteral("Strivora"));
    window->setCentralWidget(root);
    window->setMinimumSize(360, 480);
    window->resize(1200, 800);
    if (qEnvironmentVariable("STRIVORA_EXIT_AFTER_FIRST_FRAME") == QLatin1String("1"))
        root->installEventFilter(new FirstFrameProbe(window.get()));
    window->show();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Strivora"));
    std::unique_ptr<QMainWindow> window;
    // Started from the event loop so that a failure can end it with its own exit status.
    QTimer::singleShot(0, &app,
                       [&window] { async::startDetached(start(window), QStringLiteral("start-up")); });
    const int status = QApplication::exec();
    window.reset();
    // Services (the store's database connection among them) go while Qt is still up, not at static
    // destruction.
    ServiceRegistry::instance().reset();
    return status;
}
