#pragma once

#include <functional>

namespace platform {

// The system's requests that the program end: SIGINT (Ctrl+C in the terminal that started it)
// and SIGTERM on Linux. They are answered on the event loop, so that the program can quit as it
// does on its own (sessions and files left consistent) rather than in the middle of its work.
// On Windows there are none: install does nothing.
class QuitSignals {
public:
    // From now on each such signal runs `onQuit` on the thread that called this (which runs an
    // event loop); the signal handler itself only wakes that loop. Called again, `onQuit`
    // replaces the earlier action.
    static void install(std::function<void()> onQuit);
    // Back to the system's default handling; `onQuit` is dropped.
    static void uninstall();
};

} // namespace platform
