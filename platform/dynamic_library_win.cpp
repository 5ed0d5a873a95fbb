/*
 * Opens libraries with LoadLibraryExW and finds their symbols with GetProcAddress, turning each
 * failure into an ArgumentError that carries the system's error number.
 */
#include "platform/dynamic_library.h"

#ifdef _WIN32

#include "kit/errors.h"

#include <windows.h>

namespace platform {

namespace {

// Must run before another system call can replace the thread's last error.
std::string lastError() {
    return "error code " + std::to_string(static_cast<unsigned long>(GetLastError()));
}

} // namespace

DynamicLibrary DynamicLibrary::open(const std::string &path) {
    // The length -1 makes the count include the ending null: "C:\a.dll" gives n = 9 for 8
    // characters. The string keeps that extra null, and c_str() readers stop at it.
    const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), n);
    // Dependencies are searched beside the library and in system folders, never the working
    // directory.
    HMODULE h = LoadLibraryExW(wide.c_str(), nullptr,
                               LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!h)
        throw kit::ArgumentError("Failed to load dynamic library '" + path + "': " + lastError());
    return DynamicLibrary(reinterpret_cast<void *>(h), path);
}

void *DynamicLibrary::lookup(const std::string &symbol) const {
    auto p = GetProcAddress(reinterpret_cast<HMODULE>(_handle), symbol.c_str());
    if (!p) throw kit::ArgumentError("Failed to lookup symbol '" + symbol + "': " + lastError());
    return reinterpret_cast<void *>(p);
}

} // namespace platform

#endif
