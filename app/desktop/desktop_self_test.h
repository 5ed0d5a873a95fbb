#pragma once

#include "kit/task.h"

#include <QStringList>

#include <functional>

namespace sarn {

// With an argument "--selftest-notify=<path>": runs the desktop-notification self-test, writes
// its JSON result to <path> and ends the process with exit code 0, so it never answers.
// Otherwise answers false at once.
kit::Task<bool> runDesktopSelfTest(QStringList args);

// Ends the process; tests replace it.
std::function<void(int)> &desktopExit();

} // namespace sarn
