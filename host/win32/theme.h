#pragma once

#include <windows.h>

#include <optional>

namespace wirrel::win32 {

// HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize, "AppsUseLightTheme".
// True when apps use the dark theme (the value is 0); none when the value is missing or not a
// DWORD. Read only, never written.
std::optional<bool> ReadAppsUseDarkTheme();

// Sets the title bar of `window` dark or light after the user's app theme; a theme that cannot
// be read leaves it as it is. Called at creation and again on every colourisation change.
void ApplySystemTheme(HWND window);

} // namespace wirrel::win32
