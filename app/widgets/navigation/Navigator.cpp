#include "widgets/navigation/Navigator.h"

#include "core/Async.h"
#include "core/ServiceRegistry.h"
#include "services/auth/AuthService.h"
#include "widgets/navigation/NavigationService.h"

#include <QAbstractButton>
#include <QApplication>
#include "core/NextSignal.h"
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <algorithm>
#include <utility>

void OverlayHandle::close(const QVariant& result) {
    if (_closed) return;
    if (_keeping) {
        if (!result.isValid()) _closeAfterKeeping = true;
        return;
    }
    if (_keeper && result.isValid()) {
        async::startDetached(_keep(result), QStringLiteral("keep an overlay's result"));
        return;
    }
    _finish(result);
}

void OverlayHandle::_finish(const QVariant& result) {
    if (_closed) return;
    _closed = true;
    // Emitted from a copy of its own: the result may live in what a receiver takes away (the navigator drops the
    // overlay, and with it the options holding its dismiss result, before the screen awaiting it reads it).
    const QVariant kept = result;
    emit closed(kept);
}

QCoro::Task<> OverlayHandle::_keep(QVariant result) {
    QPointer<OverlayHandle> self(this);
    _keeping = true;
    // The keeper's copy lives in this frame: the handle may go while the change is being saved.
    const Keeper keeper = _keeper;
    emit keepingStarted();
    bool kept = false;
    try {
        kept = co_await keeper(result);
    } catch (...) {
        if (self) self->_endKeeping(false, result);
        throw;
    }
    if (self) _endKeeping(kept, result);
}

void OverlayHandle::_endKeeping(bool kept, const QVariant& result) {
    _keeping = false;
    if (_closed) return; // its navigator went meanwhile
    if (kept)
        _finish(result);
    else if (std::exchange(_closeAfterKeeping, false))
        _finish(QVariant());
    else
        emit notKept();
}

// The dimmed backdrop of an overlay and the keyboard's boundary while it is open: a press on it (outside the
// content) and Escape do the same (close when allowed), and Tab and Shift+Tab cycle among the content's
// controls instead of leaving for the page behind.
class OverlayScrim final : public QWidget {
public:
    OverlayScrim(QWidget* parent, double opacity, std::function<void()> onDismiss)
        : QWidget(parent), _opacity(opacity), _onDismiss(std::move(onDismiss)) {
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(QStringLiteral("overlayScrim"));
        setFocusPolicy(Qt::NoFocus);
    }
    void setContent(QWidget* content) { _content = content; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, int(255 * _opacity)));
    }
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        if (_onDismiss) _onDismiss();
    }
    void keyPressEvent(QKeyEvent* e) override {
        // Keys the content left alone stop here: nothing behind the scrim may act on them.
        e->accept();
        // Enter presses the focused button as Space does (a button outside a dialog box leaves Enter alone).
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !e->isAutoRepeat()) {
            auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            if (button && _content && _content->isAncestorOf(button) && button->isEnabled()) {
                button->animateClick();
                return;
            }
            // Elsewhere (a field that leaves Enter alone), Enter accepts a sheet that names a default button.
            if (!button && _content)
                for (QPushButton* candidate : _content->findChildren<QPushButton*>())
                    if (candidate->isDefault() && candidate->isEnabled() && candidate->isVisibleTo(_content)) {
                        candidate->animateClick();
                        return;
                    }
        }
        if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && _onDismiss) _onDismiss();
    }
    bool focusNextPrevChild(bool next) override {
        const QList<QWidget*> stops = Navigator::tabStopsOf(_content);
        if (stops.isEmpty()) return true;
        const QWidget* focused = QApplication::focusWidget();
        qsizetype at = -1;
        // The focused control itself; else the stop holding it (the inner field of a compound control). A stop
        // can hold another stop (a check box inside a row button): the exact match wins.
        at = stops.indexOf(const_cast<QWidget*>(focused));
        for (qsizetype i = stops.size() - 1; i >= 0 && at < 0; --i)
            if (focused && stops[i]->isAncestorOf(focused)) at = i;
        qsizetype target = 0;
        if (at < 0)
            target = next ? 0 : stops.size() - 1;
        else
            target = (at + (next ? 1 : stops.size() - 1)) % stops.size();
        stops[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

private:
    double _opacity;
    std::function<void()> _onDismiss;
    QPointer<QWidget> _content;
};

namespace {
// The style sheet's name for a snack bar's colour: green success, red error, amber saved-offline, accent neutral.
QString snackKindName(SnackKind kind) {
    switch (kind) {
    case SnackKind::Success: return QStringLiteral("success");
    case SnackKind::Error: return QStringLiteral("error");
    case SnackKind::Offline: return QStringLiteral("offline");
    case SnackKind::Neutral: break;
    }
    return QStringLiteral("neutral");
}
} // namespace

struct Navigator::Overlay {
    QPointer<OverlayScrim> scrim;
    QPointer<QWidget> content;
    QPointer<OverlayHandle> handle;
    OverlayOptions options;
    QPointer<QWidget> previousFocus; // where the focus goes back to when it closes
    QPointer<QWidget> focusInside;   // the control that had the focus when it stepped aside
    Place openedAt;                  // where it opened: it comes back only there
    quint64 pageChangesAtStepAside = 0;
};

Navigator::Navigator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("rootNavigator"));
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        connect(app, &QApplication::focusChanged, this, &Navigator::onFocusChanged);
}

Navigator::~Navigator() {
    // The widget base clears the focus after this class is gone while this is still the receiver.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        disconnect(app, &QApplication::focusChanged, this, nullptr);
    _goingAway = true;
    // Waiters of open overlays resume with no result rather than never.
    closeAllOverlays();
    // The pages go while this is still a navigator: a page's destructor may ask it to close what it opened.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
}

void Navigator::setRoot(QWidget* page) {
    closeAllOverlays();
    ++_pageChanges;
    for (auto& p : _pages)
        if (p) {
            _stack->removeWidget(p);
            p->deleteLater();
        }
    _pages.clear();
    if (page) push(page);
    else emit pagesChanged();
}

void Navigator::push(QWidget* page) {
    if (!page) return;
    ++_pageChanges;
    _pages.emplace_back(page);
    _stack->addWidget(page);
    _stack->setCurrentWidget(page);
    for (auto& o : _overlays)
        if (o->scrim) o->scrim->raise();
    if (_snack) _snack->raise();
    emit pagesChanged();
}

bool Navigator::pop() {
    while (!_pages.empty() && !_pages.back()) _pages.pop_back();
    if (_pages.size() <= 1) return false;
    QPointer<QWidget> top = _pages.back();
    _pages.pop_back();
    ++_pageChanges;
    if (top) {
        _stack->removeWidget(top);
        top->deleteLater();
    }
    if (!_pages.empty() && _pages.back()) _stack->setCurrentWidget(_pages.back());
    emit pagesChanged();
    return true;
}

void Navigator::popToFirst() {
    closeAllOverlays();
    while (pop()) {
    }
}

int Navigator::depth() const {
    return int(std::count_if(_pages.begin(), _pages.end(), [](const QPointer<QWidget>& p) { return !p.isNull(); }));
}

QWidget* Navigator::currentPage() const { return _stack->currentWidget(); }

OverlayHandle* Navigator::openOverlay(QWidget* content, OverlayOptions options) {
    auto overlay = std::make_unique<Overlay>();
    auto* handle = new OverlayHandle(this);
    handle->_content = content;
    overlay->handle = handle;
    overlay->options = options;
    overlay->openedAt = currentPlace();
    QWidget* focused = QApplication::focusWidget();
    if (focused && focused->window() == window()) overlay->previousFocus = focused;
    QPointer<OverlayHandle> weakHandle(handle);
    overlay->scrim = new OverlayScrim(
        this, options.scrimOpacity,
        [weakHandle, dismissible = options.dismissible, result = options.dismissResult] {
            if (dismissible && weakHandle) weakHandle->close(result);
        });
    overlay->scrim->setContent(content);
    overlay->content = content;
    content->setParent(overlay->scrim);
    content->installEventFilter(this);
    connect(handle, &OverlayHandle::closed, this, [this, weakHandle](const QVariant&) {
        QPointer<QWidget> previous;
        QPointer<QWidget> closingContent;
        bool shown = false;
        for (auto* list : {&_overlays, &_keepingOverlays})
            for (auto it = list->begin(); it != list->end(); ++it) {
                if ((*it)->handle != weakHandle) continue;
                shown = list == &_overlays;
                previous = (*it)->previousFocus;
                closingContent = (*it)->content;
                if ((*it)->scrim) {
                    (*it)->scrim->hide();
                    (*it)->scrim->deleteLater();
                }
                list->erase(it);
                break;
            }
        // Waiters on `closed` are resumed through a queued call on the handle, so it must outlive this turn of
        // the event loop: it is kept until the next overlay closes (or the navigator goes).
        if (_retiredHandle && _retiredHandle != weakHandle) _retiredHandle->deleteLater();
        _retiredHandle = weakHandle;
        if (_goingAway) return;
        // One that stepped aside gave the focus back then.
        if (shown) giveFocusBack(previous, closingContent);
        emit overlaysChanged();
    });
    connect(handle, &OverlayHandle::keepingStarted, this, [this, weakHandle] { stepAside(weakHandle); });
    connect(handle, &OverlayHandle::notKept, this, [this, weakHandle] { bringBack(weakHandle); });
    _overlays.push_back(std::move(overlay));
    layoutOverlays();
    _overlays.back()->scrim->show();
    _overlays.back()->scrim->raise();
    content->show();
    if (_snack) _snack->raise();
    focusInto(content, options.initialFocus);
    emit overlaysChanged();
    return handle;
}

void Navigator::giveFocusBack(QWidget* previous, QWidget* leavingContent) {
    // The focus goes back to the control that had it before the overlay opened, or into the overlay now on top.
    const bool ownFocus =
        leavingContent && QApplication::focusWidget() && leavingContent->isAncestorOf(QApplication::focusWidget());
    if (previous && previous->isVisible() && previous->isEnabled() &&
        (_overlays.empty() || (_overlays.back()->content && _overlays.back()->content->isAncestorOf(previous))))
        previous->setFocus(Qt::OtherFocusReason);
    else if (!_overlays.empty() && _overlays.back()->content)
        focusInto(_overlays.back()->content, nullptr);
    else if (ownFocus)
        setFocus(Qt::OtherFocusReason);
}

void Navigator::stepAside(OverlayHandle* handle) {
    const auto it = std::find_if(_overlays.begin(), _overlays.end(), [&](const auto& o) { return o->handle == handle; });
    if (it == _overlays.end()) return;
    std::unique_ptr<Overlay> overlay = std::move(*it);
    _overlays.erase(it);
    QWidget* focused = QApplication::focusWidget();
    overlay->focusInside = overlay->content && overlay->content->isAncestorOf(focused) ? focused : nullptr;
    if (overlay->scrim) overlay->scrim->hide();
    overlay->pageChangesAtStepAside = _pageChanges;
    const QPointer<QWidget> previous = overlay->previousFocus;
    const QPointer<QWidget> content = overlay->content;
    _keepingOverlays.push_back(std::move(overlay));
    giveFocusBack(previous, content);
    emit overlaysChanged();
}

Navigator::Place Navigator::currentPlace() const {
    Place place;
    place.page = currentPage();
    place.onPage = !place.page.isNull();
    QWidget* screen = NavigationService::instance().shownScreen();
    // A screen counts only while the page shows it: one behind a page pushed over the frame, in a frame that has
    // been swapped out (the session ended) or hidden (the floating timer in its place) is not on view.
    if (place.page && screen && place.page->isAncestorOf(screen) && screen->isVisibleTo(place.page)) {
        place.screen = screen;
        place.onScreen = true;
    }
    // Read only when the session exists: a navigator needs no signed-in account of its own.
    if (ServiceRegistry::instance().has<AuthService>())
        if (const auto& user = AuthService::instance().currentUser()) place.account = user->id;
    return place;
}

bool Navigator::isStillAt(const Overlay& overlay) const {
    // A page pushed or popped meanwhile means the user left; coming back to the same page later does not undo that.
    if (overlay.pageChangesAtStepAside != _pageChanges) return false;
    const Place now = currentPlace();
    const Place& then = overlay.openedAt;
    if (then.onPage != now.onPage || (then.onPage && (!then.page || now.page != then.page))) return false;
    // One opened over a screen of the main frame belongs to that screen; one opened where none was on view (over
    // a pushed page, or the floating timer standing in for the frame) is held to its page alone.
    if (then.onScreen && (!then.screen || now.screen != then.screen)) return false;
    return now.account == then.account;
}

void Navigator::bringBack(OverlayHandle* handle) {
    const auto it =
        std::find_if(_keepingOverlays.begin(), _keepingOverlays.end(), [&](const auto& o) { return o->handle == handle; });
    if (it == _keepingOverlays.end()) return;
    if (!isStillAt(**it)) {
        // Never over another page, screen or account: it ends here with no result (its closing takes it off the list).
        handle->close();
        return;
    }
    std::unique_ptr<Overlay> overlay = std::move(*it);
    _keepingOverlays.erase(it);
    if (!overlay->scrim || !overlay->content) {
        handle->close(); // nothing left to show: it ends with no result
        return;
    }
    // It comes back on top of whatever opened meanwhile, and hands the focus back to it when it closes.
    QWidget* focused = QApplication::focusWidget();
    overlay->previousFocus = focused && focused->window() == window() ? focused : nullptr;
    _overlays.push_back(std::move(overlay));
    Overlay& back = *_overlays.back();
    layoutOverlays();
    back.scrim->show();
    back.scrim->raise();
    if (_snack) _snack->raise();
    focusInto(back.content, back.focusInside);
    emit overlaysChanged();
}

QList<QWidget*> Navigator::tabStopsOf(const QWidget* content) {
    QList<QWidget*> stops;
    if (!content) return stops;
    for (QWidget* w = content->nextInFocusChain(); w && w != content; w = w->nextInFocusChain()) {
        if (!content->isAncestorOf(w) || w->focusProxy()) continue;
        if ((w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) continue;
        if (!w->isEnabled() || !w->isVisibleTo(content)) continue;
        stops << w;
    }
    return stops;
}

void Navigator::focusInto(QWidget* content, QWidget* preferred) {
    if (!content) return;
    if (preferred && content->isAncestorOf(preferred) && preferred->isEnabled() && preferred->isVisibleTo(content)) {
        preferred->setFocus(Qt::OtherFocusReason);
        return;
    }
    const QList<QWidget*> stops = tabStopsOf(content);
    if (!stops.isEmpty())
        stops.constFirst()->setFocus(Qt::OtherFocusReason);
    else
        content->setFocus(Qt::OtherFocusReason); // still inside, so Escape reaches the overlay
}

void Navigator::onFocusChanged(QWidget* old, QWidget* now) {
    if (_goingAway || _overlays.empty() || !now || !isAncestorOf(now)) return;
    QWidget* top = _overlays.back()->content;
    if (!top || top == now || top->isAncestorOf(now)) return;
    // Something behind the scrim took the focus (a page setting it, a window activation): it goes back.
    focusInto(top, old && top->isAncestorOf(old) ? old : nullptr);
}

bool Navigator::dismissTopOverlay() {
    if (_overlays.empty()) return false;
    Overlay& top = *_overlays.back();
    if (!top.options.dismissible || !top.handle || top.handle->isClosed()) return false;
    top.handle->close(top.options.dismissResult);
    return true;
}

QCoro::Task<QVariant> Navigator::showOverlay(QWidget* content, OverlayOptions options) {
    QPointer<OverlayHandle> handle = openOverlay(content, options);
    const QVariant result = (co_await async::nextSignal(handle.data(), &OverlayHandle::closed)).value_or(QVariant());
    co_return result;
}

int Navigator::overlayCount() const { return int(_overlays.size()); }

QList<QWidget*> Navigator::overlayContents() const {
    QList<QWidget*> out;
    for (const auto& o : _overlays)
        if (o->content) out << o->content.data();
    return out;
}

QList<QWidget*> Navigator::keepingContents() const {
    QList<QWidget*> out;
    for (const auto& o : _keepingOverlays)
        if (o->content) out << o->content.data();
    return out;
}

OverlayHandle* Navigator::topOverlay() const { return _overlays.empty() ? nullptr : _overlays.back()->handle.data(); }

void Navigator::closeAllOverlays() {
    while (!_overlays.empty()) {
        QPointer<OverlayHandle> h = _overlays.back()->handle;
        if (h && !h->isClosed() && !h->isKeeping()) {
            h->close();
        } else {
            if (_overlays.back()->scrim) _overlays.back()->scrim->deleteLater();
            _overlays.pop_back();
        }
    }
    // One stepped aside ends when its keeper is done: with its result once kept, else with none. When the
    // navigator itself goes, its waiters resume now, with no result.
    const std::vector<QPointer<OverlayHandle>> keeping = [this] {
        std::vector<QPointer<OverlayHandle>> handles;
        for (const auto& o : _keepingOverlays) handles.emplace_back(o->handle);
        return handles;
    }();
    for (const QPointer<OverlayHandle>& h : keeping) {
        if (!h || h->isClosed()) continue;
        if (_goingAway)
            h->_finish(QVariant());
        else
            h->close();
    }
    if (_goingAway) _keepingOverlays.clear();
}

void Navigator::closeFrameOverlays() {
    std::vector<QPointer<OverlayHandle>> handles;
    for (const auto* list : {&_overlays, &_keepingOverlays})
        for (const auto& o : *list)
            if (o->options.closesWithFrame) handles.emplace_back(o->handle);
    for (const QPointer<OverlayHandle>& h : handles)
        if (h && !h->isClosed()) h->close();
}

void Navigator::layoutOverlays() {
    const QRect area = rect();
    for (auto& o : _overlays) {
        if (!o->scrim || !o->content) continue;
        o->scrim->setGeometry(area);
        QWidget* c = o->content;
        const int margin = o->options.bottomSheet ? 0 : 16;
        const int width = std::max(0, std::min(o->options.maxWidth, area.width() - 2 * margin));
        int height = c->hasHeightForWidth() ? c->heightForWidth(width) : c->sizeHint().height();
        height = std::min(std::max(height, c->minimumSizeHint().height()), area.height() - 2 * margin);
        const int x = (area.width() - width) / 2;
        const int y = o->options.bottomSheet ? area.height() - height : (area.height() - height) / 2;
        c->setGeometry(x, y, width, std::max(0, height));
    }
    if (auto* snack = qobject_cast<QLabel*>(_snack.data())) {
        // As wide as its text on one line (padding included), wrapping only past 560 px or the window's width.
        snack->ensurePolished();
        const int limit = std::max(0, std::min(560, width() - 32));
        int w = std::min(snack->fontMetrics().horizontalAdvance(snack->text()) + 2 * 18 + 8, limit);
        // The label's own wrapping decides: a family without the weight the sheet asks for is drawn with a bolder
        // face whose lines run wider than its advances add up to.
        const int oneLineHeight = snack->heightForWidth(QWIDGETSIZE_MAX / 2);
        while (w < limit && snack->heightForWidth(w) > oneLineHeight) w = std::min(w + 4, limit);
        const int h = snack->heightForWidth(w);
        snack->setGeometry((width() - w) / 2, height() - h - 24, w, h);
    }
}

void Navigator::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutOverlays();
}

bool Navigator::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        for (auto& o : _overlays)
            if (o->content == watched) layoutOverlays();
    }
    return QWidget::eventFilter(watched, event);
}

void Navigator::showSnackBar(const QString& message, SnackKind kind, int durationMs) {
    Q_EMIT snackBarRequested(message, snackKindName(kind));
    // Two confirmations issued together (two saves in a row) must both be read: the later one waits.
    if (_snack) {
        _waitingSnacks.push_back({message, kind, durationMs});
        return;
    }
    presentSnackBar({message, kind, durationMs});
}

void Navigator::presentSnackBar(const WaitingSnack& snack) {
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("snackBar"));
    label->setTextFormat(Qt::PlainText);
    label->setText(snack.message);
    label->setWordWrap(true);
    label->setProperty("snackKind", snackKindName(snack.kind));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    _snack = label;
    layoutOverlays();
    label->show();
    label->raise();
    QTimer::singleShot(snack.durationMs, label, [this, label] {
        label->hide();
        label->deleteLater();
        if (_snack == label) _snack = nullptr;
        if (_goingAway || _waitingSnacks.empty()) return;
        const WaitingSnack next = _waitingSnacks.front();
        _waitingSnacks.pop_front();
        presentSnackBar(next);
    });
}

QString Navigator::currentSnackBarText() const {
    if (auto* l = qobject_cast<QLabel*>(_snack.data())) return l->text();
    return {};
}

QString Navigator::lastSnackBarText() const {
    return _waitingSnacks.empty() ? currentSnackBarText() : _waitingSnacks.back().message;
}

QString Navigator::lastSnackBarKind() const {
    if (!_waitingSnacks.empty()) return snackKindName(_waitingSnacks.back().kind);
    return _snack ? _snack->property("snackKind").toString() : QString();
}

QStringList Navigator::waitingSnackBarTexts() const {
    QStringList out;
    for (const WaitingSnack& w : _waitingSnacks) out << w.message;
    return out;
}
