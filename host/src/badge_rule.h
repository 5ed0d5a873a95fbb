#pragma once

// The taskbar badge's rules, shared by the Qt host and the Win32 drawing; no Qt, no Win32.

#include <cstdint>
#include <optional>
#include <string>

namespace wirrel {

// The count of a "setBadge" call: the low 32 bits of the integer as a signed 32-bit value, or
// 0 when the call carried no integer count.
inline std::int32_t badgeCount(std::optional<std::int64_t> sent) {
    if (!sent) return 0;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*sent)));
}

struct BadgeText {
    std::string text;
    // Cell height of the font in pixels.
    int height = 0;
};

// What the 32x32 badge shows for a count of at least 1.
inline BadgeText badgeText(std::int32_t count) {
    if (count >= 100) return {"99+", 14};
    if (count >= 10) return {std::to_string(count), 17};
    return {std::to_string(count), 20};
}

// Answers one call on the taskbar channel: none for a method other than exactly "setBadge"
// (the codec's not-implemented reply), else what `sink(count)` answers. `sentCount` is the
// integer under "count" of the arguments map, none when there is no such integer.
template <class Sink>
std::optional<bool> handleBadgeCall(const std::string &method,
                                    std::optional<std::int64_t> sentCount, Sink &&sink) {
    if (method != "setBadge") return std::nullopt;
    return static_cast<bool>(sink(badgeCount(sentCount)));
}

} // namespace wirrel
