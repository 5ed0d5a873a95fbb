/*
 * Turns the events of one watched window into a single lifecycle state. An event filter keeps
 * visibility, activation and minimising as separate flags, and each event that touches a flag
 * recomputes the state from all of them, so no transition has to be spelled out.
 */
#include "kit/ui/app_lifecycle.h"

#include <QEvent>

namespace kit {

const char *toString(LifecycleState s) {
    switch (s) {
    case LifecycleState::resumed:
        return "resumed";
    case LifecycleState::inactive:
        return "inactive";
    case LifecycleState::paused:
        return "paused";
    case LifecycleState::hidden:
        return "hidden";
    }
    return "hidden";
}

namespace {

// The window system hides a window that it minimises (a spontaneous hide, which lasts until the
// window is shown again); the app hides one it sends to the tray.
LifecycleState stateOf(bool visible, bool hiddenByApp, bool active, bool minimized) {
    // Visibility outranks minimising, which outranks activation: a window that is not visible
    // never counts as resumed, even while its active flag is still set.
    if (!visible) return hiddenByApp ? LifecycleState::hidden : LifecycleState::paused;
    if (minimized) return LifecycleState::paused;
    return active ? LifecycleState::resumed : LifecycleState::inactive;
}

} // namespace

// A window not yet shown is passed as hidden by the app, so it starts as hidden, not paused.
// _state must stay declared after the flags it is computed from.
AppLifecycle::AppLifecycle(QWidget *window, QObject *parent)
    : QObject(parent), _window(window), _visible(window->isVisible()),
      _active(window->isActiveWindow()), _minimized(window->isMinimized()),
      _state(stateOf(_visible, !_visible, _active, _minimized)) {
    window->installEventFilter(this);
}

bool AppLifecycle::eventFilter(QObject *watched, QEvent *event) {
    if (watched != _window) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Show:
        _visible = true;
        _hiddenByApp = false;
        _minimized = _window->isMinimized();
        update();
        break;
    case QEvent::Hide:
        _visible = false;
        _hiddenByApp = !event->spontaneous();
        update();
        break;
    case QEvent::WindowActivate:
        _active = true;
        update();
        break;
    case QEvent::WindowDeactivate:
        _active = false;
        update();
        break;
    case QEvent::WindowStateChange:
        _minimized = _window->isMinimized();
        update();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void AppLifecycle::update() {
    const LifecycleState s = stateOf(_visible, _hiddenByApp, _active, _minimized);
    if (s == _state) return;
    // Stored before the signal, so a slot that calls state() already gets the new value.
    _state = s;
    Q_EMIT stateChanged(s);
}

} // namespace kit
