#include "host/src/taskbar_channel.h"

#include "host/win32/taskbar_badge.h"

namespace wirrel {

BadgeSink desktopBadgeSink(std::uintptr_t window) {
    // COM is initialised on this thread (the main one) before the window exists.
    return [hwnd = reinterpret_cast<HWND>(window)](std::int32_t count) {
        return win32::SetTaskbarBadge(hwnd, count);
    };
}

} // namespace wirrel
