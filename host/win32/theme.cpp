#include "theme.h"

#include <dwmapi.h>

namespace wirrel::win32 {

namespace {

constexpr wchar_t kPersonalize[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kLightTheme[] = L"AppsUseLightTheme";
// Not in older SDK headers.
constexpr DWORD kUseImmersiveDarkMode = 20;

} // namespace

std::optional<bool> ReadAppsUseDarkTheme() {
    DWORD light = 0;
    DWORD size = sizeof(light);
    if (RegGetValueW(HKEY_CURRENT_USER, kPersonalize, kLightTheme, RRF_RT_REG_DWORD, nullptr,
                     &light, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return light == 0;
}

void ApplySystemTheme(HWND window) {
    const std::optional<bool> dark = ReadAppsUseDarkTheme();
    if (!dark) return;
    const BOOL value = *dark ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &value, sizeof(value));
}

} // namespace wirrel::win32
