/*
 * Reads, writes and deletes values under the current user's Run key, and builds the quoted program
 * path that can serve as such a value. Each registry function opens the key for itself, so calls
 * share no state and need no order.
 */
#include "run_key.h"

#include <windows.h>

#include <vector>

namespace platform::win32 {

const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kRunValueName[] = L"SarnMe";

// Asks for the size first, then for the data. A null data only tests that the value exists; on
// failure data is left untouched.
bool ReadRunValue(const wchar_t *name, std::wstring *data) {
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS)
        return false;
    // One character more than reported, so the buffer ends in a null.
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, name, RRF_RT_REG_SZ, nullptr, buffer.data(),
                     &bytes) != ERROR_SUCCESS)
        return false;
    if (data) *data = std::wstring(buffer.data());
    return true;
}

bool WriteRunValue(const wchar_t *name, const std::wstring &data) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    // REG_SZ data carries its terminating null.
    const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    const LSTATUS status =
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(data.c_str()), bytes);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

bool DeleteRunValue(const wchar_t *name) {
    HKEY key = nullptr;
    const LSTATUS opened = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
    // Without the key there can be no value, so the goal is already met.
    if (opened == ERROR_FILE_NOT_FOUND) return true;
    if (opened != ERROR_SUCCESS) return false;
    const LSTATUS status = RegDeleteValueW(key, name);
    RegCloseKey(key);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

std::wstring QuotedExecutablePath() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A result shorter than the buffer is complete. The quotes keep a path with spaces
        // together as one command. Buffers grow from 260 by doubling, up to 33280 characters.
        if (n < path.size()) return L"\"" + std::wstring(path.data(), n) + L"\"";
        // Long paths: the name was cut to the buffer; try a larger one.
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

} // namespace platform::win32
