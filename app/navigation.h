#pragma once

#include "kit/ui/navigator.h"

namespace sarn {

// The key of the root navigator, created once. The root view hands it to its navigator;
// services without a screen of their own reach that navigator through it. Its current state is
// none while no navigator has been built, and then no screen can be pushed.
kit::NavigatorKey &navigatorKey();

} // namespace sarn
