#pragma once

class QApplication;

namespace wirrel {

// Starts the engine with the "data" project, shows the main window titled "Sarn Me" on the
// engine's first frame and runs the event loop until the window is gone. Returns the exit code.
int runHost(QApplication &qt);

} // namespace wirrel
