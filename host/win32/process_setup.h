#pragma once

namespace wirrel::win32 {

// Before anything else: the parent's console when there is one, else a console of its own when
// a debugger is attached; then COM as a single-threaded apartment on this thread.
void PrepareProcess();
// Opens a console and points standard output and error at it.
void AttachDebugConsole();
// Ends COM on this thread at a normal exit.
void FinishProcess();

} // namespace wirrel::win32
