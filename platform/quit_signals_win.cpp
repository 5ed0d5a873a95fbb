#include "platform/quit_signals.h"

namespace platform {

// A Windows program has a window to close and a tray to quit from; the console's Ctrl+C is not
// one of its ways out.
void QuitSignals::install(std::function<void()>) {}

void QuitSignals::uninstall() {}

} // namespace platform
