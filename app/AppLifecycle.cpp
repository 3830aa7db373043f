/*
 * Turns Qt's application state and the events of one watched window into a single lifecycle state.
 * Both sources end in setState(), which emits only when the value differs, so the two may report
 * the same change in either order. A QApplication must exist before the object is built, since the
 * constructor connects to qGuiApp.
 */
#include "AppLifecycle.h"

#include <QEvent>
#include <QGuiApplication>

AppLifecycle::AppLifecycle(QObject* parent) : QObject(parent) {
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &AppLifecycle::onApplicationState);
}

void AppLifecycle::watchWindow(QWidget* window) {
    // Passing null just stops the watching.
    if (_window) _window->removeEventFilter(this);
    _window = window;
    if (_window) _window->installEventFilter(this);
}

void AppLifecycle::setState(LifecycleState state) {
    if (state == _state) return;
    _state = state;
    emit stateChanged(state);
}

void AppLifecycle::onApplicationState(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationActive:
        setState(LifecycleState::Resumed);
        break;
    case Qt::ApplicationInactive:
        // Losing focus while still shown is not a trip to the background.
        if (_state == LifecycleState::Resumed) setState(LifecycleState::Inactive);
        break;
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
        setState(LifecycleState::Paused);
        break;
    }
}

bool AppLifecycle::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window) {
        switch (event->type()) {
        case QEvent::WindowStateChange:
            // Minimising gives Paused here; if the application's Inactive comes afterwards it
            // finds Paused, not Resumed, and is ignored, so the state stays Paused.
            if (_window->isMinimized()) setState(LifecycleState::Paused);
            else if (_window->isActiveWindow()) setState(LifecycleState::Resumed);
            break;
        case QEvent::Hide:
            setState(LifecycleState::Paused);
            break;
        case QEvent::Show:
        case QEvent::WindowActivate:
            if (!_window->isMinimized() && _window->isActiveWindow()) setState(LifecycleState::Resumed);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
