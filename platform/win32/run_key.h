#pragma once

// The per-user Run key value that starts the program at sign-in, through the registry API.
// Plain Win32, so that it builds and is tested without Qt.

#include <string>

namespace platform::win32 {

// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run
extern const wchar_t kRunKey[];
extern const wchar_t kRunValueName[];

// The value's REG_SZ data, or false when it is missing or of another type.
bool ReadRunValue(const wchar_t *name, std::wstring *data);
// Writes `data` as REG_SZ; false when the key cannot be opened or written.
bool WriteRunValue(const wchar_t *name, const std::wstring &data);
// Removes the value; true also when it was not there.
bool DeleteRunValue(const wchar_t *name);
// The running program's full path in double quotes; empty when it cannot be read.
std::wstring QuotedExecutablePath();

} // namespace platform::win32
