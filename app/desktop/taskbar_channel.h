#pragma once

namespace sarn {

// The in-process channel between the app and the host for the taskbar's unread badge. Its one
// method "setBadge" takes {"count": total} and answers whether the badge was drawn.
inline constexpr char kTaskbarChannel[] = "sarn/taskbar";
inline constexpr char kSetBadgeMethod[] = "setBadge";

} // namespace sarn
