#pragma once

#include <windows.h>

#include <shobjidl.h>

#include <cstdint>
#include <functional>

namespace wirrel::win32 {

// Makes a fresh taskbar list object; null when the taskbar service cannot be reached.
using TaskbarFactory = std::function<ITaskbarList3 *()>;

// The system's taskbar list (CLSID_TaskbarList, in-process).
ITaskbarList3 *CreateSystemTaskbar();

// Shows `count` as the overlay badge of `window`'s taskbar button, described by its decimal
// value (not capped like the drawing); 0 or less removes the badge. True only when the overlay
// was set: a taskbar that cannot be made or initialised, an icon that cannot be drawn and a
// refused overlay all answer false.
bool SetTaskbarBadge(HWND window, std::int32_t count,
                     const TaskbarFactory &factory = CreateSystemTaskbar);

} // namespace wirrel::win32
