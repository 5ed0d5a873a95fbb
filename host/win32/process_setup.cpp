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

std::wstring BundledMediaPluginFolder(const std::wstring &programPath) {
    const auto slash = programPath.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return {};
    return programPath.substr(0, slash) + L"\\gstreamer-1.0";
}

void UseBundledMediaPlugins() {
    const wchar_t name[] = L"GST_PLUGIN_SYSTEM_PATH_1_0";
    if (GetEnvironmentVariableW(name, nullptr, 0) > 0) return;
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0) return;
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::wstring folder = BundledMediaPluginFolder(path);
    if (!folder.empty()) SetEnvironmentVariableW(name, folder.c_str());
}

void PrepareProcess() {
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) AttachDebugConsole();
    UseBundledMediaPlugins();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void FinishProcess() { CoUninitialize(); }

} // namespace wirrel::win32
