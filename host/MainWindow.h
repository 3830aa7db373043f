#pragma once
// The program's main window. Once its content is in place (awakeFromNib) it holds App's view, registers the
// platform implementations and hands itself to the application delegate, which sets up the channels.
#include <QList>
#include <QMargins>
#include <QSize>
#include <QMainWindow>
#include <QPointer>

class AppDelegate;

// The view App runs in: empty until App's start-up yields its root view.
class ViewController : public QWidget {
    Q_OBJECT
public:
    explicit ViewController(QWidget* parent = nullptr);
    void setRootView(QWidget* root);
    [[nodiscard]] QWidget* rootView() const { return _root; }

private:
    QPointer<QWidget> _root;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The window as the program's interface defines it: title, size and the application's main menu, connected
    // to the delegate's outlet (the delegate may be null).
    explicit MainWindow(AppDelegate* delegate, QWidget* parent = nullptr);

    // The size the window opens at: 1200 x 800, or less where the screen's work area (less the window's frame,
    // when it is known) is smaller.
    [[nodiscard]] static QSize firstSize(const QSize& available, const QMargins& frame = {});

    void awakeFromNib();
    [[nodiscard]] ViewController* viewController() const { return _viewController; }
    void setVisible(bool visible) override;

protected:
    // Closing the main window ends the app, through the same orderly quit as "Quit Strivora".
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitFrameToScreen();

    QPointer<AppDelegate> _delegate;
    ViewController* _viewController = nullptr;
    // The menu bar's entries after the application menu, kept out of the first frame (see setVisible).
    QList<QPointer<QAction>> _heldEntries;
    QPointer<QWidget> _firstFrameWatch;
    bool _shownOnce = false;
    bool _frameFitted = false;
};

// Makes sure the platform implementations App reaches through the service registry exist, in a fixed order.
void registerGeneratedPlugins();
