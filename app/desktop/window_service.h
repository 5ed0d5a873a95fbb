#pragma once

#include "kit/change_notifier.h"
#include "kit/task.h"
#include "platform/tray.h"
#include "platform/window_manager.h"

#include <QObject>

#include <exception>
#include <functional>
#include <vector>

namespace sarn {

// The main window and the tray icon: the window's active state, hiding to the tray on close
// (quitting instead where the desktop has no tray), quitting, and the unread total in the tray.
class WindowService : public QObject {
public:
    static constexpr int kWidth = 1120;
    static constexpr int kHeight = 760;
    static constexpr int kMinWidth = 420;
    static constexpr int kMinHeight = 560;
    static constexpr const char *kTrayIcon = "assets/tray/tray.ico";
    static constexpr const char *kTrayUnreadIcon = "assets/tray/tray_unread.ico";

    static WindowService &I();
    ~WindowService() override;

    // The window is focused, visible and not minimised. True until `init` reads the real state;
    // listeners hear only real changes.
    kit::ValueNotifier<bool> active{true};
    // Started, not awaited, when a quit begins.
    std::function<kit::Task<>()> onQuit;

    // Brings the window up with its options, prevents closing, follows the window's events and
    // sets up the tray. Called once; a tray that cannot be set up leaves the program without one.
    kit::Task<> init();
    // Show, hide and quit do nothing before `init`.
    kit::Task<> show();
    kit::Task<> hide();
    kit::Task<> quit();
    // Shows the unread total in the tray: icon, tooltip and the menu's count item.
    kit::Task<> setUnread(int count);
    kit::Task<> rebuildTrayMenu();

    bool initialised() const { return _ready; }
    int trayUnread() const { return _trayUnread; }
    bool quitting() const { return _quitting; }
    const std::vector<platform::TrayMenuItem> &trayMenu() const { return _menu; }

    // The tooltip for an unread total.
    static QString toolTipFor(int count);

    // Makes the system's requests to end the program (Ctrl+C in its terminal, SIGTERM) quit it
    // as the tray's quit item does; before `init` they end the event loop. Once a quit has
    // begun, further requests change nothing.
    static void quitOnSystemRequests();

private:
    void _onWindowEvent(platform::WindowEvent event);
    void _onTrayEvent(platform::TrayEvent event);
    void _recomputeActive();
    void _applyTray(int count);
    // Logs a failed tray call, once until a tray call succeeds again.
    void _trayFailed(const char *what, const std::exception &e);

    bool _focused = true;
    bool _visible = true;
    bool _minimised = false;
    int _trayUnread = 0;
    // A tray update failed: the next total is applied even when it equals `_trayUnread`.
    bool _trayStale = false;
    bool _trayFailureLogged = false;
    bool _quitting = false;
    bool _ready = false;
    bool _listening = false;
    std::vector<platform::TrayMenuItem> _menu;
};

} // namespace sarn
