#pragma once

#include "kit/engine_host.h"

#include <string>
#include <vector>

class QApplication;

namespace wirrel {

// Starts the engine with `project`, hands the app `arguments`, answers the taskbar channel,
// shows the main window titled "Sarn Me" on the app's first frame and runs the event loop until
// the window is gone. Returns the exit code: 0 at a normal end, 1 when the app library or its
// view cannot be started (the window is then never shown).
int runHost(QApplication &qt, const std::vector<std::string> &arguments,
            const kit::Project &project);

} // namespace wirrel
