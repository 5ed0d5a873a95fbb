#pragma once

#include <windows.h>

#include <cstdint>

namespace wirrel::win32 {

inline constexpr int kBadgeSide = 32;
inline constexpr COLORREF kBadgeRed = RGB(229, 57, 53);

// The badge for a count of at least 1: a red disc with a white ring and the count in white on a
// transparent 32x32 icon. The caller destroys it; null when GDI fails.
HICON MakeBadgeIcon(std::int32_t count);

} // namespace wirrel::win32
