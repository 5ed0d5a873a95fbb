#pragma once

// Window placement arithmetic shared by the Qt host and the Win32 pieces; no Qt, no Win32.

namespace wirrel {

// Windows' logical pixels are 96 per inch.
inline constexpr unsigned kLogicalDpi = 96;

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect &) const = default;
};

// Logical origin and size in physical pixels on a monitor of `dpi`: each multiplied by
// dpi / 96 and truncated towards zero.
inline PixelRect scaleToDpi(int x, int y, int width, int height, unsigned dpi) {
    const double scale = static_cast<double>(dpi) / kLogicalDpi;
    return {static_cast<int>(x * scale), static_cast<int>(y * scale),
            static_cast<int>(width * scale), static_cast<int>(height * scale)};
}

} // namespace wirrel
