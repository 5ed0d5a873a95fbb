#pragma once

namespace roomwire {

// True when the process runs with SARN_ROOM_TEST_MODE=1 in a build with tests. The signalling
// connection then skips every connectivity check and reports the network "wifi" and the
// operating system "test". A release build never is in test mode.
bool rwPlatformIsTestImplementation();

} // namespace roomwire
