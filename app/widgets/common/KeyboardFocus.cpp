#include "widgets/common/KeyboardFocus.h"

#include "theme/FocusRing.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QGridLayout>
#include <QScrollArea>
#include <QSet>
#include <algorithm>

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

bool isTabStop(const QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus; }

// The items of a layout in the order they are seen: a box laid out backwards reversed, a grid by rows.
QList<QLayoutItem*> itemsAsSeen(QLayout* layout) {
    QList<QLayoutItem*> items;
    for (int i = 0; i < layout->count(); ++i) items << layout->itemAt(i);
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        QList<std::pair<std::pair<int, int>, QLayoutItem*>> placed;
        for (int i = 0; i < grid->count(); ++i) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(i, &row, &column, &rows, &columns);
            placed.append({{row, column}, grid->itemAt(i)});
        }
        std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        items.clear();
        for (const auto& p : placed) items << p.second;
    } else if (auto* box = qobject_cast<QBoxLayout*>(layout)) {
        if (box->direction() == QBoxLayout::RightToLeft || box->direction() == QBoxLayout::BottomToTop)
            std::reverse(items.begin(), items.end());
    }
    return items;
}

void addLaidOutChildren(QLayout* layout, const QWidget* owner, QList<QWidget*>& out, QSet<QWidget*>& seen) {
    for (QLayoutItem* item : itemsAsSeen(layout)) {
        if (!item) continue;
        if (QWidget* w = item->widget()) {
            if (w->parentWidget() == owner && !seen.contains(w)) {
                seen.insert(w);
                out << w;
            }
        } else if (QLayout* inner = item->layout()) {
            addLaidOutChildren(inner, owner, out, seen);
        }
    }
}

void addReadingStops(QWidget* w, QList<QWidget*>& out) {
    if (isTabStop(w)) out << w;
    // A compound control is one stop: the toolkit moves its parts with it.
    if (const QWidget* proxy = w->focusProxy(); proxy && w->isAncestorOf(proxy) && isTabStop(w)) return;
    QList<QWidget*> children;
    QSet<QWidget*> seen;
    if (QLayout* layout = w->layout()) addLaidOutChildren(layout, w, children, seen);
    for (QObject* o : w->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (child && !child->isWindow() && !seen.contains(child)) children << child;
    }
    for (QWidget* child : std::as_const(children))
        if (!child->isWindow()) addReadingStops(child, out);
}

} // namespace

QList<QWidget*> readingStops(QWidget* root) {
    QList<QWidget*> stops;
    if (root) addReadingStops(root, stops);
    return stops;
}

void keepReadingOrder(QWidget* root) {
    if (!root) return;
    const QList<QWidget*> stops = readingStops(root);
    if (stops.isEmpty()) return;
    QWidget* window = root->window();
    // The stop just before root: root's own place in the chain holds even when its parts were made later.
    QWidget* before = nullptr;
    if (root != window)
        for (QWidget* w = root->previousInFocusChain(); w && w != root; w = w->previousInFocusChain()) {
            if (w == window) {
                if (isTabStop(w)) before = w;
                break;
            }
            if (isTabStop(w) && !root->isAncestorOf(w) && w->window() == window) {
                before = w;
                break;
            }
        }
    QList<QWidget*> order = stops;
    if (!before && root != window) {
        // Nothing comes before root: the window's other stops follow it, in their order.
        for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
            if (isTabStop(w) && w != root && !root->isAncestorOf(w) && w->window() == window) order << w;
    }
    for (QWidget* w : std::as_const(order)) {
        if (before) QWidget::setTabOrder(before, w);
        before = w;
    }
}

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
