#include "process_setup.h"

#include <windows.h>

#include <objbase.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace wirrel::win32 {

void AttachDebugConsole() {
    if (!AllocConsole()) return;
    FILE *unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) return;
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

std::wstring ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::wstring::size_type cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

bool RestrictLibrarySearch() {
    // The application folder, the user folders added below and System32 only.
    if (!SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) return false;
    // The legacy search path loses the working directory as well, for any loader that still
    // uses it.
    SetDllDirectoryW(L"");
    const std::wstring program = ProgramFolder();
    if (program.empty()) return false;
    const std::wstring data = program + L"\\" + kDataFolder;
    // A data folder that is not there (yet) is no failure; the program folder is searched anyway.
    const DWORD attributes = GetFileAttributesW(data.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return AddDllDirectory(data.c_str()) != nullptr;
    return true;
}

std::wstring BundledMediaPluginFolder(const std::wstring &programPath) {
    const auto slash = programPath.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return {};
    return programPath.substr(0, slash) + L"\\gstreamer-1.0";
}

void UseBundledMediaPlugins() {
    const wchar_t name[] = L"GST_PLUGIN_SYSTEM_PATH_1_0";
    if (GetEnvironmentVariableW(name, nullptr, 0) > 0) return;
    const std::wstring program = ProgramFolder();
    if (program.empty()) return;
    const std::wstring folder = BundledMediaPluginFolder(program + L"\\");
    SetEnvironmentVariableW(name, folder.c_str());
}

void PrepareProcess() {
    // First of all: nothing may be loaded from elsewhere before the search is restricted.
    RestrictLibrarySearch();
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) AttachDebugConsole();
    UseBundledMediaPlugins();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void FinishProcess() { CoUninitialize(); }

} // namespace wirrel::win32
