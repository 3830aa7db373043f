#include "widgets/common/LazyColumn.h"

#include "widgets/common/KeyboardFocus.h"

#include <QApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Before the column's window has a size, build enough for a tall one.
constexpr int kLazyUnplacedReach = 1400;
// Focus reaching the last built card builds this many more, so Tab keeps going through the list.
constexpr int kLazyFocusStep = 4;

// The height the layout will give a card, as far as it can be told before the card is laid out.
int heightHint(const QWidget* w) {
    return std::max(1, std::clamp(w->sizeHint().height(), w->minimumHeight(), w->maximumHeight()));
}

// A card that goes leaves the column at once, so a look through the column's children finds only the cards
// of the list now shown; it is deleted later, as its own click may be what replaced it.
void lazyRetireCard(QWidget* card) {
    card->hide();
    card->setParent(nullptr);
    card->deleteLater();
}
}  // namespace

LazyColumn::LazyColumn(QWidget* parent) : QWidget(parent) {
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    // Room the column is given beyond its cards stays below them: cards keep their own height.
    _layout->addStretch(1);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { onFocusChanged(now); });
}

LazyColumn::~LazyColumn() {
    // The widget base moves the focus out of a card after the card list is gone, while this is still the
    // receiver: the handler would read the freed list.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void LazyColumn::setSpacing(int spacing) { _layout->setSpacing(spacing); }

QWidget* LazyColumn::widgetAt(int index) const {
    return index >= 0 && index < builtCount() ? _built[size_t(index)] : nullptr;
}

void LazyColumn::setItems(int count, Factory factory) {
    for (QWidget* w : _built) {
        _layout->removeWidget(w);
        lazyRetireCard(w);
    }
    _built.clear();
    _hints.clear();
    _count = factory ? std::max(0, count) : 0;
    _factory = std::move(factory);
    fill();
    Q_EMIT builtCountChanged(builtCount());
}

void LazyColumn::ensureBuilt(int index) {
    const int last = std::min(index, _count - 1);
    if (last < builtCount()) return;
    while (builtCount() <= last) buildNext();
    keepTabOrder();
    Q_EMIT builtCountChanged(builtCount());
}

void LazyColumn::keepTabOrder() {
    // A card made after the page joins the end of the window's Tab chain (past whatever follows the list): its
    // stops go back between the cards around it.
    KeyboardFocus::keepReadingOrder(this);
}

void LazyColumn::rebuildItem(int index) {
    QWidget* old = widgetAt(index);
    if (!old || !_factory) return;
    QWidget* fresh = _factory(index, this);
    if (!fresh) return;
    delete _layout->replaceWidget(old, fresh);
    _built[size_t(index)] = fresh;
    _hints[size_t(index)] = heightHint(fresh);
    lazyRetireCard(old);
    keepTabOrder();
}

void LazyColumn::buildNext() {
    const int index = builtCount();
    QWidget* w = _factory(index, this);
    if (!w) w = new QWidget(this);  // keeps indexes aligned with the screen's list
    _layout->insertWidget(_layout->count() - 1, w);
    _built.push_back(w);
    _hints.push_back(heightHint(w));
}

int LazyColumn::neededBottom() const {
    // Before the window has a size, enough for a tall one; once it has one, no more than it can show.
    const QWidget* win = window();
    const int unplacedReach = win->testAttribute(Qt::WA_Resized) || win->isVisible() ? win->height() : kLazyUnplacedReach;
    if (!_area || !_area->widget() || !_area->widget()->isAncestorOf(this)) return unplacedReach;
    int viewHeight = _area->viewport()->height();
    int lookAhead = _lookAhead >= 0 ? _lookAhead : viewHeight;
    // Not on screen yet: what its window can show, and no look-ahead, since nothing scrolls before it is shown
    // (showing it fills on).
    if (!_area->isVisible()) {
        viewHeight = std::max(viewHeight, unplacedReach);
        lookAhead = 0;
    }
    const int top = mapTo(_area->widget(), QPoint(0, 0)).y();
    return _area->verticalScrollBar()->value() + viewHeight + lookAhead - top;
}

int LazyColumn::builtBottom() const {
    // Cards the layout has placed count with their real place; the ones built since, with their height hints.
    int bottom = 0;
    int k = builtCount() - 1;
    int pending = 0;
    for (; k >= 0; --k) {
        QWidget* w = _built[size_t(k)];
        // The layout places a card with setGeometry, which marks it moved; a card sizing itself does not.
        if (w->testAttribute(Qt::WA_Moved)) {
            bottom = w->geometry().bottom() + 1;
            break;
        }
        pending += _hints[size_t(k)] + (k > 0 ? _layout->spacing() : 0);
    }
    return bottom + pending;
}

void LazyColumn::fill() {
    _fillQueued = false;
    attachToScrollArea();
    if (!_factory || builtCount() >= _count) return;
    const int before = builtCount();
    const int needed = neededBottom();
    // One card past the view's end at least, so the scroll bar can always move on to the next.
    while (builtCount() < _count && builtBottom() <= needed) buildNext();
    if (builtCount() == before) return;
    keepTabOrder();
    Q_EMIT builtCountChanged(builtCount());
}

void LazyColumn::scheduleFill() {
    if (_fillQueued || builtCount() >= _count) return;
    _fillQueued = true;
    QTimer::singleShot(0, this, [this] { fill(); });
}

void LazyColumn::attachToScrollArea() {
    QScrollArea* area = nullptr;
    for (QWidget* p = parentWidget(); p && !area; p = p->parentWidget()) area = qobject_cast<QScrollArea*>(p);
    if (area == _area) return;
    if (_area) {
        if (_viewport) _viewport->removeEventFilter(this);
        disconnect(_area->verticalScrollBar(), nullptr, this, nullptr);
    }
    _area = area;
    _viewport = area ? area->viewport() : nullptr;
    if (!_area) return;
    _viewport->installEventFilter(this);
    // Scrolling builds at once, so the cards coming into view are there in the same frame.
    connect(_area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fill(); });
    connect(_area->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { scheduleFill(); });
}

bool LazyColumn::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
    case QEvent::Resize:
    case QEvent::LayoutRequest:
        scheduleFill();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool LazyColumn::eventFilter(QObject* watched, QEvent* event) {
    // Compared with the viewport kept at attach time: the filter also sees the viewport's events while the
    // scroll area is being destroyed, when the area is no longer a scroll area to ask.
    if (event->type() == QEvent::Resize && _viewport && watched == _viewport.data()) scheduleFill();
    return QWidget::eventFilter(watched, event);
}

void LazyColumn::onFocusChanged(QWidget* now) {
    if (!now || _built.empty() || builtCount() >= _count) return;
    QWidget* last = _built.back();
    if (now == last || last->isAncestorOf(now)) ensureBuilt(builtCount() - 1 + kLazyFocusStep);
}
