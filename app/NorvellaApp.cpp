#include "NorvellaApp.h"

#include "AppLifecycle.h"
#include "AppRootFlow.h"
#include "core/Fonts.h"
#include "core/Network.h"
#include "theme/ThemeApplier.h"
#include "screens/shell/ConnectivityBanner.h"
#include "widgets/common/ButtonKeys.h"
#include "widgets/common/KeyboardFocus.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLocale>
#include <QVBoxLayout>

namespace {
const QEvent::Type kApplyStyleSheet = QEvent::Type(QEvent::registerEventType());
} // namespace

NorvellaApp::NorvellaApp(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("norvellaApp"));
    setWindowTitle(QStringLiteral("Strivora"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The palette follows the stored mode and the desktop, with the 200 ms blend between the two themes. The
    // style sheet and the font weights the first frame does not use come once that frame is on screen: the
    // sheet's parsing, the polish it brings to every widget and the extra font files would otherwise hold the
    // splash back.
    ThemeApplier::instance().applyToApplicationWithoutStyleSheet();
    ButtonKeys::install();
    KeyboardFocus::install();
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

// A root that goes before its first frame lets the start-up's requests go now, while the services they belong to
// are still there.
NorvellaApp::~NorvellaApp() { network::releaseRequests(); }

bool NorvellaApp::event(QEvent* event) {
    if (event->type() == QEvent::Paint && !_styleSheetQueued) {
        _styleSheetQueued = true;
        // Low priority: what the same paint pass posted (the frame's own follow-ups) goes first.
        QCoreApplication::postEvent(this, new QEvent(kApplyStyleSheet), Qt::LowEventPriority);
    } else if (event->type() == kApplyStyleSheet) {
        // The start-up's requests waited for this frame; they go out while the sheet is parsed.
        network::releaseRequests();
        // Before the sheet: each added font file makes the font system resolve every font again.
        Fonts::instance().loadDeferred();
        ThemeApplier::instance().applyPendingStyleSheet();
        return true;
    }
    return QWidget::event(event);
}

void NorvellaApp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _lifecycle->watchWindow(window());
}
