#include "widgets/common/KeyboardFocus.h"

#include "theme/FocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QScrollArea>

namespace KeyboardFocus {

namespace {

// Room kept between a revealed control and its scroll area's edges, so its focus ring shows whole.
constexpr int kRevealMargin = 16;

class FocusKeeper : public QObject {
public:
    using QObject::QObject;

    // Innermost area first: an outer area then brings the already-placed inner one into view as well.
    static void reveal(QWidget* now) {
        if (!now || !now->isVisible()) return;
        // A click lands on a control the user already sees; scrolling then would move it from under the pointer.
        if (QGuiApplication::mouseButtons() != Qt::NoButton) return;
        for (QWidget* w = now->parentWidget(); w; w = w->parentWidget()) {
            auto* area = qobject_cast<QScrollArea*>(w);
            if (area && area->widget() && area->widget()->isAncestorOf(now))
                area->ensureWidgetVisible(now, kRevealMargin, kRevealMargin);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        FocusRing::observe(watched, event);
        if (event->type() == QEvent::Polish)
            if (auto* area = qobject_cast<QScrollArea*>(watched)) area->setFocusPolicy(Qt::NoFocus);
        return false;
    }
};

} // namespace

void install() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    const QString name = QStringLiteral("keyboardFocusKeeper");
    if (!app || app->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
    auto* keeper = new FocusKeeper(app);
    keeper->setObjectName(name);
    app->installEventFilter(keeper);
    QObject::connect(app, &QApplication::focusChanged, keeper, [](QWidget*, QWidget* now) { FocusKeeper::reveal(now); });
}

} // namespace KeyboardFocus
