/*
 * Drives the one main window through Qt and turns its Qt events into `WindowEvent`s for a single
 * listener. Calls reach a manager through `I()`, and `window()` finds the widget they act on.
 * Events take the other way: `initialize()` puts a `Filter` on the widget, and the filter reads
 * `_preventClose` and `_listener` from its owner each time an event arrives. Until `initialize()`
 * has run, no event is reported and a close is not held back.
 */
#include "platform/window_manager.h"

#include "kit/engine_host.h"
#include "kit/binding.h"
#include "kit/errors.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindowStateChangeEvent>

namespace platform {

namespace {

// Hands out a reference to the static pointer, so `install()` can assign through it and `I()` can
// read it. It is null until a manager is installed.
WindowManager *&installed() {
    static WindowManager *m = nullptr;
    return m;
}

} // namespace

// An installed manager wins. Otherwise a `QtWindowManager` without a widget is built on the first
// such call and kept, so going back with `install(nullptr)` finds it with its earlier state.
WindowManager &WindowManager::I() {
    if (auto *m = installed()) return *m;
    static QtWindowManager engineWindow;
    return engineWindow;
}

void WindowManager::install(WindowManager *manager) { installed() = manager; }

// Turns the window's Qt events into window events.
class QtWindowManager::Filter : public QObject {
public:
    explicit Filter(QtWindowManager &owner) : _owner(owner) {}

    // Returns true, which stops the event from reaching the widget, only for a close that is held
    // back. Everything else is reported and then handled by the widget as usual.
    bool eventFilter(QObject *watched, QEvent *event) override {
        switch (event->type()) {
        case QEvent::Close:
            if (!_owner._preventClose) break;
            // A close event starts out accepted, so swallowing it is not enough: without
            // `ignore()` Qt would go on and close the window.
            event->ignore();
            report(WindowEvent::closeRequested);
            return true;
        case QEvent::WindowActivate:
            report(WindowEvent::focus);
            break;
        case QEvent::WindowDeactivate:
            report(WindowEvent::blur);
            break;
        case QEvent::WindowStateChange: {
            // Qt sends this event after the change, so the widget holds the new state and the
            // event the old one. Only the minimised bit is compared: maximised to maximised plus
            // minimised reports `minimize`, and the way back reports `restore`. Maximising alone
            // reports nothing.
            const auto *change = static_cast<QWindowStateChangeEvent *>(event);
            const auto now = static_cast<QWidget *>(watched)->windowState();
            const auto before = change->oldState();
            if ((now & Qt::WindowMinimized) && !(before & Qt::WindowMinimized))
                report(WindowEvent::minimize);
            else if (!(now & Qt::WindowMinimized) && (before & Qt::WindowMinimized))
                report(WindowEvent::restore);
            // A separate test, because one change can carry two reports: from minimised to full
            // screen gives `restore`, then `enterFullScreen`. Leaving full screen is not reported.
            if ((now & Qt::WindowFullScreen) && !(before & Qt::WindowFullScreen))
                report(WindowEvent::enterFullScreen);
            break;
        }
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void report(WindowEvent e) {
        if (_owner._listener) _owner._listener(e);
    }
    QtWindowManager &_owner;
};

QtWindowManager::QtWindowManager(QWidget *window) : _window(window) {}

QtWindowManager::~QtWindowManager() {
    // The window may already be gone with its children.
    delete _filter;
}

// Keeps the widget it was given or has found. While there is none, each call asks the attached
// engine again, so a call that came too early throws but a later one can succeed.
QWidget &QtWindowManager::window() {
    if (!_window) {
        if (auto *engine = kit::attachedEngine()) _window = engine->view()->window();
    }
    if (!_window) throw kit::PlatformException("no-window", "the main window is missing");
    return *_window;
}

void QtWindowManager::initialize() {
    QWidget &w = window();
    // A second call must not add another filter, or each event would be reported twice.
    if (!_filter) {
        _filter = new Filter(*this);
        w.installEventFilter(_filter);
    }
    // From here on the program ends only by destroying the window; a window hidden to the tray
    // must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
}

void QtWindowManager::showWithOptions(const WindowOptions &options) {
    QWidget &w = window();
    w.setWindowFlag(Qt::FramelessWindowHint, false);
    // Clears just these three states, before sizing, so that the size and position below apply to
    // a normal window.
    w.setWindowState(w.windowState() &
                     ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
    w.resize(options.size);
    if (QScreen *screen = w.screen()) {
        // The available area leaves out the taskbar. With an area of 1920 x 1040 at (0, 0) and a
        // size of 800 x 600, the integer centre is (959, 519) and the top left corner becomes
        // (560, 220). Without a screen the position stays as it was.
        const QRect area = screen->availableGeometry();
        QRect frame(QPoint(0, 0), options.size);
        frame.moveCenter(area.center());
        w.move(frame.topLeft());
    }
    w.setMinimumSize(options.minimumSize);
    w.setWindowTitle(options.title);
    w.show();
    w.raise();
    w.activateWindow();
}

// The filter reads the flag at each close, so a change counts from the next close on.
void QtWindowManager::setPreventClose(bool prevent) { _preventClose = prevent; }

bool QtWindowManager::isFocused() { return window().isActiveWindow(); }
bool QtWindowManager::isVisible() { return window().isVisible(); }
bool QtWindowManager::isMinimized() { return window().isMinimized(); }

void QtWindowManager::restore() {
    QWidget &w = window();
    // Removes only the minimised bit, so a window that was maximised before comes back maximised.
    w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
}

void QtWindowManager::show() { window().show(); }

void QtWindowManager::focus() {
    QWidget &w = window();
    w.raise();
    w.activateWindow();
}

void QtWindowManager::hide() { window().hide(); }

void QtWindowManager::setSkipTaskbar(bool skip) {
    QWidget &w = window();
    if (w.windowFlags().testFlag(Qt::Tool) == skip) return;
    // Has to be read before the flag changes, since that change hides the window. A window that
    // was already hidden stays hidden.
    const bool shown = w.isVisible();
    // Qt has no taskbar switch of its own: a tool window stays off the taskbar. Changing the
    // flag re-creates the native window, so a shown window is shown again.
    w.setWindowFlag(Qt::Tool, skip);
    if (shown) w.show();
}

void QtWindowManager::destroy() {
    QWidget &w = window();
    // Must come before `close()`, or the filter would turn this close into a `closeRequested`
    // report as well.
    _preventClose = false;
    w.close();
    // Needed because `initialize()` switched off quitting on the last closed window, so closing
    // alone would leave the event loop running.
    QCoreApplication::exit(0);
}

// Replaces the previous listener. An empty function ends the reports, as `report()` tests for it.
void QtWindowManager::setListener(std::function<void(WindowEvent)> listener) {
    _listener = std::move(listener);
}

} // namespace platform
