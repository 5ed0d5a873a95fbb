#pragma once

#include "kit/task.h"

#include <QStringList>

#include <functional>

class QWidget;

namespace sarn {

// The work of each start-up step, so that tests can watch the order with recording stand-ins.
// Every member defaults to the app's own (defaultStartupSteps).
struct StartupSteps {
    std::function<void()> ensureBinding;
    std::function<kit::Task<bool>(QStringList)> selfTest;
    std::function<kit::Task<>()> loadDiag;
    std::function<kit::Task<>()> loadFlags;
    std::function<kit::Task<>()> initTransPrefs;
    std::function<kit::Task<>()> initSoundPrefs;
    std::function<kit::Task<>()> initL10n;
    std::function<kit::Task<>()> cleanOldFiles;
    // The sign-out hooks' actions.
    std::function<kit::Task<>()> clearDrafts;
    std::function<kit::Task<>()> detachDesktop;
    std::function<void()> registerLicenses;
    std::function<kit::Task<bool>(std::function<void()> onShow)> acquireInstance;
    std::function<kit::Task<>()> showWindow;
    std::function<kit::Task<>()> releaseInstance;
    std::function<void(int)> exit;
    std::function<kit::Task<>()> initWindow;
    std::function<kit::Task<>()> initDesktop;
    // Makes `action` the window service's quit action.
    std::function<void(std::function<kit::Task<>()> action)> setQuitAction;
    std::function<void()> runApp;
};

StartupSteps defaultStartupSteps();

// The start-up steps, in order, each finished before the next. A failing step stops start-up.
kit::Task<> runStartup(QStringList args, StartupSteps steps);

} // namespace sarn
