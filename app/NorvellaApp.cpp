#include "NorvellaApp.h"

#include "AppLifecycle.h"
#include "AppRootFlow.h"
#include "theme/ThemeApplier.h"
#include "screens/shell/ConnectivityBanner.h"
#include "widgets/common/ButtonKeys.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QLocale>
#include <QVBoxLayout>

NorvellaApp::NorvellaApp(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("norvellaApp"));
    setWindowTitle(QStringLiteral("Strivora"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The palette follows the stored mode and the desktop, with the 200 ms blend between the two themes.
    ThemeApplier::instance().applyToApplication();
    ButtonKeys::install();
    setAutoFillBackground(true);

    _lifecycle = new AppLifecycle(this);
    _navigator = new Navigator();
    NavigationService::instance().setNavigator(_navigator);
    _rootFlow = new AppRootFlow(_lifecycle);
    _navigator->setRoot(_rootFlow);
    _banner = new ConnectivityBanner(_navigator, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_banner);
}

NorvellaApp::~NorvellaApp() = default;

void NorvellaApp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _lifecycle->watchWindow(window());
}
