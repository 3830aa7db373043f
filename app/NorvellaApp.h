#pragma once
// The root view: applies the light or dark theme (following the stored mode and the desktop), owns the root
// navigator and puts the offline and sync strip above it, so the strip stays above every page and dialog.
// The application's style sheet follows the first frame (the splash and the strip colour themselves).
#include <QWidget>

class AppLifecycle;
class AppRootFlow;
class ConnectivityBanner;
class Navigator;

class NorvellaApp : public QWidget {
    Q_OBJECT
public:
    explicit NorvellaApp(QWidget* parent = nullptr);
    ~NorvellaApp() override;

    [[nodiscard]] Navigator* navigator() const { return _navigator; }
    [[nodiscard]] AppRootFlow* rootFlow() const { return _rootFlow; }
    [[nodiscard]] AppLifecycle* lifecycle() const { return _lifecycle; }
    [[nodiscard]] ConnectivityBanner* banner() const { return _banner; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    AppLifecycle* _lifecycle = nullptr;
    Navigator* _navigator = nullptr;
    AppRootFlow* _rootFlow = nullptr;
    ConnectivityBanner* _banner = nullptr;
    bool _styleSheetQueued = false;
};
