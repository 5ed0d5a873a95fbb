#include "taskbar_badge.h"

#include "badge_icon.h"

#include <string>

namespace wirrel::win32 {

ITaskbarList3 *CreateSystemTaskbar() {
    ITaskbarList3 *taskbar = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void **>(&taskbar))))
        return nullptr;
    return taskbar;
}

bool SetTaskbarBadge(HWND window, std::int32_t count, const TaskbarFactory &factory) {
    ITaskbarList3 *taskbar = factory();
    if (!taskbar) return false;
    bool done = false;
    if (SUCCEEDED(taskbar->HrInit())) {
        if (count > 0) {
            HICON icon = MakeBadgeIcon(count);
            if (icon) {
                const std::wstring description = std::to_wstring(count);
                done = SUCCEEDED(taskbar->SetOverlayIcon(window, icon, description.c_str()));
                DestroyIcon(icon);
            }
        } else {
            done = SUCCEEDED(taskbar->SetOverlayIcon(window, nullptr, L""));
        }
    }
    taskbar->Release();
    return done;
}

} // namespace wirrel::win32
