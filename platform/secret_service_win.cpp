/*
 * Reports the keyring as reachable without asking the system.
 */
#include "platform/secret_service.h"

namespace platform {

bool keyringServiceReachable() { return true; }

} // namespace platform
