#pragma once

#include <string>

namespace wirrel::win32 {

// The folder below the program's own from which the program loads its libraries (the app
// library, with its dependencies beside it).
inline constexpr wchar_t kDataFolder[] = L"data";

// Restricts where this process looks for a library named without a path, and for the libraries
// that a loaded library depends on: the program's folder, its data folder and the system
// folder, never the working directory or the PATH, where anyone who can put a file could have
// it loaded. Gives false when Windows refused the restriction.
bool RestrictLibrarySearch();
// The folder of this program, without a trailing separator.
std::wstring ProgramFolder();

// The media plugins' folder shipped beside the program at `programPath`:
// "<program folder>\gstreamer-1.0"; empty for a path without a folder.
std::wstring BundledMediaPluginFolder(const std::wstring &programPath);
// Points the media framework at that folder (GST_PLUGIN_SYSTEM_PATH_1_0) unless the
// environment already names one, so that it never scans folders of another installation.
void UseBundledMediaPlugins();

// Before anything else: restricts the library search (RestrictLibrarySearch), takes the
// parent's console when there is one, else a console of its own when a debugger is attached;
// the bundled media plugins; then COM as a single-threaded apartment on this thread.
void PrepareProcess();
// Opens a console and points standard output and error at it.
void AttachDebugConsole();
// Ends COM on this thread at a normal exit.
void FinishProcess();

} // namespace wirrel::win32
