#include "arguments.h"

#include <windows.h>

#include <shellapi.h>

namespace wirrel::win32 {

std::string WideToUtf8(const wchar_t *wide) {
    if (!wide) return {};
    const int units = static_cast<int>(wcsnlen(wide, kMaxArgumentUnits));
    if (units == 0) return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, units, nullptr, 0,
                                          nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string out(static_cast<size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, units, out.data(), bytes, nullptr,
                            nullptr) != bytes)
        return {};
    return out;
}

std::vector<std::string> EntryArgumentsOf(const wchar_t *commandLine) {
    int count = 0;
    wchar_t **split = CommandLineToArgvW(commandLine, &count);
    if (!split) return {};
    std::vector<std::string> out;
    for (int i = 1; i < count; ++i)
        out.push_back(WideToUtf8(split[i]));
    LocalFree(split);
    return out;
}

std::vector<std::string> CollectEntryArguments() { return EntryArgumentsOf(GetCommandLineW()); }

} // namespace wirrel::win32
