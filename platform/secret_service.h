#pragma once

namespace platform {

// Whether the system's keyring service can be reached at all: on Linux a Secret Service owner or
// activatable name on the session bus; on Windows the credential store, always there.
bool keyringServiceReachable();

} // namespace platform
