#include "app/desktop/window_service.h"

#include "app/services.h"
#include "kit/binding.h"
#include "kit/engine.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>

namespace sarn {

namespace {
kit::Task<> runQuit(std::function<kit::Task<>()> action) {
    if (!action) co_return;
    try {
        auto t = action();
        co_await std::move(t);
    } catch (...) {
    }
}
} // namespace

WindowService &WindowService::I() { return Services::I().get<WindowService>(); }

kit::Task<> WindowService::init() {
    if (_initialised) co_return;
    if (!window) {
        if (auto *engine = kit::attachedEngine()) window = engine->view()->window();
    }
    _initialised = true;
    if (!window) co_return;
    window->installEventFilter(this);
    window->show();
    window->raise();
    window->activateWindow();
    updateActive();
}

kit::Task<> WindowService::show() {
    if (!_initialised || !window) co_return;
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    active.setValue(true);
}

kit::Task<> WindowService::quit() {
    if (_quitting) co_return;
    _quitting = true;
    auto before = runQuit(onQuit);
    co_await std::move(before);
    if (window) window->removeEventFilter(this);
    QCoreApplication::quit();
}

kit::Task<> WindowService::setUnread(int count) {
    _trayUnread = count;
    co_return;
}

bool WindowService::eventFilter(QObject *watched, QEvent *event) {
    if (watched == window.data()) {
        switch (event->type()) {
        case QEvent::Close:
            // Closing the window ends the app through quit, which frees the instance lock.
            event->ignore();
            kit::launch(quit(), "quit");
            return true;
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::Hide:
            updateActive();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowService::updateActive() {
    if (!window) return;
    active.setValue(window->isActiveWindow() && window->isVisible() && !window->isMinimized());
}

} // namespace sarn
