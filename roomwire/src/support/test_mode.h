#pragma once

namespace roomwire {

// True when the process runs with SARN_ROOM_TEST_MODE=1. The signalling connection then skips
// every connectivity check and reports the network "wifi" and the operating system "test".
bool rwPlatformIsTestImplementation();

} // namespace roomwire
