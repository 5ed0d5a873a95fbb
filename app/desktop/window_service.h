#pragma once

#include "kit/change_notifier.h"
#include "kit/task.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace sarn {

// The main window: showing, focusing, closing and quitting.
class WindowService : public QObject {
public:
    static WindowService &I();

    // The window that init() takes over; the engine's window unless set before.
    QPointer<QWidget> window;
    // True while the main window is focused, visible and not minimised; true at start.
    kit::ValueNotifier<bool> active{true};
    // Runs first when quitting.
    std::function<kit::Task<>()> onQuit;

    kit::Task<> init();
    kit::Task<> show();
    kit::Task<> quit();
    bool initialised() const { return _initialised; }
    // Shows the unread total in the tray.
    kit::Task<> setUnread(int count);
    int trayUnread() const { return _trayUnread; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateActive();
    bool _initialised = false;
    bool _quitting = false;
    int _trayUnread = 0;
};

} // namespace sarn
