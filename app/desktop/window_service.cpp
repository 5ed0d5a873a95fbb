/*
 * Drives the main window and the tray icon from one set of flags. `init` must come first: it
 * brings up the window, then the tray, and until it sets `_ready`, showing, hiding and quitting
 * return at once. Window events and the show and hide calls update the focus, visibility and
 * minimised flags, from which `active` is worked out anew. Tray clicks are matched against
 * `_menu`, the menu last accepted by the tray. Tray failures are caught here, so the window keeps
 * working without a tray.
 */
#include "app/desktop/window_service.h"

#include "app/desktop/desktop_prefs.h"
#include "app/l10n/l10n.h"
#include "app/services.h"
#include "kit/errors.h"
#include "platform/quit_signals.h"

#include <QCoreApplication>
#include <QDebug>

namespace sarn {

namespace {

constexpr char kAppName[] = "Sarn Me";

QString describe(const std::exception &e) {
    if (const auto *k = dynamic_cast<const kit::Exception *>(&e))
        return QString::fromStdString(k->toString());
    return QString::fromUtf8(e.what());
}

} // namespace

WindowService &WindowService::I() { return Services::I().get<WindowService>(); }

WindowService::~WindowService() {
    // The platform layers outlive this service (a test drops it); they must not call back.
    if (!_listening) return;
    try {
        platform::WindowManager::I().setListener({});
        platform::Tray::I().setListener({});
    } catch (const std::exception &) {
    }
}

// A total of zero or less gives the bare name; 3 gives the name, a dot and the translated text
// with 3 in it.
QString WindowService::toolTipFor(int count) {
    if (count <= 0) return QString::fromLatin1(kAppName);
    return QString::fromLatin1(kAppName) + QStringLiteral(" · ") +
           tl(QStringLiteral("{0} 条未读消息"), {kit::Value(count)});
}

void WindowService::quitOnSystemRequests() {
    platform::QuitSignals::install([] {
        WindowService &ws = I();
        // Before `init`, `quit` would return without doing anything, so the event loop is ended
        // directly.
        if (!ws.initialised()) {
            QCoreApplication::quit();
            return;
        }
        if (!ws.quitting()) kit::launch(ws.quit(), "quit on request");
    });
}

kit::Task<> WindowService::init() {
    auto &wm = platform::WindowManager::I();
    try {
        wm.initialize();
        // Set as soon as the window exists, so that show, hide and quit still work when a later
        // step here throws.
        _ready = true;
        wm.showWithOptions(
            {QSize(kWidth, kHeight), QSize(kMinWidth, kMinHeight), QString::fromLatin1(kAppName)});
        wm.setPreventClose(true);
        wm.setListener([this](platform::WindowEvent e) { _onWindowEvent(e); });
        _listening = true;
        // The events only flip these flags, so their starting values have to be read from the
        // window once.
        _focused = wm.isFocused();
        _visible = wm.isVisible();
        _minimised = wm.isMinimized();
        _recomputeActive();
    } catch (const std::exception &e) {
        // The app still starts; the window stays as the host made it.
        qDebug().noquote() << "window init failed: " + describe(e);
        // The tray is not set up either in this case.
        co_return;
    }

    auto &tray = platform::Tray::I();
    try {
        tray.setListener([this](platform::TrayEvent e) { _onTrayEvent(e); });
        tray.setIcon(QString::fromLatin1(kTrayIcon));
        tray.setToolTip(QString::fromLatin1(kAppName));
        _menu = {};
        auto rebuilt = rebuildTrayMenu();
        co_await std::move(rebuilt);
    } catch (const std::exception &e) {
        _trayFailed("tray init failed: ", e);
    }
}

kit::Task<> WindowService::show() {
    if (!_ready) co_return;
    auto &wm = platform::WindowManager::I();
    if (wm.isMinimized()) wm.restore();
    wm.show();
    wm.focus();
    // No window event changes `_visible`; only this method, `hide` and `init` do. The other two
    // flags are set at once as well, so that `active` is right without waiting for the events.
    _visible = true;
    _minimised = false;
    _focused = true;
    _recomputeActive();
}

kit::Task<> WindowService::hide() {
    if (!_ready) co_return;
    auto &wm = platform::WindowManager::I();
    wm.hide();
    // `_focused` is left alone: a hidden window is inactive whatever it says.
    _visible = false;
    _recomputeActive();
    wm.setSkipTaskbar(false);
}

kit::Task<> WindowService::quit() {
    if (!_ready) co_return;
    // Set before anything is torn down: a close request arriving from here on is ignored, and a
    // system request starts no second quit.
    _quitting = true;
    if (onQuit) kit::launch(onQuit(), "quit hook");
    try {
        platform::Tray::I().destroy();
    } catch (const std::exception &) {
        // The window goes all the same.
    }
    auto &wm = platform::WindowManager::I();
    wm.setPreventClose(false);
    wm.destroy();
}

// An unchanged total costs no tray calls. When showing 5 failed, though, `_trayStale` lets the
// next 5 through.
kit::Task<> WindowService::setUnread(int count) {
    if (count == _trayUnread && !_trayStale) co_return;
    _trayUnread = count;
    // Runs before the menu is rebuilt, because success here clears `_trayStale`; the other way
    // round, it would wipe out the mark of a failed menu.
    _applyTray(count);
    auto rebuilt = rebuildTrayMenu();
    co_await std::move(rebuilt);
}

void WindowService::_applyTray(int count) {
    try {
        auto &tray = platform::Tray::I();
        tray.setIcon(QString::fromLatin1(count > 0 ? kTrayUnreadIcon : kTrayIcon));
        tray.setToolTip(toolTipFor(count));
        _trayStale = false;
        _trayFailureLogged = false;
    } catch (const std::exception &e) {
        // Kept stale, so that the next total, even the same one, is tried again.
        _trayStale = true;
        _trayFailed("tray update failed: ", e);
    }
}

// Builds the whole menu afresh from `_trayUnread`, with new item ids each time. With 3 unread it
// has four items, with none it has three. The items without a key do nothing when clicked.
kit::Task<> WindowService::rebuildTrayMenu() {
    std::vector<platform::TrayMenuItem> menu;
    menu.push_back(
        {platform::Tray::nextItemId(), QStringLiteral("show"), tl(QStringLiteral("打开 Sarn Me"))});
    if (_trayUnread > 0)
        menu.push_back({platform::Tray::nextItemId(), QString(),
                        tl(QStringLiteral("{0} 条未读消息"), {kit::Value(_trayUnread)}), true});
    menu.push_back({platform::Tray::nextItemId(), QString(), QString(), false, true});
    menu.push_back(
        {platform::Tray::nextItemId(), QStringLiteral("quit"), tl(QStringLiteral("退出 Sarn Me"))});
    try {
        platform::Tray::I().setContextMenu(menu);
        // Replaced only after the tray took the new menu, so that the ids kept here stay those of
        // the menu on show.
        _menu = std::move(menu);
    } catch (const std::exception &e) {
        _trayStale = true;
        _trayFailed("tray menu failed: ", e);
    }
    co_return;
}

void WindowService::_trayFailed(const char *what, const std::exception &e) {
    // A desktop without a tray fails every update, and the updates follow every unread change.
    if (_trayFailureLogged) return;
    _trayFailureLogged = true;
    qDebug().noquote() << QString::fromLatin1(what) + describe(e);
}

// Focus, blur, minimise and restore fall through to the recomputation at the end; a close request
// returns early, as `hide` does its own.
void WindowService::_onWindowEvent(platform::WindowEvent event) {
    using platform::WindowEvent;
    switch (event) {
    case WindowEvent::closeRequested:
        if (_quitting) return;
        // Hidden without a tray, the window could never be brought back.
        if (DesktopPrefs::I().keepRunning && platform::Tray::I().isAvailable())
            kit::launch(hide(), "hide window");
        else
            kit::launch(quit(), "quit");
        return;
    case WindowEvent::focus:
        _focused = true;
        break;
    case WindowEvent::blur:
        _focused = false;
        break;
    case WindowEvent::minimize:
        _minimised = true;
        break;
    case WindowEvent::restore:
    case WindowEvent::enterFullScreen:
        _minimised = false;
        break;
    }
    _recomputeActive();
}

void WindowService::_onTrayEvent(platform::TrayEvent event) {
    using platform::TrayEventKind;
    switch (event.kind) {
    case TrayEventKind::leftDown:
        kit::launch(show(), "show window");
        return;
    case TrayEventKind::rightDown:
        try {
            platform::Tray::I().popUpContextMenu();
        } catch (const std::exception &) {
        }
        return;
    case TrayEventKind::menuItemClick:
        // An id that is not in the current menu, such as one from a menu since replaced, finds no
        // item and does nothing.
        for (const auto &item : _menu) {
            if (item.id != event.itemId) continue;
            if (item.key == QLatin1String("show")) kit::launch(show(), "show window");
            if (item.key == QLatin1String("quit")) kit::launch(quit(), "quit");
            return;
        }
        return;
    case TrayEventKind::leftUp:
    case TrayEventKind::rightUp:
        return;
    }
}

// All three must hold: a window that still counts as focused while minimised gives false.
void WindowService::_recomputeActive() { active.setValue(_focused && _visible && !_minimised); }

} // namespace sarn
