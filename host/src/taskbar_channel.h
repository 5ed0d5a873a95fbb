#pragma once

#include "kit/binary_messenger.h"

#include <cstdint>
#include <functional>

namespace wirrel {

// Shows an unread count on the program's taskbar entry (0 or less removes it). True when the
// desktop took the update.
using BadgeSink = std::function<bool(std::int32_t count)>;

// The host's end of the app's taskbar channel: "setBadge" with {"count": integer} goes to
// `sink` and is answered with its result as a boolean; any other method is not implemented.
void installTaskbarChannel(kit::DefaultBinaryMessenger &messenger, BadgeSink sink);

// The sink of this desktop: the overlay icon of the window's taskbar button on Windows, the
// launcher entry's count over D-Bus elsewhere. `window` is the native top-level window.
BadgeSink desktopBadgeSink(std::uintptr_t window);

} // namespace wirrel
